// The rig's own copy of the reach. Unlike the player's: taps always count, the ray is
// 100 units on the engine's default layers, the hand goes to the target itself, its
// home is read at each reach, nothing is killed first, the reach clip keeps its speed
// and time, `idle` follows it, and the arms are followed last in the frame.
#include "game/run/TestManager.h"

#include "engine/components/Camera.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "game/run/ReachTweens.h"

namespace hw {

namespace {
constexpr float kTapRayLength = 100.0f;
constexpr float kArmLengthUnit = 83.5f;  // the arm model's length along local Z at Z scale 1
constexpr float kArmStretch = 0.001f;    // the Z-scale tween's duration
constexpr float kHandFade = 0.3f;
}  // namespace

void TestManager::Update() {
    if (!isPenad && Input::PointerDown()) {
        Camera* cam = Camera::main();
        RaycastHit hit;
        if (cam && Physics::Raycast(cam->ScreenPointToRay(Input::PointerPosition()), hit, kTapRayLength,
                                    LayerMask::DefaultRaycast())) {
            isPenad = true;
            Node& target = *hit.node;
            Penad(target.position().x >= 0.0f, target);
        }
    } else if (Input::PointerUp()) {
        isPenad = false;
    }
    ArmFollower();
}

void TestManager::Penad(bool isRight, Node& target) {
    isRightPenad = isRight;
    PlayAnim(isRight);
    targetHand = &target;
    Node& hand = (isRight ? rightHand : leftHand)->node();
    Node& arm = *(isRight ? rightArm : leftArm);
    const vec3 home = hand.localPosition();  // wherever the hand stands now
    reach::StartReachTweens(hand, arm, target.position(), home);
}

void TestManager::PlayAnim(bool isRightPenad) {
    ClipState* state =
        isRightPenad ? rightHand->CrossFade(rightPenad, kHandFade) : leftHand->CrossFade(leftPenad, kHandFade);
    if (!state) return;  // no reach clip authored
    void (TestManager::*onEnd)() = isRightPenad ? &TestManager::RightHandIdle : &TestManager::LeftHandIdle;
    state->OnEnd(*this, [this, onEnd] { (this->*onEnd)(); });
}

void TestManager::RightHandIdle() { rightHand->CrossFade(idle, kHandFade); }
void TestManager::LeftHandIdle() { leftHand->CrossFade(idle, kHandFade); }

void TestManager::ArmFollower() {
    FollowArm(*rightArm, *rightArmReference);
    FollowArm(*leftArm, *leftArmReference);
    if (targetHand) (isRightPenad ? rightHand : leftHand)->node().LookAt(targetHand->position());
}

void TestManager::FollowArm(Node& arm, Node& reference) {
    const vec3 to = reference.position();
    arm.LookAt(to, vec3(0.0f, 1.0f, 0.0f));
    const float d = glm::distance(arm.position(), to);
    tween::ScaleZ(arm, d / kArmLengthUnit, kArmStretch);
}

ClipState* TestManager::PlayHandAnim(const ClipRef& clip, bool isBoth, bool isRight) {
    if (isBoth) {
        leftHand->CrossFade(clip, kHandFade);
        return rightHand->CrossFade(clip, kHandFade);
    }
    return (isRight ? rightHand : leftHand)->CrossFade(clip, kHandFade);
}

HW_TYPE(TestManager, Behaviour) {
    // the rig's hands, arms, references and clips are authored
    t.field("idle", &TestManager::idle).required().field("rightPenad", &TestManager::rightPenad).required();
    t.field("leftPenad", &TestManager::leftPenad).required();
    t.field("leftHand", &TestManager::leftHand).required().field("rightHand", &TestManager::rightHand).required();
    t.field("isPenad", &TestManager::isPenad);
    t.field("rightArm", &TestManager::rightArm).required().field("leftArm", &TestManager::leftArm).required();
    t.field("rightArmReference", &TestManager::rightArmReference).required();
    t.field("leftArmReference", &TestManager::leftArmReference).required();
    t.field("targetHand", &TestManager::targetHand).field("isRightPenad", &TestManager::isRightPenad);
}

}  // namespace hw
