// Killing by target reaches the other behaviours' tweens on the node too.
#include "kit/controls/ScaleAnimationLoop.h"

#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"

namespace hw {

void ScaleAnimationLoop::Start() {
    tween::Scale(node(), node().localScale() * _scaleMultiplier, _duration).SetLoops(-1, LoopType::Yoyo);
}

void ScaleAnimationLoop::OnDestroy() { tween::KillAll(node()); }

HW_TYPE(ScaleAnimationLoop, Behaviour) {
    t.field("_scaleMultiplier", &ScaleAnimationLoop::_scaleMultiplier)
        .field("_duration", &ScaleAnimationLoop::_duration);
}

}  // namespace hw
