// A classmate: creation (clips by gender, clip player, hand, face, resting pose), the
// high five with its balloon or the look back, and the reactions to the player's
// reach (slap, received high five, fail) with the facial blend-shape animation.
//
// Sections: creation · high five and balloon · reactions · blend shapes · registration
#include "game/characters/Student.h"

#include "game/characters/FaceShapes.h"

#include "engine/components/Camera.h"
#include "engine/components/EnumWords.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/scene/Checks.h"
#include "engine/scene/World.h"
#include "engine/tween/Tween.h"
#include "game/characters/StudentHand.h"
#include "game/run/GameManager.h"
#include "game/run/ParticleManager.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"
#include "game/screens/UIManager.h"
#include "kit/ui/TimerUI.h"

namespace hw {

// Drives a classmate through timed routines that mix its own clips with changes to the player, the
// popularity bar and the screens. Creation copies the clips of its gender out of GameManager, and
// the later reactions draw on those copies. Slap, talk and fail each start a reaction routine and,
// beside it, one that puts the balloon away; the routines advance by fixed waits, not by the end
// of a clip. The player's walk speed and static flags are shared state that slap and fail write.
// The registration at the end checks the child order and clips the routines count on.
constexpr EnumWords<Student::HighFiveType, 18> kHighFiveTypeWords{{
    {"Pentad1Right", Student::HighFiveType::Pentad1Right},
    {"Pentad2Right", Student::HighFiveType::Pentad2Right},
    {"Pentad3Right", Student::HighFiveType::Pentad3Right},
    {"Pentad4Right", Student::HighFiveType::Pentad4Right},
    {"Pentad5Right", Student::HighFiveType::Pentad5Right},
    {"Pentad6Right", Student::HighFiveType::Pentad6Right},
    {"Pentad7Right", Student::HighFiveType::Pentad7Right},
    {"Pentad8Right", Student::HighFiveType::Pentad8Right},
    {"Pentad9Right", Student::HighFiveType::Pentad9Right},
    {"Pentad1Left", Student::HighFiveType::Pentad1Left},
    {"Pentad2Left", Student::HighFiveType::Pentad2Left},
    {"Pentad3Left", Student::HighFiveType::Pentad3Left},
    {"Pentad4Left", Student::HighFiveType::Pentad4Left},
    {"Pentad5Left", Student::HighFiveType::Pentad5Left},
    {"Pentad6Left", Student::HighFiveType::Pentad6Left},
    {"Pentad7Left", Student::HighFiveType::Pentad7Left},
    {"Pentad8Left", Student::HighFiveType::Pentad8Left},
    {"Pentad9Left", Student::HighFiveType::Pentad9Left},
}};
HW_ENUM_WORDS_CODEC(Student::HighFiveType, kHighFiveTypeWords)
namespace {

// The catalogue's arrays are indexed by authored values; an index the catalogue does
// not cover is an authoring error, reported by name instead of read past the end.
const ClipRef& ClipAt(const std::vector<ClipRef>& clips, int index, const char* what, const Student& who) {
    // Static because a reference is returned: a local empty clip would be gone by the time the
    // caller read it.
    static const ClipRef none;
    // With 3 clips, 0 to 2 pass, while -1 and 3 go on to the report. The sign is tested first,
    // since -1 cast to size_t would become a huge index.
    if (index >= 0 && index < int(clips.size())) return clips[size_t(index)];
    Log::Error("classmate '" + who.name() + "': " + what + " has no clip at index " + std::to_string(index) +
               " (it holds " + std::to_string(clips.size()) + ")");
    return none;
}

// The player's first child, which a slap turns towards the classmate and later back to zero. The
// player and that child must exist, as a reference has no empty case.
Node& PlayerLookNode() { return *Player::Instance()->node().child(0); }

}  // namespace

// ---------------------------------------------------------------- creation

void Student::Awake() {
    GameManager* gm = GameManager::Instance();
    idle = isMale ? gm->maleIdle : gm->womanIdle;
    walk = isMale ? gm->maleWalk : gm->womanWalk;
    slap = isMale ? gm->maleSlap : gm->womanSlap;
    for (const ClipRef& c : isMale ? gm->maleTalk : gm->womanTalk) talks.push_back(c);
    for (const ClipRef& c : isMale ? gm->maleFail : gm->womanFail) fails.push_back(c);

    clipPlayer = sceneObject().GetComponent<ClipPlayer>();
    hand = sceneObject().GetComponentInChildren<StudentHand>();
    // An authored head is kept; otherwise the second child supplies the face, so the order of the
    // children matters.
    if (!head)
        if (Node* face = node().child(1)) head = face->sceneObject().GetComponent<SkinnedMesh>();

    // The resting pose is a seated clip or a random talk clip. The idle clip is used only at the
    // end of the fail sequence.
    if (isSit) PlayClip(sitBank ? gm->sitManBank : gm->sitManFlor, 1.0f, 0.25f);
    else PlayClip(RandomOf(talks), 1.0f, 0.25f);
}

void Student::PlayClip(const ClipRef& clip, float speed, float fade) {
    if (!clip) return;  // an authoring error, already reported where the clip was chosen
    GameManager::Instance()->PlayAnim(clipPlayer, clip, speed, fade);
}

// Random::Range leaves out its upper bound, so 4 clips give 0 to 3; for an empty list no index is
// valid and ClipAt reports it. The name in that report is chosen by address, so pass the member
// lists themselves: a copy of fails would be reported as talks.
const ClipRef& Student::RandomOf(const std::vector<ClipRef>& clips) const {
    return ClipAt(clips, Random::Range(0, int(clips.size())), &clips == &fails ? "fails" : "talks", *this);
}

// ---------------------------------------------------------------- high five and balloon

void Student::HighFive() {
    // Tested before isFail, so this kind of classmate looks back on a pass whatever that flag
    // says, and never reaches the balloon.
    if (isDeActive) {
        StartRoutine(LookPlayer());
        return;
    }
    if (isFail) return;
    GameManager* gm = GameManager::Instance();
    const auto& clips = isMale ? gm->highFivesMan : gm->highFivesWoman;
    // The enum value is the index: Pentad3Right takes clip 2, Pentad1Left clip 9. If the catalogue
    // has no such clip, the current one plays on and the balloon still appears.
    PlayClip(ClipAt(clips, int(highFiveType), isMale ? "highFivesMan" : "highFivesWoman", *this), 1.5f, 0.25f);
    StartRoutine(DisplayHigh5Balloon(true));
}

// The side is chosen by x: above 0 plays lookBackRight, 0 or below lookBackLeft. Afterwards even a
// seated classmate goes to a talk clip, which is why the structure check wants talk clips whenever
// isDeActive is set.
Routine Student::LookPlayer() {
    GameManager* gm = GameManager::Instance();
    PlayClip(node().position().x > 0 ? gm->lookBackRight : gm->lookBackLeft, 1.0f, 0.25f);
    co_await Wait{1.58f};
    PlayClip(RandomOf(talks), 1.0f, 0.4f);
}

// Shows or hides the balloon; both directions begin with the 0.65 wait. After a high five it
// appears at 0.65, its hide is started at 3.65, it shrinks from 4.3 and is inactive at 4.55,
// unless a reaction hides it sooner.
Routine Student::DisplayHigh5Balloon(bool isShown) {
    if (!balloon) co_return;
    co_await Wait{0.65f};
    // Asked again because the balloon may have gone during the wait.
    if (!balloon) co_return;
    if (isShown) {
        balloon->sceneObject().SetActive(true);
        tween::Scale(*balloon, vec3(0.45f), 0.5f);
        float x = node().position().x;
        // A duration of 0 turns it at once, so it already faces its side while it grows and moves.
        tween::RotateLocal(*balloon, x < 0 ? vec3(0, -90, 0) : vec3(0, 90, 0), 0.0f);
        tween::MoveLocal(*balloon, x < 0 ? vec3(0, 2, 0.156f) : vec3(0, 2, -0.2f), 0.5f);
        co_await Wait{3.0f};
        // The hide is a fresh routine that tests the balloon itself, so nothing here touches it
        // after the long wait.
        StartRoutine(DisplayHigh5Balloon(false));
        co_return;
    }
    // Lets several hides overlap: reactions start one whether or not a balloon was shown, and the
    // show adds its own. A hide that finds the balloon inactive ends here.
    if (!balloon->sceneObject().activeSelf()) co_return;
    // Both tweens last as long as the wait after them, so the balloon is switched off when it has
    // shrunk, not before.
    tween::MoveLocal(*balloon, vec3(0, 1.4f, 0), 0.25f);
    tween::Scale(*balloon, vec3(0.01f), 0.25f);
    co_await Wait{0.25f};
    if (balloon) balloon->sceneObject().SetActive(false);
}

// ---------------------------------------------------------------- reactions

void Student::PlaySlap() {
    StartRoutine(AssSlapRoutine());
    StartRoutine(DisplayHigh5Balloon(false));
}

void Student::PlayTalk() {
    StartRoutine(TalkAnimCoroutine());
    StartRoutine(DisplayHigh5Balloon(false));
}

void Student::PlayFail() {
    // Raised before the routine starts, so a high five is refused from this call on.
    isFail = true;
    StartRoutine(FailAnimCoroutine());
    StartRoutine(DisplayHigh5Balloon(false));
}

Routine Student::AssSlapRoutine() {
    PopularBarController::Instance()->BarAmount(-10.0f, 0.3f);
    Player::Instance()->walkSpeed = 1.2f;
    co_await Wait{0.3f};

    Player::Instance()->PlayAfraid();
    ParticleManager::Instance()->PlayFX(node().position() + vec3(-0.2f, 0.52f, -0.2f));
    clipPlayer->CrossFade(slap, 0.45f);
    co_await Wait{0.5f};

    // The speed belongs to the state Play hands back, so it can be set only when there is one.
    if (ClipState* s = clipPlayer->Play(RandomOf(fails), 1.5f)) s->speed = 1.5f;
    tween::LookAt(node(), Player::Instance()->node().position(), 0.2f);
    // Child 2 is the point she looks at. Both turns aim at positions read at this moment and do
    // not follow later movement.
    tween::LookAt(PlayerLookNode(), node().child(2)->position(), 0.5f);
    co_await Wait{1.0f};

    Player::Instance()->WalkPlayer();
    co_await Wait{0.5f};

    // Full speed waits for the look to be straight again. The callback asks for the player anew
    // when it runs, so it keeps no pointer from this routine.
    tween::RotateLocal(PlayerLookNode(), vec3(0.0f), 0.5f).OnComplete([] { Player::Instance()->walkSpeed = 2.8f; });
}

// Returns the classmate to the kind of pose it had at creation; a standing one draws a new talk
// clip, which may differ from the first.
Routine Student::TalkAnimCoroutine() {
    co_await Wait{0.6f};
    if (isSit) {
        GameManager* gm = GameManager::Instance();
        PlayClip(sitBank ? gm->sitManBank : gm->sitManFlor, 0.9f, 0.5f);
    } else {
        PlayClip(RandomOf(talks), 1.0f, 0.45f);
    }
}

// Measured from the start: isFailing is set at 0, the slap clip and levelEnd come at 1.2, the fall
// at 1.7, the idle clip and the failed screen at 2.2.
Routine Student::FailAnimCoroutine() {
    Player::isFailing = true;
    Node& player = Player::Instance()->node();
    tween::LookAt(node(), player.position(), 0.5f);
    vec3 p = player.position();  // where she is now, not where she is when the move begins
    // Runs from 0.58 to 1.68, so the classmate is still arriving when the slap clip starts at 1.2
    // and has stopped just before the fall at 1.7.
    tween::Move(node(), p + vec3(0, 0, 2.5f), 1.1f).SetDelay(0.58f);
    PlayClip(walk, 1.0f, 0.25f);
    co_await Wait{1.2f};

    PlayClip(slap, 1.0f, 0.25f);
    Player::levelEnd = true;
    co_await Wait{0.5f};

    Player* she = Player::Instance();
    she->PlayFall();
    tween::Rotate(she->node(), vec3(38.0f, -1.54f, 46.0f), 0.5f);
    // Without a main camera the fall plays with no tilt.
    if (Camera* cam = Camera::main()) tween::RotateLocal(cam->node(), vec3(5.58f, 0, 0), 0.5f);
    tween::ShakePosition(she->node(), 0.5f, 0.85f, 10, 90.0f, false, true);
    tween::MoveX(she->node(), 0.415f, 0.51f);
    // Aims a second time because the move has changed where the classmate stands since the first
    // turn.
    tween::LookAt(node(), she->node().position(), 0.5f);
    co_await Wait{0.5f};

    PlayClip(idle, 1.0f, 0.25f);
    // the level's bell sends her (the one call of this sequence today): she is late
    bool bellRang = false;
    // One timer that is not started and stands at 0.001 or less is enough for the bell. A timer
    // stopped at 4.2 does not count, and with no timers the message names the classmate.
    for (TimerUI* t : TheWorld().FindObjectsOfType<TimerUI>())
        bellRang = bellRang || (!t->_started && t->_timer <= 0.001f);
    UIManager::Instance()->LevelFailedFor(2.5f, bellRang ? "Late for class!" : "A classmate stopped you!");
}

// ---------------------------------------------------------------- blend shapes

Routine Student::AngryTalk() {
    co_await Wait{0.5f};
    for (const char* shape : {"U", "A", "Eyebrow-Left", "Eyebrow-Right"}) MoveBSValueTo(shape, 100.0f, 0.75f);
    co_await Wait{0.75f};
    // Has no exit of its own. One pass takes 1.25, and each tween is over before the same shape is
    // moved again.
    for (;;) {
        int a = Random::Range(0, 85), b = Random::Range(0, 85);  // 0 to 84
        MoveBSValueTo("U", float(a), 0.5f);
        MoveBSValueTo("A", float(b), 0.5f);
        co_await Wait{0.5f};

        int c = Random::Range(25, 101), d = Random::Range(25, 101);  // 25 to 100
        MoveBSValueTo("U", float(c), 0.5f);
        MoveBSValueTo("A", float(d), 0.5f);
        int e = Random::Range(0, 101), f = Random::Range(0, 101);  // 0 to 100
        // Only the second pair of brow shapes moves in the loop; the first pair stays at the 100
        // set above.
        MoveBSValueTo("Eyebrow-Left-2", float(e), 0.58f);
        MoveBSValueTo("Eyebrow-Right-2", float(f), 0.58f);
        co_await Wait{0.75f};
    }
}

void Student::MoveBSValueTo(const std::string& bsName, float value, float duration) {
    TweenBlendShapeByName(*this, bsName, value, duration);
}

int Student::GetBSIndexByName(const SkinnedMesh& faceMeshRenderer, const std::string& bsName) {
    return BlendShapeIndexByName(faceMeshRenderer, bsName);
}

// ---------------------------------------------------------------- registration

// ---- authored structure

// the blend shapes the talk, fail and slap routines move on the face
const std::vector<std::string> kFaceShapes = {
    "U", "A", "Eyebrow-Left", "Eyebrow-Right", "Eyebrow-Left-2", "Eyebrow-Right-2"};

// Describes the type to the engine. It is a friend of Student because it binds the private
// AngryTalk.
struct StudentFields {
    static void Check(const Student& s, CheckContext& c) {
        const SceneObject& o = s.sceneObject();
        c.own<ClipPlayer>(o, "a classmate");
        if (c.ownCollider(o, "a classmate", "(the player's contact asks it for a high five)") && c.rayLayers &&
            c.rayLayers->contains(o.layer()))
            c.problem(o, "the classmate's contact volume is on layer " + std::to_string(o.layer()) +
                             ", which taps hit: it would catch the taps meant for its hand and body");
        // Makes the same choice as Awake, so the mesh checked is the one the tweens will move.
        const SkinnedMesh* face = s.head ? s.head.get() : c.childWith<SkinnedMesh>(o, 1, "the face");
        if (face) c.blendShapes(o, *face, kFaceShapes, "the face mesh");
        c.child(o, 2, "the point the player looks at after a slap");
        // the body a tap slaps: Player's tap asks for the "Student" tag
        c.taggedColliderBelow(o, "Student", "the classmate");
        if (s.balloon && s.balloon->sceneObject().activeSelf())
            c.problem(o, "the balloon '" + s.balloon->sceneObject().name() +
                             "' should start inactive (a high five shows it)");
        const GameManager* gm = c.first<GameManager>();
        if (!gm) return;  // a template on its own: the catalogue comes with the level
        const std::string gender = s.isMale ? "male" : "woman";
        const auto& talks = s.isMale ? gm->maleTalk : gm->womanTalk;
        const auto& fails = s.isMale ? gm->maleFail : gm->womanFail;
        // Gathers this classmate's catalogue clips so the last call can test them together against
        // its node.
        std::vector<ClipRef> plays;
        if (s.isSit) {
            const ClipRef& sit = s.sitBank ? gm->sitManBank : gm->sitManFlor;
            if (!sit) c.problem(o, "a seated classmate needs the catalogue's seated clip");
            plays.push_back(sit);
        }
        // Talk clips are drawn by standing classmates and, after the look back, by isDeActive
        // ones. A seated classmate that gives high fives never draws one.
        if ((!s.isSit || s.isDeActive) && talks.empty())
            c.problem(o, "the catalogue's " + gender + "Talk is empty; this classmate draws a talk clip from it");
        if (fails.empty())
            c.problem(o, "the catalogue's " + gender + "Fail is empty; a slap draws a fail clip from it");
        plays.insert(plays.end(), talks.begin(), talks.end());
        plays.insert(plays.end(), fails.begin(), fails.end());
        if (s.isMale) plays.insert(plays.end(), {gm->maleIdle, gm->maleWalk, gm->maleSlap});
        else plays.insert(plays.end(), {gm->womanIdle, gm->womanWalk, gm->womanSlap});
        if (s.isDeActive) {
            plays.push_back(gm->lookBackRight);
            plays.push_back(gm->lookBackLeft);
        } else {
            // The cast turns a negative value into a huge one, so a single comparison covers both
            // ends.
            const size_t type = size_t(s.highFiveType);
            const auto& fives = s.isMale ? gm->highFivesMan : gm->highFivesWoman;
            if (type >= fives.size() || !fives[type])
                c.problem(o, std::string("the catalogue's ") + (s.isMale ? "highFivesMan" : "highFivesWoman") +
                                 " has no clip at index " + std::to_string(type) + " (its highFiveType)");
            else plays.push_back(fives[type]);
        }
        c.clipsMove(o, plays, o.node(), "classmate clips");
    }

    // Members that Awake fills, such as hand, clipPlayer and the clip lists, are left out because
    // an authored value would have no use.
    static void Fill(TypeBuilder<Student>& t) {
        t.check(&Check);
        t.field("head", &Student::head);
        t.field("highFiveType", &Student::highFiveType);
        t.field("isMale", &Student::isMale);
        t.field("isFail", &Student::isFail);
        t.field("isDeActive", &Student::isDeActive);
        t.field("balloon", &Student::balloon);
        t.field("isSit", &Student::isSit);
        t.field("sitBank", &Student::sitBank);
        t.op("HighFive", &Student::HighFive);
        t.op("PlaySlap", &Student::PlaySlap);
        t.op("PlayTalk", &Student::PlayTalk);
        t.op("PlayFail", &Student::PlayFail);
        t.op("AngryTalk", &Student::AngryTalk);
    }
};

HW_TYPE(Student, Behaviour) { StudentFields::Fill(t); }

}  // namespace hw
