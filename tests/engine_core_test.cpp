// The engine core: lifecycle order, handles, routines' timing, scene files and their
// errors, stored settings, the singleton bases.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <filesystem>
#include <fstream>

#include "app/Registration.h"
#include "engine/anim/ClipPlayer.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/io/SceneFile.h"
#include "engine/io/Settings.h"
#include "engine/physics/Physics.h"
#include "engine/routine/Routine.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/Wiring.h"
#include "kit/framework/Singleton.h"

using namespace hw;
namespace fs = std::filesystem;

namespace {

// Shared log that each Recorder callback appends to. It is global and outlasts a test's engine, so
// SetUp empties it before the comparisons of exact contents and indices below.
std::vector<std::string> events;

struct Recorder : Behaviour {
    std::string label = "r";
    int frames = 0;
    void Awake() override { events.push_back(label + ".Awake"); }
    void OnEnable() override { events.push_back(label + ".OnEnable"); }
    void Start() override { events.push_back(label + ".Start"); }
    void Update() override {
        ++frames;
        // Only the first update is logged, while frames counts them all. Later steps therefore
        // leave events.back() on the latest lifecycle change instead of burying it under updates.
        if (frames == 1) events.push_back(label + ".Update");
    }
    void OnDisable() override { events.push_back(label + ".OnDisable"); }
    void OnDestroy() override { events.push_back(label + ".OnDestroy"); }
};

// One field for each kind of value the scene test writes. The defaults 3, 1.5 and "x" differ from
// the 7, 2 and "hi" set there, so a field the loader skipped would show.
struct Counter : Behaviour {
    int value = 3;
    float speed = 1.5f;
    std::string text = "x";
    Ref<Node> target;
    std::vector<int> list;
    bool flag = false;
    void Bump() { ++value; }
    void Add(int n) { value += n; }
};

// HW_TYPE supplies the RegisterType_Recorder function that Opts calls. Without that call, the
// field would not be known by name.
HW_TYPE(Recorder, Behaviour) { t.field("label", &Recorder::label); }
HW_TYPE(Counter, Behaviour) {
    // These strings are the keys used in scene text and the names quoted in its error messages, so
    // renaming one breaks the expectations further down.
    t.field("value", &Counter::value).field("speed", &Counter::speed).field("text", &Counter::text);
    t.field("target", &Counter::target).field("list", &Counter::list).field("flag", &Counter::flag);
    // Operations are called by name through InvokeOperation, with arguments such as the 5 passed
    // to Add.
    t.op("Bump", &Counter::Bump).op("Add", &Counter::Add);
}

// Each mark pairs a name with the frame number it was made on, so the tests can check the exact
// frame a routine resumed on and not just that it did.
struct Timed : Behaviour {
    std::vector<std::pair<std::string, uint64_t>> marks;
    // The part before co_await runs inside StartRoutine, the rest on a later frame. The parameter
    // is taken by value because the coroutine outlives the call, and a reference to a temporary
    // would dangle.
    Routine Waits(float s) {
        marks.push_back({"begin", Time::frameCount()});
        co_await Wait{s};
        marks.push_back({"after", Time::frameCount()});
    }
    Routine Inner() {
        co_await Wait{0.1f};
        marks.push_back({"inner", Time::frameCount()});
    }
    Routine Outer() {
        // Awaiting another routine suspends this one until the child has finished; "outer" is then
        // marked on the same frame as "inner".
        co_await Inner();
        marks.push_back({"outer", Time::frameCount()});
        co_await NextFrame{};
        marks.push_back({"next", Time::frameCount()});
    }
};

// Declared early because Opts calls it, while the types it registers come later in the file.
// Unnamed namespace blocks in one source file are the same namespace, so the later definition
// matches.
void RegisterLocalTestTypes();

// Runs once for each Core test, as the initialiser of the fixture's engine, so the registrations
// here are repeated many times in one process and have to tolerate that.
EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    RegisterType_Recorder();
    RegisterType_Counter();
    RegisterLocalTestTypes();
    o.loadBuildList = false;
    return o;
}

