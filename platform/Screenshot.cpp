// PNG writing through stb_image_write; its implementation is compiled here, once for
// the whole renderer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "platform/Screenshot.h"

namespace hw {

bool SavePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "screenshot '" + path + "': " + why;
        return false;
    };
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return fail("pixels do not match " + std::to_string(width) + "x" + std::to_string(height));
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) return fail("cannot be written");
    return true;
}

}  // namespace hw
