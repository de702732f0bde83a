/*
 * Checks a TrueType file once, then answers lookups of glyph index, advance and kerning from it.
 * CheckTrueType records the table ranges in a FontTables; the lookups take those ranges together
 * with the same bytes, so it must have succeeded on that data first. All reading goes through a
 * bounded view whose failure flag sticks, which lets code make several reads and test the flag
 * afterwards. The check reports a reason for refusing a font, whereas a lookup that fails returns
 * 0.
 */
#include "platform/FontFile.h"

#include <algorithm>
#include <cstdio>

namespace hw {
namespace {

// Big-endian reads inside [0, size); a read past the end gives 0 and clears ok.
struct Bytes {
    // Borrowed, not owned: the vector behind the view must outlive it and must not be resized
    // meanwhile.
    const unsigned char* p = nullptr;
    uint64_t size = 0;
    bool ok = true;

    Bytes sub(uint64_t offset, uint64_t length) const {
        // Comparing with size - offset avoids a sum that could wrap. A range that does not fit
        // gives an empty view that has already failed, so its reads return 0.
        if (offset > size || length > size - offset) return Bytes{nullptr, 0, false};
        return Bytes{p + offset, length, ok};
    }
    // Nothing here sets ok back to true, so one test after a series of reads covers them all.
    bool has(uint64_t offset, uint64_t n) { return offset <= size && n <= size - offset ? true : (ok = false); }
    uint32_t u8(uint64_t o) { return has(o, 1) ? p[o] : 0; }
    uint32_t u16(uint64_t o) { return has(o, 2) ? uint32_t(p[o]) << 8 | p[o + 1] : 0; }
    // The 16-bit step restores the sign: the bytes FF FE read as 65534 and become -2.
    int32_t s16(uint64_t o) { return int16_t(uint16_t(u16(o))); }
    uint32_t u32(uint64_t o) {
        return has(o, 4) ? uint32_t(p[o]) << 24 | uint32_t(p[o + 1]) << 16 | uint32_t(p[o + 2]) << 8 | p[o + 3] : 0;
    }
};

Bytes View(const std::vector<unsigned char>& data) { return Bytes{data.data(), data.size(), true}; }
Bytes View(const std::vector<unsigned char>& data, const FontTables::Range& r) {
    return View(data).sub(r.offset, r.length);
}

// Bytes outside printable ASCII turn into '?', so a damaged tag cannot put control characters into
// a message.
std::string TagName(uint32_t tag) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((tag >> shift) & 0xFF);
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s;
}

// Packs in the byte order that u32 reads, so a tag from the file compares directly: "head" is
// 0x68656164. The array of five is four characters and the terminating zero.
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// The outlines stb_truetype turns into distance fields: every glyph parses within its
// own bytes, composites name real glyphs without a cycle and their points stay few.
struct GlyphCheck {
    Bytes glyf, loca;
    uint32_t numGlyphs = 0;
    bool longLoca = false;
    std::vector<uint8_t> state;    // 0 not seen, 1 being checked, 2 good
    std::vector<uint32_t> points;  // vertices stb allocates for the glyph, components included
    static constexpr uint32_t kMaxPoints = 1u << 16;
    static constexpr int kMaxDepth = 16;

    // The short format stores half the offset, so an entry of 300 means byte 600. Glyph g ends
    // where g + 1 starts, which is why the table needs one entry more than there are glyphs.
    uint64_t start(uint32_t g) {
        return longLoca ? loca.u32(uint64_t(g) * 4) : uint64_t(loca.u16(uint64_t(g) * 2)) * 2;
    }

    // Walks composites depth first and remembers good glyphs, so a shared component is parsed
    // once. State 1 marks a glyph on the path being walked: if glyph 5 uses 7 and 7 uses 5, the
    // second visit to 5 finds state 1 and fails instead of recursing for ever.
    bool check(uint32_t g, int depth, std::string& why) {
        if (state[g] == 2) return true;
        if (state[g] == 1 || depth > kMaxDepth) return fail(g, "composite glyphs nest in a cycle or too deep", why);
        state[g] = 1;
        const uint64_t begin = start(g), end = start(g + 1);
        if (end < begin || end > glyf.size) return fail(g, "outside the glyph table", why);
        // Equal offsets are valid and mean a glyph without an outline, such as a space; its point
        // count stays 0.
        if (end > begin && !outline(g, glyf.sub(begin, end - begin), depth, why)) return false;
        state[g] = 2;
        return true;
    }

