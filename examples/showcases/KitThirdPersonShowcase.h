// The KitThirdPerson showcase scene's driver: gives the follow camera its target and
// offset, collects the points pickups the character touches (through its trigger
// event) into a world-space bar that follows the character, switches between the
// follow view and the look-at glide, and walks the character in a slow circle until
// the first finger touches the screen, so an untouched run still shows it moving.
#pragma once
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class BarUI;
class Camera;
class Collider;
class TPSCharacter;

class KitThirdPersonShowcase : public Behaviour {
public:
    Ref<TPSCharacter> character;
    Ref<Node> barAnchor;  // the point above the character the bar follows
    Ref<BarUI> bar;       // pickups collected / all pickups
    Ref<Camera> followCamera;
    Ref<Camera> glideCamera;
    vec3 cameraOffset{0.0f, 7.0f, -7.0f};
    bool demoWalk = true;         // circle until a finger touches
    float demoTurnSpeed = 40.0f;  // degrees per second of the circle

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void GlideView(bool on);

private:
    void Collect(Collider& other);
    int pickups_ = 0;
    int collected_ = 0;
    int listener_ = 0;
    float heading_ = 0.0f;
};

}  // namespace hw
