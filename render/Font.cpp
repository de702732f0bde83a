// Signed-distance glyph atlas and text layout on stb_truetype (its implementation is
// compiled here, once for the whole renderer). Glyphs are rasterised the first time
// they are asked for and packed on shelves; the atlas never moves a placed glyph.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "render/Font.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/core/Log.h"

namespace hw {

// One loaded font. stb_truetype's info points into the bytes of data rather than copying them, so
// data must stay unchanged for as long as info is used.
struct FontAtlas::Face {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    float emScale = 0.0f;      // font units -> em (one line = ascent - descent)
    float lineAdvance = 1.0f;  // em
};

namespace {

// An empty file counts as a failure too, so the font parser is not handed a buffer without bytes.
bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !out.empty();
}

// The face fills the high 32 bits, so the same character in two faces gets two entries: face 1
// with 0x41 gives 0x100000041.
uint64_t GlyphKey(int face, uint32_t cp) { return (uint64_t(face) << 32) | cp; }

}  // namespace

// Bad input does not stop the decoding: a byte that starts no valid sequence becomes U+FFFD and
// the scan moves on by that one byte. The bytes E2 82 41 give U+FFFD, U+FFFD, 'A', so the intact
// letter after a cut sequence survives.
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
        // Also rejects a sequence that would run past the end of the text, before its bytes are
        // read.
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cc = uint8_t(s[i + size_t(k)]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Testing ok first keeps kMin from being indexed with -1. The minimum refuses overlong
        // forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must reach. Surrogates are
        // refused as well.
        ok = ok && cp >= kMin[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        out.push_back(ok ? cp : 0xFFFD);
        i += ok ? size_t(extra) + 1 : 1;
    }
    return out;
}

std::string DefaultFontPath(bool bold) {
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
#ifdef HALLWAY_SOURCE_DIR
    const std::filesystem::path shipped = std::filesystem::path(HALLWAY_SOURCE_DIR) / "assets/fonts" / file;
    std::error_code ec;
    if (std::filesystem::exists(shipped, ec)) return shipped.string();
#endif
    // Returned without checking that it exists; load reports a file it cannot read.
    return std::string("/usr/share/fonts/truetype/dejavu/") + file;
}

FontAtlas::FontAtlas() : pixels_(size_t(kSize) * kSize, 0) {}

FontAtlas::~FontAtlas() {
    for (Face* f : fonts_) delete f;
}

bool FontAtlas::load(const std::string& regularPath, const std::string& boldPath, std::string& error) {
    // The order matters: layout takes index 0 of fonts_ as regular and index 1 as bold.
    for (const std::string& path : {regularPath, boldPath}) {
        auto face = std::make_unique<Face>();
        if (!ReadFile(path, face->data)) {
            error = "font '" + path + "': cannot be read";
            return false;
        }
        const int offset = stbtt_GetFontOffsetForIndex(face->data.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&face->info, face->data.data(), offset)) {
            error = "font '" + path + "': not a TrueType font";
            return false;
        }
        int ascent, descent, gap;
        stbtt_GetFontVMetrics(&face->info, &ascent, &descent, &gap);
        // stb divides the requested height by ascent - descent, so asking for 1 makes that span
        // one em. With ascent 1900, descent -500 and gap 240 the scale is 1/2400 and the line
        // advance 2640/2400 = 1.1.
        face->emScale = stbtt_ScaleForPixelHeight(&face->info, 1.0f);
        face->lineAdvance = float(ascent - descent + gap) * face->emScale;
        // From here fonts_ owns the face, and the destructor deletes it.
        fonts_.push_back(face.release());
    }
    return true;
}

// Hands over the rows changed since the last call and resets the range to an empty one, so the
// caller must upload them now. When count is 0, first means nothing.
void FontAtlas::takeDirtyRows(int& first, int& count) {
    first = dirtyFirst_;
    count = std::max(0, dirtyEnd_ - dirtyFirst_);
    dirtyFirst_ = kSize;
    dirtyEnd_ = 0;
}

// Shelf packing: glyphs go left to right; a new shelf opens below the tallest glyph.
bool FontAtlas::place(int w, int h, int& x, int& y) {
    // The extra 1 keeps an empty texel between neighbours, so filtering does not mix them: a glyph
    // 20 wide at x = 1 puts the next one at 22.
    if (shelfX_ + w + 1 > kSize) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 1;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > kSize || w + 2 > kSize) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

