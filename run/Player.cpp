// The player's start-up, her frame (arm following, taps, walking), the reach and the
// level end. The reach moves only the hand nodes and stretches each arm to its
// reference; the references are authored to move with their hands.
#include "run/Player.h"

#include <glm/gtx/norm.hpp>

#include "characters/Student.h"
#include "characters/StudentBook.h"
#include "characters/StudentHand.h"
#include "characters/Teacher.h"
#include "engine/components/Camera.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/tween/Tween.h"
#include "run/ReachTweens.h"
#include "run/PlayBoy.h"
#include "run/PopularBarController.h"
#include "screens/UIManager.h"

namespace hw {

namespace {

constexpr float kTapRayLength = 20.0f;
// These offsets are added to the tapped node's world position without being rotated, so they hold
// along the world axes whichever way the target faces.
constexpr vec3 kHandOffsetDefault{0.05f, -0.65f, -0.75f};  // a raised hand, or anything untagged
constexpr vec3 kHandOffsetStudent{0.0f, -0.1f, -0.8f};
constexpr vec3 kHandOffsetTeacher{-0.1f, -1.2f, -0.1f};
constexpr vec3 kHandOffsetSexy{-0.1f, -0.2f, -0.3f};
// FollowArm divides a distance by this to get the Z scale: a reference 0.835 away needs a scale of
// 0.01.
constexpr float kArmLengthUnit = 83.5f;  // the arm model's length along local Z at Z scale 1
constexpr float kHandFade = 0.3f;

// A reference the level must provide: an absent one stops with a message naming the
// type instead of dereferencing null.
template <class T> T& Required(T* p) { return *Ref<T>(p); }

}  // namespace

// The hands' home positions are taken here, before any reach can move them. They are local, so
// they stay right while she walks; Penad sends each hand back to them.
void Player::Start() {
    ClipState* body = playerGirl->Play(walk, 2.2f);
    if (body) body->speed = 2.2f;  // she walks in place until the run starts
    Reset();
    PlayHandAnim(idle, true, true, kHandFade, 1.0f);
    defaultRighPos = rightHand->node().localPosition();
    defaultLeftPos = leftHand->node().localPosition();
}

void Player::Reset() {
    levelEnd = false;
    isPlay = false;
    isFinish = false;
    isAssSlap = false;
    isOpenDoor = false;
}

// Arms are followed before the early return because the hands still move while she stands: their
// clips play on and a reach may be in flight.
void Player::Update() {
    ArmFollower();  // also while waiting for Play and after the run has stopped
    if (!isPlay || isFinish || levelEnd) return;
    TapHandling();
    // The step scales with the frame time: at 1.45 units per second, a frame of 0.02 s moves her
    // 0.029.
    node().Translate(vec3(0.0f, 0.0f, walkSpeed * Time::deltaTime()));
}

void Player::PlayGame() {
    isPlay = true;
    WalkPlayer();
}

void Player::WalkPlayer() { PlayHandAnim(RandomWalk(), true, true, kHandFade, 1.0f); }
void Player::OpenDoorAnim() { PlayHandAnim(openDoor, true, true, kHandFade, 1.5f); }
void Player::PlayAfraid() { PlayHandAnim(afraid, true, true, kHandFade, 1.0f); }
void Player::PlayFall() { PlayHandAnim(fall, true, true, kHandFade, 1.0f); }

// Returns a reference, so the empty case needs a static clip that outlives the call. The drawn
// index must stay below walks.size(), which relies on the integer Range leaving out its upper
// bound.
const ClipRef& Player::RandomWalk() const {
    static const ClipRef none;
    if (walks.empty()) return none;  // an authoring error the level checker reports; no clip plays
    return walks[size_t(Random::Range(0, int(walks.size())))];
}

// Starts a clip on one hand or both and returns the state the caller may hook an end callback to.
// With isBoth set, isRight is ignored and the returned state is the right hand's. Null means that
// nothing was started there, so callers must test it.
ClipState* Player::PlayHandAnim(const ClipRef& clip, bool isBoth, bool isRight, float fade, float speed) {
    if (isLevelEnd && !walks.empty() && clip == walks[0]) return nullptr;
    ClipPlayer* chosen;
    if (isBoth) {
        leftHand->CrossFade(clip, fade);  // the left hand keeps its state's speed and time
        chosen = rightHand.get();
    } else {
        chosen = isRight ? rightHand.get() : leftHand.get();
    }
    ClipState* state = Required(chosen).CrossFade(clip, fade, speed);
    if (!state) return nullptr;  // no clip authored
    state->speed = speed;
    state->time = 0;  // from its beginning even when it was already playing
    return state;
}

// ---- taps and the reach

void Player::TapHandling() {
    if (!isOpenDoor && !isPenad && Input::PointerDown()) {
        Camera* cam = Camera::main();
        if (!cam) return;
        RaycastHit hit;
        if (!Physics::Raycast(cam->ScreenPointToRay(Input::PointerPosition()), hit, kTapRayLength, layerMask))
            return;
        isPenad = true;
        Node& target = *hit.node;
        bool right;
        if (auto* hand = target.sceneObject().GetComponent<StudentHand>())
            right = hand->isUseRightHand;
        else if (hit.sceneObject().CompareTag("Student"))
            right = target.position().x >= 0.0f;
        else
            right = false;
        Penad(right, target);
    } else if (Input::PointerUp()) {
        isPenad = false;
    }
}

// Sets off the target's reaction, then the hand's clip, then the flight. The tags are tested
// before the StudentHand component, so a raised hand must not carry one of the three tags or it
// would be treated as a slap.
void Player::Penad(bool isRight, Node& target) {
    isRightPenad = isRight;
    vec3 offset = kHandOffsetDefault;
    SceneObject& obj = target.sceneObject();
    if (obj.CompareTag("Student")) {
        offset = kHandOffsetStudent;
        // The tapped node is a child of the classmate: the Student component is looked for on its
        // direct parent, not further up.
        Required(Required(target.parent()).sceneObject().GetComponent<Student>()).PlaySlap();
    } else if (obj.CompareTag("Teacher")) {
        // Must be set before PlayAnim below, which reads the flag to choose the slap clip over the
        // plain left reach and then clears it.
        isAssSlap = true;
        offset = kHandOffsetTeacher;
        Required(obj.GetComponentInParent<Teacher>()).PlaySlap();
    } else if (obj.CompareTag("Sexy")) {
        offset = kHandOffsetSexy;
        isAssSlap = true;
        StudentBook::Instance()->PlaySlap();  // the scene's book classmate, whatever was tapped
    } else if (auto* hand = obj.GetComponent<StudentHand>()) {
        hand->parentStudent->PlayTalk();
        // The 10 points land after 0.3 s, just before the hand arrives at 0.33 s.
        PopularBarController::Instance()->BarAmount(10.0f, 0.3f);
    }

    PlayAnim(isRight);

    Node& handNode = (isRight ? rightHand : leftHand)->node();
    Node& arm = *(isRight ? rightArm : leftArm);
    vec3 home = isRight ? defaultRighPos : defaultLeftPos;
    // Without this, a flight home left from the last reach would pull against the new flight out.
    // The arm's pending Z stretch is dropped too, and ArmFollower sets it again on the next frame.
    tween::KillAll(handNode);  // a reach still under way stops where it stands
    tween::KillAll(arm);
    // The goal is worked out once, at the tap, and does not follow a moving target. A classmate's
    // node at (1, 1.2, 10) sends the hand to (1, 1.1, 9.2).
    reach::StartReachTweens(handNode, arm, target.position() + offset, home);
}

void Player::PlayAnim(bool isRightPenad) {
    ClipState* state;
    void (Player::*onEnd)();
    if (isRightPenad) {
        state = PlayHandAnim(rightPenad, false, true, kHandFade, 1.0f);
        onEnd = &Player::RightHandWalk;
    } else if (isAssSlap) {
        isAssSlap = false;
        state = PlayHandAnim(slap, false, false, kHandFade, 1.0f);
        onEnd = &Player::LeftHandWalk;
    } else {
        state = PlayHandAnim(leftPenad, false, false, kHandFade, 1.0f);
        onEnd = &Player::LeftHandWalk;
    }
    if (!state) return;
    // The state belongs to the hand's clip player, which may outlive this behaviour.
    state->onEnd = [self = Ref<Player>(this), onEnd] {
        if (self) (self.get()->*onEnd)();
    };
}

void Player::RightHandWalk() { PlayHandAnim(RandomWalk(), false, true, kHandFade, 1.0f); }
void Player::LeftHandWalk() { PlayHandAnim(RandomWalk(), false, false, kHandFade, 1.0f); }

// Reads the references where they stand now, so during a reach the arms stretch after the flying
// hand. The last line turns the hand of the latest reach, and only while targetHand is set.
void Player::ArmFollower() {
    FollowArm(*rightArm, *rightArmReference);
    FollowArm(*leftArm, *leftArmReference);
    if (targetHand) (isRightPenad ? rightHand : leftHand)->node().LookAt(targetHand->position());
}

// Aims the arm's +Z at the reference, then scales Z so that the model's far end meets it. Only Z
// is touched; X and Y belong to the reach's thickening tweens.
void Player::FollowArm(Node& arm, Node& reference) {
    vec3 to = reference.position();
    arm.LookAt(to, vec3(0.0f, 1.0f, 0.0f));
    // This is a world distance turned into a local scale, so the arm's far end meets the reference
    // only while the arm's parents add no scale of their own.
    float d = glm::distance(arm.position(), to);
    tween::ScaleZ(arm, d / kArmLengthUnit, 0.0f);  // applied at the tweens' step of this frame
}

// ---- contacts and the level end

void Player::OnTriggerEnter(Collider& other) {
    // The two tests are independent: a classmate is known by her component, the boy by his tag.
    // Both look at the touched collider's own object, not at its parents.
    SceneObject& obj = other.sceneObject();
    if (auto* student = obj.GetComponent<Student>()) student->HighFive();
    if (obj.CompareTag("PlayBoy")) LevelEnd();
}

void Player::LevelEnd() {
    float points = PopularBarController::Instance()->BarDisabled(true);
    Required(node().child(0)).sceneObject().SetActive(false);
    Node& body = playerGirl->node();
    Required(Required(body.child(1)).sceneObject().GetComponent<SkinnedMesh>()).setEnabled(true);
    isFinish = true;

    Node& cam = *camera;
    cam.setParent(nullptr, true);
    tween::Move(cam, cameraEndPos->position(), 1.5f).SetDelay(0.2f);
    tween::Rotate(cam, cameraEndPos->eulerAngles(), 1.5f);

    // Single-precision points are never exactly 60 (see PopularBarController).
    if (points > 60.0f)
        tween::MoveZ(node(), PlayBoy::Instance()->winPos->position().z, 2.0f).OnComplete([this] { LevelWon(); });
    else if (points < 60.0f)
        tween::MoveZ(node(), PlayBoy::Instance()->failPos->position().z, 2.0f).OnComplete([this] { LevelLost(); });

    UIManager::Instance()->LevelCompleted(4.0f);
}

// The walk-up tween's target is the player's node, so these never outlive her.
void Player::LevelWon() {
    PlayBoy::Instance()->PlayBoyAnim(true);
    playerGirl->Play(muck);
}

void Player::LevelLost() {
    PlayBoy::Instance()->PlayBoyAnim(false);
    playerGirl->CrossFade(sad, 0.35f);
}

// ---- registration

struct PlayerFields {
    static void Fill(TypeBuilder<Player>& t) {
        t.field("camera", &Player::camera).field("cameraEndPos", &Player::cameraEndPos);
        t.field("playerGirl", &Player::playerGirl).field("walkSpeed", &Player::walkSpeed);
        t.field("rightPenad", &Player::rightPenad).field("leftPenad", &Player::leftPenad);
        t.field("afraid", &Player::afraid).field("fall", &Player::fall);
        t.field("\xC4\xB1" "dle", &Player::idle);  // "ıdle", dotless i
        t.field("openDoor", &Player::openDoor).field("walk", &Player::walk);
        t.field("muck", &Player::muck).field("slap", &Player::slap).field("sad", &Player::sad);
        t.field("walks", &Player::walks);
        t.field("leftHand", &Player::leftHand).field("rightHand", &Player::rightHand);
        t.field("isPenad", &Player::isPenad);
        t.field("rightArm", &Player::rightArm).field("leftArm", &Player::leftArm);
        t.field("rightArmReference", &Player::rightArmReference);
        t.field("leftArmReference", &Player::leftArmReference);
        t.field("targetHand", &Player::targetHand).field("isRightPenad", &Player::isRightPenad);
        t.field("layerMask", &Player::layerMask);
        t.field("leftHandParticle", &Player::leftHandParticle);
        t.field("rigtHandParticle", &Player::rigtHandParticle);
        t.staticField("levelEnd", &Player::levelEnd).staticField("isPlay", &Player::isPlay);
        t.staticField("isOpenDoor", &Player::isOpenDoor).staticField("isFinish", &Player::isFinish);
        t.staticField("isAssSlap", &Player::isAssSlap);
        t.field("defaultLeftPos", &Player::defaultLeftPos).field("defaultRighPos", &Player::defaultRighPos);
        t.field("isLevelEnd", &Player::isLevelEnd);
        t.op("PlayGame", &Player::PlayGame).op("WalkPlayer", &Player::WalkPlayer);
        t.op("OpenDoorAnim", &Player::OpenDoorAnim).op("PlayAfraid", &Player::PlayAfraid);
        t.op("PlayFall", &Player::PlayFall);
    }
};

HW_TYPE(Player, Behaviour) { PlayerFields::Fill(t); }

}  // namespace hw