// gtest builds a new fixture for each test, so no test sees another's objects. What is static,
// such as the time scale, the events list and the type registry, is not renewed by that alone.
class Core : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        Log::SetEcho(false);
    }
    // Members are initialised in declaration order, so engine has to stay above w, which refers
    // into it. Both exist before SetUp runs.
    Engine engine{Opts()};
    World& w = engine.world();
};

}  // namespace

TEST_F(Core, LifecycleOrderAndStartBeforeFirstUpdate) {
    SceneObject* o = w.CreateObject("A");
    auto* r = o->AddComponent<Recorder>();
    // Awake and OnEnable run inside AddComponent itself; Start waits for the next Step.
    EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    engine.Step(1 / 60.f);
    EXPECT_EQ(events.back(), "r.Update");
    // Index 2 follows the two entries checked above, which places Start ahead of the first Update.
    EXPECT_EQ(events[2], "r.Start");
    o->SetActive(false);
    EXPECT_EQ(events.back(), "r.OnDisable");
    engine.Step(1 / 60.f);
    EXPECT_EQ(r->frames, 1);  // no updates while inactive
    o->SetActive(true);
    EXPECT_EQ(events.back(), "r.OnEnable");
    // Destroy is put off to the end of the frame, so the Step below is what brings OnDisable and
    // then OnDestroy.
    w.Destroy(o);
    EXPECT_TRUE(Ref<SceneObject>(o));  // still answers until the end of the frame
    engine.Step(1 / 60.f);
    EXPECT_EQ(events.back(), "r.OnDestroy");
    EXPECT_EQ(events[events.size() - 2], "r.OnDisable");
}

TEST_F(Core, ObjectMadeDuringUpdateStartsNextFrame) {
    struct Spawner : Behaviour {
        Ref<Recorder> made;
        void Update() override {
            // The handle is absent until the first update fills it, so exactly one object is made
            // however many frames run.
            if (!made) {
                SceneObject* o = sceneObject().world().CreateObject("late");
                made = o->AddComponent<Recorder>();
            }
        }
    };
    w.CreateObject("s")->AddComponent<Spawner>();
    engine.Step(1 / 60.f);
    // The new component woke in the middle of the spawner's update, yet its own Start and Update
    // wait for the next Step.
    EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    engine.Step(1 / 60.f);
    EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.Start", "r.Update"}));
}

// FixedUpdate reaches, in creation order, every started, enabled, active behaviour that
// has one of its own, through everything that changes the list: one made during the walk
// waits for the next step, one destroyed by its own FixedUpdate is gone, many freed (the
// list compacted) leave the order as it was, and one enabled again is reached again.
struct Fixed : Behaviour {
    std::string label;
    std::function<void(Fixed&)> onStep;
    void FixedUpdate() override {
        events.push_back(label);
        if (onStep) onStep(*this);
    }
};

