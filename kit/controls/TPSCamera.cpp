// The smoothing factor is held within 0..1, so a long frame lands exactly on the place.
#include "kit/controls/TPSCamera.h"

#include "engine/core/Time.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void TPSCamera::Update() {
    if (!_target) return;
    const vec3 wanted = (_target->position() + _offset) * _followAxes;
    vec3 next = wanted;
    if (_smooth) next = glm::mix(node().position(), wanted, Clamp01(_smoothSpeed * Time::deltaTime()));
    node().setPosition(next);
}

HW_TYPE(TPSCamera, Behaviour) {
    t.field("_smooth", &TPSCamera::_smooth).field("_smoothSpeed", &TPSCamera::_smoothSpeed);
    t.field("_followAxes", &TPSCamera::_followAxes).field("_target", &TPSCamera::_target);
    t.field("_offset", &TPSCamera::_offset);
}

}  // namespace hw
