// Signed-distance glyph atlas and text layout on stb_truetype (its implementation is
// compiled here, once for the whole renderer). Glyphs are rasterised the first time
// they are asked for and packed on shelves; the atlas never moves a placed glyph.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "platform/Font.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/core/Log.h"
#include "engine/io/Assets.h"
#include "engine/io/JsonFile.h"
#include "platform/FontFile.h"

namespace hw {

// The stb info keeps a pointer into data, so these bytes must stay unchanged and in place for as
// long as the face is used.
struct FontAtlas::Face {
    std::vector<unsigned char> data;
    FontTables tables;  // checked before stb_truetype reads them
    stbtt_fontinfo info{};
    float emScale = 0.0f;      // font units -> em (one line = ascent - descent)
    float lineAdvance = 1.0f;  // em
};

namespace {

constexpr size_t kMaxFontBytes = size_t(32) << 20;  // DejaVu Sans is 760 KB
// A glyph whose distance field would be larger than this (a damaged box or scale) is blank.
constexpr int kMaxGlyphPixels = 8 * FontAtlas::kBasePixels;

// The face fills the upper 32 bits, so one character in regular and bold gets two entries: 'A'
// (0x41) of face 1 has the key 0x100000041.
uint64_t GlyphKey(int face, uint32_t cp) { return (uint64_t(face) << 32) | cp; }

}  // namespace

// The lead byte gives the number of continuation bytes and the top bits of the code point; each
// continuation byte then adds six bits. E2 82 AC starts with 0x2, grows to 0x82 and ends as
// 0x20AC.
std::vector<uint32_t> DecodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = uint8_t(s[i]);
        int extra = -1;
        uint32_t cp = 0;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c >> 5) == 0x6) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            extra = 3;
            cp = c & 0x07;
        }
        // A sequence cut off by the end of the text counts as malformed and is not read past the
        // end.
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cc = uint8_t(s[i + size_t(k)]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // ok has to be tested first, because extra is still -1 for a bad lead byte and would index
        // before kMin. The minimum rejects overlong forms such as C0 80, which would decode to 0;
        // surrogates are rejected as well.
        ok = ok && cp >= kMin[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        out.push_back(ok ? cp : 0xFFFD);
        // After a malformed sequence just one byte is skipped, so a valid character behind it
        // survives: E2 82 41 gives U+FFFD twice and then 'A'.
        i += ok ? size_t(extra) + 1 : 1;
    }
    return out;
}

FontAtlas::FontAtlas() : pixels_(size_t(kSize) * kSize, 0) {}

FontAtlas::~FontAtlas() {
    for (Face* f : fonts_) delete f;
}

std::vector<std::string> FontSearchPath(bool bold) {
    namespace fs = std::filesystem;
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<fs::path> folders{Assets::Root() / "fonts"};
    folders.push_back(Assets::DefaultRoot() / "fonts");  // the shipped fonts, whatever --assets names
    const char* system = std::getenv("HALLWAY_SYSTEM_FONTS");
    // A variable that is set but empty counts as unset.
    folders.push_back(system && *system ? fs::path(system) : fs::path("/usr/share/fonts/truetype/dejavu"));
    std::vector<std::string> out;
    for (const fs::path& folder : folders) {
        std::string p = (folder / file).lexically_normal().string();
        // The first two folders can be the same one; a repeated path is dropped so that it is not
        // tried and reported twice.
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    }
    return out;
}

std::string DefaultFontPath(bool bold) {
    const auto path = FontSearchPath(bold);
    std::error_code ec;
    for (const std::string& p : path)
        if (std::filesystem::exists(p, ec)) return p;
    // With no file present the last candidate is still returned, so a later load has a path to
    // name in its error.
    return path.back();
}

namespace {

// One face from one file: read through the bounded reader, checked, then given to stb.
std::unique_ptr<FontAtlas::Face> LoadFace(const std::string& path, std::string& why);

}  // namespace

bool FontAtlas::load(const std::string& regularPath, const std::string& boldPath, std::string& error) {
    return loadFirst({regularPath}, {boldPath}, error);
}

// Regular is handled before bold, which makes them faces 0 and 1 as layout() expects. Both are
// collected in a local list first: on failure the faces found so far are deleted and fonts_ is
// left as it was.
bool FontAtlas::loadFirst(const std::vector<std::string>& regular, const std::vector<std::string>& bold,
                          std::string& error) {
    std::vector<Face*> faces;
    std::vector<std::string> passedOver;  // said only when a later font serves instead
    for (const auto* candidates : {&regular, &bold}) {
        std::string tried;
        std::unique_ptr<Face> face;
        for (size_t i = 0; i < candidates->size() && !face; ++i) {
            const std::string& path = (*candidates)[i];
            std::string why;
            face = LoadFace(path, why);
            if (face) break;
            // Recognised by the ending of the message that LoadFace passes on, so this test
            // depends on that exact wording.
            tried += (tried.empty() ? "" : "; ") + why;
            // a missing file is the usual case for the earlier folders; say only what is wrong
            const bool missing = why.ends_with(": file not found");
            if (!missing) passedOver.push_back(why + "; the next font on the path is used");
        }
        if (!face) {
            for (Face* f : faces) delete f;
            error = "no usable font (" + tried + ")";
            return false;
        }
        faces.push_back(face.release());
    }
    for (const std::string& m : passedOver) Log::Warning(m);
    for (Face* f : fonts_) delete f;
    fonts_ = std::move(faces);
    return true;
}

