/*
 * Holds the word tables for three render enums and defines their codecs from them. Decoding looks
 * a word or integer up in the table and throws on an unknown one; encoding writes the word, or the
 * number when the value has no row.
 */
#include "engine/components/EnumCodec.h"

#include "engine/components/EnumWords.h"

namespace hw {

namespace {
// The count must match the rows: too small does not compile, too large leaves null words that
// decode would compare with. Renaming a word makes files that use it fail to load.
constexpr EnumWords<ShapeKind, 6> kShapeWords{{{"box", ShapeKind::Box},
                                               {"sphere", ShapeKind::Sphere},
                                               {"capsule", ShapeKind::Capsule},
                                               {"cylinder", ShapeKind::Cylinder},
                                               {"plane", ShapeKind::Plane},
                                               {"roundedBox", ShapeKind::RoundedBox}}};
constexpr EnumWords<SpriteKind, 5> kSpriteWords{{{"disc", SpriteKind::Disc},
                                                 {"heart", SpriteKind::Heart},
                                                 {"star", SpriteKind::Star},
                                                 {"spark", SpriteKind::Spark},
                                                 {"tear", SpriteKind::Tear}}};
constexpr EnumWords<TextAlign, 3> kAlignWords{
    {{"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}}};
}  // namespace

HW_ENUM_WORDS_CODEC(ShapeKind, kShapeWords)
HW_ENUM_WORDS_CODEC(SpriteKind, kSpriteWords)
HW_ENUM_WORDS_CODEC(TextAlign, kAlignWords)

}  // namespace hw
