// Sound samples and WAV files: reading 16-bit PCM files (mono or stereo, mixed down to
// mono floats) and writing a mixed run as 16-bit mono PCM (--audio-out).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/OutputFile.h"

namespace hw {

struct SoundData {
    std::string name;
    int rate = 44100;
    std::vector<float> samples;  // mono, -1..1
};

// false with one message naming the file and what is wrong
bool LoadWav(const std::filesystem::path& file, SoundData& out, std::string& error);
// The parse step on its own (tests): the bytes of a whole file.
bool ParseWav(const std::vector<uint8_t>& bytes, SoundData& out, std::string& error);

// Writes 16-bit mono PCM as it comes; the header's sizes are filled in by close() and
// always describe the samples in the file, also after a write failed (error()).
class WavWriter {
public:
    ~WavWriter() { close(); }
    bool open(const std::filesystem::path& file, int rate, std::string& error);
    void write(const int16_t* samples, size_t count);
    // False when a write failed (the file keeps its whole samples and a true header).
    bool close();
    bool isOpen() const { return file_.isOpen(); }
    uint64_t written() const { return frames_; }
    const std::string& error() const { return file_.error(); }

private:
    OutputFile file_;
    uint64_t frames_ = 0;
    int rate_ = 44100;
};

}  // namespace hw