TEST_F(Core, FixedUpdateReachesItsOwnersInOrderThroughEveryChange) {
    auto make = [&](const std::string& label) {
        Fixed* f = w.CreateObject(label)->AddComponent<Fixed>();
        f->label = label;
        return f;
    };
    std::vector<SceneObject*> plain;  // behaviours without a FixedUpdate of their own
    for (int i = 0; i < 100; ++i) plain.push_back(w.CreateObject("p")), plain.back()->AddComponent<Recorder>();
    Fixed* a = make("a");
    Fixed* b = make("b");
    Fixed* c = make("c");
    int bSteps = 0;
    b->onStep = [&](Fixed&) {
        if (++bSteps == 1) make("d");  // made during the walk: from the next step on
    };
    c->onStep = [&](Fixed& self) {
        if (bSteps == 3) w.DestroyImmediate(&self);
    };
    auto step = [&] {
        events.clear();
        engine.Step(Time::fixedDeltaTime());
        std::vector<std::string> seen;
        for (auto& e : events)
            if (e.find('.') == std::string::npos) seen.push_back(e);
        return seen;
    };
    using V = std::vector<std::string>;
    step();                                 // started
    EXPECT_EQ(step(), (V{"a", "b", "c"}));  // d is made here
    EXPECT_EQ(step(), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(step(), (V{"a", "b", "c", "d"}));  // c goes inside its own FixedUpdate
    EXPECT_EQ(step(), (V{"a", "b", "d"}));
    for (SceneObject* o : plain) w.DestroyImmediate(o);  // compacts the list
    a->setEnabled(false);
    EXPECT_EQ(step(), (V{"b", "d"}));
    Fixed* e = make("e");
    a->setEnabled(true);
    step();  // e starts
    EXPECT_EQ(step(), (V{"a", "b", "d", "e"}));
    (void)e;
}

TEST_F(Core, HandlesReadAbsentAfterDestroyAndImmediate) {
    SceneObject* a = w.CreateObject("a");
    SceneObject* child = w.CreateObject("child", &a->node());
    Ref<SceneObject> ra(a), rc(child);
    Ref<Node> rn(&child->node());
    auto* c = child->AddComponent<Counter>();
    Ref<Counter> rcomp(c);
    // Takes effect before returning, with no Step needed. Destroying the parent takes the child
    // with it, and handles to the child's node and component go absent as well.
    w.DestroyImmediate(a);
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(rn);
    EXPECT_FALSE(rcomp);
    // An absent handle still tells whether it ever pointed at something, so destroyed and never
    // set can be told apart.
    EXPECT_TRUE(rcomp.wasSet());
    // a new object in the same slot does not revive the old handle
    SceneObject* b = w.CreateObject("b");
    EXPECT_FALSE(ra);
    EXPECT_TRUE(Ref<SceneObject>(b));
    // The statement runs in a child process, so the abort does not end this test run. Copying an
    // absent handle is allowed; only the use through -> aborts.
    EXPECT_DEATH(
        {
            Ref<SceneObject> dead = ra;
            (void)dead->name();
        },
        "absent handle");
}

TEST_F(Core, RoutineWaitResumesOnFirstFrameAtOrPastItsTime) {
    auto* t = w.CreateObject("t")->AddComponent<Timed>();
    engine.Step(1 / 60.f);  // frame 1
    // Started between frames, so the wait counts whole steps from here: 0.3 s at 1/60 s each is 18
    // steps.
    t->StartRoutine(t->Waits(0.3f));
    ASSERT_EQ(t->marks.size(), 1u);  // body ran at once
    for (int i = 0; i < 17; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(t->marks.size(), 1u);  // 17 frames = 0.283 s
    engine.Step(1 / 60.f);           // 18 frames = 0.3 s
    ASSERT_EQ(t->marks.size(), 2u);
    EXPECT_EQ(t->marks[1].second, t->marks[0].second + 18);
}

TEST_F(Core, NestedRoutineAndNextFrame) {
    auto* t = w.CreateObject("t")->AddComponent<Timed>();
    engine.Step(1 / 60.f);
    uint64_t f0 = Time::frameCount();
    t->StartRoutine(t->Outer());
    for (int i = 0; i < 8; ++i) engine.Step(1 / 60.f);
    ASSERT_GE(t->marks.size(), 3u);
    // 0.1 s at 1/60 s a step is 6 frames. Outer resumes on that same frame and NextFrame adds one
    // more, giving 7, so the 8 steps above leave one to spare.
    EXPECT_EQ(t->marks[0].second, f0 + 6);  // 0.1 s
    EXPECT_EQ(t->marks[1].second, f0 + 6);  // parent resumes the moment the child ends
    EXPECT_EQ(t->marks[2].second, f0 + 7);
}

TEST_F(Core, RoutinesStopWithTheirObjectAndTimeScaleZeroHolds) {
    auto* t = w.CreateObject("t")->AddComponent<Timed>();
    t->StartRoutine(t->Waits(0.05f));
    t->sceneObject().SetActive(false);
    // Deactivating the object stops its routines at once, not at the end of the frame.
    EXPECT_EQ(Routines::RunningCount(), 0u);
    t->sceneObject().SetActive(true);
    Time::setTimeScale(0);
    t->StartRoutine(t->Waits(0.05f));
    // 30 steps make 0.5 s of unscaled time, ten times the wait. Wait counts scaled time, so at
    // scale 0 it gets no nearer its end.
    for (int i = 0; i < 30; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(t->marks.size(), 2u);  // two begins, no after
    // The time scale is static, so leaving it at 0 would freeze the waits below. At scale 1 the
    // 0.05 s wait needs 3 frames, and 4 are stepped.
    Time::setTimeScale(1);
    for (int i = 0; i < 4; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(t->marks.back().first, "after");
    w.Destroy(&t->sceneObject());
    // The object is marked for destruction but still answers, so a routine can be started on it. A
    // wait of 1 s cannot end within one step, so the count of 0 means it was stopped with its
    // object.
    t->StartRoutine(t->Waits(1));
    engine.Step(1 / 60.f);
    EXPECT_EQ(Routines::RunningCount(), 0u);
}

TEST_F(Core, DisablingABehaviourKeepsItsRoutines) {
    auto* t = w.CreateObject("t")->AddComponent<Timed>();
    t->StartRoutine(t->Waits(0.05f));
    // Unlike SetActive(false) on the object, which stops routines, this only turns off the one
    // behaviour; the wait goes on and ends within the 4 steps.
    t->setEnabled(false);
    for (int i = 0; i < 4; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(t->marks.back().first, "after");
}

TEST_F(Core, RandomRangesFollowTheEngineForms) {
    // A fixed seed makes the draws repeatable, so the check that 0 turns up does not depend on
    // luck.
    Random::Seed(7);
    bool sawMin = false;
    for (int i = 0; i < 1000; ++i) {
        // The integer form leaves out its upper bound, giving 0, 1 or 2 here, while the float form
        // below may return its upper bound.
        int r = Random::Range(0, 3);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 3);
        sawMin |= r == 0;
        float f = Random::Range(0.0f, 1.0f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawMin);
    // With an exclusive upper bound this range holds no value at all; the lower bound is returned.
    EXPECT_EQ(Random::Range(5, 5), 5);
}

// ---------------------------------------------------------------- scene files

namespace {
// The text has to be valid JSON, since nlohmann's parse throws on a syntax error before BuildScene
// is reached. "scene T" is the source name that error messages are expected to start with.
bool Build(World& w, const char* text, std::string& err) {
    return BuildScene(w, nlohmann::json::parse(text), "scene T", err);
}
}  // namespace

TEST_F(Core, SceneFileSetsFieldsReferencesAndWiring) {
    std::string err;
    // The target "b/Kid" is an id followed by a child's name, and it points at an object listed
    // after A. References can therefore only be resolved once the objects they name exist.
    ASSERT_TRUE(Build(w, R"({"objects": [
        {"name": "A", "id": "a", "position": [1, 2, 3], "rotation": [0, 90, 0],
         "components": [{"type": "Counter", "value": 7, "speed": 2, "text": "hi", "target": {"ref": "b/Kid"},
                         "list": [1, 2], "flag": true}]},
        {"name": "B", "id": "b", "children": [{"name": "Kid", "tag": "Student", "layer": 3}]}
    ]})",
                      err))
        << err;
    SceneObject* a = w.Find("A");
    ASSERT_TRUE(a);
    auto* c = a->GetComponent<Counter>();
    EXPECT_EQ(c->value, 7);
    EXPECT_FLOAT_EQ(c->speed, 2);
    EXPECT_EQ(c->text, "hi");
    EXPECT_EQ(c->list, (std::vector<int>{1, 2}));
    ASSERT_TRUE(c->target);
    // The scene text names an object, but the field is a Ref<Node>, so the reference ends up at
    // that object's node.
    EXPECT_EQ(c->target->sceneObject().name(), "Kid");
    EXPECT_EQ(c->target->sceneObject().tag(), "Student");
    EXPECT_NEAR(a->node().eulerAngles().y, 90, 1e-3);
    EXPECT_TRUE(InvokeOperation(*a, "Counter", "Add", 5));
    // 7 from the scene text plus the 5 passed by name to Add.
    EXPECT_EQ(c->value, 12);
    const FieldInfo* f = c->typeInfo()->findField("value");
    // The registered field reads the live object, so it gives 12 and not the 7 that was loaded.
    EXPECT_EQ(f->read(*c), 12);
}

TEST_F(Core, BrokenSceneFilesFailWithOneClearMessageAndLeaveNothing) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Messages are matched as substrings. Positions are spelled as paths with indices from zero,
    // so objects[0].components[0].value is the value key of the first component of the first
    // object.
    const Case cases[] = {
        {R"({"nothing": 1})", "expects {\"objects\": [...]}"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "unknown component type 'Nope'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Counter", "value": "three"}]}]})",
         "objects[0].components[0].value: object 'A': Counter.value expects an integer, got the string \"three\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Counter", "target": {"ref": "ghost"}}]}]})",
         "refers to a missing object \"ghost\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Counter", "nofield": 1}]}]})",
         "has no field 'nofield'"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "objects[0].position: expects position as [x, y, z]"},
        {R"({"objects": [{"template": "DoesNotExist"}]})", "DoesNotExist.json: file not found"},
        {R"({"objects": [{"name": "A", "wat": 1}]})", "unknown key \"wat\""},
    };
    for (const Case& c : cases) {
        // All cases share one world, so objects left over from one failure would be carried into
        // the next.
        size_t before = w.objectCount();
        std::string err;
        // Opens a loading phase that AbortLoading closes below. Build reports failure but does not
        // clear up after itself here; the abort is what brings the count back.
        w.BeginLoading();
        EXPECT_FALSE(Build(w, c.text, err)) << c.text;
        EXPECT_NE(err.find(c.message), std::string::npos) << "got: " << err;
        // A position of 0 means the message begins with the source name, not merely that it
        // contains it.
        EXPECT_EQ(err.find("scene T"), 0u) << err;
        w.AbortLoading();  // what a failed scene load does with the half-built objects
        EXPECT_EQ(w.objectCount(), before);
    }
}

