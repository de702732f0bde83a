// Fuzzes the font loader: any bytes on the font path load as a checked face or give a
// message, and a face that loads lays text out (glyph lookups, outlines, kerning)
// without reading outside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/fuzz_font-" + std::to_string(::getpid()) + ".ttf";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }
    hw::FontAtlas atlas;
    std::string error;
    if (!atlas.load(file, file, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    // the texts a screen shows, and characters named by the input's last bytes
    std::string text = "Hello, World! AVTo? +10 \xc3\xa9\xe2\x82\xac LEVEL 1\n";
    for (size_t i = size > 16 ? size - 16 : 0; i + 1 < size; i += 2) {
        const uint32_t cp = uint32_t(data[i]) << 8 | data[i + 1];
        if (cp < 0x80) text += char(cp ? cp : ' ');
        else if (cp < 0x800) text += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
        else if (cp < 0xD800 || cp > 0xDFFF)
            text += {char(0xE0 | cp >> 12), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    }
    atlas.layout(text, false, hw::TextAlign::Center, 4.0f);
    atlas.layout(text, true, hw::TextAlign::Left);
    return 0;
}
