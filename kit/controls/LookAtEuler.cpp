// Pitch and yaw from the look rotation, roll (Z) from the node as it stands.
#include "kit/controls/LookAtEuler.h"

#include "engine/components/Camera.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void LookAtEuler::Start() {
    Camera* cam = Camera::main();
    _target = cam ? &cam->node() : nullptr;
}

void LookAtEuler::Update() {
    if (!_target) return;
    const vec3 direction = node().position() - _target->position();
    const vec3 look = QuatToEuler(LookRotation(direction, vec3(0.0f, 1.0f, 0.0f)));
    node().setEulerAngles(vec3(look.x, look.y, node().eulerAngles().z));
}

HW_TYPE(LookAtEuler, Behaviour) { t.field("_target", &LookAtEuler::_target); }

}  // namespace hw