namespace {

std::unique_ptr<FontAtlas::Face> LoadFace(const std::string& path, std::string& why) {
    std::string bytes;
    if (ReadFileCapped(path, kMaxFontBytes, bytes, why) != FileRead::Ok) {
        why = "font " + why;
        return nullptr;
    }
    auto face = std::make_unique<FontAtlas::Face>();
    face->data.assign(bytes.begin(), bytes.end());
    std::string problem;
    // The check has to come first because stb_truetype does not test the offsets it follows
    // against the file size. If the check passes and stb still refuses the font, problem is empty
    // and the message says "rejected".
    if (!CheckTrueType(face->data, face->tables, problem) || !stbtt_InitFont(&face->info, face->data.data(), 0)) {
        why = "font " + path + ": damaged or not a TrueType font (" + (problem.empty() ? "rejected" : problem) + ")";
        return nullptr;
    }
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&face->info, &ascent, &descent, &gap);
    // This is 1 / (ascent - descent), and CheckTrueType has made sure the difference is at least
    // 1. Ascent 1900, descent -500 and gap 240 give a scale of 1/2400 and a line advance of 1.1
    // em.
    face->emScale = stbtt_ScaleForPixelHeight(&face->info, 1.0f);
    face->lineAdvance = float(ascent - descent + gap) * face->emScale;
    return face;
}

}  // namespace

void FontAtlas::takeDirtyRows(int& first, int& count) {
    first = dirtyFirst_;
    count = std::max(0, dirtyEnd_ - dirtyFirst_);
    // Back to the empty range: any later glyph lowers the first row and raises the end through min
    // and max, and until then the count is clamped to 0.
    dirtyFirst_ = kSize;
    dirtyEnd_ = 0;
}

// Shelf packing: glyphs go left to right; a new shelf opens below the tallest glyph.
bool FontAtlas::place(int w, int h, int& x, int& y) {
    // One texel stays free after each glyph and below each shelf, so neighbours do not touch. With
    // shelfX_ at 2010, a glyph 40 wide would need 2051 columns and opens a new shelf.
    if (shelfX_ + w + 1 > kSize) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 1;
        shelfH_ = 0;
    }
    // On false, x and y are not written and the caller must not use them.
    if (shelfY_ + h + 1 > kSize || w + 2 > kSize) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

// Every early return after the advance is set gives an invisible glyph that still has its width,
// so spaces and characters that found no room keep their place in the line.
FontAtlas::Glyph FontAtlas::rasterise(int face, uint32_t codepoint) {
    Face& f = *fonts_[size_t(face)];
    Glyph g;
    g.index = FontGlyphIndex(f.data, f.tables, codepoint);
    // The test for '?' ends the recursion in a font that lacks '?' too; glyph 0 is then drawn.
    if (g.index == 0 && codepoint != '?') return glyph(face, '?');  // not in DejaVu
    g.advance = float(FontAdvance(f.data, f.tables, g.index)) * f.emScale;
    const float scale = f.emScale * float(kBasePixels);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBox(&f.info, g.index, scale, scale, &x0, &y0, &x1, &y1);
    // Tested before stb allocates a field of that size; the 64-bit subtraction cannot overflow on
    // extreme boxes.
    if (int64_t(x1) - x0 > kMaxGlyphPixels || int64_t(y1) - y0 > kMaxGlyphPixels) return g;
    // The outline has the value 128 and each texel of distance changes it by 128 / 6, about 21.3,
    // so the field reaches 0 six texels outside, exactly at the padding's edge.
    unsigned char* sdf =
        stbtt_GetGlyphSDF(&f.info, scale, g.index, kPadding, 128, 128.0f / kPadding, &w, &h, &xoff, &yoff);
    if (!sdf) return g;  // blank glyph (space)
    int x, y;
    if (!place(w, h, x, y)) {
        if (!full_) Log::Warning("font atlas is full; further new characters show as blanks");
        full_ = true;
        stbtt_FreeSDF(sdf, nullptr);
        return g;
    }
    for (int row = 0; row < h; ++row)
        std::copy_n(sdf + row * w, w, pixels_.begin() + std::ptrdiff_t(y + row) * kSize + x);
    stbtt_FreeSDF(sdf, nullptr);
    dirtyFirst_ = std::min(dirtyFirst_, y);
    dirtyEnd_ = std::max(dirtyEnd_, y + h);
    const float px = 1.0f / float(kBasePixels);
    // stb measures yoff downwards from the baseline to the bitmap's top, while quads are y up.
    // With yoff -40 and h 52 the quad runs from -12/48 = -0.25 to 40/48 = 0.83 em.
    g.p0 = {float(xoff) * px, -float(yoff + h) * px};
    g.p1 = {float(xoff + w) * px, -float(yoff) * px};
    // Atlas row 0 is uploaded as the texture's first row (v = 0): the glyph's top.
    g.uv0 = {float(x) / kSize, float(y + h) / kSize};
    g.uv1 = {float(x + w) / kSize, float(y) / kSize};
    g.visible = true;
    return g;
}