TEST_F(Core, LoadingAMissingSceneKeepsTheCurrentOne) {
    w.CreateObject("keep");
    std::string err;
    EXPECT_FALSE(w.LoadSceneNow("NoSuchScene", &err));
    EXPECT_NE(err.find("file not found"), std::string::npos);
    // The failed load has not cost the world its existing objects.
    EXPECT_TRUE(w.Find("keep"));
}

// ---------------------------------------------------------------- stored settings

TEST(Settings, PersistAtomicallyAndSurviveGarbage) {
    Log::SetEcho(false);
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("hw-settings-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    Settings::Open(dir);
    EXPECT_EQ(Settings::GetInt("currLevel", 1), 1);
    Settings::SetInt("currLevel", 5);
    Settings::SetFloat("volume", 0.5f);
    Settings::SetString("name", "girl");
    // No save call comes between the setters and this reopening, so setting a value has to be
    // enough to store it.
    Settings::Open(dir);  // a restart
    EXPECT_EQ(Settings::GetInt("currLevel", 1), 5);
    EXPECT_FLOAT_EQ(Settings::GetFloat("volume"), 0.5f);
    EXPECT_EQ(Settings::GetString("name"), "girl");
    EXPECT_EQ(Settings::GetInt("name", -1), -1);  // wrong type reads as the default
    for (auto& e : fs::directory_iterator(dir))   // no temporary file is left behind
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // files that cannot be parsed at all (one bad key is a different case: HardeningSettings)
    const char* broken[] = {"", "{\"currLevel\": 5", "\x01\x02garbage", "[1,2]"};
    // An empty file, a cut-off object, stray bytes, and valid JSON that is an array instead of an
    // object. The braces around the stream close the file, so its text is on disk before Open
    // reads it.
    for (const char* text : broken) {
        { std::ofstream(dir / "settings.json", std::ios::trunc) << text; }
        // Made before Open so that it catches the message, and anew in each round so that the
        // count of 1 covers that round alone.
        LogCapture log;
        Settings::Open(dir);
        EXPECT_EQ(Settings::GetInt("currLevel", 1), 1) << text;
        EXPECT_EQ(log.count("could not be read"), 1) << text;
        // The bad file must be kept under a name containing "unreadable", so its contents are not
        // simply lost.
        bool keptAside = false;
        for (auto& e : fs::directory_iterator(dir))
            keptAside |= e.path().filename().string().find("unreadable") != std::string::npos;
        EXPECT_TRUE(keptAside);
        Settings::SetInt("currLevel", 2);  // writes work again afterwards
        Settings::Open(dir);
        EXPECT_EQ(Settings::GetInt("currLevel", 1), 2);
        // Removes the kept file, so the next round cannot pass on one left by this round.
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find("unreadable") != std::string::npos) fs::remove(e.path());
    }
    Settings::Close();
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- singleton bases

namespace {
// The type passes itself to its base, which lets Instance return a LocalThing pointer without a
// cast.
struct LocalThing : LocalSingleton<LocalThing> {
    int id = 0;
};
struct KeptThing : GenericSingleton<KeptThing> {
    int id = 0;
};
}  // namespace
HW_TYPE(LocalThing, Behaviour) { t.field("id", &LocalThing::id); }
HW_TYPE(KeptThing, Behaviour) { t.field("id", &KeptThing::id); }
namespace {
void RegisterLocalTestTypes() {
    RegisterType_LocalThing();
    RegisterType_KeptThing();
}
}  // namespace

TEST_F(Core, LocalSingletonFirstRegisteredWinsAndBareOneIsMade) {
    auto* a = w.CreateObject("one")->AddComponent<LocalThing>();
    auto* b = w.CreateObject("two")->AddComponent<LocalThing>();
    // Adding a second one does not replace the first; the earliest registered stays the instance.
    EXPECT_EQ(LocalThing::Instance(), a);
    EXPECT_TRUE(Ref<LocalThing>(b));  // both stay alive
    w.DestroyImmediate(&a->sceneObject());
    // the slot reads as absent; the search finds the remaining one
    EXPECT_EQ(LocalThing::Instance(), b);
    w.DestroyImmediate(&b->sceneObject());
    // With none left to find, Instance makes one on a new root object named after the type, and
    // later calls return that same one.
    LocalThing* made = LocalThing::Instance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->sceneObject().name(), "LocalThing");
    EXPECT_EQ(made->sceneObject().node().parent(), nullptr);
    EXPECT_EQ(LocalThing::Instance(), made);
}

