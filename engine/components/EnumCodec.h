// Authored enums written as words ("box", "heart", "center") instead of numbers: the
// codecs of the render enums the UI and the render components share. Their words are in
// EnumCodec.cpp; an integer is still accepted, so older files that store the number load.
#pragma once
#include "engine/app/RenderFrame.h"
#include "engine/scene/CodecFwd.h"

namespace hw {

HW_ENUM_CODEC(ShapeKind);
HW_ENUM_CODEC(SpriteKind);
HW_ENUM_CODEC(TextAlign);

}  // namespace hw
