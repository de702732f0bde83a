// An endless yoyo on the node's local Y; it ends with the node.
#include "kit/controls/BounceAnimation.h"

#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"

namespace hw {

namespace {
constexpr float kTopY = 2.24f;
constexpr float kOneWay = 0.5f;
}  // namespace

void BounceAnimation::Start() {
    tween::MoveLocalY(node(), kTopY, kOneWay).SetEase(Ease::InSine).SetLoops(-1, LoopType::Yoyo);
}

HW_TYPE(BounceAnimation, Behaviour) {}

}  // namespace hw