TEST_F(Core, PersistentSingletonSurvivesLoadsAndLaterCopiesGo) {
    // Stands in for reading scene files, so "S1" and "S2" need none. Each load makes one KeptThing
    // and one LocalThing, which puts both kinds through the same change of scene.
    w.setSceneLoader([](World& world, Scene&, const std::string& name, std::string&) {
        SceneObject* o = world.CreateObject("copy-in-" + name);
        o->AddComponent<KeptThing>();
        world.CreateObject("local-in-" + name)->AddComponent<LocalThing>();
        return true;
    });
    ASSERT_TRUE(w.LoadSceneNow("S1"));
    KeptThing* first = KeptThing::Instance();
    LocalThing* local1 = LocalThing::Instance();
    ASSERT_TRUE(w.LoadSceneNow("S2"));
    // Lets a destruction put off to the end of the frame take place before the lookups.
    engine.Step(1 / 60.f);
    EXPECT_EQ(KeptThing::Instance(), first);
    EXPECT_FALSE(w.Find("copy-in-S2"));  // removed itself at creation
    LocalThing* local2 = LocalThing::Instance();
    EXPECT_NE(local2, nullptr);
    // The scene-bound instance went with S1, so the one found now belongs to S2, while the
    // KeptThing from S1 is still the instance.
    EXPECT_EQ(local2->sceneObject().name(), "local-in-S2");
    EXPECT_NE(local1, local2);
}

