// Pickups are the objects carrying a TextPoint (its label lies flat on the floor).
#include "examples/showcases/KitThirdPersonShowcase.h"

#include "engine/app/Engine.h"
#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/scene/TypeRegistry.h"
#include "kit/controls/TPSCamera.h"
#include "kit/controls/TPSCharacter.h"
#include "kit/ui/BarUI.h"
#include "kit/ui/TextPoint.h"

namespace hw {

// Wires the camera, the bar and the character's trigger event together at the start, then reacts
// to two things: touched pickups, which raise the bar, and the first finger, which ends the demo
// walk. The number of pickups is taken once here and stays the divisor for the bar, so objects
// added later do not change it.
void KitThirdPersonShowcase::Start() {
    TPSCamera* cam = TPSCamera::Instance();
    cam->SetTarget(&character->node());
    cam->SetOffset(cameraOffset);
    if (bar) {
        bar->SetTarget(barAnchor.get());
        bar->SetRatio(0.0f);
    }
    pickups_ = int(TheWorld().FindObjectsOfType<TextPoint>().size());
    // The returned id is kept because OnDestroy needs it to remove this listener.
    listener_ = character->OnTriggerTouchedEnter.Add(*this, [this](Collider& other) { Collect(other); });
    GlideView(false);
}

void KitThirdPersonShowcase::OnDestroy() {
    // The character may be destroyed before this object, hence the test.
    if (character) character->OnTriggerTouchedEnter.Remove(listener_);
}

void KitThirdPersonShowcase::Update() {
    if (!demoWalk) return;
    if (!Input::Fingers().empty()) {
        demoWalk = false;
        // A zero input replaces the last circling direction, since later frames return early and
        // send nothing more.
        character->SetInput(vec2(0.0f));
        return;
    }
    // At 40 degrees per second a full circle takes 9 seconds. Heading 0 gives the input (0, 1) and
    // heading 90 gives (1, 0).
    heading_ += demoTurnSpeed * Time::deltaTime();
    const float a = heading_ * kDeg2Rad;
    character->SetInput(vec2(std::sin(a), std::cos(a)));
}

void KitThirdPersonShowcase::Collect(Collider& other) {
    TextPoint* point = other.sceneObject().GetComponentInChildren<TextPoint>();
    // Other triggers, with no TextPoint on or below them, are not pickups and are left alone.
    if (!point) return;
    point->DisableText();
    other.sceneObject().SetActive(false);
    ++collected_;
    // The test keeps the division away from zero, and the casts keep it from being an integer one:
    // 2 of 8 collected gives 0.25.
    if (bar && pickups_ > 0) bar->SetRatio(float(collected_) / float(pickups_), 1.0f);
}

// The two cameras get opposite states, so switching one view on takes the other off.
void KitThirdPersonShowcase::GlideView(bool on) {
    if (followCamera) followCamera->setEnabled(!on);
    if (glideCamera) glideCamera->setEnabled(on);
}

HW_TYPE(KitThirdPersonShowcase, Behaviour) {
    t.field("character", &KitThirdPersonShowcase::character).field("barAnchor", &KitThirdPersonShowcase::barAnchor);
    t.field("bar", &KitThirdPersonShowcase::bar);
    t.field("followCamera", &KitThirdPersonShowcase::followCamera)
        .field("glideCamera", &KitThirdPersonShowcase::glideCamera);
    t.field("cameraOffset", &KitThirdPersonShowcase::cameraOffset).field("demoWalk", &KitThirdPersonShowcase::demoWalk);
    t.field("demoTurnSpeed", &KitThirdPersonShowcase::demoTurnSpeed);
    t.op("GlideView", &KitThirdPersonShowcase::GlideView);
}

}  // namespace hw
