// The schoolgirl the user steers: she walks in place until Play, then forward along her
// own +Z at walkSpeed; her two stretchy arms follow their reference points every frame,
// a tap on a classmate, its raised hand, the teacher or the book classmate sends one
// hand out (the reach, "Penad"), and touching the boy ends the level.
// A scene-local singleton; the five run flags are process-wide statics that every new
// level's player clears when it starts.
#pragma once
#include <vector>

#include "engine/anim/ClipPlayer.h"
#include "engine/components/ParticleEffect.h"
#include "engine/core/Math.h"
#include "engine/scene/Node.h"
#include "kit/framework/Singleton.h"

namespace hw {

class Player : public LocalSingleton<Player> {
public:
    Ref<Node> camera;            // a child of the player during the run
    Ref<Node> cameraEndPos;      // the camera's pose at the level end
    Ref<ClipPlayer> playerGirl;  // the body's clip player
    float walkSpeed = 1.45f;     // units per second; doors and slap reactions change it
    ClipRef rightPenad;          // right hand's reach clip
    ClipRef leftPenad;           // left hand's reach clip
    ClipRef afraid;
    ClipRef fall;
    ClipRef idle;  // authored as "ıdle" (dotless i): both hands at start
    ClipRef openDoor;
    ClipRef walk;                // the body's walk
    ClipRef muck;                // the body's kiss at a won level end
    ClipRef slap;                // the left hand's slap on the teacher or the book classmate
    ClipRef sad;                 // the body's sad clip at a lost level end
    std::vector<ClipRef> walks;  // the hands' walk clips, one drawn at random each time
    Ref<ClipPlayer> leftHand;    // its node is the left hand that flies during a reach
    Ref<ClipPlayer> rightHand;
    bool isPenad = false;  // reach latch: set by a tap that hits, cleared on release
    Ref<Node> rightArm;    // the arm's stretch node
    Ref<Node> leftArm;
    Ref<Node> rightArmReference;  // the point the right arm stretches to
    Ref<Node> leftArmReference;
    Ref<Node> targetHand;                  // look-at target of a reaching hand; the player never sets it
    bool isRightPenad = false;             // side of the last reach
    LayerMask layerMask;                   // layers a tap can hit
    Ref<ParticleEffect> leftHandParticle;  // authored; nothing plays it
    Ref<ParticleEffect> rigtHandParticle;  // authored; nothing plays it

    static inline bool levelEnd = false;    // a fail sequence stopped the run
    static inline bool isPlay = false;      // the run is on
    static inline bool isOpenDoor = false;  // blocks taps; nothing sets it
    static inline bool isFinish = false;    // the level end stopped the run
    static inline bool isAssSlap = false;   // the next left-hand reach plays `slap`
    static inline bool isFailing = false;   // a fail sequence has started: the boy no longer ends the level

    vec3 defaultLeftPos{0.0f};  // hand home positions, captured at start
    vec3 defaultRighPos{0.0f};
    bool isLevelEnd = false;  // nothing sets it

    void Start() override;
    void Update() override;
    void OnTriggerEnter(Collider& other) override;

    void PlayGame();
    void WalkPlayer();
    void OpenDoorAnim();
    void PlayAfraid();
    void PlayFall();

private:
    friend struct PlayerFields;
    void Reset();
    ClipState* PlayHandAnim(const ClipRef& clip, bool isBoth, bool isRight, float fade, float speed);
    void TapHandling();
    void ArmFollower();
    void FollowArm(Node& arm, Node& reference);
    void Penad(bool isRight, Node& target);
    void PlayAnim(bool isRightPenad);
    void RightHandWalk();
    void LeftHandWalk();
    const ClipRef& RandomWalk() const;
    void LevelEnd();
    void LevelWon();
    void LevelLost();
};

}  // namespace hw