// ---------------------------------------------------------------- registration

// Services run in the order of the list the engine is given, whatever their kind; a
// service missing from the list is not made; a second RegisterTypes adds nothing.
namespace {
std::vector<std::string> phases;
struct FirstService : Service {
    void BeginFrame() override { phases.push_back("first"); }
};
struct SecondService : Service {
    void BeginFrame() override { phases.push_back("second"); }
    void LateFrame() override { phases.push_back("second late"); }
};
}  // namespace

TEST(Registration, TheFrameOrderIsTheListGivenAndTypesRegisterOnce) {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    // SecondService is listed ahead of FirstService, so the expected output can only come from
    // list order. Physics is left out, which is why TryGet returns null below.
    o.services = {ServiceOf<SecondService>("SecondService"), ServiceOf<FirstService>("FirstService")};
    phases.clear();
    {
        Engine e{o};
        e.Step(1 / 60.f);
        EXPECT_EQ(Engine::TryGet<Physics>(), nullptr);
    }
    // BeginFrame runs for the whole list before LateFrame, so "second late" comes after "first".
    EXPECT_EQ((std::vector<std::string>{"second", "first", "second late"}), phases);

    const size_t fields = TypeRegistry::Find("Player")->fields.size();
    // With no fields registered at all, the comparison after the second registration would be 0
    // against 0 and prove nothing.
    ASSERT_GT(fields, 0u);
    RegisterAppTypes();
    EXPECT_EQ(TypeRegistry::Find("Player")->fields.size(), fields);

    // Default options carry no service list, and the engine aborts in its constructor instead of
    // running without an order.
    EngineOptions none;
    EXPECT_DEATH(Engine{none}, "needs its frame order");
}