    bool outline(uint32_t g, Bytes b, int depth, std::string& why) {
        // The header is the contour count and the four box values, two bytes each.
        if (b.size < 10) return fail(g, "shorter than its header", why);
        const int32_t contours = b.s16(0);
        if (b.s16(2) > b.s16(6) || b.s16(4) > b.s16(8)) return fail(g, "its box is upside down", why);
        if (contours > 0) {
            uint64_t at = 10;
            uint32_t last = 0;
            for (int32_t c = 0; c < contours; ++c, at += 2) {
                const uint32_t endPoint = b.u16(at);
                // The ends must rise strictly, because the last one gives the point count: ends 3
                // and 7 mean 8 points.
                if (c > 0 && endPoint <= last) return fail(g, "contour ends out of order", why);
                last = endPoint;
            }
            const uint32_t n = last + 1;
            at += 2 + b.u16(at);  // instructions
            std::vector<uint8_t> flags;
            flags.reserve(n);
            // A flag with bit 8 set is followed by a repeat count, so the bytes 09 03 describe
            // four points. Repeats are cut at n, and b.ok ends the loop once the data runs out.
            while (flags.size() < n && b.ok) {
                const uint8_t f = uint8_t(b.u8(at++));
                uint32_t repeat = (f & 8) ? b.u8(at++) : 0;
                flags.push_back(f);
                while (repeat-- > 0 && flags.size() < n) flags.push_back(f);
            }
            uint64_t coords = 0;
            // Per axis a coordinate takes one byte if its short bit is set, none if it repeats the
            // previous value, and otherwise two. Flag 0x12 has a one-byte x and a two-byte y, 3
            // bytes together; flag 0x31 needs none.
            for (uint8_t f : flags) coords += ((f & 2) ? 1 : (f & 16) ? 0 : 2) + ((f & 4) ? 1 : (f & 32) ? 0 : 2);
            if (!b.ok || !b.has(at, coords)) return fail(g, "its points run past its end", why);
            // stb_truetype reserves two extra vertices per contour: 8 points in 2 contours count
            // as 12.
            points[g] = n + 2 * uint32_t(contours);
        } else if (contours < 0) {
            uint64_t at = 10, total = 0;
            for (bool more = true; more;) {
                const uint32_t flags = b.u16(at), component = b.u16(at + 2);
                at += 4;
                if (!(flags & 2)) return fail(g, "a component placed by matching points, which is not supported", why);
                // The offsets are two words or two bytes; after them comes one scale, separate x
                // and y scales, or a 2x2 matrix, at two bytes a value.
                at += (flags & 1) ? 4 : 2;
                at += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
                // Must precede any use of component: a read past the end gives 0, which would pass
                // for a reference to glyph 0.
                if (!b.ok || at > b.size) return fail(g, "its components run past its end", why);
                if (component >= numGlyphs) return fail(g, "a component names a glyph the font does not have", why);
                // The recursive check also fills points[component], so it has to run before the
                // sum.
                if (!check(component, depth + 1, why)) return false;
                total += points[component];
                // Nesting multiplies the counts: three levels of 50 components over a 100-point
                // glyph would reach 12.5 million. Testing inside the loop stops at the first
                // component that passes the limit.
                if (total > kMaxPoints) return fail(g, "too many points", why);
                more = flags & 0x20;
            }
            points[g] = uint32_t(total);
        }
        if (points[g] > kMaxPoints) return fail(g, "too many points", why);
        return true;
    }

    bool fail(uint32_t g, const char* what, std::string& why) {
        why = "glyph " + std::to_string(g) + ": " + what;
        return false;
    }
};

}  // namespace

