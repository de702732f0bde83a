// Authored enums written as words ("box", "heart", "center") instead of numbers: a
// table of (word, value) pairs per enum, shared by the UI and the render components.
// An integer is still accepted, so older files that store the number keep loading.
#pragma once
#include <string>
#include <utility>

#include "engine/app/RenderFrame.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// N must equal the number of rows in the table. Too few rows would leave entries with a null word,
// which decode() and list() would then use as a string; too many do not compile.
template <class E, size_t N>
struct EnumWords {
    std::pair<const char*, E> words[N];
    // Assigns v only on a match; each other path throws a FieldError listing the accepted words,
    // so a bad value never half-changes the field. Words match exactly, so "Box" is refused where
    // "box" is accepted.
    void decode(const json& j, E& v) const {
        if (j.is_number_integer()) {
            int i = JsonNumberAs<int>(j);  // 2^32 must not wrap onto a word's value
            // The number must belong to a row of the table, so a stray integer cannot become an
            // enum value that has no word.
            for (auto& w : words)
                if (int(w.second) == i) {
                    v = w.second;
                    return;
                }
            throw FieldError("expects one of " + list() + ", got " + std::to_string(i));
        }
        if (j.is_string()) {
            std::string s = j.get<std::string>();
            for (auto& w : words)
                if (s == w.first) {
                    v = w.second;
                    return;
                }
            throw FieldError("expects one of " + list() + ", got \"" + s + "\"");
        }
        // Reached by the remaining JSON types, including a number written with a fraction such as
        // 2.0, which does not count as an integer.
        throw FieldError("expects one of " + list() + ", got " + JsonTypeName(j));
    }
    // Writes the first word whose value matches. A value without a row is written as its number
    // instead of failing.
    json encode(E v) const {
        for (auto& w : words)
            if (w.second == v) return w.first;
        return int(v);
    }
    std::string list() const {
        std::string out;
        // The empty check puts the separator before every word but the first, giving "left",
        // "center", "right" with the quotes included.
        for (auto& w : words) out += (out.empty() ? "\"" : ", \"") + std::string(w.first) + "\"";
        return out;
    }
};

// Adding a shape here takes a new row and a higher N. The words are what encode() writes to files,
// so renaming one makes files that use the old word fail to load.
inline constexpr EnumWords<ShapeKind, 6> kShapeWords{{{"box", ShapeKind::Box},
                                                      {"sphere", ShapeKind::Sphere},
                                                      {"capsule", ShapeKind::Capsule},
                                                      {"cylinder", ShapeKind::Cylinder},
                                                      {"plane", ShapeKind::Plane},
                                                      {"roundedBox", ShapeKind::RoundedBox}}};
inline constexpr EnumWords<SpriteKind, 5> kSpriteWords{{{"disc", SpriteKind::Disc},
                                                        {"heart", SpriteKind::Heart},
                                                        {"star", SpriteKind::Star},
                                                        {"spark", SpriteKind::Spark},
                                                        {"tear", SpriteKind::Tear}}};
inline constexpr EnumWords<TextAlign, 3> kAlignWords{
    {{"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}}};

// Expand this inside namespace hw, after the table and before anything uses Codec<E>, since a
// specialisation must be declared before its first use. The semicolon comes from the line that
// uses the macro.
#define HW_ENUM_WORDS_CODEC(E, TABLE)                                                 \
    template <>                                                                       \
    struct Codec<E> {                                                                 \
        static void decode(const json& j, E& v, LoadContext&) { TABLE.decode(j, v); } \
        static json encode(E v) { return TABLE.encode(v); }                           \
        static const char* kind() { return "enum"; }                                  \
    }

HW_ENUM_WORDS_CODEC(ShapeKind, kShapeWords);
HW_ENUM_WORDS_CODEC(SpriteKind, kSpriteWords);
HW_ENUM_WORDS_CODEC(TextAlign, kAlignWords);

}  // namespace hw
