// The player's start-up, her frame (arm following, taps, walking), the reach and the
// level end. The reach moves only the hand nodes and stretches each arm to its
// reference; the references are authored to move with their hands.
#include "game/run/Player.h"

#include <glm/gtx/norm.hpp>

#include "engine/components/Camera.h"
#include "engine/components/MeshRenderer.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Ui.h"
#include "game/characters/Student.h"
#include "game/characters/StudentBook.h"
#include "game/characters/StudentHand.h"
#include "game/characters/Teacher.h"
#include "game/run/PlayBoy.h"
#include "game/run/PopularBarController.h"
#include "game/run/ReachTweens.h"
#include "game/screens/UIManager.h"

namespace hw {

namespace {

// Taps on things farther than this from the ray's start hit nothing. The tutorial hand tests its
// targets with the same 20 units, so the two should change together.
constexpr float kTapRayLength = 20.0f;
// These offsets are added to the target's world position along the world axes, whichever way the
// target faces. With the default, a target at (1, 1.5, 10) sends the hand to (1.05, 0.85, 9.25).
constexpr vec3 kHandOffsetDefault{0.05f, -0.65f, -0.75f};  // a raised hand, or anything untagged
constexpr vec3 kHandOffsetStudent{0.0f, -0.1f, -0.8f};
constexpr vec3 kHandOffsetTeacher{-0.1f, -1.2f, -0.1f};
constexpr vec3 kHandOffsetSexy{-0.1f, -0.2f, -0.3f};
constexpr float kArmLengthUnit = 83.5f;  // the arm model's length along local Z at Z scale 1
constexpr float kHandFade = 0.3f;

// A reference the level must provide: an absent one stops with a message naming the
// type instead of dereferencing null.
template <class T>
T& Required(T* p) {
    return *Ref<T>(p);
}

}  // namespace

// Reset comes early because the run flags are static and may still hold the last level's values.
// The hands' rest positions are taken here, before a tap can start a reach, and serve as the home
// of every later reach.
void Player::Start() {
    ClipState* body = playerGirl->Play(walk, 2.2f);
    if (body) body->speed = 2.2f;  // she walks in place until the run starts
    Reset();
    PlayHandAnim(idle, true, true, kHandFade, 1.0f);
    defaultRighPos = rightHand->node().localPosition();
    defaultLeftPos = leftHand->node().localPosition();
}

// Without this a restarted level would begin with isFinish still true and Update would return
// before walking. isLevelEnd is a separate per-object flag that PlayHandAnim reads; it is not
// cleared here.
void Player::Reset() {
    levelEnd = false;
    isPlay = false;
    isFinish = false;
    isAssSlap = false;
    isOpenDoor = false;
    isFailing = false;
}

// Taps are handled before the step forward, so a reach starts from where she stood when the frame
// began. The step scales with frame time: a walkSpeed of 3 and a 0.02 s frame move her 0.06 units.
void Player::Update() {
    ArmFollower();  // also while waiting for Play and after the run has stopped
    if (!isPlay || isFinish || levelEnd) return;
    TapHandling();
    node().Translate(vec3(0.0f, 0.0f, walkSpeed * Time::deltaTime()));
}

// Setting isPlay is what lets Update walk her forward. Her body has been playing its walk since
// Start, so just the hands change clip here.
void Player::PlayGame() {
    isPlay = true;
    WalkPlayer();
}

// RandomWalk is called once here, so both hands get the same clip. After a reach, RightHandWalk or
// LeftHandWalk picks again for one hand, and the two may then differ.
void Player::WalkPlayer() { PlayHandAnim(RandomWalk(), true, true, kHandFade, 1.0f); }
void Player::OpenDoorAnim() { PlayHandAnim(openDoor, true, true, kHandFade, 1.5f); }
void Player::PlayAfraid() { PlayHandAnim(afraid, true, true, kHandFade, 1.0f); }
void Player::PlayFall() { PlayHandAnim(fall, true, true, kHandFade, 1.0f); }

// Returns a reference, so the empty case needs an object that outlives the call, hence the static.
// The index relies on Range leaving out its upper bound: three walks give 0, 1 or 2.
const ClipRef& Player::RandomWalk() const {
    static const ClipRef none;
    if (walks.empty()) return none;  // an authoring error the level checker reports; no clip plays
    return walks[size_t(Random::Range(0, int(walks.size())))];
}

// With isBoth set, isRight is ignored and the right hand's state is returned. The result is null
// when the clip is refused or not authored, so callers must test it before using it.
ClipState* Player::PlayHandAnim(const ClipRef& clip, bool isBoth, bool isRight, float fade, float speed) {
    // Once isLevelEnd is set the first walk clip is refused for either hand; the other clips still
    // play.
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
    // a press on a HUD button (the sound and vibration buttons) is the button's, not a tap
    if (!isOpenDoor && !isPenad && Input::PointerDown() && !Ui::IsPointerOverUi()) {
        // The returns here and after the raycast leave isPenad false, so a tap that hits nothing
        // does not block the next press.
        Camera* cam = Camera::main();
        if (!cam) return;
        RaycastHit hit;
        if (!Physics::Raycast(cam->ScreenPointToRay(Input::PointerPosition()), hit, kTapRayLength, layerMask)) return;
        // Blocks further reaches until the pointer is released, which clears it below.
        isPenad = true;
        Node& target = *hit.node;
        bool right;
        // A raised hand states which of her hands meets it. A classmate's body goes by its world
        // side: x = 0.4 or 0 takes the right hand, x = -0.4 the left. Anything else takes the
        // left, the hand that has the slap clip.
        if (auto* hand = target.sceneObject().GetComponent<StudentHand>()) right = hand->isUseRightHand;
        else if (hit.sceneObject().CompareTag("Student")) right = target.position().x >= 0.0f;
        else right = false;
        Penad(right, target);
    } else if (Input::PointerUp()) {
        isPenad = false;
    }
}

// Runs in a fixed order: the target's reaction and the hand offset, then the hand's clip, then the
// reach tweens. isRightPenad is kept after the reach because ArmFollower uses it to choose which
// hand to turn.
void Player::Penad(bool isRight, Node& target) {
    isRightPenad = isRight;
    vec3 offset = kHandOffsetDefault;
    SceneObject& obj = target.sceneObject();
    // Tags are tested before the StudentHand component, so a raised hand counts as a high five
    // just when it has none of the three tags. A target matching no branch still gets a reach,
    // with the default offset.
    if (obj.CompareTag("Student")) {
        offset = kHandOffsetStudent;
        // The tagged object is expected to be a direct child of the one carrying Student; a
        // missing parent or component stops with a message. The teacher is instead searched for up
        // the hierarchy.
        Required(Required(target.parent()).sceneObject().GetComponent<Student>()).PlaySlap();
    } else if (obj.CompareTag("Teacher")) {
        // Read by PlayAnim below to choose the slap clip over the ordinary left reach, so it must
        // be set before that call.
        isAssSlap = true;
        offset = kHandOffsetTeacher;
        Required(obj.GetComponentInParent<Teacher>()).PlaySlap();
    } else if (obj.CompareTag("Sexy")) {
        offset = kHandOffsetSexy;
        isAssSlap = true;
        StudentBook::Instance()->PlaySlap();  // the scene's book classmate, whatever was tapped
    } else if (auto* hand = obj.GetComponent<StudentHand>()) {
        // Of these branches this is the one that changes the popularity bar directly.
        hand->parentStudent->PlayTalk();
        PopularBarController::Instance()->BarAmount(10.0f, 0.3f);
    }

    PlayAnim(isRight);

    Node& handNode = (isRight ? rightHand : leftHand)->node();
    Node& arm = *(isRight ? rightArm : leftArm);
    // Home is the rest position saved by Start, not where the hand is now. A tap during a reach
    // therefore still brings the hand back to rest, and quick taps do not add up to a drift.
    vec3 home = isRight ? defaultRighPos : defaultLeftPos;
    // Both nodes are cleared before the new tweens start; otherwise the old and new reach would
    // pull the same hand and arm at once.
    tween::KillAll(handNode);  // a reach still under way stops where it stands
    tween::KillAll(arm);
    // The target's position is read once, so the reach goes to where it was at the tap and does
    // not follow it if it moves.
    reach::StartReachTweens(handNode, arm, target.position() + offset, home);
}

// Picks the clip and the matching return to walking for the same hand. The parameter hides the
// member of the same name; Penad has just set both to the same value.
void Player::PlayAnim(bool isRightPenad) {
    ClipState* state;
    void (Player::*onEnd)();
    if (isRightPenad) {
        state = PlayHandAnim(rightPenad, false, true, kHandFade, 1.0f);
        onEnd = &Player::RightHandWalk;
    } else if (isAssSlap) {
        // Cleared as it is used, so that the next left reach plays leftPenad again.
        isAssSlap = false;
        state = PlayHandAnim(slap, false, false, kHandFade, 1.0f);
        onEnd = &Player::LeftHandWalk;
    } else {
        state = PlayHandAnim(leftPenad, false, false, kHandFade, 1.0f);
        onEnd = &Player::LeftHandWalk;
    }
    // Without a clip there is no state to hang the callback on, and the hand keeps what it was
    // playing.
    if (!state) return;
    // When the reach or slap clip ends, just the hand that played it goes back to a walk.
    state->OnEnd(*this, [this, onEnd] { (this->*onEnd)(); });
}

void Player::RightHandWalk() { PlayHandAnim(RandomWalk(), false, true, kHandFade, 1.0f); }
void Player::LeftHandWalk() { PlayHandAnim(RandomWalk(), false, false, kHandFade, 1.0f); }

// Runs every frame, because the hands are moved by both clips and reach tweens and the arms have
// to be aimed again after them. targetHand is optional; when set, the hand of the latest reach is
// turned to face it.
void Player::ArmFollower() {
    FollowArm(*rightArm, *rightArmReference);
    FollowArm(*leftArm, *leftArmReference);
    if (targetHand) (isRightPenad ? rightHand : leftHand)->node().LookAt(targetHand->position());
}

// Turns the arm's Z axis to the reference, then scales Z so that the mesh just reaches it. At a
// distance of 0.835 the Z scale becomes 0.835 / 83.5 = 0.01. X and Y scale are left as authored.
void Player::FollowArm(Node& arm, Node& reference) {
    vec3 to = reference.position();
    arm.LookAt(to, vec3(0.0f, 1.0f, 0.0f));
    float d = glm::distance(arm.position(), to);
    tween::ScaleZ(arm, d / kArmLengthUnit, 0.0f);  // applied at the tweens' step of this frame
}

// ---- contacts and the level end

void Player::OnTriggerEnter(Collider& other) {
    SceneObject& obj = other.sceneObject();
    // Contact looks for Student on the touched collider's own object, unlike a tap, which looks on
    // the tapped node's parent. The two tests are independent, so one contact can trigger both.
    if (auto* student = obj.GetComponent<Student>()) student->HighFive();
    if (obj.CompareTag("PlayBoy")) LevelEnd();
}

// A level ends once: not again on a second contact with the boy, and not after a fail
// sequence has started (the failed panel is the level's one ending).
void Player::LevelEnd() {
    if (isFinish || isFailing) return;
    // The final popularity is read once, here, and decides below which spot she walks to and which
    // ending plays.
    float points = PopularBarController::Instance()->BarDisabled(true);
    // The run's view is swapped for the ending's: her first child is hidden and the skinned mesh
    // on the body's second child is shown. These child indexes are part of the level's structure,
    // which PlayerFields::Check tests.
    Required(node().child(0)).sceneObject().SetActive(false);
    Node& body = playerGirl->node();
    Required(Required(body.child(1)).sceneObject().GetComponent<SkinnedMesh>()).setEnabled(true);
    // From the next frame Update stops walking her and taking taps, so the walk-up tween alone
    // moves her forward. The arms are still followed.
    isFinish = true;

    Node& cam = *camera;
    // Detached before the tweens start, so that her walk-up does not carry the camera along. The
    // turn starts at once and ends at 1.5 s; the move waits 0.2 s and ends at 1.7 s.
    cam.setParent(nullptr, true);
    tween::Move(cam, cameraEndPos->position(), 1.5f).SetDelay(0.2f);
    tween::Rotate(cam, cameraEndPos->eulerAngles(), 1.5f);

    // Single-precision points are never exactly 60 (see PopularBarController).
    if (points > 60.0f)
        tween::MoveZ(node(), PlayBoy::Instance()->winPos->position().z, 2.0f).OnComplete([this] { LevelWon(); });
    else if (points < 60.0f)
        tween::MoveZ(node(), PlayBoy::Instance()->failPos->position().z, 2.0f).OnComplete([this] { LevelLost(); });

    // Called at once for a win and a loss alike, without waiting for the two-second walk-up.
    UIManager::Instance()->LevelCompleted(4.0f);
}

// The walk-up tween's target is the player's node, so these never outlive her.
void Player::LevelWon() {
    // Reached when the walk-up completes, so his reaction and hers start together at the chosen
    // spot.
    PlayBoy::Instance()->PlayBoyAnim(true);
    playerGirl->Play(muck);
}

void Player::LevelLost() {
    PlayBoy::Instance()->PlayBoyAnim(false);
    playerGirl->CrossFade(sad, 0.35f);
}

// ---- authored structure and registration

namespace {
// FollowArm writes just the Z scale, so the authored X and Y scale is the thickness seen in play.
constexpr float kArmRestThickness = 0.0053f;  // the arms' X/Y scale at rest
// Must equal kArmLengthUnit above, which the stretch divides by; otherwise the check would accept
// arms that the stretch does not fit.
constexpr float kArmLength = 83.5f;           // the arm model spans 0..83.5 along its local Z

// Half extents of the renderer's unit shapes: capsules and cylinders are 2 tall.
vec3 UnitHalfExtents(ShapeKind k) {
    // Multiplied by the renderer's size in CheckArm: a capsule of size (1, 2, 1) has half extents
    // (0.5, 2, 0.5). A plane has no height.
    switch (k) {
        case ShapeKind::Capsule:
        case ShapeKind::Cylinder:
            return {0.5f, 1.0f, 0.5f};
        case ShapeKind::Plane:
            return {0.5f, 0.0f, 0.5f};
        default:
            return vec3(0.5f);
    }
}

// The stretch reads the arm's rest scale and length; the reference must ride with the
// hand, and the hand must not sit below the arm the stretch scales.
void CheckArm(const SceneObject& o, CheckContext& c, const Node* arm, const Node* hand, const Node* reference,
              const std::string& side) {
    if (arm) {
        const std::string name = arm->sceneObject().name();
        vec3 sc = arm->localScale();
        // The tolerance is 0.0001: 0.00535 passes and 0.0055 is reported.
        if (std::abs(sc.x - kArmRestThickness) > 1e-4f || std::abs(sc.y - kArmRestThickness) > 1e-4f)
            c.problem(o, side + " arm '" + name + "' rests at X/Y scale " + std::to_string(sc.x) + "/" +
                             std::to_string(sc.y) + ", expected 0.0053");
        // a Z scale of d/83.5 reaches d
        float zMin = 1e9f, zMax = -1e9f;
        // Corners are brought into the arm's own space, where its current scale and turn cancel
        // out, so the span compares directly with 83.5.
        mat4 toArm = arm->worldToLocal();
        for (Renderer* r : arm->sceneObject().GetComponentsInChildren<Renderer>(true)) {
            mat4 m = toArm * r->node().localToWorld();
            vec3 half = r->size * UnitHalfExtents(r->shape);
            for (int i = 0; i < 8; ++i) {
                // The three low bits of i pick the sign on each axis: i = 5 gives +x, -y, +z. All
                // eight corners are needed because a turned child can have its extreme z at any of
                // them.
                vec3 corner = r->center + half * vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
                float z = vec3(m * vec4(corner, 1)).z;
                zMin = std::min(zMin, z);
                zMax = std::max(zMax, z);
            }
        }
        // With no renderer found the limits keep their starting values and zMax stays below zMin.
        // Otherwise each end may be off by a tenth of the length, 8.35: the start must lie within
        // -8.35..8.35 and the end within 75.15..91.85.
        if (zMax < zMin) c.problem(o, side + " arm '" + name + "' has no mesh below it");
        else if (std::abs(zMin) > 0.1f * kArmLength || std::abs(zMax - kArmLength) > 0.1f * kArmLength)
            c.problem(o, side + " arm '" + name + "' mesh spans z " + std::to_string(zMin) + ".." +
                             std::to_string(zMax) + " in the arm's units, expected 0..83.5");
    }
    // The reference may be the hand itself or a node below it. Reach tweens move the hand, and the
    // arm aims at the reference, so one placed elsewhere would leave the arm pointing away from
    // the moving hand.
    if (hand && reference && reference != hand && !reference->isChildOf(hand))
        c.problem(o, side + " arm reference '" + reference->sceneObject().name() + "' does not move with the hand '" +
                         hand->sceneObject().name() + "'");
    if (hand && arm && hand->isChildOf(arm))
        c.problem(o, side + " hand '" + hand->sceneObject().name() +
                         "' sits below its arm, which the arm's stretch would scale");
}
}  // namespace

struct PlayerFields {
    // Findings are reported and the check goes on, so one pass can list several problems.
    // References that may be unset are tested before use.
    static void Check(const Player& p, CheckContext& c) {
        const SceneObject& o = p.sceneObject();
        if (o.tag() != "Player")
            c.problem(o, "the player's object must be tagged \"Player\" (doors and corners test it)");
        c.ownTrigger(o, "the player needs a trigger collider on her own object");
        auto* body = o.GetComponent<Rigidbody>();
        if (!body) c.problem(o, "the player needs a Rigidbody (kinematic) so that her trigger meets static volumes");
        else if (!body->isKinematic) c.problem(o, "the player's Rigidbody should be kinematic (she moves by code)");
        const Node* first = c.child(o, 0, "the player's first child (the level end hides it)");
        // True for top itself and for every node below it, and false when there is no top, so a
        // missing first child adds no second finding.
        auto below = [](const Node& n, const Node* top) { return top && (&n == top || n.isChildOf(top)); };
        if (const Node* cam = p.camera.get()) {
            const SceneObject& co = cam->sceneObject();
            if (!co.GetComponent<Camera>()) c.problem(o, "Player.camera '" + co.name() + "' carries no Camera");
            if (co.tag() != "MainCamera") c.problem(o, "the camera '" + co.name() + "' is not tagged \"MainCamera\"");
            if (!cam->isChildOf(&o.node())) c.problem(o, "the camera should ride below the player during the run");
            if (below(*cam, first))
                c.problem(o, "the camera sits below the player's first child, which the level end hides");
        }
        // Asked for just when checking within a scene, which is why Fill does not mark the field
        // required. LevelEnd reads it without a test.
        if (c.inScene() && !p.cameraEndPos) c.problem(o, "Player.cameraEndPos is not set");
        if (const ClipPlayer* girl = p.playerGirl.get()) {
            // Index 1 matches body.child(1) in LevelEnd; the two must change together.
            c.childWith<SkinnedMesh>(girl->sceneObject(), 1, "the body (shown at the level end)");
            if (below(girl->node(), first))
                c.problem(o, "the body sits below the player's first child, which the level end hides");
            c.clipsMove(o, {p.walk, p.muck, p.sad}, girl->node(), "body clips");
        }
        if (p.walkSpeed <= 0.0f) c.problem(o, "Player.walkSpeed should be above 0");
        // These clips are played with isBoth set, so each must suit both hands. The reach and slap
        // clips are played on one hand and are checked against that hand alone.
        std::vector<ClipRef> handClips = {p.afraid, p.fall, p.idle, p.openDoor};
        handClips.insert(handClips.end(), p.walks.begin(), p.walks.end());
        for (const ClipPlayer* h : {p.rightHand.get(), p.leftHand.get()})
            if (h) c.clipsMove(o, handClips, h->node(), "hand clips");
        if (p.rightHand) c.clipMoves(o, p.rightPenad, p.rightHand->node(), "right reach");
        if (p.leftHand) c.clipsMove(o, {p.leftPenad, p.slap}, p.leftHand->node(), "left reach and slap");
        if (p.rightHand && p.rightHand == p.leftHand) c.problem(o, "both hands are the same object");
        // Gives null for an unset hand, which CheckArm accepts by skipping the tests that need it.
        auto nodeOf = [](const Ref<ClipPlayer>& h) { return h ? &h->node() : nullptr; };
        CheckArm(o, c, p.rightArm.get(), nodeOf(p.rightHand), p.rightArmReference.get(), "right");
        CheckArm(o, c, p.leftArm.get(), nodeOf(p.leftHand), p.leftArmReference.get(), "left");
        // The tap ray tests just the layers in this mask, so an empty one would make every tap
        // miss.
        if (p.layerMask.value == 0) c.problem(o, "Player.layerMask holds no layer: no tap can hit anything");
    }