// The ranges in out are meaningful only after a true result; on false some may already be filled
// in, and why holds the reason.
bool CheckTrueType(const std::vector<unsigned char>& data, FontTables& out, std::string& why) {
    Bytes f = View(data);
    const uint32_t version = f.u32(0);
    if (!f.ok || (version != 0x00010000u && version != Tag("true"))) {
        why = version == Tag("OTTO")   ? "an OpenType font with CFF outlines (only TrueType outlines are read)"
              : version == Tag("ttcf") ? "a font collection (one font per file is read)"
                                       : "not a TrueType font";
        return false;
    }
    const uint32_t tables = f.u16(4);
    // A header of 12 bytes and 16 per record: 20 tables need 332 bytes.
    if (!f.has(12, uint64_t(tables) * 16)) {
        why = "its table directory runs past the end of the file";
        return false;
    }
    // the first record of each tag counts, as for stb_truetype
    struct Found {
        uint32_t tag;
        FontTables::Range range;
    };
    std::vector<Found> found;
    for (uint32_t i = 0; i < tables; ++i) {
        const uint64_t rec = 12 + uint64_t(i) * 16;
        const uint32_t tag = f.u32(rec), offset = f.u32(rec + 8), length = f.u32(rec + 12);
        // Added in 64 bits, since two 32-bit values near their maximum would wrap and look small.
        if (uint64_t(offset) + length > data.size()) {
            why = "table '" + TagName(tag) + "' lies past the end of the file (" + std::to_string(data.size()) +
                  " bytes)";
            return false;
        }
        if (std::none_of(found.begin(), found.end(), [&](const Found& x) { return x.tag == tag; }))
            found.push_back({tag, {offset, length}});
    }
    // Finds a table's range and tests its length. An absent optional table passes, while a
    // required one that is absent or empty is reported as missing.
    auto table = [&](uint32_t tag, uint32_t minLength, bool required, FontTables::Range& r) {
        for (const Found& x : found)
            if (x.tag == tag) r = x.range;
        if (r.length == 0 && !required) return true;
        if (r.length < std::max<uint32_t>(minLength, 1)) {
            why = r.length == 0 ? "no '" + TagName(tag) + "' table" : "table '" + TagName(tag) + "' is too short";
            return false;
        }
        return true;
    };
    FontTables::Range head, maxp, cmap, loca, glyf;
    // The minimum lengths cover the fixed fields read below, such as the location format at byte
    // 50 of 'head' and the metric count at byte 34 of 'hhea'.
    if (!table(Tag("head"), 54, true, head) || !table(Tag("maxp"), 6, true, maxp) ||
        !table(Tag("hhea"), 36, true, out.hhea) || !table(Tag("hmtx"), 4, true, out.hmtx) ||
        !table(Tag("cmap"), 4, true, cmap) || !table(Tag("loca"), 4, true, loca) ||
        !table(Tag("glyf"), 10, true, glyf) || !table(Tag("kern"), 0, false, out.kern) ||
        !table(Tag("GPOS"), 0, false, out.gpos))
        return false;

    Bytes hh = View(data, out.hhea);
    // The font's scale is computed by dividing by this difference, so zero or a negative value has
    // to be refused.
    if (hh.s16(4) - hh.s16(6) < 1) {
        why = "its ascent is not above its descent";
        return false;
    }
    out.longHorMetrics = hh.u16(34);
    // FontAdvance falls back to entry longHorMetrics - 1, which would wrap around at zero.
    if (out.longHorMetrics == 0) {
        why = "no horizontal metrics";
        return false;
    }
    out.numGlyphs = View(data, maxp).u16(4);
    const int32_t locFormat = View(data, head).s16(50);
    if (out.numGlyphs == 0 || (locFormat != 0 && locFormat != 1)) {
        why = out.numGlyphs == 0 ? "no glyphs" : "an unknown glyph location format";
        return false;
    }

    // the character map stb_truetype picks: the last Unicode one
    Bytes cm = View(data, cmap);
    const uint32_t maps = cm.u16(2);
    if (!cm.has(4, uint64_t(maps) * 8)) {
        why = "its character maps run past the 'cmap' table";
        return false;
    }
    // 0 can stand for "none", because the table's own header lies at that offset.
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < maps; ++i) {
        const uint64_t rec = 4 + uint64_t(i) * 8;
        const uint32_t platform = cm.u16(rec), encoding = cm.u16(rec + 2);
        // Accepts the Unicode platform, and Windows maps for the basic plane (1) or the full range
        // (10).
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) chosen = cm.u32(rec + 4);
    }
    const uint32_t format = cm.u16(chosen);
    if (chosen == 0 || chosen + 2 > cmap.length ||
        (format != 0 && format != 4 && format != 6 && format != 12 && format != 13)) {
        why = chosen == 0 ? "no Unicode character map" : "its Unicode character map cannot be read";
        return false;
    }
    // Made relative to the file, and reaching to the end of 'cmap' rather than trusting the
    // subtable's own length field.
    out.cmapSubtable = {cmap.offset + chosen, cmap.length - chosen};

    GlyphCheck gc;
    gc.glyf = View(data, glyf);
    gc.loca = View(data, loca);
    gc.numGlyphs = out.numGlyphs;
    gc.longLoca = locFormat == 1;
    // One entry more than the glyphs: 100 glyphs need 202 bytes in the short format and 404 in the
    // long one.
    if (!gc.loca.has(0, (uint64_t(out.numGlyphs) + 1) * (gc.longLoca ? 4 : 2))) {
        why = "table 'loca' is too short for its " + std::to_string(out.numGlyphs) + " glyphs";
        return false;
    }
    gc.state.assign(out.numGlyphs, 0);
    gc.points.assign(out.numGlyphs, 0);
    // One bad glyph refuses the whole font, so damage shows at load time and not when some
    // character is first drawn.
    for (uint32_t g = 0; g < out.numGlyphs; ++g)
        if (!gc.check(g, 0, why)) return false;
    return true;
}

