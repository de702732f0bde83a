// Text for the renderer: DejaVu fonts read with stb_truetype into one signed-distance
// glyph atlas (regular and bold share it), filled on demand as new characters show up,
// and a layout step that turns UTF-8 into glyph quads. Distance-field glyphs stay
// sharp at every size from small UI labels to big world titles. No GL here: the
// renderer uploads the atlas rows that changed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "engine/app/RenderFrame.h"

struct stbtt_fontinfo;

namespace hw {

// A glyph quad in em units (1 = one line of text), y up, before placement.
struct GlyphQuad {
    glm::vec2 p0, p1;    // bottom-left, top-right
    glm::vec2 uv0, uv1;  // atlas coordinates at p0 and p1
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    float width = 0.0f;   // widest line, em
    float height = 0.0f;  // all lines, em
    int lines = 0;
};

class FontAtlas {
public:
    static constexpr int kSize = 2048;      // atlas is kSize x kSize, one byte per texel
    static constexpr int kBasePixels = 48;  // glyphs are rasterised at this line height
    static constexpr int kPadding = 6;      // distance-field reach, texels

    FontAtlas();
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Loads both faces; false with a message naming the file on failure.
    bool load(const std::string& regularPath, const std::string& boldPath, std::string& error);
    // Each face from the first of its candidates that reads and checks as a TrueType
    // font; a candidate passed over is logged once. False, with one message naming every
    // candidate and what was wrong with it, when a face has none.
    bool loadFirst(const std::vector<std::string>& regular, const std::vector<std::string>& bold, std::string& error);
    bool loaded() const { return fonts_.size() == 2; }

    // Lays the text out as a block centred vertically on y = 0. Left-aligned lines
    // start at x = 0, centred ones are centred on it, right-aligned ones end there.
    // maxWidth (em) > 0 wraps at spaces; '\n' always breaks.
    TextLayout layout(std::string_view utf8, bool bold, TextAlign align, float maxWidth = 0.0f);

    const uint8_t* pixels() const { return pixels_.data(); }
    // Rows changed since the last takeDirtyRows (first, count); count 0 = none.
    void takeDirtyRows(int& first, int& count);
    bool full() const { return full_; }

    struct Face;  // one font file and its checked tables

private:
    struct Glyph {
        int index = 0;         // glyph index in its face
        float advance = 0.0f;  // em
        glm::vec2 p0{0.0f}, p1{0.0f}, uv0{0.0f}, uv1{0.0f};
        bool visible = false;
    };
    const Glyph& glyph(int face, uint32_t codepoint);
    Glyph rasterise(int face, uint32_t codepoint);
    bool place(int w, int h, int& x, int& y);
    void layoutLine(const std::vector<uint32_t>& line, int face, float y, TextAlign align, TextLayout& out);
    float lineWidth(const std::vector<uint32_t>& line, int face);
    float kern(int face, const Glyph& a, const Glyph& b) const;
    std::vector<std::vector<uint32_t>> breakLines(std::string_view utf8, int face, float maxWidth);

    std::vector<Face*> fonts_;
    std::unordered_map<uint64_t, Glyph> glyphs_;
    std::vector<uint8_t> pixels_;
    int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
    int dirtyFirst_ = kSize, dirtyEnd_ = 0;
    bool full_ = false;
};

// Decodes UTF-8; malformed bytes become U+FFFD.
std::vector<uint32_t> DecodeUtf8(std::string_view s);

// Where a face is looked for, in order: fonts/ of the assets in use, assets/fonts/ of the
// source tree, then the system's DejaVu folder ($HALLWAY_SYSTEM_FONTS names another one).
std::vector<std::string> FontSearchPath(bool bold);
// The first of FontSearchPath that exists.
std::string DefaultFontPath(bool bold);

}  // namespace hw
