// Ogg Vorbis sounds (the music loops), decoded whole when they load with stb_vorbis (from
// Debian's libstb): mono or stereo, mixed down to mono floats at the file's own rate.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/Wav.h"

namespace hw {

// false with one message naming the file and what is wrong
bool LoadOgg(const std::filesystem::path& file, SoundData& out, std::string& error);
// The decode step on its own (tests): the bytes of a whole file.
bool ParseOgg(const std::vector<uint8_t>& bytes, SoundData& out, std::string& error);

}  // namespace hw