// ---------------------------------------------------------------- owned subscriptions

// A subscription named after its owner is dropped once the owner is destroyed and its
// handler is never called again; an owner-less one lives as long as the event. The same
// holds for a clip's end event, whose clip player may outlive the behaviour that set it.
TEST_F(Core, AHandlerOfADestroyedObjectIsNotCalled) {
    Event<int> event;
    std::vector<std::string> calls;
    SceneObject* a = w.CreateObject("a");
    SceneObject* b = w.CreateObject("b");
    // The owner here is a behaviour and in the next line a whole object; both kinds end the
    // subscription when they are destroyed.
    event.Add(*a->AddComponent<Recorder>(), [&](int v) { calls.push_back("a" + std::to_string(v)); });
    event.Add(*b, [&](int v) { calls.push_back("b" + std::to_string(v)); });
    event.AddUnowned([&](int v) { calls.push_back("free" + std::to_string(v)); });
    event.Raise(1);
    w.Destroy(a);
    engine.Step(1 / 60.f);  // the destroy happens at the end of the frame
    // Down from 3 to 2 before the next Raise, so the count already leaves out a dead owner's
    // handler without waiting for a call to discover it.
    EXPECT_EQ(event.Count(), 2u);
    event.Raise(2);
    w.DestroyImmediate(b);
    event.Raise(3);
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "free1", "b2", "free2", "free3"}), calls);
    EXPECT_EQ(event.Count(), 1u);

    // a clip's end event set by a behaviour that is gone when the clip ends
    auto shortClip = [](const char* name) {
        std::string err;
        auto c = std::make_shared<Clip>();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns a ClipRef.
        EXPECT_TRUE(ParseClip(
            nlohmann::json::parse(
                R"({"length": 0.1, "tracks": [{"path": "", "position": [[0, [0, 0, 0]], [0.1, [1, 0, 0]]]}]})"),
            name, *c, err))
            << err;
        return ClipRef(c);
    };
    ClipPlayer* player = w.CreateObject("player")->AddComponent<ClipPlayer>();
    SceneObject* setter = w.CreateObject("setter");
    int ends = 0, freeEnds = 0;
    player->Play(shortClip("first"))->OnEnd(*setter->AddComponent<Recorder>(), [&] { ++ends; });
    w.DestroyImmediate(setter);
    // The clip lasts 0.1 s, which is 6 steps; 12 carry the player well past its end.
    for (int i = 0; i < 12; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(ends, 0);
    // The same player then runs a second clip and reports its end exactly once, so the silence
    // above came from the missing owner and not from a player that had stopped.
    player->Play(shortClip("second"))->OnEndUnowned([&] { ++freeEnds; });
    for (int i = 0; i < 12; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(freeEnds, 1);
}

// Raising calls each handler where it is kept: a handler that holds more than fits in
// place (the run's frame hooks) is never copied, so a raise allocates nothing; and one that
// removes every subscription, itself included, and adds another while it runs still finishes.
TEST_F(Core, ARaiseCallsItsHandlersWithoutCopyingThem) {
    struct Counted {
        int* copies;
        std::array<void*, 4> bulk{};  // larger than std::function keeps in place
        Counted(int* c) : copies(c) {}
        Counted(const Counted& o) : copies(o.copies), bulk(o.bulk) { ++*copies; }
    };
    int copies = 0, calls = 0, late = 0;
    Event<> event;
    Counted held(&copies);
    event.AddUnowned([held, &calls] { calls += held.copies != nullptr; });
    const int before = copies;
    for (int i = 0; i < 10; ++i) event.Raise();
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(copies, before);
    std::string text = "still here";
    std::string seen;
    event.AddUnowned([&, text] {
        event.Clear();
        event.AddUnowned([&] { ++late; });
        seen = text;  // its own captures outlive the Clear
    });
    event.Raise();
    EXPECT_EQ(seen, "still here");
    EXPECT_EQ(late, 0);  // added during the raise: the next one
    event.Raise();
    EXPECT_EQ(late, 1);
}

// ---------------------------------------------------------------- absent handles

// Dereferencing an absent handle aborts with the handle's type, the object and behaviour
// being run, and the registered field that held it; the handle stays two words.
namespace {
struct Follower : Behaviour {
    Ref<Counter> target;
    Ref<SceneObject> unrelated;
    // The target is used without a test, so an absent one aborts here, inside a running behaviour.
    void Update() override { target->Bump(); }
};
}  // namespace
// Both handles are registered and unrelated comes first, so the message can name target only by
// finding the field that held the absent handle, not by taking the first.
HW_TYPE(Follower, Behaviour) { t.field("unrelated", &Follower::unrelated).field("target", &Follower::target); }

TEST_F(Core, AnAbsentHandleAbortsNamingTypeObjectBehaviourAndField) {
    // Two words of 4 bytes each. The names in the abort message have to be looked up elsewhere,
    // since the handle has no room for them.
    static_assert(sizeof(Ref<Counter>) == 8);
    RegisterType_Follower();
    SceneObject* root = w.CreateObject("Level");
    SceneObject* kid = w.CreateObject("Kid");
    // The parent supplies the first part of the path 'Level/Kid' expected in the message.
    kid->node().setParent(&root->node());
    SceneObject* other = w.CreateObject("Other");
    auto* f = kid->AddComponent<Follower>();
    f->target = other->AddComponent<Counter>();
    f->unrelated = other;
    engine.Step(1 / 60.f);
    // Only the component goes; its object stays alive, so unrelated remains valid and target alone
    // is absent.
    w.DestroyImmediate(other->GetComponent<Counter>());
    // The pattern is a regular expression, so literal parentheses are escaped, and .* accepts
    // whatever reason the message gives after the type.
    EXPECT_DEATH(engine.Step(1 / 60.f),
                 "absent handle of type \\(anonymous namespace\\)::Counter \\(.*\\) while running 'Level/Kid' "
                 "\\(Follower\\), in its field Follower.target");
    // outside any behaviour's code: the type alone
    Ref<Counter> gone = f->target;
    // The line break at the end of the pattern shows that the message stops after the reason, with
    // no running object or field named.
    EXPECT_DEATH(
        gone->Bump(),
        "absent handle of type \\(anonymous namespace\\)::Counter \\(its object was destroyed or never set\\)\n");
}