// The same lookups as stb_truetype's, with every read bounded by its table.
int FontGlyphIndex(const std::vector<unsigned char>& data, const FontTables& t, uint32_t cp) {
    Bytes m = View(data, t.cmapSubtable);
    uint32_t glyph = 0;
    const uint32_t format = m.u16(0);
    if (format == 0) {
        const uint32_t bytes = m.u16(2);
        // The six header bytes are part of the length, so 262 bytes cover codes 0 to 255. Testing
        // bytes >= 6 first keeps the subtraction from wrapping.
        if (bytes >= 6 && cp < bytes - 6) glyph = m.u8(6 + uint64_t(cp));
    } else if (format == 6) {
        const uint32_t first = m.u16(6), count = m.u16(8);
        if (cp >= first && cp < first + count) glyph = m.u16(10 + uint64_t(cp - first) * 2);
    } else if (format == 4 && cp <= 0xFFFF) {
        // Format 4 keeps this count and the search values doubled, as byte sizes, hence the
        // shifts.
        const uint32_t segs = m.u16(6) >> 1;
        uint32_t range = m.u16(8) >> 1, selector = m.u16(10);
        const uint32_t shift = m.u16(12) >> 1;
        const uint64_t endCount = 14;
        uint64_t search = endCount;
        if (cp >= m.u16(search + uint64_t(shift) * 2)) search += uint64_t(shift) * 2;
        // Steps to just before the window, so that the loop and the += 2 after it land on the
        // first segment whose end is not below cp. With ends 0x5A, 0x7A and 0xFFFF, range 2,
        // selector 1 and shift 1, cp 0x61 goes from 14 to 12, back to 14 and then to 16, which is
        // segment 1.
        search -= 2;
        while (selector && m.ok) {
            range >>= 1;
            if (cp > m.u16(search + uint64_t(range) * 2)) search += uint64_t(range) * 2;
            --selector;
        }
        search += 2;
        const uint64_t item = uint16_t((search - endCount) >> 1);
        // The extra 2 skips the padding word between the end codes and the start codes. A cp below
        // start lies in a gap between segments and has no glyph.
        const uint32_t start = m.u16(14 + uint64_t(segs) * 2 + 2 + 2 * item), last = m.u16(endCount + 2 * item);
        if (cp >= start && cp <= last) {
            const uint64_t rangeAt = 14 + uint64_t(segs) * 6 + 2 + 2 * item;
            // A nonzero offset counts from the position of this very field, which is why rangeAt
            // is added when the glyph is read.
            const uint32_t offset = m.u16(rangeAt);
            // The delta works modulo 65536: cp 65 with delta -29 gives glyph 36.
            if (offset == 0) glyph = uint16_t(cp + uint32_t(m.s16(14 + uint64_t(segs) * 4 + 2 + 2 * item)));
            else glyph = m.u16(offset + uint64_t(cp - start) * 2 + rangeAt);
        }
    } else if (format == 12 || format == 13) {
        int64_t low = 0, high = m.u32(12);
        while (low < high && m.ok) {
            const int64_t mid = low + ((high - low) >> 1);
            const uint64_t at = 16 + uint64_t(mid) * 12;
            const uint32_t first = m.u32(at), last = m.u32(at + 4);
            if (cp < first) high = mid;
            else if (cp > last) low = mid + 1;
            else {
                const uint32_t g = m.u32(at + 8);
                // Format 12 counts up through the group, format 13 gives all of it one glyph. In a
                // group from 0x1F600 starting at glyph 500, 0x1F605 maps to 505 or 500
                // respectively.
                glyph = format == 12 ? g + (cp - first) : g;
                break;
            }
        }
    }
    // A failed read or an index beyond the font becomes 0, the missing glyph, which FontAtlas
    // replaces with '?'.
    return m.ok && glyph < t.numGlyphs ? int(glyph) : 0;
}

