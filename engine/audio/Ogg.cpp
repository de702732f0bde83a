// stb_vorbis's implementation is compiled here, once, without its stdio entry points (the
// bytes are read by us) and without its pushdata API.
#include "engine/audio/Ogg.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb_vorbis.h>

namespace hw {

// The whole stream is decoded to interleaved 16-bit PCM, then each frame's channels are averaged
// into one float. A refused file leaves out untouched, because it is written only after the checks
// on the decoder's result.
bool ParseOgg(const std::vector<uint8_t>& bytes, SoundData& out, std::string& error) {
    // The decoder takes its length as an int, so a larger buffer must be turned away before the
    // cast below.
    if (bytes.size() < 4 || bytes.size() > size_t(std::numeric_limits<int>::max())) {
        error = "not an Ogg Vorbis file";
        return false;
    }
    int channels = 0, rate = 0;
    short* pcm = nullptr;
    int frames = stb_vorbis_decode_memory(bytes.data(), int(bytes.size()), &channels, &rate, &pcm);
    if (frames < 0 || !pcm || channels < 1 || rate <= 0) {
        // The decoder hands over a malloc'ed buffer, so each path past this point frees it; free
        // accepts the null of a failed decode.
        std::free(pcm);
        error = "not an Ogg Vorbis file (or a broken one)";
        return false;
    }
    out.rate = rate;
    out.samples.resize(size_t(frames));
    for (size_t i = 0; i < size_t(frames); ++i) {
        float sum = 0;
        // With two channels, frame 3 is read from pcm[6] and pcm[7]; values 16384 and 0 give 16384
        // / 65536 = 0.25.
        for (int c = 0; c < channels; ++c) sum += float(pcm[i * size_t(channels) + size_t(c)]);
        out.samples[i] = sum / (32768.0f * float(channels));
    }
    std::free(pcm);
    return true;
}

bool LoadOgg(const std::filesystem::path& file, SoundData& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ParseOgg(bytes, out, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    out.name = file.stem().string();
    return true;
}

}  // namespace hw
