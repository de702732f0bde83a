// Screenshots: RGBA8 pixels (top row first, as GlRenderer::readPixels gives them)
// written to a PNG file with stb_image_write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hw {

// False (with a message naming the file) when the size does not match the pixels or
// the file cannot be written.
bool SavePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height,
             std::string* error = nullptr);

}  // namespace hw