int FontAdvance(const std::vector<unsigned char>& data, const FontTables& t, int glyph) {
    Bytes h = View(data, t.hmtx);
    const uint32_t g = uint32_t(glyph), n = t.longHorMetrics;
    // Entries are 4 bytes, and glyphs past the last full entry share its advance: with n = 3,
    // glyph 10 reads at byte 8.
    const int32_t advance = h.s16(4 * uint64_t(g < n ? g : n - 1));
    return h.ok ? advance : 0;
}

int FontKern(const std::vector<unsigned char>& data, const FontTables& t, int glyph1, int glyph2) {
    const uint32_t g1 = uint32_t(glyph1), g2 = uint32_t(glyph2);
    // 'GPOS' takes precedence: when it is present, 'kern' is not consulted, even if no pair is
    // found. The result is in font units and the caller scales it.
    if (t.gpos.present()) {
        Bytes d = View(data, t.gpos);
        if (d.u16(0) != 1 || d.u16(2) != 0) return 0;
        const uint64_t list = d.u16(8);
        const uint32_t lookups = d.u16(list);
        // a coverage table's index of the glyph, or -1
        auto coverage = [&d](uint64_t at, uint32_t glyph) -> int64_t {
            const uint32_t format = d.u16(at), count = d.u16(at + 2);
            int64_t l = 0, r = int64_t(count) - 1;
            while (l <= r && d.ok) {
                const int64_t mid = (l + r) >> 1;
                if (format == 1) {
                    const uint32_t id = d.u16(at + 4 + 2 * uint64_t(mid));
                    if (glyph < id) r = mid - 1;
                    else if (glyph > id) l = mid + 1;
                    else return mid;
                } else if (format == 2) {
                    // A range stores the index of its first glyph: for glyphs 10 to 20 starting at
                    // index 5, glyph 12 gets 7.
                    const uint64_t rec = at + 4 + 6 * uint64_t(mid);
                    const uint32_t first = d.u16(rec), last = d.u16(rec + 2);
                    if (glyph < first) r = mid - 1;
                    else if (glyph > last) l = mid + 1;
                    else return int64_t(d.u16(rec + 4)) + glyph - first;
                } else return -1;
            }
            return -1;
        };
        // A glyph that is not listed belongs to class 0, which is a real row or column of the pair
        // matrix; -1 means the class table's format is unknown.
        auto glyphClass = [&d](uint64_t at, uint32_t glyph) -> int64_t {
            const uint32_t format = d.u16(at);
            if (format == 1) {
                const uint32_t first = d.u16(at + 2), count = d.u16(at + 4);
                return glyph >= first && glyph < first + count ? int64_t(d.u16(at + 6 + 2 * uint64_t(glyph - first)))
                                                               : 0;
            }
            if (format != 2) return -1;
            int64_t l = 0, r = int64_t(d.u16(at + 2)) - 1;
            while (l <= r && d.ok) {
                const int64_t mid = (l + r) >> 1;
                const uint64_t rec = at + 4 + 6 * uint64_t(mid);
                const uint32_t first = d.u16(rec), last = d.u16(rec + 2);
                if (glyph < first) r = mid - 1;
                else if (glyph > last) l = mid + 1;
                else return d.u16(rec + 4);
            }
            return 0;
        };
        for (uint32_t i = 0; i < lookups && d.ok; ++i) {
            const uint64_t lookup = list + d.u16(list + 2 + 2 * uint64_t(i));
            if (d.u16(lookup) != 2) continue;  // pair adjustment only
            const uint32_t subtables = d.u16(lookup + 4);
            for (uint32_t s = 0; s < subtables && d.ok; ++s) {
                const uint64_t table = lookup + d.u16(lookup + 6 + 2 * uint64_t(s));
                const uint32_t format = d.u16(table);
                const int64_t index = coverage(table + d.u16(table + 2), g1);
                // The first glyph is not covered here, but a later subtable may still have it.
                if (index == -1) continue;
                // Accepts just an x advance on the first glyph and nothing on the second, which
                // fixes the record sizes used below: 4 bytes per pair, 2 per class cell.
                if (d.u16(table + 4) != 4 || d.u16(table + 6) != 0) return 0;
                if (format == 1) {
                    const uint32_t sets = d.u16(table + 8);
                    if (index >= int64_t(sets)) return 0;
                    const uint64_t set = table + d.u16(table + 10 + 2 * uint64_t(index));
                    int64_t l = 0, r = int64_t(d.u16(set)) - 1;
                    // Pairs are sorted by their second glyph. If g2 is not among them the search
                    // moves on to the next subtable, whereas the class format below answers at
                    // once.
                    while (l <= r && d.ok) {
                        const int64_t mid = (l + r) >> 1;
                        const uint64_t pair = set + 2 + 4 * uint64_t(mid);
                        const uint32_t second = d.u16(pair);
                        if (g2 < second) r = mid - 1;
                        else if (g2 > second) l = mid + 1;
                        else return d.ok ? d.s16(pair + 2) : 0;
                    }
                } else if (format == 2) {
                    const int64_t c1 = glyphClass(table + d.u16(table + 8), g1);
                    const int64_t c2 = glyphClass(table + d.u16(table + 10), g2);
                    const int64_t count1 = d.u16(table + 12), count2 = d.u16(table + 14);
                    if (c1 < 0 || c1 >= count1 || c2 < 0 || c2 >= count2) return 0;
                    // The matrix is stored by rows of count2 values: c1 = 2, c2 = 3 and count2 =
                    // 10 read at byte 16 + 40 + 6 = 62 of the subtable.
                    const int32_t x = d.s16(table + 16 + 2 * uint64_t(c1 * count2) + 2 * uint64_t(c2));
                    return d.ok ? x : 0;
                } else return 0;
            }
        }
        return 0;
    }
    if (!t.kern.present()) return 0;
    Bytes k = View(data, t.kern);
    // Uses the first subtable alone, and only if it holds horizontal kerning as a plain sorted
    // pair list.
    if (k.u16(2) < 1 || k.u16(8) != 1) return 0;
    // Both halves packed like the file's 32-bit key, so one comparison orders by left and then
    // right glyph: 36 and 57 give 0x00240039.
    const uint32_t needle = g1 << 16 | g2;
    int64_t l = 0, r = int64_t(k.u16(10)) - 1;
    while (l <= r && k.ok) {
        const int64_t mid = (l + r) >> 1;
        // Pairs start at byte 18 and take 6 bytes, the key followed by its value, hence the 22
        // when the value is read.
        const uint32_t straw = k.u32(18 + uint64_t(mid) * 6);
        if (needle < straw) r = mid - 1;
        else if (needle > straw) l = mid + 1;
        else return k.ok ? k.s16(22 + uint64_t(mid) * 6) : 0;
    }
    return 0;
}

}  // namespace hw
