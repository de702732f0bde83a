// A stand-alone rig for trying the stretchy-arm reach in a scene of its own: a tap on
// anything stretches the arm on that side (world x >= 0: right) to the tapped object
// and back. No run, no reactions, no popularity; the last reached hand keeps turning
// toward the last target.
#pragma once
#include "engine/anim/ClipPlayer.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

namespace hw {

class TestManager : public Behaviour {
public:
    ClipRef idle;              // the hands' resting clip after a reach
    ClipRef rightPenad;        // right hand's reach clip
    ClipRef leftPenad;         // left hand's reach clip
    Ref<ClipPlayer> leftHand;  // its node is what moves
    Ref<ClipPlayer> rightHand;
    bool isPenad = false;  // reach latch: set by a tap that hits, cleared on release
    Ref<Node> rightArm;    // the arm's stretch node
    Ref<Node> leftArm;
    Ref<Node> rightArmReference;  // the point the right arm stretches to
    Ref<Node> leftArmReference;
    Ref<Node> targetHand;       // the object of the last reach
    bool isRightPenad = false;  // side of the last reach

    void Start() override {}
    void Update() override;

private:
    void Penad(bool isRight, Node& target);
    void ArmFollower();
    void FollowArm(Node& arm, Node& reference);
    void PlayAnim(bool isRightPenad);
    void RightHandIdle();
    void LeftHandIdle();
    ClipState* PlayHandAnim(const ClipRef& clip, bool isBoth, bool isRight);  // nothing calls it
};

}  // namespace hw
