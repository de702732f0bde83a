// The corner turns the level platform round its own pivot on every contact with the
// player; the player stays outside the platform and keeps walking straight.
#include "run/Corner.h"

#include "engine/physics/Collider.h"
#include "engine/tween/Tween.h"

namespace hw {

void Corner::OnTriggerEnter(Collider& other) {
    if (!other.sceneObject().CompareTag("Player")) return;
    levelPlatform->setParent(&node(), true);
    float y = node().localEulerAngles().y;
    float turn = cornerDirection == CornerDirection::Left ? 90.0f : -90.0f;
    tween::Rotate(node(), vec3(0.0f, y + turn, 0.0f), 0.3f);
}

struct CornerFields {
    static void Fill(TypeBuilder<Corner>& t) {
        t.field("cornerDirection", &Corner::cornerDirection);
        t.field("levelPlatform", &Corner::levelPlatform);
    }
};

HW_TYPE(Corner, Behaviour) { CornerFields::Fill(t); }

}  // namespace hw
