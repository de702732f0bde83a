// The glide is an endless yoyo tween on the node; it ends with the node.
#include "kit/controls/CameraLookAtMove.h"

#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"

namespace hw {

void CameraLookAtMove::Start() { tween::Move(node(), _endPos, _travelDuration).SetLoops(-1, LoopType::Yoyo); }

void CameraLookAtMove::Update() { node().LookAt(_target->position(), vec3(0.0f, 1.0f, 0.0f)); }

HW_TYPE(CameraLookAtMove, Behaviour) {
    t.field("_target", &CameraLookAtMove::_target).field("_endPos", &CameraLookAtMove::_endPos);
    t.field("_travelDuration", &CameraLookAtMove::_travelDuration);
}

}  // namespace hw
