// A TrueType file checked before anything reads it: every table the font loader and
// stb_truetype touch lies inside the file, every glyph outline parses within its own
// bytes, and composite glyphs name existing glyphs without a cycle. The lookups the
// atlas needs (character to glyph, advance, kerning) read the checked tables through a
// bounded reader, so a damaged or hostile file gives a message, never a read past its end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hw {

struct FontTables {
    struct Range {
        uint32_t offset = 0, length = 0;
        bool present() const { return length > 0; }
    };
    Range cmapSubtable, hhea, hmtx, kern, gpos;
    uint32_t numGlyphs = 0;
    uint32_t longHorMetrics = 0;
};

// False with the reason when stb_truetype must not be given these bytes.
bool CheckTrueType(const std::vector<unsigned char>& data, FontTables& out, std::string& why);

// Bounded lookups on checked tables; a glyph index outside the font reads as 0 (missing).
int FontGlyphIndex(const std::vector<unsigned char>& data, const FontTables& t, uint32_t codepoint);
int FontAdvance(const std::vector<unsigned char>& data, const FontTables& t, int glyph);
int FontKern(const std::vector<unsigned char>& data, const FontTables& t, int glyph1, int glyph2);

}  // namespace hw
