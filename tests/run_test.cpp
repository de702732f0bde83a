// Player and the run on small levels built in code: walking, the reach, the level end,
// the popularity bar, the clip catalogue and the stored level, and the level props.
// The characters are the real classmates, book classmate and teacher.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/components/Camera.h"
#include "engine/components/Material.h"
#include "engine/components/ParticleEffect.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/Settings.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "game/characters/Student.h"
#include "game/characters/StudentBook.h"
#include "game/characters/StudentHand.h"
#include "game/characters/Teacher.h"
#include "game/run/ChangeColor.h"
#include "game/run/Corner.h"
#include "game/run/DoorManager.h"
#include "game/run/GameManager.h"
#include "game/run/ParticleManager.h"
#include "game/run/PlayBoy.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"
#include "game/run/TrigerrController.h"
#include "game/screens/UIManager.h"

using namespace hw;
namespace fs = std::filesystem;

namespace {

// One frame at 60 per second. Frames() multiplies by the same 60, so the two have to change
// together or the timed checks drift.
constexpr float kDt = 1.0f / 60.0f;
// BuildPlayer puts this layer's bit into the player's layerMask (1 << 8). A classmate's outer
// collider is left off this layer, so a tap passes through it to the body or hand behind it.
constexpr int kTapLayer = 8;

// Returns a new Clip per call, so two clips of the same name are still different when compared as
// ClipRef. Tests that compare clip names do not tell such clips apart; tests that compare clip()
// do.
ClipRef MakeClip(const std::string& name, float length = 1.0f, bool looping = true) {
    auto c = std::make_shared<Clip>();
    c->name = name;
    c->length = length;
    c->looping = looping;
    return c;
}

// Rounds to the nearest frame instead of cutting off: 0.33 s is 19.8 frames and gives 20, where
// plain truncation would give 19 and end a check one frame early.
int Frames(float seconds) { return int(seconds * 60.0f + 0.5f); }

::testing::AssertionResult Near(vec3 a, vec3 b, float eps = 1e-4f) {
    // Compares component by component, so eps bounds the error on an axis and not the distance. A
    // NaN in either vector fails, because a comparison with NaN is false.
    if (glm::all(glm::lessThanEqual(glm::abs(a - b), vec3(eps)))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// The angle between two rotations, in degrees (from the vector part of the difference,
// which stays precise for small angles).
float AngleBetween(quat a, quat b) {
    // The vector part of a unit rotation has length sin(angle / 2), hence twice the arcsine below.
    // Its length is the same for q and -q, which stand for the same rotation, so the result lies
    // between 0 and 180.
    quat d = glm::inverse(glm::normalize(b)) * glm::normalize(a);
    double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    // Rounding can push the length slightly above 1, where asin gives NaN; the min keeps a half
    // turn at 180 degrees.
    return float(2.0 * std::asin(std::min(1.0, len)) * 180.0 / 3.14159265358979);
}

// A level as a scene file would hold it, built in code: the player with body, arms,
// hands and camera, the bar, the clip catalogue, the slap effect, the screens and the
// boy; classmates, the book classmate and the teacher on demand.
class Level {
public:
    // Declared before w because members are initialised in declaration order and w binds to this
    // engine's world.
    Engine engine{HallwayEngineOptions()};
    World& w;

    // the player's clips
    ClipRef walk = MakeClip("walk"), idle = MakeClip("idle"), walkA = MakeClip("walkA"), walkB = MakeClip("walkB");
    ClipRef openDoor = MakeClip("openDoor"), afraid = MakeClip("afraid"), fall = MakeClip("fall");
    // The reach and slap clips are short and do not loop, because their end matters: after 0.5 s
    // the reaching hand goes back to a walk clip, which the reach tests wait for.
    ClipRef rightPenad = MakeClip("rightPenad", 0.5f, false), leftPenad = MakeClip("leftPenad", 0.5f, false);
    ClipRef slap = MakeClip("slap", 0.5f, false), muck = MakeClip("muck"), sad = MakeClip("sad");
    // the catalogue's and the characters' clips
    ClipRef talk = MakeClip("talk"), failClip = MakeClip("fail"), studentSlap = MakeClip("studentSlap", 0.5f, false);
    // Eighteen clips named highFive0 to highFive17, so a test can read from the name which entry a
    // classmate picked.
    std::vector<ClipRef> highFives;
    ClipRef boyIdle = MakeClip("boyIdle"), boyMuck = MakeClip("boyMuck"), boySad = MakeClip("boySad");

    // The raw pointers from here on are filled by the Build methods and point at objects made
    // through the world. Level does not delete them, and they must not be used once the engine is
    // gone.
    SceneObject* player = nullptr;
    Player* p = nullptr;
    ClipPlayer *body = nullptr, *rightHand = nullptr, *leftHand = nullptr;
    SceneObject *marker = nullptr, *face = nullptr, *cam = nullptr, *camEnd = nullptr;
    Node *rightArm = nullptr, *leftArm = nullptr, *rightRef = nullptr, *leftRef = nullptr;
    PopularBarController* bar = nullptr;
    Image* fill = nullptr;
    ParticleEffect *barFx = nullptr, *slapFx = nullptr, *heartFx = nullptr, *sadFx = nullptr;
    SceneObject* barParent = nullptr;
    GameManager* gm = nullptr;
    UIManager* ui = nullptr;
    SceneObject* boyObj = nullptr;
    PlayBoy* boy = nullptr;
    SceneObject *winPos = nullptr, *failPos = nullptr;

    // Builds the level but leaves loading open, so a test can still add objects and change fields
    // before Begin() runs their creation. The input reset drops presses left queued by an earlier
    // test. The high fives have to exist before BuildCatalogue(), which copies the list into the
    // GameManager.
    Level() : engine(Options()), w(engine.world()) {
        Log::SetEcho(false);
        Input::Reset();
        for (int i = 0; i < 18; ++i) highFives.push_back(MakeClip("highFive" + std::to_string(i)));
        w.BeginLoading();
        BuildCatalogue();
        BuildPlayer();
        BuildBar();
        BuildScreensAndBoy();
        // Has to come before the next line, since fx() is what fills slapFx.
        fx("SlapFX", nullptr, &slapFx);
        w.CreateObject("ParticleManager")->AddComponent<ParticleManager>()->slapFX = slapFx;
    }

    // Static because the constructor's initialiser list calls it before the Level itself is
    // complete.
    static EngineOptions Options() {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        return o;
    }

    // Runs creation and enable for everything built so far, then the first frame (starts).
    void Begin() {
        // Closes the loading that the constructor opened. Flags that the player's creation clears,
        // such as Player::isFinish, must therefore be set after Begin(), while fields like
        // p->walks or highFiveType can be set before it.
        w.EndLoading();
        Step();
    }
    // Advances the engine by whole frames of the same length. A count of zero or less runs
    // nothing.
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.Step(kDt);
    }
    // Takes seconds but runs whole frames: Run(0.5f - kDt) is 29 frames, one short of half a
    // second.
    void Run(float seconds) { Step(Frames(seconds)); }

    // The position is local to the parent; with a null parent it is the world position. Children
    // are numbered in the order they are made, and several game components are handed objects
    // whose children have to sit at fixed indexes.
    SceneObject* Make(const std::string& name, Node* parent, vec3 pos = vec3(0)) {
        SceneObject* o = w.CreateObject(name, parent);
        o->node().setLocalPosition(pos);
        return o;
    }
    SceneObject* fx(const std::string& name, Node* parent, ParticleEffect** out) {
        SceneObject* o = Make(name, parent);
        *out = o->AddComponent<ParticleEffect>();
        return o;
    }
    // Hands the collider back so that the caller can move its centre; otherwise the box stays
    // centred on the object.
    BoxCollider* box(SceneObject* o, vec3 size, bool trigger = false) {
        auto* c = o->AddComponent<BoxCollider>();
        c->size = size;
        c->isTrigger = trigger;
        return c;
    }

    // Fills the male and female entries alike, so a test can expect "talk" or "highFive11" without
    // caring which set a classmate reads from.
    void BuildCatalogue() {
        gm = w.CreateObject("GameManager")->AddComponent<GameManager>();
        // The loop body makes a clip per field, so the two idle clips share a name but are
        // separate objects. The slap clip below is one object used by both.
        for (auto* c : {&gm->maleIdle, &gm->womanIdle}) *c = MakeClip("studentIdle");
        for (auto* c : {&gm->maleWalk, &gm->womanWalk}) *c = MakeClip("studentWalk");
        gm->maleSlap = gm->womanSlap = studentSlap;
        gm->maleTalk = gm->womanTalk = {talk};
        gm->maleFail = gm->womanFail = {failClip};
        gm->highFivesMan = gm->highFivesWoman = highFives;
        gm->sitManBank = MakeClip("sitBank");
        gm->sitManFlor = MakeClip("sitFloor");
        gm->lookBackRight = MakeClip("lookRight");
        gm->lookBackLeft = MakeClip("lookLeft");
    }

    // The order of the Make calls fixes the child indexes: Model is made before Body, and Skeleton
    // is made before Face so that Face becomes the body's child 1. Inserting an object between
    // them shifts the indexes.
    void BuildPlayer() {
        player = Make("Player", nullptr);
        player->setTag("Player");
        auto* rb = player->AddComponent<Rigidbody>();
        // Kinematic and without gravity, so she moves through walking and the tests' setPosition
        // calls and does not fall, while her trigger box still reports contacts.
        rb->isKinematic = true;
        rb->useGravity = false;
        box(player, vec3(0.5f), true)->center = vec3(0, 0.5f, 0);

        marker = Make("Model", &player->node());  // child 0: hidden at the level end
        SceneObject* bodyObj = Make("Body", &player->node());
        body = bodyObj->AddComponent<ClipPlayer>();
        Make("Skeleton", &bodyObj->node());
        face = Make("Face", &bodyObj->node());  // the body's child 1: shown at the level end
        // Starts disabled, so that the level end test can see the contact with the boy switch it
        // on.
        face->AddComponent<SkinnedMesh>()->setEnabled(false);

        auto arm = [&](const char* name, float x) {
            SceneObject* a = Make(name, &player->node(), vec3(x, 1.4f, 0));
            // X and Y are the arm's resting thickness, which a reach raises to 0.0088 and then
            // brings back. Z is just a start value: the player overwrites it with the distance to
            // the reference divided by 83.5. At rest that distance is about 0.403, from (0.3, 1.4,
            // 0) to (0.3, 1.2, 0.35), which gives about 0.0048.
            a->node().setLocalScale(vec3(0.0053f, 0.0053f, 0.004f));
            return &a->node();
        };
        rightArm = arm("RightArm", 0.3f);
        leftArm = arm("LeftArm", -0.3f);
        // These local positions are the hands' home. The player stores them as defaultRighPos and
        // defaultLeftPos, and a reach ends by bringing the hand back there.
        SceneObject* rh = Make("RightHand", &player->node(), vec3(0.3f, 1.2f, 0.35f));
        SceneObject* lh = Make("LeftHand", &player->node(), vec3(-0.3f, 1.2f, 0.35f));
        rightHand = rh->AddComponent<ClipPlayer>();
        leftHand = lh->AddComponent<ClipPlayer>();
        rightRef = &Make("RightRef", &rh->node())->node();  // moves with its hand
        leftRef = &Make("LeftRef", &lh->node())->node();

        // A child of the player, so it travels with her until the level end detaches it. CameraEnd
        // below has no parent, because it marks a fixed place in the level.
        cam = Make("Camera", &player->node(), vec3(0, 1.6f, -2.5f));
        cam->setTag("MainCamera");
        cam->AddComponent<Camera>();
        camEnd = Make("CameraEnd", nullptr, vec3(1, 3, 12));
        camEnd->node().setEulerAngles(vec3(30, 200, 0));

        // Added after the body, hands and arms so that its fields can point at them. Loading is
        // still open, so the values set below are in place before the player's creation runs.
        p = player->AddComponent<Player>();
        p->camera = &cam->node();
        p->cameraEndPos = &camEnd->node();
        p->playerGirl = body;
        p->rightPenad = rightPenad;
        p->leftPenad = leftPenad;
        p->afraid = afraid;
        p->fall = fall;
        p->idle = idle;
        p->openDoor = openDoor;
        p->walk = walk;
        p->muck = muck;
        p->slap = slap;
        p->sad = sad;
        // Two clips, so a test that does not replace the list has to accept either one as the
        // result of the draw.
        p->walks = {walkA, walkB};
        p->leftHand = leftHand;
        p->rightHand = rightHand;
        p->rightArm = rightArm;
        p->leftArm = leftArm;
        p->rightArmReference = rightRef;
        p->leftArmReference = leftRef;
        // Only the bit of kTapLayer is set, so objects on layer 0, such as a classmate's root, do
        // not stop the tap ray.
        p->layerMask = LayerMask{1 << kTapLayer};
    }

    void BuildBar() {
        barParent = Make("Bar", nullptr);
        SceneObject* f = Make("Fill", &barParent->node());
        fill = f->AddComponent<Image>();
        fx("BarFx", &barParent->node(), &barFx);
        // The controller sits on an object of its own and not under Bar. Hiding barParent
        // therefore leaves it active, and a change that is still waiting can land afterwards.
        bar = Make("PopularBar", nullptr)->AddComponent<PopularBarController>();
        bar->barParent = barParent;
        bar->barFill = fill;
        bar->barFx = barFx;
    }

    void BuildScreensAndBoy() {
        SceneObject* canvas = Make("Canvas", nullptr);
        SceneObject* complete = Make("CompletePanel", &canvas->node());
        SceneObject* failed = Make("FailPanel", &canvas->node());
        SceneObject* black = Make("Black", &canvas->node());
        ui = Make("UIManager", nullptr)->AddComponent<UIManager>();
        ui->levelCompletedPanel = &complete->node();
        ui->levelFailPanel = &failed->node();
        ui->blackPanel = black;
        ui->buttonReplay = Make("Replay", &failed->node())->AddComponent<Button>();
        ui->buttonNextLevel = Make("Next", &complete->node())->AddComponent<Button>();
        ui->buttonPlay = Make("Play", &canvas->node())->AddComponent<Button>();

        // Forty units ahead is further than the player gets in these tests, so the level end
        // begins when MeetTheBoy() moves him and not by walking.
        boyObj = Make("Boy", nullptr, vec3(0, 0, 40));
        boyObj->setTag("PlayBoy");
        box(boyObj, vec3(1, 2, 1))->center = vec3(0, 1, 0);
        boyObj->AddComponent<ClipPlayer>();
        // The two goals differ in z (5.0 against 3.5), which tells the branches apart. Their x and
        // y are not zero, so the test can show that the player takes over just the z.
        winPos = Make("WinPos", nullptr, vec3(0.7f, 0.3f, 5.0f));
        failPos = Make("FailPos", nullptr, vec3(-0.7f, 0.3f, 3.5f));
        boy = boyObj->AddComponent<PlayBoy>();
        fx("Hearts", &boyObj->node(), &heartFx);
        fx("Sad", &boyObj->node(), &sadFx);
        boy->heartFx = heartFx;
        boy->sadFx = sadFx;
        boy->muck = boyMuck;
        boy->idle = boyIdle;
        boy->sad = boySad;
        boy->winPos = &winPos->node();
        boy->failPos = &failPos->node();
    }

    // A classmate at `pos`: its own collider (met by the player's trigger, not tappable),
    // the tappable body collider tagged "Student" on child 0 (at `bodyX` across), the face
    // on child 1, the look-at point on child 2, and optionally a raised-hand target.
    struct Classmate {
        // These pointers refer to objects of the world. The hand stays null unless AddClassmate()
        // was given a value for handUsesRight.
        SceneObject* obj;
        Student* student;
        ClipPlayer* clips;
        SceneObject* bodyCollider;
        SceneObject* hand = nullptr;
    };
    // handUsesRight has three states: no value builds a classmate without a raised hand, while
    // true and false build one whose target names the right or the left arm. bodyX shifts just the
    // tappable body, not the classmate.
    Classmate AddClassmate(vec3 pos, std::optional<bool> handUsesRight = std::nullopt, float bodyX = 0.0f) {
        Classmate c{};
        c.obj = Make("Student", nullptr, pos);
        box(c.obj, vec3(0.6f, 1.6f, 0.6f))->center = vec3(0, 0.8f, 0);
        c.clips = c.obj->AddComponent<ClipPlayer>();
        c.bodyCollider = Make("BodyCollider", &c.obj->node(), vec3(bodyX, 0.8f, 0));
        c.bodyCollider->setTag("Student");
        c.bodyCollider->setLayer(kTapLayer);
        box(c.bodyCollider, vec3(0.5f, 1.2f, 0.4f));
        Make("Face", &c.obj->node())->AddComponent<SkinnedMesh>();
        Make("Look", &c.obj->node(), vec3(0, 1.5f, 0));
        // Asks whether a value was given, not whether it is true, so false also builds a hand. The
        // bone becomes child 3 and leaves the indexes of the body, face and look-at point as they
        // are.
        if (handUsesRight) {
            SceneObject* bone = Make("HandBone", &c.obj->node(), vec3(0.4f, 1.9f, 0));
            c.hand = Make("HandTarget", &bone->node());
            c.hand->setLayer(kTapLayer);
            box(c.hand, vec3(1));
            auto* h = c.hand->AddComponent<StudentHand>();
            h->isUseRightHand = *handUsesRight;
        }
        c.student = c.obj->AddComponent<Student>();
        return c;
    }

    // A character whose child 1 carries a mesh with `slots` shared materials.
    SceneObject* AddCharacterBody(const std::string& name, vec3 pos, int slots) {
        // Makes child 0 as a bare object without a collider; the book classmate and the teacher
        // add the box, tag and layer to it themselves. The mesh must stay child 1 and the look-at
        // point child 2.
        SceneObject* o = Make(name, nullptr, pos);
        o->AddComponent<ClipPlayer>();
        Make("Collider", &o->node(), vec3(0, 0.8f, 0));
        SceneObject* meshObj = Make("Mesh", &o->node());
        auto* mesh = meshObj->AddComponent<SkinnedMesh>();
        std::vector<MaterialRef> mats;
        // The index in the name gives a separate material per slot, such as BookMaterial0 and
        // BookMaterial1, so recolouring one slot leaves the other alone.
        for (int i = 0; i < slots; ++i) mats.push_back(Materials::Get(name + "Material" + std::to_string(i)));
        mesh->setSharedMaterials(mats);
        Make("Look", &o->node(), vec3(0, 1.5f, 0));
        return o;
    }
    SceneObject* AddBookClassmate(vec3 pos) {
        SceneObject* o = AddCharacterBody("Book", pos, 2);
        // The tag, the layer and the box go on child 0 and not on the root, so a tap test has to
        // aim at child 0 to get this character's reaction.
        SceneObject* col = &o->node().child(0)->sceneObject();
        col->setTag("Sexy");
        col->setLayer(kTapLayer);
        box(col, vec3(0.5f, 1.2f, 0.4f));
        auto* b = o->AddComponent<StudentBook>();
        b->slap = MakeClip("bookSlap", 0.5f, false);
        b->angry = MakeClip("bookAngry");
        b->bookIdle = MakeClip("bookIdle");
        return o;
    }
    SceneObject* AddTeacher(vec3 pos) {
        SceneObject* o = AddCharacterBody("Teacher", pos, 6);
        SceneObject* col = &o->node().child(0)->sceneObject();
        col->setTag("Teacher");
        col->setLayer(kTapLayer);
        box(col, vec3(0.5f, 1.2f, 0.4f));
        auto* t = o->AddComponent<Teacher>();
        t->walk = MakeClip("teacherWalk");
        t->idle = MakeClip("teacherIdle");
        t->slap = MakeClip("teacherSlap", 0.5f, false);
        t->angry = MakeClip("teacherAngry");
        return o;
    }
    // A plain tappable collider with no character behind it.
    SceneObject* AddProp(vec3 pos, const std::string& tag = "Untagged") {
        // With the default tag a tap on it still makes the left arm reach, but without a slap
        // effect or points. That makes it the plain target for tests about timing and the latch.
        SceneObject* o = Make("Prop", nullptr, pos);
        o->setTag(tag);
        o->setLayer(kTapLayer);
        box(o, vec3(0.5f));
        return o;
    }

    // Presses on the object as the camera sees it (the press lands in the next frame);
    // the release follows `holdFrames` frames later.
    void Tap(const SceneObject& target, int holdFrames = 1) {
        // The pixel is worked out now, while the press lands in the next frame, so nothing should
        // move in between. A failed ASSERT leaves just this helper; the test itself goes on. With
        // holdFrames 0 the press and the release both come before the next frame.
        std::optional<vec2> px = Input::ScreenPointOf(target);
        ASSERT_TRUE(px) << target.name() << " is not in view";
        Input::QueueTap(*px, holdFrames);
    }
    void TapScreen(vec2 px, int holdFrames = 1) { Input::QueueTap(px, holdFrames); }

    ClipState* Current(ClipPlayer* cp) const { return cp->current(); }
    // Gives an empty name when no clip is playing, so a comparison fails with a readable message
    // instead of following a null pointer.
    std::string CurrentName(ClipPlayer* cp) const { return cp->current() ? cp->current()->name() : ""; }
    // Popularity has no store of its own here: it is the fill amount times 100 in single
    // precision. A fill of 0.6f reads 60.000004, because 0.6f is slightly above 0.6 and the
    // product rounds up to the next float after 60.
    float Points() const { return fill->fillAmount() * 100.0f; }
    // Runs the player straight and still: no walking between the checks.
    void StartRunInPlace() {
        // The run has to be on for taps to be taken. At speed zero the targets stay where they are
        // in the camera's view, so the expected hand positions can be worked out in advance.
        p->PlayGame();
        p->walkSpeed = 0;
    }
};

// Records trace lines of the given kind.
class TraceRecorder {
public:
    // The sink keeps a pointer to this recorder, so the recorder must stay where it was built and
    // be destroyed before it is out of use. The kind is captured by value, since the parameter
    // ends with the constructor.
    explicit TraceRecorder(std::string kind)
        : id_(Trace::AddSink([this, kind](const TraceLine& l) {
              if (l["ev"] == kind) lines.push_back(l);
          })) {}
    ~TraceRecorder() { Trace::RemoveSink(id_); }
    // Declared before id_, so the vector already exists when the constructor registers the sink.
    // The destructor body removes the sink before the vector is destroyed.
    std::vector<TraceLine> lines;

private:
    int id_;
};

}  // namespace

// ============================================================== Player: run state, walking

TEST(PlayerRun, BeforePlayTheBodyWalksInPlaceAndTheFlagsAreCleared) {
    Player::levelEnd = Player::isPlay = Player::isOpenDoor = Player::isFinish = Player::isAssSlap = true;
    Level L;  // the new level's player clears what the last level left
    L.Begin();
    EXPECT_FALSE(Player::levelEnd || Player::isPlay || Player::isOpenDoor || Player::isFinish || Player::isAssSlap);

    ClipState* bodyState = L.body->current();
    ASSERT_TRUE(bodyState);
    EXPECT_EQ(bodyState->clip(), L.walk);
    EXPECT_FLOAT_EQ(bodyState->speed, 2.2f);
    EXPECT_FLOAT_EQ(bodyState->weight(), 1.0f);  // at once, no cross-fade
    EXPECT_EQ(L.CurrentName(L.rightHand), "idle");
    EXPECT_EQ(L.CurrentName(L.leftHand), "idle");
    // After Begin()'s single frame, a 0.3 s fade has covered about 0.06 of the way.
    EXPECT_LT(L.rightHand->current()->weight(), 1.0f);  // a 0.3 s cross-fade, not a switch
    EXPECT_TRUE(Near(L.p->defaultRighPos, vec3(0.3f, 1.2f, 0.35f)));
    EXPECT_TRUE(Near(L.p->defaultLeftPos, vec3(-0.3f, 1.2f, 0.35f)));

    L.Run(1.0f);
    EXPECT_TRUE(Near(L.player->node().position(), vec3(0)));
    // The clip is 1 s long and loops, yet the state's time runs on past its length and is not
    // wrapped back to zero.
    EXPECT_GT(bodyState->time, 2.0f);  // 1 s at speed 2.2
    EXPECT_FLOAT_EQ(L.rightHand->current()->weight(), 1.0f);
}

TEST(PlayerRun, WalksAlongItsOwnForwardAxisAtWalkSpeed) {
    // The expected positions follow from forward being +Z turned by the yaw: 0 walks along +Z, 90
    // along +X and 180 along -Z. The tolerance of 1e-3 leaves room for the rounding of sixty added
    // steps.
    struct Case {
        float walkSpeed;
        float yaw;
        vec3 afterOneSecond;
    };
    const Case cases[] = {
        {1.45f, 0, {0, 0, 1.45f}},
        {1.45f, 90, {1.45f, 0, 0}},
        {3.5f, 180, {0, 0, -3.5f}},
        {0.0f, 0, {0, 0, 0}},  // the run is on but she stands still
    };
    for (const Case& c : cases) {
        Level L;
        L.player->node().setEulerAngles(vec3(0, c.yaw, 0));
        L.Begin();
        L.p->walkSpeed = c.walkSpeed;
        // Comes after Begin(), whose own frame passes before the run is on, so the second below is
        // exactly 60 walking frames.
        L.p->PlayGame();
        EXPECT_TRUE(Player::isPlay);
        L.Run(1.0f);
        EXPECT_TRUE(Near(L.player->node().position(), c.afterOneSecond, 1e-3f))
            << "speed " << c.walkSpeed << " yaw " << c.yaw;
        EXPECT_NEAR(L.player->node().eulerAngles().y, c.yaw, 1e-3f);  // she never turns by herself
    }
}

TEST(PlayerRun, StoppedRunsNeitherWalkNorTakeTaps) {
    struct Case {
        const char* name;
        bool play;
        // Points at the static flag to raise, or null when the case needs none. isOpenDoor is the
        // odd one out: it blocks taps but lets her walk on.
        bool* flag;
        bool walks;
        bool takesTaps;
    };
    const Case cases[] = {
        {"before Play", false, nullptr, false, false},          {"running", true, nullptr, true, true},
        {"levelEnd", true, &Player::levelEnd, false, false},    {"isFinish", true, &Player::isFinish, false, false},
        {"isOpenDoor", true, &Player::isOpenDoor, true, false},
    };
    for (const Case& c : cases) {
        Level L;
        SceneObject* prop = L.AddProp(vec3(-1, 1, 6));
        L.Begin();
        if (c.play) L.p->PlayGame();
        // Set after Begin(), since the new player's creation clears these flags.
        if (c.flag) *c.flag = true;
        L.Tap(*prop, 40);  // held, so the latch shows whether the press was taken
        // Thirty frames, fewer than the forty the press is held, so the release cannot have
        // cleared isPenad before it is checked.
        L.Run(0.5f);
        EXPECT_EQ(L.player->node().position().z > 0.5f, c.walks) << c.name;
        EXPECT_EQ(L.p->isPenad, c.takesTaps) << c.name;
        // The hand has a state for the reach clip once it has played it, so this still shows a
        // reach that came and went.
        EXPECT_EQ(L.leftHand->state(L.leftPenad) != nullptr, c.takesTaps) << c.name;  // a reach ran
        // the arms keep following their references when stopped
        L.rightRef->setPosition(L.rightRef->position() + vec3(0, 0, 0.8f));
        // The test moves the reference itself, not the hand, so the changed Z scale can come just
        // from the arm following it. That has to work in the stopped cases too.
        L.Step(2);
        float d = glm::distance(L.rightArm->position(), L.rightRef->position());
        EXPECT_NEAR(L.rightArm->localScale().z, d / 83.5f, 1e-6f) << c.name;
    }
}

TEST(PlayerRun, HandOperationsCrossFadeBothHands) {
    struct Case {
        const char* op;
        void (Player::*fn)();
        // A pointer to a member, because every case builds a new Level with clips of its own. The
        // same goes for the operation above it.
        ClipRef Level::*clip;
        float rightSpeed;
    };
    const Case cases[] = {
        {"OpenDoorAnim", &Player::OpenDoorAnim, &Level::openDoor, 1.5f},
        {"PlayAfraid", &Player::PlayAfraid, &Level::afraid, 1.0f},
        {"PlayFall", &Player::PlayFall, &Level::fall, 1.0f},
        {"WalkPlayer", &Player::WalkPlayer, &Level::walkA, 1.0f},
    };
    for (const Case& c : cases) {
        Level L;
        L.p->walks = {L.walkA};  // a single walk clip: the draw is known
        L.Begin();
        // both hands already play the clip, with a speed of their own and some time in
        ClipRef clip = L.*c.clip;
        // The odd speed 0.7 is a marker: a hand that still has it afterwards was left alone, and
        // one that shows the expected speed was set by the operation. Half a second at 0.7 puts
        // the clip at about 0.35 s, so a restart from zero can be told from carrying on.
        for (ClipPlayer* hand : {L.rightHand, L.leftHand}) hand->CrossFade(clip, 0.3f)->speed = 0.7f;
        L.Run(0.5f);
        float leftTimeBefore = L.leftHand->state(clip)->time;
        ASSERT_GT(leftTimeBefore, 0.3f) << c.op;

        (L.p->*c.fn)();
        ClipState* r = L.rightHand->current();
        ClipState* l = L.leftHand->current();
        ASSERT_TRUE(r && l) << c.op;
        EXPECT_EQ(r->clip(), clip) << c.op;
        EXPECT_EQ(l->clip(), r->clip()) << c.op;  // the same clip on both hands
        EXPECT_FLOAT_EQ(r->speed, c.rightSpeed) << c.op;
        EXPECT_FLOAT_EQ(r->time, 0.0f) << c.op;   // the right hand starts it from its beginning
        EXPECT_FLOAT_EQ(l->speed, 0.7f) << c.op;  // the left hand keeps speed and time
        EXPECT_FLOAT_EQ(l->time, leftTimeBefore) << c.op;
    }
}

TEST(PlayerRun, PressingPlayAgainDrawsANewWalkClip) {
    Level L;
    L.Begin();
    L.p->PlayGame();
    L.Run(0.5f);
    L.p->PlayGame();
    EXPECT_TRUE(Player::isPlay);
    ClipState* r = L.rightHand->current();
    ASSERT_TRUE(r);
    // The draw may pick the clip that was already playing, so the proof of a new start is the time
    // of zero below, not a different clip.
    EXPECT_TRUE(r->clip() == L.walkA || r->clip() == L.walkB);
    EXPECT_FLOAT_EQ(r->time, 0.0f);
    EXPECT_EQ(L.leftHand->current()->clip(), r->clip());
}

// ============================================================== Reach: tap-to-reach

TEST(ReachArms, TheTargetChoosesTheArmTheOffsetAndTheReaction) {
    enum Kind { HandRight, HandLeft, BodyAtZero, BodyRight, BodyLeft, Prop, Book, TeacherTarget };
    struct Case {
        const char* name;
        Kind kind;
        bool right;
        // Added to the target's position in world axes, not in the target's or the player's own.
        vec3 offset;
        const char* clip;  // the reaching hand's clip
    };
    const Case cases[] = {
        {"raised hand naming the right arm", HandRight, true, {0.05f, -0.65f, -0.75f}, "rightPenad"},
        {"raised hand naming the left arm", HandLeft, false, {0.05f, -0.65f, -0.75f}, "leftPenad"},
        {"classmate's body at x = 0", BodyAtZero, true, {0, -0.1f, -0.8f}, "rightPenad"},
        {"classmate's body at x > 0", BodyRight, true, {0, -0.1f, -0.8f}, "rightPenad"},
        {"classmate's body at x < 0", BodyLeft, false, {0, -0.1f, -0.8f}, "leftPenad"},
        {"untagged prop on the right", Prop, false, {0.05f, -0.65f, -0.75f}, "leftPenad"},
        {"book classmate", Book, false, {-0.1f, -0.2f, -0.3f}, "slap"},
        {"teacher", TeacherTarget, false, {-0.1f, -1.2f, -0.1f}, "slap"},
    };
    for (const Case& c : cases) {
        Level L;
        SceneObject* target = nullptr;
        Level::Classmate mate{};
        switch (c.kind) {
            case HandRight:
                // The hand naming the right arm is put on the left side (x = -1.5 plus 0.4 for the
                // bone), and the one naming the left arm on the right. The arm can then be
                // explained by isUseRightHand alone and not by the side.
                mate = L.AddClassmate(vec3(-1.5f, 0, 6), true);
                target = mate.hand;
                break;
            case HandLeft:
                mate = L.AddClassmate(vec3(1.5f, 0, 6), false);
                target = mate.hand;
                break;
            case BodyAtZero:
                mate = L.AddClassmate(vec3(0, 0, 6));
                target = mate.bodyCollider;
                break;
            case BodyRight:
                mate = L.AddClassmate(vec3(0.8f, 0, 6));
                target = mate.bodyCollider;
                break;
            case BodyLeft:
                mate = L.AddClassmate(vec3(-0.8f, 0, 6));
                target = mate.bodyCollider;
                break;
            case Prop:
                // On the right side, and yet the left arm is expected: without a tag the side
                // plays no part.
                target = L.AddProp(vec3(1, 1, 5));
                break;
            case Book:
                target = &L.AddBookClassmate(vec3(1, 0, 6))->node().child(0)->sceneObject();
                break;
            case TeacherTarget:
                target = &L.AddTeacher(vec3(1, 0, 6))->node().child(0)->sceneObject();
                break;
        }
        L.Begin();
        L.StartRunInPlace();
        // Read before the tap, so the expected end point rests on where the target stood when it
        // was pressed.
        vec3 aim = target->node().position();
        L.Tap(*target);
        L.Step();
        EXPECT_TRUE(L.p->isPenad) << c.name;
        EXPECT_EQ(L.p->isRightPenad, c.right) << c.name;
        ClipPlayer* reaching = c.right ? L.rightHand : L.leftHand;
        ClipPlayer* other = c.right ? L.leftHand : L.rightHand;
        EXPECT_EQ(L.CurrentName(reaching), c.clip) << c.name;
        EXPECT_FLOAT_EQ(reaching->current()->speed, 1.0f) << c.name;
        EXPECT_NE(L.CurrentName(other), c.clip) << c.name;
        EXPECT_FALSE(Player::isAssSlap) << c.name;  // consumed by the same reach

        bool highFive = c.kind == HandRight || c.kind == HandLeft;
        // Counting the tap frame, the checks fall after 18, 19, 20 and 21 frames. At 18 a high
        // five has not scored yet, at 19 it has, at 20 (0.333 s) the hand is at the target, and at
        // 21 the slap effect is looked at.
        L.Step(Frames(0.3f) - 1);  // 0.3 s after the tap frame began
        if (highFive) { EXPECT_EQ(L.Points(), 0.0f) << c.name; }
        L.Step();
        if (highFive) {
            EXPECT_FLOAT_EQ(L.Points(), 10.0f) << c.name;  // +10 lands 0.3 s after the tap
        }
        L.Step();
        // the hand is out at 0.33 s, at the target plus the offset in world axes
        EXPECT_TRUE(Near(reaching->node().position(), aim + c.offset, 1e-3f)) << c.name;
        L.Step();
        if (c.kind == Prop) {
            EXPECT_FALSE(L.slapFx->IsPlaying()) << c.name;  // a reach without a reaction
        }
        if (!highFive && c.kind != Prop) {
            EXPECT_TRUE(L.slapFx->IsPlaying()) << c.name;  // the slap reaction runs
        }
        if (!highFive) { EXPECT_EQ(L.Points(), 0.0f) << c.name; }
    }
}

TEST(ReachTimeline, TheHandFliesOutHoldsAndReturnsWhileTheArmThickensAndThins) {
    Level L;
    SceneObject* prop = L.AddProp(vec3(-1, 1, 5));
    L.Begin();
    L.StartRunInPlace();
    vec3 aim = prop->node().position() + vec3(0.05f, -0.65f, -0.75f);
    vec3 home = L.p->defaultLeftPos;
    Node& hand = L.leftHand->node();
    L.Tap(*prop);
    L.Step();  // the tap frame: the tweens take their first step in it
    struct Mark {
        float t;
        // World and local positions are separate, because the hand goes out to a point in the
        // level but comes home to a place relative to the player. An empty value skips that check.
        std::optional<vec3> handWorld;
        std::optional<vec3> handLocal;
        float armXY;
    };
    const Mark marks[] = {
        {0.33f, aim, std::nullopt, 0.0088f},
        {0.40f, aim, std::nullopt, 0.0088f},  // it holds until 0.4 s
        {1.05f, std::nullopt, home, 0.0053f},
    };
    // Starts at one frame, not zero, because the tap frame has already moved the tweens.
    float now = kDt;
    for (const Mark& m : marks) {
        // Steps just the gap since the last mark. The gaps are 19, 4 and 39 frames, so the checks
        // fall after 20, 24 and 63 frames in all, which is 0.333, 0.4 and 1.05 s. The marks must
        // stay in rising order.
        L.Step(Frames(m.t - now));
        now = m.t;
        if (m.handWorld) { EXPECT_TRUE(Near(hand.position(), *m.handWorld, 1e-3f)) << "at " << m.t; }
        if (m.handLocal) { EXPECT_TRUE(Near(hand.localPosition(), *m.handLocal, 1e-3f)) << "at " << m.t; }
        EXPECT_NEAR(L.leftArm->localScale().x, m.armXY, 1e-5f) << "at " << m.t;
        EXPECT_NEAR(L.leftArm->localScale().y, m.armXY, 1e-5f) << "at " << m.t;
    }
    // the arm followed the hand: its Z scale spans the distance to the reference
    L.Step();
    float d = glm::distance(L.leftArm->position(), L.leftRef->position());
    EXPECT_NEAR(L.leftArm->localScale().z, d / 83.5f, 1e-6f);
    // The dot product of two unit vectors is 1 when they point the same way, so this checks that
    // the arm aims at its reference as well as reaching it.
    EXPECT_NEAR(glm::dot(L.leftArm->forward(), glm::normalize(L.leftRef->position() - L.leftArm->position())), 1.0f,
                1e-4f);

    // at the end of the reach clip the hand goes back to a walk clip
    ClipState* r = L.leftHand->current();
    EXPECT_TRUE(r->clip() == L.walkA || r->clip() == L.walkB) << r->name();
}

TEST(ReachTimeline, ANewReachOnTheSameSideStopsThePendingReturn) {
    Level L;
    SceneObject* first = L.AddProp(vec3(-1.5f, 1, 5));
    SceneObject* second = L.AddProp(vec3(1.5f, 1.5f, 7));  // untagged: the left arm too
    L.Begin();
    L.StartRunInPlace();
    Node& hand = L.leftHand->node();
    L.Tap(*first);
    L.Step();
    L.Run(0.2f);
    // The first tap was released one frame after its press, so the latch is clear by now and this
    // press starts a reach.
    L.Tap(*second);
    L.Step();
    EXPECT_TRUE(L.p->isPenad);
    // the second reach's move ends on the second target at 0.33 s, and the first reach's
    // return (due from 0.4 s after the first tap, so under way by now) never pulls the
    // hand away before the second's own return at 0.4 s
    vec3 aim = second->node().position() + vec3(0.05f, -0.65f, -0.75f);
    // Twenty more frames make 21 since the second tap frame began (0.35 s) but 34 since the first
    // (about 0.57 s). The first return would have been pulling for some ten frames by now.
    L.Step(Frames(0.33f));
    EXPECT_TRUE(Near(hand.position(), aim, 1e-3f));
    // Three more frames bring the second reach to 24 frames, 0.4 s, the last moment at which it
    // still holds.
    L.Step(Frames(0.05f));
    EXPECT_TRUE(Near(hand.position(), aim, 1e-3f));
    EXPECT_NEAR(L.leftArm->localScale().x, 0.0088f, 1e-6f);
}

TEST(ReachLatch, ATapWithinOneFrameReachesAndTheLatchNeedsARelease) {
    Level L;
    SceneObject* a = L.AddProp(vec3(-1.5f, 1, 5));
    SceneObject* b = L.AddProp(vec3(-0.5f, 1.5f, 7));
    L.Begin();
    L.StartRunInPlace();
    L.Tap(*a, 0);  // press and release before one frame: the release comes in the next
    L.Step();
    EXPECT_TRUE(L.p->isPenad);
    EXPECT_EQ(L.CurrentName(L.leftHand), "leftPenad");
    L.Step();
    EXPECT_FALSE(L.p->isPenad) << "the release of a tap within one frame was lost";
    // Longer than the 0.5 s reach clip, so the hand has gone back to walking and a new reach would
    // show in its clip name.
    L.Run(0.6f);
    EXPECT_NE(L.CurrentName(L.leftHand), "leftPenad");  // back to a walk clip

    // a latch still set (a release that never came) ignores the next press; its release clears it
    L.p->isPenad = true;
    L.Tap(*b, 1);
    L.Step();
    EXPECT_TRUE(L.p->isPenad);
    EXPECT_NE(L.CurrentName(L.leftHand), "leftPenad");  // no new reach
    L.Step();
    EXPECT_FALSE(L.p->isPenad);

    // now a press reaches again
    L.Tap(*b, 1);
    L.Step();
    EXPECT_TRUE(L.p->isPenad);
    EXPECT_EQ(L.CurrentName(L.leftHand), "leftPenad");
    EXPECT_FLOAT_EQ(L.leftHand->current()->time, kDt);  // restarted from 0 in the tap frame

    // a tap on nothing within reach leaves the latch clear
    L.Step(2);
    EXPECT_FALSE(L.p->isPenad);
    L.TapScreen(vec2(10, 950));
    L.Step();
    EXPECT_FALSE(L.p->isPenad);
}

TEST(ReachLatch, TheRayIsTwentyUnitsLongAndSeesOnlyTheMaskLayers) {
    // The camera stands at z = -2.5 and height 1.6, level with the prop. A prop at z = 10 is about
    // 12.5 units away and within the ray; one at z = 25 is about 27.5 away and beyond it.
    struct Case {
        const char* name;
        float z;
        int layer;
        bool hits;
    };
    const Case cases[] = {
        {"near, tap layer", 10, kTapLayer, true},
        {"beyond 20 units", 25, kTapLayer, false},
        {"another layer", 10, 0, false},
    };
    for (const Case& c : cases) {
        Level L;
        SceneObject* prop = L.AddProp(vec3(0, 1.6f, c.z));
        // Replaces the tap layer that AddProp() set. For layer 0 the prop is still in view and in
        // range, so the mask alone decides.
        prop->setLayer(c.layer);
        L.Begin();
        L.StartRunInPlace();
        L.Tap(*prop);
        L.Step();
        EXPECT_EQ(L.p->isPenad, c.hits) << c.name;
    }
}

// ============================================================== LevelEnd

namespace {

// Brings the boy to the player so that their contact begins in the next frame's fixed
// step; returns after that frame, with the level end's tweens one frame in.
void MeetTheBoy(Level& L) {
    // The boy is moved and not the player, so the player and camera positions that a test has read
    // beforehand remain the right starting points.
    L.boyObj->node().setPosition(L.player->node().position());
    L.Step();
    ASSERT_TRUE(Player::isFinish);
}

}  // namespace

TEST(LevelEnd, WonAndLostBranchesFollowTheTimeline) {
    struct Case {
        const char* name;
        // Winning takes more than 60 points. 0.59999996f is the float just below 0.6f and reads
        // 59.999996, so the third case loses by the smallest step.
        float fill;
        bool won;
    };
    const Case cases[] = {
        {"popularity 70", 0.7f, true},
        {"popularity 0", 0.0f, false},
        {"popularity 59.999996", 0.59999996f, false},
    };
    for (const Case& c : cases) {
        Level L;
        L.Begin();
        L.p->PlayGame();
        L.Run(0.5f);
        // Written straight to the image, because the points are read from there; no bar change or
        // delay is involved.
        L.fill->setFillAmount(c.fill);
        // Started by hand, so that finding it stopped after the contact means something.
        L.barFx->Play();
        vec3 camStart = L.cam->node().position();
        quat camStartRot = L.cam->node().rotation();
        vec3 playerStart = L.player->node().position();
        TraceRecorder panels("panel");

        MeetTheBoy(L);
        int frame = 1;                       // frames since the contact, the contact's frame included
        auto at = [&](float t, int extra) {  // runs on to t seconds after the contact, +- frames
            // Turns a time after the contact into a frame count: at(2.0f, -2) runs on to frame 118
            // and at(2.0f, 1) to frame 121. The extra frames keep a check clear of the exact edge.
            // Calls must go forward in time, as a negative step count runs nothing while the
            // counter would still be set back.
            int target = Frames(t) + extra;
            L.Step(target - frame);
            frame = target;
        };
        EXPECT_FALSE(L.barParent->activeSelf()) << c.name;
        EXPECT_FALSE(L.barFx->IsPlaying()) << c.name;
        EXPECT_FALSE(L.marker->activeSelf()) << c.name;
        EXPECT_TRUE(L.face->GetComponent<SkinnedMesh>()->enabled()) << c.name;
        EXPECT_EQ(L.cam->node().parent(), nullptr) << c.name;

        // the camera turns from 0 to 1.5 s and moves from 0.2 to 1.7 s
        at(0.2f, -1);
        EXPECT_TRUE(Near(L.cam->node().position(), camStart)) << c.name;
        EXPECT_GT(AngleBetween(L.cam->node().rotation(), camStartRot), 1.0f) << c.name;
        at(0.2f, 2);
        EXPECT_FALSE(Near(L.cam->node().position(), camStart)) << c.name;
        at(1.5f, -2);
        EXPECT_GT(AngleBetween(L.cam->node().rotation(), L.camEnd->node().rotation()), 0.01f) << c.name;
        at(1.5f, 1);
        EXPECT_LT(AngleBetween(L.cam->node().rotation(), L.camEnd->node().rotation()), 0.01f) << c.name;
        EXPECT_FALSE(Near(L.cam->node().position(), L.camEnd->node().position(), 1e-3f)) << c.name;
        at(1.7f, 1);
        EXPECT_TRUE(Near(L.cam->node().position(), L.camEnd->node().position(), 1e-3f)) << c.name;

        // just before 2 s the boy still rests; at 2 s she stands at the goal's z and he reacts
        at(2.0f, -2);
        EXPECT_EQ(L.CurrentName(L.boy->playboy.get()), "boyIdle") << c.name;
        at(2.0f, 1);
        SceneObject* goal = c.won ? L.winPos : L.failPos;
        vec3 end = L.player->node().position();
        // Her x and y stay as they were and just z is taken over: 5.0 on a win, 3.5 on a loss. The
        // goals' x of 0.7 or -0.7 and height of 0.3 must not show up.
        EXPECT_TRUE(Near(end, vec3(playerStart.x, playerStart.y, goal->node().position().z), 1e-4f)) << c.name;
        EXPECT_EQ(L.CurrentName(L.boy->playboy.get()), c.won ? "boyMuck" : "boySad") << c.name;
        EXPECT_EQ(L.heartFx->IsPlaying(), c.won) << c.name;
        EXPECT_EQ(L.sadFx->IsPlaying(), !c.won) << c.name;
        ClipState* bodyNow = L.body->current();
        EXPECT_EQ(bodyNow->name(), c.won ? "muck" : "sad") << c.name;
        if (c.won) EXPECT_FLOAT_EQ(bodyNow->weight(), 1.0f) << c.name;  // at once
        else EXPECT_LT(bodyNow->weight(), 1.0f) << c.name;              // a 0.35 s cross-fade

        // the complete panel in both branches, 4 s after the contact
        at(4.0f, -2);
        EXPECT_TRUE(panels.lines.empty()) << c.name;
        at(4.0f, 1);
        // An ASSERT, because the next line reads the first entry and would be out of range on an
        // empty list.
        ASSERT_EQ(panels.lines.size(), 1u) << c.name;
        EXPECT_EQ(panels.lines[0]["name"], "complete") << c.name;
        // Compared exactly and without a tolerance: between the reaction and the panel she must
        // not move at all.
        EXPECT_EQ(L.player->node().position(), end) << c.name;  // she stays stopped
    }
}

TEST(LevelEnd, SixHighFivesCountAsAboveSixty) {
    Level L;
    L.Begin();
    // Six steps of ten give 60.000004 in single precision, just over the limit, so the won branch
    // runs. With exact arithmetic it would be 60 and a loss.
    for (int i = 0; i < 6; ++i) L.bar->BarAmount(10, 0.3f);
    // Longer than the 0.3 s delay, so the six changes have landed before the contact reads the
    // points.
    L.Run(0.4f);
    MeetTheBoy(L);
    L.Run(2.0f);
    EXPECT_EQ(L.CurrentName(L.boy->playboy.get()), "boyMuck");
}

TEST(LevelEnd, TouchingAClassmateAsksForAHighFiveWhetherOrNotTheRunIsOn) {
    struct Case {
        const char* name;
        bool play;
        bool finished;
    };
    const Case cases[] = {{"before Play", false, false}, {"running", true, false}, {"after the level end", true, true}};
    for (const Case& c : cases) {
        Level L;
        auto mate = L.AddClassmate(vec3(3, 0, 3));
        mate.student->highFiveType = Student::HighFiveType::Pentad3Left;
        L.Begin();
        if (c.play) L.StartRunInPlace();
        if (c.finished) Player::isFinish = true;
        EXPECT_EQ(L.CurrentName(mate.clips), "talk") << c.name;
        // Moves the classmate's root with its outer collider into the player's trigger. There is
        // no tap, so the high five can come just from the contact. Pentad3Left is the type that
        // gives highFive11.
        mate.obj->node().setPosition(L.player->node().position());
        L.Step();
        EXPECT_EQ(L.CurrentName(mate.clips), "highFive11") << c.name;
    }
}

// ============================================================== PopularBar

TEST(PopularBar, ChangesLandAfterTheirDelayAndStayWithinTheBar) {
    struct Case {
        const char* name;
        float start;
        std::vector<float> amounts;
        float points;
    };
    const Case cases[] = {
        {"a slap at 0 stays 0", 0.0f, {-10}, 0.0f},
        {"ten high fives reach 100", 0.0f, std::vector<float>(10, 10.0f), 100.0f},
        {"an eleventh stays at 100", 0.0f, std::vector<float>(11, 10.0f), 100.0f},
        {"six read 60.000004", 0.0f, std::vector<float>(6, 10.0f), 60.000004f},
        {"up and down", 0.5f, {10, -10, -10}, 40.0f},
    };
    for (const Case& c : cases) {
        Level L;
        L.Begin();
        L.fill->setFillAmount(c.start);
        TraceRecorder trace("popularity");
        // The changes are queued in the same moment with the same delay, so they land in the same
        // frame. The result shows that each one builds on the one before it: 50 goes to 60, 50 and
        // then 40.
        for (float a : c.amounts) L.bar->BarAmount(a, 0.3f);
        // Called between frames, the change lands on the 18th step, so 17 steps must show nothing.
        // A change asked for inside a tap frame takes one frame more, as the reach test counts.
        L.Step(Frames(0.3f) - 1);
        EXPECT_EQ(L.fill->fillAmount(), c.start) << c.name;  // nothing before 0.3 s
        L.Step();
        EXPECT_EQ(L.Points(), c.points) << c.name;  // single precision, exactly
        // One trace line per change, including those that the limits of 0 and 100 leave without
        // effect, such as the eleventh high five.
        ASSERT_EQ(trace.lines.size(), c.amounts.size()) << c.name;
        EXPECT_EQ(trace.lines.back()["points"].get<float>(), c.points) << c.name;
    }
    EXPECT_GT(60.000004f, 60.0f);
}

// The effect is decided by the points as they stood before a change, compared with 60, so it lags
// one change behind the bar. The sixth step fills the bar to 60.000004 but began at 50, and the
// effect stays off until the seventh.
TEST(PopularBar, TheEffectFollowsThePointsBeforeEachChange) {
    Level L;
    L.Begin();
    for (int i = 0; i < 6; ++i) {
        L.bar->BarAmount(10, 0.0f);
        L.Step();
    }
    EXPECT_EQ(L.fill->fillAmount(), 0.6f);
    EXPECT_FALSE(L.barFx->IsPlaying());  // the sixth began at 50
    L.bar->BarAmount(10, 0.0f);
    L.Step();
    EXPECT_TRUE(L.barFx->IsPlaying());  // the seventh began at 60.000004
    L.bar->BarAmount(-10, 0.0f);
    L.Step();
    EXPECT_TRUE(L.barFx->IsPlaying());  // began at 70
    L.bar->BarAmount(-10, 0.0f);
    L.Step();
    EXPECT_TRUE(L.barFx->IsPlaying());  // began at 60.000004 again
    L.bar->BarAmount(-10, 0.0f);
    L.Step();
    EXPECT_FALSE(L.barFx->IsPlaying());  // began at 50
}

TEST(PopularBar, ThePunchIsDecidedByThePreviousChange) {
    struct Case {
        const char* name;
        float start;
        bool punchBefore;
        bool firstPunches;
        // The flag is worked out from the points before the change: 10 to 95 sets it, anything
        // outside clears it. Starting at 95 and adding 1 gives 96 and still keeps it on, which
        // shows that the old value counts.
        bool punchAfter;  // isPunch after the first change: whether the second punches
    };
    const Case cases[] = {
        {"the first change of a level punches, from 0 it clears", 0.0f, true, true, false},
        {"at 10 it stays on", 0.1f, true, true, true},
        {"at 95 it stays on", 0.95f, true, true, true},
        {"above 95 it clears", 0.96f, true, true, false},
        {"cleared: no punch, at 50 it comes back", 0.5f, false, false, true},
        {"below 10 it clears", 0.05f, true, true, false},
    };
    for (const Case& c : cases) {
        Level L;
        L.Begin();
        EXPECT_TRUE(L.bar->isPunch);
        L.fill->setFillAmount(c.start);
        L.bar->isPunch = c.punchBefore;
        Node& fillNode = L.fill->node();
        L.bar->BarAmount(1, 0.3f);
        L.Run(0.3f);
        EXPECT_EQ(tween::IsTweening(fillNode), c.firstPunches) << c.name;
        // Two frames give the punch time to move the scale away from 1; in the frame in which it
        // starts there may be nothing to see yet.
        L.Step(2);
        if (c.firstPunches) { EXPECT_NE(fillNode.localScale().y, 1.0f) << c.name; }
        EXPECT_EQ(L.bar->isPunch, c.punchAfter) << c.name;
        L.Run(0.3f);
        EXPECT_TRUE(Near(fillNode.localScale(), vec3(1))) << c.name;  // the punch returns exactly
        // A second change makes the flag's new value visible: whether a tween starts now depends
        // on what the first change left in isPunch.
        L.bar->BarAmount(1, 0.0f);
        L.Step();
        EXPECT_EQ(tween::IsTweening(fillNode), c.punchAfter) << c.name;
    }
}

TEST(PopularBar, DisablingHidesTheBarAndReadsThePoints) {
    Level L;
    L.Begin();
    L.fill->setFillAmount(0.7f);
    L.barFx->Play();
    EXPECT_FLOAT_EQ(L.bar->BarDisabled(false), 70.0f);  // only reads
    EXPECT_TRUE(L.barParent->activeSelf());
    EXPECT_TRUE(L.barFx->IsPlaying());

    L.bar->BarAmount(10, 0.3f);
    // Hides the bar and still returns the points. It reads 70, because the ten points queued above
    // are waiting for their 0.3 s.
    EXPECT_FLOAT_EQ(L.bar->BarDisabled(true), 70.0f);
    EXPECT_FALSE(L.barParent->activeSelf());
    EXPECT_FALSE(L.barFx->IsPlaying());
    L.Run(0.3f);
    EXPECT_FLOAT_EQ(L.Points(), 80.0f);  // the waiting change still lands later
}

// ============================================================== GameManager

namespace {

// The stored level's process-wide fallback is private; the registry writes it as a tool would.
void SetLevelFallback(int v) {
    // The write needs a context that can resolve object references. A plain number holds none, so
    // this one has nothing to look up and returns null.
    struct NoRefs : LoadContext {
        SceneObject* resolveObject(const json&) override { return nullptr; }
    } ctx;
    RegisterAppTypes();  // this test may run alone, before any engine is built
    const TypeInfo* gmType = TypeRegistry::Find("GameManager");
    // A throwaway instance, needed because a field is written through a component. The value
    // behind it belongs to the process and outlives the instance.
    std::unique_ptr<Component> any = gmType->create();
    gmType->findField("_currlevel")->write(*any, json(v), ctx);
}

}  // namespace

TEST(GameManagerLevel, CurrentLevelIsOneOnFirstLaunchAndPersists) {
    // The process id keeps test processes that run side by side out of one another's folders.
    // Removing the folder first makes sure the first launch finds no stored level.
    fs::path dir = fs::temp_directory_path() / ("hallway-run-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // the process-wide fallback starts at 1; earlier tests in this process may have moved it
    SetLevelFallback(1);
    {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        o.dataDir = dir.string();
        // Lives just until the end of this block, so the next block opens the folder as a separate
        // launch would.
        Engine e{o};
        EXPECT_FALSE(Settings::HasKey("currLevel"));
        EXPECT_EQ(GameManager::currLevel(), 1);
        GameManager::currLevel(5);
        EXPECT_EQ(GameManager::currLevel(), 5);
        EXPECT_EQ(Settings::GetInt("currLevel"), 5);
        // the fallback follows every write: with the key gone it still reads 5
        Settings::DeleteKey("currLevel");
        EXPECT_EQ(GameManager::currLevel(), 5);
        // Writes the level back to the store, because the key was deleted two lines earlier and
        // the next block expects to find 5 there.
        GameManager::currLevel(5);
    }
    {
        Settings::Open(dir);  // a later launch reads what the first stored
        EXPECT_EQ(Settings::GetInt("currLevel"), 5);
        // Goes round GameManager, so the fallback is still 5. Reading 2 proves that a stored value
        // wins over the fallback.
        Settings::SetInt("currLevel", 2);  // the store is read on every access
        EXPECT_EQ(GameManager::currLevel(), 2);
        Settings::Close();
    }
    fs::remove_all(dir);
    SetLevelFallback(1);  // as a fresh process has it, for the tests that follow
}

TEST(GameManagerPlayAnim, CrossFadesAtTheFixedRateAndReturnsTheStateTime) {
    Level L;
    L.Begin();
    ClipPlayer* cp = L.rightHand;
    ClipRef a = L.walkA, b = L.walkB;
    // The last two arguments are the speed and the fade time. With a fade of 0 the clip is at full
    // weight at once, which gives the fades below a known start.
    EXPECT_FLOAT_EQ(L.gm->PlayAnim(cp, a, 1.0f, 0.0f), 0.0f);  // a new clip starts at 0
    L.Run(0.5f);
    L.gm->PlayAnim(cp, b, 1.0f, 1.0f);
    L.Run(0.5f);  // a at half weight, fading out; b at half weight
    ClipState* sa = cp->state(a);
    EXPECT_NEAR(sa->weight(), 0.5f, 1e-3f);
    float aTime = sa->time;
    EXPECT_GT(aTime, 0.9f);

    float returned = L.gm->PlayAnim(Ref<ClipPlayer>(cp), a, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(returned, aTime);  // continues where it was
    EXPECT_FLOAT_EQ(sa->speed, 2.0f);
    EXPECT_EQ(cp->current(), sa);
    // The fade's rate is fixed at full weight per second, so going from 0.5 to 1 takes half a
    // second, not a whole one. After 29 frames it is not done yet; two frames later it is.
    L.Run(0.5f - kDt);
    EXPECT_LT(sa->weight(), 1.0f);
    L.Step(2);
    EXPECT_FLOAT_EQ(sa->weight(), 1.0f);  // half of the fade from half weight
    EXPECT_FALSE(cp->state(b)->isPlaying());
}

// ============================================================== Props

TEST(PropsDoor, OpensOnceForThePlayer) {
    Level L;
    SceneObject* door = L.Make("Door", nullptr, vec3(0, 0, 30));
    L.box(door, vec3(2, 2, 0.2f), true);
    SceneObject* right = L.Make("RightWing", &door->node(), vec3(0.5f, 0, 0));
    SceneObject* left = L.Make("LeftWing", &door->node(), vec3(-0.5f, 0, 0));
    auto* d = door->AddComponent<DoorManager>();
    d->doorRight = &right->node();
    d->doorLeft = &left->node();
    d->doorsAngel = vec3(0, 100, 0);
    d->doorOpenTime = 0.5f;
    SceneObject* stranger = L.Make("Stranger", nullptr, vec3(5, 0, 0));
    // Like the player, the stranger has a kinematic body and a trigger box, so the tag is what
    // makes the door ignore it.
    auto* rb = stranger->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    L.box(stranger, vec3(0.4f), true);
    L.Begin();
    L.StartRunInPlace();

    stranger->node().setPosition(door->node().position());  // not tagged "Player": nothing
    L.Step(2);
    EXPECT_FALSE(d->isTrigger);
    EXPECT_FLOAT_EQ(L.p->walkSpeed, 0.0f);

    L.player->node().setPosition(door->node().position());
    L.Step();
    EXPECT_TRUE(d->isTrigger);
    EXPECT_FLOAT_EQ(L.p->walkSpeed, 3.5f);
    EXPECT_EQ(L.CurrentName(L.rightHand), "openDoor");
    EXPECT_FLOAT_EQ(L.rightHand->current()->speed, 1.5f);
    // Stops her at the door again, and prepares the last check: if a second touch set the speed to
    // 3.5 again, it would no longer read 0.
    L.p->walkSpeed = 0;
    // Ten steps plus the contact frame make 11, one short of the 0.2 s wait. The 32 steps further
    // down bring it to 43 frames, past the 0.7 s at which the 0.5 s opening ends.
    L.Step(Frames(0.2f) - 2);
    EXPECT_TRUE(Near(right->node().localEulerAngles(), vec3(0)));  // waits 0.2 s
    L.Step(Frames(0.5f) + 2);
    EXPECT_LT(AngleBetween(right->node().localRotation(), EulerToQuat(vec3(0, 100, 0))), 0.01f);
    EXPECT_LT(AngleBetween(left->node().localRotation(), EulerToQuat(vec3(0, -100, 0))), 0.01f);

    // touching it again does nothing: the speed is not set again
    L.player->node().setPosition(vec3(0, 0, 20));
    // Gives the contact time to end, because moving away and back between two frames would not
    // count as a new touch.
    L.Step(2);
    L.player->node().setPosition(door->node().position());
    L.Step(2);
    EXPECT_FLOAT_EQ(L.p->walkSpeed, 0.0f);
}

TEST(PropsCorner, EveryContactTurnsThePlatformAroundTheCorner) {
    struct Case {
        Corner::CornerDirection dir;
        float firstYaw, secondYaw;
    };
    const Case cases[] = {{Corner::CornerDirection::Right, -90, -180}, {Corner::CornerDirection::Left, 90, 180}};
    for (const Case& c : cases) {
        Level L;
        SceneObject* platform = L.Make("Platform", nullptr);
        SceneObject* wall = L.Make("Wall", &platform->node(), vec3(0, 0, 14));
        SceneObject* corner = L.Make("Corner", nullptr, vec3(0, 0, 10));
        L.box(corner, vec3(1), true);
        auto* k = corner->AddComponent<Corner>();
        k->cornerDirection = c.dir;
        k->levelPlatform = &platform->node();
        L.Begin();
        // The second contact turns on from where the first ended, so the yaw adds up to 180
        // degrees and does not start again from zero.
        for (float yaw : {c.firstYaw, c.secondYaw}) {
            L.player->node().setPosition(vec3(0, 0, 10));
            L.Step();
            EXPECT_EQ(platform->node().parent(), &corner->node());
            L.Run(0.3f);
            EXPECT_LT(AngleBetween(corner->node().rotation(), EulerToQuat(vec3(0, yaw, 0))), 0.01f) << yaw;
            // the wall 4 units past the pivot swings round it; the player did not move
            vec3 expected = vec3(0, 0, 10) + EulerToQuat(vec3(0, yaw, 0)) * vec3(0, 0, 4);
            // For the right-hand corner the wall starts at z = 14, goes to (-4, 0, 10) after the
            // first turn and to (0, 0, 6) after the second. The player is no child of the
            // platform, so the turn leaves her in place.
            EXPECT_TRUE(Near(wall->node().position(), expected, 1e-3f)) << yaw;
            EXPECT_TRUE(Near(L.player->node().position(), vec3(0, 0, 10)));
            L.player->node().setPosition(vec3(0, 0, -5));  // leave, so the next touch begins again
            L.Step(2);
        }
    }
}

TEST(PropsTrigger, AskAClassmateForAHighFiveWhereverThePlayerIs) {
    Level L;
    auto mate = L.AddClassmate(vec3(4, 0, 20));
    SceneObject* trig = L.Make("HighFiveTrigger", nullptr, vec3(-4, 0, 20));
    auto* rb = trig->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    L.box(trig, vec3(1), true);
    trig->AddComponent<TrigerrController>();
    L.Begin();
    L.Step();
    EXPECT_EQ(L.CurrentName(mate.clips), "talk");
    // Lifted to the middle of the classmate's outer collider, eight units from where the trigger
    // stood. The player stays at the origin, so she cannot be the cause of the high five.
    trig->node().setPosition(vec3(4, 0.8f, 20));
    L.Step();
    EXPECT_EQ(L.CurrentName(mate.clips), "highFive0");
}

TEST(PropsColor, TwoFlashesOneSecondApartRestoreTheDefaultTwice) {
    Level L;
    SceneObject* a = L.AddCharacterBody("Flashed", vec3(5, 0, 5), 2);
    SceneObject* b = L.AddCharacterBody("Other", vec3(-5, 0, 5), 1);
    auto* meshA = a->node().child(1)->sceneObject().GetComponent<SkinnedMesh>();
    auto* meshB = b->node().child(1)->sceneObject().GetComponent<SkinnedMesh>();
    MaterialRef shared = meshA->sharedMaterials()[1];
    meshB->sharedMaterials()[0] = shared;  // another mesh using the same material
    // Differs from defaultColor on purpose: otherwise going back to the default would look the
    // same as going back to the earlier colour.
    shared->color = Color(0.2f, 0.3f, 0.4f, 1);
    auto* cc = L.Make("ChangeColor", nullptr)->AddComponent<ChangeColor>();
    cc->color = Color(1, 0, 0, 1);
    cc->defaultColor = Color(1, 1, 1, 1);
    L.Begin();

    ChangeColor::Instance()->ColorChange(meshA, 1);
    EXPECT_EQ(shared->color, Color(1, 0, 0, 1));
    EXPECT_EQ(meshB->drawColor(), Color(1, 0, 0, 1));
    EXPECT_EQ(meshA->sharedMaterials()[0]->color, Color(1, 1, 1, 1));  // slot 0 untouched
    L.Run(1.0f);
    ChangeColor::Instance()->ColorChange(meshA, 1);
    // The restore comes 2.5 s after its flash. Counted from the first flash, this ends one frame
    // short of 2.5 s, and the colour still holds even though a second flash came at 1.0 s.
    L.Run(1.5f - kDt);
    EXPECT_EQ(shared->color, Color(1, 0, 0, 1));
    L.Step();
    EXPECT_EQ(shared->color, Color(1, 1, 1, 1));  // the default, not the colour from before
    // Green makes the second restore visible, because after the first one the material already has
    // the default colour. The second is due at 3.5 s, one second from here.
    shared->color = Color(0, 1, 0, 1);
    L.Run(1.0f);
    EXPECT_EQ(shared->color, Color(1, 1, 1, 1));  // the second restore

    LogCapture log;
    ChangeColor::Instance()->ColorChange(meshB, 3);  // a slot the mesh lacks: reported, not fatal
    EXPECT_TRUE(log.contains("slot 3"));
}

TEST(PropsEffect, PlayFXMovesTheSlapEffectThenPlaysIt) {
    Level L;
    L.Begin();
    // Created after Begin(), so effect lines from the level's start are not counted.
    TraceRecorder fx("fx");
    ParticleManager::Instance()->PlayFX(vec3(1, 2, 3));
    EXPECT_TRUE(Near(L.slapFx->node().position(), vec3(1, 2, 3)));
    EXPECT_TRUE(L.slapFx->IsPlaying());
    ASSERT_EQ(fx.lines.size(), 1u);
    EXPECT_EQ(fx.lines[0]["effect"], "SlapFX");
    EXPECT_EQ(fx.lines[0]["action"], "play");
}

TEST(PropsRegistration, AuthoredNamesFollowTheDeclarationOrder) {
    RegisterAppTypes();  // this test may run alone, before any engine is built
    std::vector<std::string> names;
    for (const FieldInfo& f : TypeRegistry::Find("Player")->fields) names.push_back(f.name);
    // The order is part of what is tested, so adding, removing or moving a registered field of
    // Player means changing this list. The name with escaped bytes is split in two because d is a
    // hex digit: written in one piece, the escape would swallow it.
    const std::vector<std::string> expected = {"camera",
                                               "cameraEndPos",
                                               "playerGirl",
                                               "walkSpeed",
                                               "rightPenad",
                                               "leftPenad",
                                               "afraid",
                                               "fall",
                                               "\xC4\xB1"
                                               "dle",
                                               "openDoor",
                                               "walk",
                                               "muck",
                                               "slap",
                                               "sad",
                                               "walks",
                                               "leftHand",
                                               "rightHand",
                                               "isPenad",
                                               "rightArm",
                                               "leftArm",
                                               "rightArmReference",
                                               "leftArmReference",
                                               "targetHand",
                                               "isRightPenad",
                                               "layerMask",
                                               "leftHandParticle",
                                               "rigtHandParticle",
                                               "levelEnd",
                                               "isPlay",
                                               "isOpenDoor",
                                               "isFinish",
                                               "isAssSlap",
                                               "defaultLeftPos",
                                               "defaultRighPos",
                                               "isLevelEnd"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(
        TypeRegistry::Find("PlayBoy")->findField("\xC4\xB1"
                                                 "dle"));
    // Operations are looked up by their text names, so renaming one in the registration shows up
    // here even when the C++ code still compiles.
    for (const char* op : {"PlayGame", "WalkPlayer", "OpenDoorAnim", "PlayAfraid", "PlayFall"})
        EXPECT_TRUE(TypeRegistry::Find("Player")->findOp(op)) << op;
    EXPECT_TRUE(TypeRegistry::Find("PlayBoy")->findOp("PlayBoyAnim"));
    EXPECT_TRUE(TypeRegistry::Find("PopularBarController")->findOp("BarDisabled"));
}