// The reference stays valid while more glyphs are added, since unordered_map does not move its
// elements; lineWidth and layoutLine rely on this when they keep prev across calls.
const FontAtlas::Glyph& FontAtlas::glyph(int face, uint32_t codepoint) {
    const uint64_t key = GlyphKey(face, codepoint);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    // This may itself add '?' to the map, so the iterator from above is not used again.
    Glyph g = rasterise(face, codepoint);
    return glyphs_.emplace(key, g).first->second;
}

float FontAtlas::kern(int face, const Glyph& a, const Glyph& b) const {
    const Face& f = *fonts_[size_t(face)];
    return float(FontKern(f.data, f.tables, a.index, b.index)) * f.emScale;
}

// Must add up kerning and advances just as layoutLine does, or aligned lines would shift and
// wrapping would misjudge them.
float FontAtlas::lineWidth(const std::vector<uint32_t>& line, int face) {
    float w = 0.0f;
    const Glyph* prev = nullptr;
    for (uint32_t cp : line) {
        const Glyph& g = glyph(face, cp);
        if (prev) w += kern(face, *prev, g);
        w += g.advance;
        prev = &g;
    }
    return w;
}

// Splits at '\n', then greedily at spaces where a line would pass maxWidth.
std::vector<std::vector<uint32_t>> FontAtlas::breakLines(std::string_view utf8, int face, float maxWidth) {
    // Starting with one line means that empty text still lays out as one empty line, 1 em high.
    std::vector<std::vector<uint32_t>> lines(1);
    for (uint32_t cp : DecodeUtf8(utf8)) {
        if (cp == '\n') lines.emplace_back();
        else if (cp != '\r') lines.back().push_back(cp);
    }
    if (maxWidth <= 0.0f) return lines;
    std::vector<std::vector<uint32_t>> wrapped;
    for (const auto& line : lines) {
        std::vector<uint32_t> current, word;
        // Tries the current line with a space and the new word added, and starts a new line if
        // that is too wide. For words of 3, 1 and 2 em, spaces of 0.3 em and a limit of 5 em, the
        // first two share a line (4.3) and the third wraps (6.6). A word that is too wide by
        // itself is not split.
        auto flushWord = [&] {
            std::vector<uint32_t> trial = current;
            if (!trial.empty()) trial.push_back(' ');
            trial.insert(trial.end(), word.begin(), word.end());
            if (!current.empty() && lineWidth(trial, face) > maxWidth) {
                wrapped.push_back(current);
                current = word;
            } else {
                current = std::move(trial);
            }
            word.clear();
        };
        for (uint32_t cp : line) {
            if (cp == ' ') flushWord();
            else word.push_back(cp);
        }
        // The last word has no space behind it to flush it. The line is then pushed even when
        // empty, which keeps blank lines.
        flushWord();
        wrapped.push_back(current);
    }
    return wrapped;
}

void FontAtlas::layoutLine(const std::vector<uint32_t>& line, int face, float y, TextAlign align, TextLayout& out) {
    const float width = lineWidth(line, face);
    float x = align == TextAlign::Left ? 0.0f : align == TextAlign::Center ? -0.5f * width : -width;
    const Glyph* prev = nullptr;
    for (uint32_t cp : line) {
        const Glyph& g = glyph(face, cp);
        if (prev) x += kern(face, *prev, g);
        if (g.visible) out.quads.push_back({{x + g.p0.x, y + g.p0.y}, {x + g.p1.x, y + g.p1.y}, g.uv0, g.uv1});
        x += g.advance;
        prev = &g;
    }
    out.width = std::max(out.width, width);
}

TextLayout FontAtlas::layout(std::string_view utf8, bool bold, TextAlign align, float maxWidth) {
    TextLayout out;
    // Without fonts the result has no quads and zero lines, and fonts_ is not indexed.
    if (!loaded()) return out;
    const int face = bold ? 1 : 0;
    const Face& f = *fonts_[size_t(face)];
    const auto lines = breakLines(utf8, face, maxWidth);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&f.info, &ascent, &descent, &gap);
    const float asc = float(ascent) * f.emScale;
    out.lines = int(lines.size());
    // The last line counts as 1 em without its gap. Three lines with an advance of 1.1 are 3.2 em
    // high; with an ascent of 0.8 the baselines lie at 0.8, -0.3 and -1.4, and the last descent of
    // 0.2 ends at -1.6, the block's bottom.
    out.height = float(out.lines - 1) * f.lineAdvance + 1.0f;
    // Baseline of the first line: the block's top is at +height/2, one ascent above it.
    float baseline = 0.5f * out.height - asc;
    for (const auto& line : lines) {
        layoutLine(line, face, baseline, align, out);
        baseline -= f.lineAdvance;
    }
    return out;
}

}  // namespace hw