    static void Fill(TypeBuilder<Player>& t) {
        t.check(&Check);
        t.field("camera", &Player::camera).required().field("cameraEndPos", &Player::cameraEndPos);
        t.field("playerGirl", &Player::playerGirl).required().field("walkSpeed", &Player::walkSpeed);
        t.field("rightPenad", &Player::rightPenad).required().field("leftPenad", &Player::leftPenad).required();
        t.field("afraid", &Player::afraid).required().field("fall", &Player::fall).required();
        // Split for the same reason as in the boy's fields: d is a hex digit and would be drawn
        // into the escape before it.
        t.field(
             "\xC4\xB1"
             "dle",
             &Player::idle)
            .required();  // "ıdle", dotless i
        t.field("openDoor", &Player::openDoor).required().field("walk", &Player::walk).required();
        t.field("muck", &Player::muck).required().field("slap", &Player::slap).required();
        t.field("sad", &Player::sad).required();
        t.field("walks", &Player::walks).required();
        t.field("leftHand", &Player::leftHand).required().field("rightHand", &Player::rightHand).required();
        // State the code sets while running is registered without required(), as a level need not
        // author it.
        t.field("isPenad", &Player::isPenad);
        t.field("rightArm", &Player::rightArm).required().field("leftArm", &Player::leftArm).required();
        t.field("rightArmReference", &Player::rightArmReference).required();
        t.field("leftArmReference", &Player::leftArmReference).required();
        t.field("targetHand", &Player::targetHand).field("isRightPenad", &Player::isRightPenad);
        t.field("layerMask", &Player::layerMask);
        t.field("leftHandParticle", &Player::leftHandParticle).required();
        t.field("rigtHandParticle", &Player::rigtHandParticle).required();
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