FontAtlas::Glyph FontAtlas::rasterise(int face, uint32_t codepoint) {
    Face& f = *fonts_[size_t(face)];
    Glyph g;
    g.index = stbtt_FindGlyphIndex(&f.info, int(codepoint));
    // The '?' test ends the recursion when the face lacks '?' as well. The caller caches the
    // substitute under the missing codepoint, so this search runs once for each.
    if (g.index == 0 && codepoint != '?') return glyph(face, '?');  // not in DejaVu
    int advance, bearing;
    stbtt_GetGlyphHMetrics(&f.info, g.index, &advance, &bearing);
    g.advance = float(advance) * f.emScale;
    const float scale = f.emScale * float(kBasePixels);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // The outline lies at value 128 and the value falls by 128 / kPadding per texel, reaching 0 at
    // kPadding texels outside.
    unsigned char* sdf =
        stbtt_GetGlyphSDF(&f.info, scale, g.index, kPadding, 128, 128.0f / kPadding, &w, &h, &xoff, &yoff);
    if (!sdf) return g;  // blank glyph (space)
    int x, y;
    if (!place(w, h, x, y)) {
        // The glyph is still cached with its advance, so text keeps its spacing; full_ limits the
        // warning to one.
        if (!full_) Log::Warning("font atlas is full; further new characters show as blanks");
        full_ = true;
        stbtt_FreeSDF(sdf, nullptr);
        return g;
    }
    for (int row = 0; row < h; ++row)
        std::copy_n(sdf + row * w, w, pixels_.begin() + std::ptrdiff_t((y + row) * kSize + x));
    stbtt_FreeSDF(sdf, nullptr);
    // The dirty range is half-open, from the first changed row to one past the last.
    dirtyFirst_ = std::min(dirtyFirst_, y);
    dirtyEnd_ = std::max(dirtyEnd_, y + h);
    const float px = 1.0f / float(kBasePixels);
    // stb measures y downwards from the baseline and the layout upwards, hence the signs. With
    // yoff = -40 and h = 50 the quad runs from 10 pixels below the baseline to 40 above, then is
    // scaled to em.
    g.p0 = {float(xoff) * px, -float(yoff + h) * px};
    g.p1 = {float(xoff + w) * px, -float(yoff) * px};
    // Atlas row 0 is uploaded as the texture's first row (v = 0): the glyph's top.
    g.uv0 = {float(x) / kSize, float(y + h) / kSize};
    g.uv1 = {float(x + w) / kSize, float(y) / kSize};
    g.visible = true;
    return g;
}

// Callers hold the returned reference while they ask for the next glyph, so glyphs_ must be a
// container that keeps its elements in place as it grows.
const FontAtlas::Glyph& FontAtlas::glyph(int face, uint32_t codepoint) {
    const uint64_t key = GlyphKey(face, codepoint);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    Glyph g = rasterise(face, codepoint);
    // Inserts by key because rasterise may itself have added '?' to the map since the lookup.
    return glyphs_.emplace(key, g).first->second;
}

// Both glyphs must come from this face, since their indices are looked up in its kerning data.
float FontAtlas::kern(int face, const Glyph& a, const Glyph& b) const {
    const Face& f = *fonts_[size_t(face)];
    return float(stbtt_GetGlyphKernAdvance(&f.info, a.index, b.index)) * f.emScale;
}

// Sums advances and kerning, not the inked extent. layoutLine walks the line the same way, and
// alignment depends on the two agreeing.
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
    std::vector<std::vector<uint32_t>> lines(1);
    for (uint32_t cp : DecodeUtf8(utf8)) {
        if (cp == '\n') lines.emplace_back();
        else if (cp != '\r') lines.back().push_back(cp);
    }
    // A maxWidth of zero or less turns wrapping off; only the authored line breaks count.
    if (maxWidth <= 0.0f) return lines;
    std::vector<std::vector<uint32_t>> wrapped;
    for (const auto& line : lines) {
        std::vector<uint32_t> current, word;
        // Measures the whole line with the word added, so kerning around the space counts. If "one
        // two" fits and "one two three" does not, "one two" is emitted and "three" starts the next
        // line. A word too wide by itself is not split, because an empty line accepts it whatever
        // its width.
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
        // The last word has no space after it to trigger the flush. A blank line passes through
        // here too and stays as an empty line, keeping its height.
        flushWord();
        wrapped.push_back(current);
    }
    return wrapped;
}

void FontAtlas::layoutLine(const std::vector<uint32_t>& line, int face, float y, TextAlign align, TextLayout& out) {
    const float width = lineWidth(line, face);
    // x = 0 is the anchor: the line starts there, is centred on it or ends at it.
    float x = align == TextAlign::Left ? 0.0f : align == TextAlign::Center ? -0.5f * width : -width;
    const Glyph* prev = nullptr;
    for (uint32_t cp : line) {
        const Glyph& g = glyph(face, cp);
        if (prev) x += kern(face, *prev, g);
        // Blank glyphs add no quad but still move x on.
        if (g.visible) out.quads.push_back({{x + g.p0.x, y + g.p0.y}, {x + g.p1.x, y + g.p1.y}, g.uv0, g.uv1});
        x += g.advance;
        prev = &g;
    }
    out.width = std::max(out.width, width);
}

TextLayout FontAtlas::layout(std::string_view utf8, bool bold, TextAlign align, float maxWidth) {
    TextLayout out;
    // Without fonts there is no face to index, so the result is an empty layout.
    if (!loaded()) return out;
    const int face = bold ? 1 : 0;
    const Face& f = *fonts_[size_t(face)];
    const auto lines = breakLines(utf8, face, maxWidth);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&f.info, &ascent, &descent, &gap);
    const float asc = float(ascent) * f.emScale;
    out.lines = int(lines.size());
    // The last line counts as one em and each earlier one as a full advance: three lines at 1.1
    // give 3.2. Empty text still has one line and height 1.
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
