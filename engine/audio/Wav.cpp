/*
 * Turns WAV bytes into mono float samples and streams 16-bit mono samples back out as a WAV file.
 * Loading reads a size-capped file, walks its chunks, checks the format and only then fills the
 * sound. Writing goes open, write as often as needed, close: open puts down a header with zero
 * sizes, and close rewrites it from the byte count that reached the file. Both directions build
 * numbers byte by byte in little-endian order, so the host's byte order does not matter.
 */
#include "engine/audio/Wav.h"

#include <algorithm>
#include <cstring>

#include "engine/io/JsonFile.h"

namespace hw {
namespace {

constexpr size_t kMaxWavBytes = size_t(64) << 20;  // ten minutes of stereo; the longest cue is seconds

// Bytes 44 AC 00 00 read as 0xAC44 = 44100; going through single bytes also means p needs no
// alignment.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void header(uint8_t h[44], int rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: the 44-byte header counts as 36, plus the samples.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, uint32_t(rate));
    // Bytes per second, then bytes per frame: one channel of two bytes, so 44100 Hz gives 88200
    // and 2.
    put32(h + 28, uint32_t(rate) * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

}  // namespace

bool ParseWav(const std::vector<uint8_t>& b, SoundData& out, std::string& error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    int channels = 0, bits = 0, rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    // Chunks may come in any order and unknown ones are stepped over; when a kind repeats, the
    // last one counts.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = u32(&b[at + 4]);
        size_t body = at + 8;
        // Compared by subtraction, which cannot wrap: the loop condition guarantees body <=
        // b.size().
        if (size > b.size() - body) {
            error = "a chunk runs past the end of the file";
            return false;
        }
        // The 16-byte minimum covers the furthest field read here, the bit depth at offset 14.
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
            if (u16(&b[body]) != 1) {
                error = "only PCM WAV files are supported";
                return false;
            }
            channels = u16(&b[body + 2]);
            rate = int(u32(&b[body + 4]));
            bits = u16(&b[body + 14]);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            data = &b[body];
            dataSize = size;
        }
        // Chunk bodies are padded to an even length: a size of 5 moves on by 6. A missing final
        // pad byte just ends the loop.
        at = body + size + (size & 1);
    }
    if (!channels || !data) {
        error = "no fmt or data chunk";
        return false;
    }
    // A stored rate of 2^31 or more has turned negative in the cast to int, so the lower bound
    // refuses it.
    if (bits != 16 || channels > 2 || rate < 8000 || rate > 192000) {
        error = "expected 16-bit mono or stereo PCM at 8000..192000 Hz, got " + std::to_string(bits) + "-bit, " +
                std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz";
        return false;
    }
    // An incomplete last frame is dropped: 10 bytes of stereo make 2 frames.
    size_t frames = dataSize / (2 * size_t(channels));
    out.rate = rate;
    out.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        // The cast to int16_t restores the sign: 0xC000 becomes -16384, which is -0.5.
        for (int c = 0; c < channels; ++c) sum += float(int16_t(u16(data + (i * channels + c) * 2))) / 32768.0f;
        out.samples[i] = sum / float(channels);
    }
    return true;
}

bool LoadWav(const std::filesystem::path& file, SoundData& out, std::string& error) {
    // the one reader of content files: a regular file only (a folder or a FIFO is refused
    // at once), and no larger than any sound the game could ship
    std::string text;
    if (ReadFileCapped(file, kMaxWavBytes, text, error) != FileRead::Ok) return false;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!ParseWav(bytes, out, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    out.name = file.stem().string();
    return true;
}

bool WavWriter::open(const std::filesystem::path& file, int rate, std::string& error) {
    // A writer can be reused: the file before is finished, with its sizes, before the new one
    // opens.
    close();
    if (!file_.open(file.string(), error)) return false;
    uint8_t h[44];
    header(h, rate, 0);
    file_.append(std::string_view(reinterpret_cast<const char*>(h), sizeof h));
    frames_ = 0;
    rate_ = rate;
    return true;
}

void WavWriter::write(const int16_t* samples, size_t count) {
    if (!file_.isOpen() || file_.failed() || !count) return;
    uint8_t buf[2048];
    while (count) {
        // Goes out in pieces of at most 1024 samples, so 2500 become 1024, 1024 and 452, with no
        // allocation here.
        size_t n = std::min(count, sizeof buf / 2);
        for (size_t i = 0; i < n; ++i) put16(buf + 2 * i, uint16_t(samples[i]));
        file_.append(std::string_view(reinterpret_cast<const char*>(buf), 2 * n));  // whole samples only
        samples += n;
        count -= n;
        frames_ += n;
    }
}

bool WavWriter::close() {
    if (!file_.isOpen()) return !file_.failed();
    // Must come before committed() is read, so that buffered samples are counted in the header.
    file_.flush();
    // the sizes of what is in the file: after a failed write, the samples that landed
    const uint64_t bytes = file_.committed();
    // With fewer than 44 bytes not even the header landed whole, so there is nothing to correct.
    // With 1044 bytes the data size becomes 1000, or 500 samples.
    if (bytes >= 44) {
        uint8_t h[44];
        header(h, rate_, uint32_t(std::min<uint64_t>(bytes - 44, 0xFFFFFFF0u)));
        file_.rewrite(0, h, sizeof h);
    }
    return file_.close();
}

}  // namespace hw
