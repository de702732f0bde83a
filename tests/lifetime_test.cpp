// Lifetime: whatever a callback destroys at once (its own object, a child, a sibling root,
// the button being clicked, the behaviour a routine runs on) is gone for every lookup and
// handle at that moment and is never called again, while the walk that was running goes
// on safely; lifecycle calls stay paired; a positive wait never resumes in its own frame.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <map>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/components/Camera.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/routine/Routine.h"
#include "engine/ui/Button.h"
#include "kit/framework/Singleton.h"

using namespace hw;

namespace {

std::vector<std::string> calls;       // "label.Callback", in order
std::vector<std::string> violations;  // broken pairing, updates while disabled

// A behaviour whose every callback is logged and may run a hook given by the case. Each
// hook is copied before it runs: a hook that destroys the probe must not free the code
// it is running.
struct Probe : Behaviour {
    static inline std::string nextLabel = "p";  // the label of the next probe made
    std::string label = nextLabel;
    using Hook = std::function<void(Probe&)>;
    Hook awake, enable, start, update, disable, destroy;
    bool on = false;
    int updates = 0, starts = 0;

    void run(const char* what, const Hook& hook) {
        calls.push_back(label + "." + what);
        if (Hook h = hook) h(*this);
    }
    void Awake() override { run("Awake", awake); }
    void OnEnable() override {
        if (on) violations.push_back(label + ": OnEnable twice");
        on = true;
        run("OnEnable", enable);
    }
    void Start() override {
        ++starts;
        run("Start", start);
    }
    void Update() override {
        if (!on) violations.push_back(label + ": Update while disabled");
        ++updates;
        if (Hook h = update) h(*this);
    }
    void OnDisable() override {
        if (!on) violations.push_back(label + ": OnDisable without OnEnable");
        on = false;
        run("OnDisable", disable);
    }
    void OnDestroy() override {
        if (on) violations.push_back(label + ": OnDestroy while enabled");
        run("OnDestroy", destroy);
    }
};

// runs a function in its next Update, once
struct Once : Behaviour {
    std::function<void()> fn;
    void Update() override {
        if (auto f = std::exchange(fn, nullptr)) f();
    }
};

EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

class Lifetime : public ::testing::Test {
public:
    void SetUp() override {
        Log::SetEcho(false);
        calls.clear();
        violations.clear();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(1 / 60.f);
    }
    Probe* Add(SceneObject* o, const std::string& label) {
        Probe::nextLabel = label;
        return o->AddComponent<Probe>();
    }
    // Every object the world holds is in a loaded scene's tree (no orphans).
    size_t Reachable() const {
        size_t n = 0;
        w.ForEachObject([&](SceneObject&) { ++n; });
        return n;
    }
    // the calls made to one label's behaviour, in order
    static std::vector<std::string> CallsOf(const std::string& label) {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.rfind(label + ".", 0) == 0) out.push_back(c.substr(label.size() + 1));
        return out;
    }
    Engine engine{Opts()};
    World& w = engine.world();
};

using Calls = std::vector<std::string>;

}  // namespace

// DestroyImmediate from inside OnDisable (while SetActive walks the tree), OnDestroy and
// the Awake/OnEnable that AddComponent runs: the object goes at once, every destroyed
// behaviour gets its OnDisable/OnDestroy once and nothing after, AddComponent answers
// nullptr for a behaviour that is already gone, and the memory is given back.
TEST_F(Lifetime, DestroyImmediateInsideALifecycleCallback) {
    struct Case {
        const char* name;
        // builds the objects, does the deed; returns the objects that must be gone
        std::function<std::vector<Ref<SceneObject>>(Lifetime&)> act;
        Calls expected;
    };
    auto destroyObj = [](SceneObject* o) { return [o](Probe&) { TheWorld().DestroyImmediate(o); }; };
    auto destroySelfObj = [](Probe& p) { TheWorld().DestroyImmediate(&p.sceneObject()); };
    const Case cases[] = {
        {"OnDisable destroys its own object during SetActive(false)",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* a = t.w.CreateObject("A");
             t.Add(a, "a")->disable = destroySelfObj;
             t.Add(a, "a2");
             t.w.CreateObject("A child", &a->node());
             Ref<SceneObject> kid(&a->node().child(0)->sceneObject());
             std::vector<Ref<SceneObject>> gone{a, kid};
             calls.clear();  // the deed
             a->SetActive(false);
             return gone;
         },
         {"a.OnDisable", "a2.OnDisable", "a.OnDestroy", "a2.OnDestroy"}},
        {"a parent's OnDisable destroys a child the walk has still to reach",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* p = t.w.CreateObject("P");
             SceneObject* c = t.w.CreateObject("C", &p->node());
             SceneObject* g = t.w.CreateObject("G", &c->node());
             t.Add(p, "p")->disable = destroyObj(c);
             t.Add(c, "c");
             t.Add(g, "g");
             std::vector<Ref<SceneObject>> gone{c, g};
             calls.clear();  // the deed
             p->SetActive(false);
             return gone;
         },
         {"p.OnDisable", "c.OnDisable", "g.OnDisable", "c.OnDestroy", "g.OnDestroy"}},
        {"a child's OnDisable destroys the parent whose deactivation runs",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* p = t.w.CreateObject("P");
             SceneObject* c = t.w.CreateObject("C", &p->node());
             t.Add(p, "p");
             t.Add(c, "c")->disable = destroyObj(p);
             std::vector<Ref<SceneObject>> gone{p, c};
             calls.clear();  // the deed
             p->SetActive(false);
             return gone;
         },
         {"p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"}},
        {"OnDestroy destroys its own object again",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* a = t.w.CreateObject("A");
             t.Add(a, "a")->destroy = destroySelfObj;
             t.Add(a, "a2");
             std::vector<Ref<SceneObject>> gone{a};
             calls.clear();  // the deed
             t.w.DestroyImmediate(a);
             return gone;
         },
         {"a.OnDisable", "a2.OnDisable", "a.OnDestroy", "a2.OnDestroy"}},
        {"OnDestroy of a child destroys its parent, which is being destroyed",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* p = t.w.CreateObject("P");
             SceneObject* c = t.w.CreateObject("C", &p->node());
             t.Add(p, "p");
             t.Add(c, "c")->destroy = destroyObj(p);
             t.Add(c, "c2");
             std::vector<Ref<SceneObject>> gone{p, c};
             calls.clear();  // the deed
             t.w.DestroyImmediate(p);
             return gone;
         },
         {"p.OnDisable", "c.OnDisable", "c2.OnDisable", "p.OnDestroy", "c.OnDestroy", "c2.OnDestroy"}},
        {"OnDestroy destroys another object at once",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* a = t.w.CreateObject("A");
             SceneObject* b = t.w.CreateObject("B");
             t.Add(a, "a")->destroy = destroyObj(b);
             t.Add(b, "b");
             std::vector<Ref<SceneObject>> gone{a, b};
             calls.clear();  // the deed
             t.w.DestroyImmediate(a);
             return gone;
         },
         {"a.OnDisable", "a.OnDestroy", "b.OnDisable", "b.OnDestroy"}},
        {"Awake inside AddComponent destroys its own object",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* a = t.w.CreateObject("A");
             struct Early : Probe {
                 void Awake() override {
                     label = "e";
                     awake = [](Probe& p) { TheWorld().DestroyImmediate(&p.sceneObject()); };
                     Probe::Awake();
                 }
             };
             std::vector<Ref<SceneObject>> gone{a};
             EXPECT_EQ(a->AddComponent<Early>(), nullptr);
             return gone;
         },
         {"e.Awake", "e.OnDestroy"}},
        {"Awake inside AddComponent destroys its own behaviour",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* a = t.w.CreateObject("A");
             struct Early : Probe {
                 void Awake() override {
                     label = "e";
                     awake = [](Probe& p) { TheWorld().DestroyImmediate(&p); };
                     Probe::Awake();
                 }
             };
             EXPECT_EQ(a->AddComponent<Early>(), nullptr);
             EXPECT_TRUE(a->components().empty());
             return {};
         },
         {"e.Awake", "e.OnDestroy"}},
        {"OnEnable inside AddComponent destroys its own object",
         [&](Lifetime& t) -> std::vector<Ref<SceneObject>> {
             SceneObject* a = t.w.CreateObject("A");
             struct Early : Probe {
                 void Awake() override {
                     label = "e";
                     enable = [](Probe& p) { TheWorld().DestroyImmediate(&p.sceneObject()); };
                     Probe::Awake();
                 }
             };
             std::vector<Ref<SceneObject>> gone{a};
             EXPECT_EQ(a->AddComponent<Early>(), nullptr);
             return gone;
         },
         {"e.Awake", "e.OnEnable", "e.OnDisable", "e.OnDestroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        violations.clear();
        const size_t live = Object::LiveCount();
        std::vector<Ref<SceneObject>> gone = c.act(*this);
        for (auto& g : gone) EXPECT_FALSE(g);
        EXPECT_EQ(calls, c.expected);
        Frames(2);  // nothing destroyed is called again
        EXPECT_EQ(calls, c.expected);
        EXPECT_TRUE(violations.empty()) << violations.front();
        EXPECT_EQ(Reachable(), w.objectCount());
        // what is left is torn down; then every slot the case took is free again
        std::vector<SceneObject*> left;
        w.ForEachObject([&](SceneObject& o) {
            if (!o.node().parent()) left.push_back(&o);
        });
        for (SceneObject* o : left) w.DestroyImmediate(o);
        EXPECT_EQ(w.objectCount(), 0u);
        EXPECT_EQ(Object::LiveCount(), live);
    }
}

// A handler that destroys the owner of the event being raised (the clicked button, its
// object, its canvas; a behaviour's own event) ends the raise safely: the subscribers
// owned by what is gone are not called, the others still are.
TEST_F(Lifetime, AnEventWhoseOwnerIsDestroyedWhileItIsRaised) {
    struct Holder : Behaviour {
        Event<int> changed;
    };
    struct Case {
        const char* name;
        int destroy;  // 0 the button's object, 1 the button, 2 its parent, 3 a holder's own event
    };
    const Case cases[] = {{"the button's object", 0},
                          {"the button component", 1},
                          {"the button's parent", 2},
                          {"a behaviour's own event, from its handler", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        SceneObject* canvas = w.CreateObject("Canvas");
        SceneObject* obj = w.CreateObject("Button", &canvas->node());
        SceneObject* other = w.CreateObject("Other");
        Ref<SceneObject> objRef(obj), canvasRef(canvas);
        if (c.destroy < 3) {
            Button* b = obj->AddComponent<Button>();
            Ref<Button> bRef(b);
            b->onClickEvent.Add(*b, [&, b, obj, canvas] {
                heard.push_back("first");
                if (c.destroy == 0) TheWorld().DestroyImmediate(obj);
                if (c.destroy == 1) TheWorld().DestroyImmediate(b);
                if (c.destroy == 2) TheWorld().DestroyImmediate(canvas);
                heard.push_back("after destroying");
            });
            b->onClickEvent.Add(*b, [&] { heard.push_back("owned by the button"); });
            b->onClickEvent.Add(*other, [&] { heard.push_back("owned by another"); });
            b->Click();
            EXPECT_FALSE(bRef);
        } else {
            Holder* h = obj->AddComponent<Holder>();
            h->changed.Add(*h, [&, h](int) {
                heard.push_back("first");
                TheWorld().DestroyImmediate(h);
                heard.push_back("after destroying");
            });
            h->changed.Add(*h, [&](int) { heard.push_back("owned by the button"); });
            h->changed.Add(*other, [&](int) { heard.push_back("owned by another"); });
            h->changed.Raise(1);
        }
        EXPECT_EQ(heard, (std::vector<std::string>{"first", "after destroying", "owned by another"}));
        Frames(1);
        if (canvasRef) w.DestroyImmediate(canvas);
        w.DestroyImmediate(other);
        EXPECT_EQ(w.objectCount(), 0u);
    }
}

// Inside the callback that destroyed something at once (its memory still kept), no lookup
// finds it any more: by name, by type, by tag, the main camera, a ray.
TEST_F(Lifetime, WhatWasDestroyedAtOnceIsFoundByNoLookupInTheSameCallback) {
    struct Case {
        const char* name;
        bool wholeObject;  // else only the component
        std::function<Component*(SceneObject&)> make;
        std::function<bool()> found;
    };
    auto ray = [] {
        RaycastHit hit;
        return Physics::Raycast(Ray{{0, 0, -5}, {0, 0, 1}}, hit, 20.0f);
    };
    const Case cases[] = {
        {"an object, by name", true, [](SceneObject& o) { return o.AddComponent<Probe>(); },
         [] { return TheWorld().Find("Target") != nullptr; }},
        {"an object, by tag", true,
         [](SceneObject& o) {
             o.setTag("Marked");
             return o.AddComponent<Probe>();
         },
         [] { return !TheWorld().FindGameObjectsWithTag("Marked").empty(); }},
        {"a behaviour, by type", false, [](SceneObject& o) { return o.AddComponent<Probe>(); },
         [] { return TheWorld().FindObjectOfType<Probe>() != nullptr; }},
        {"a camera component, as the main camera", false,
         [](SceneObject& o) {
             o.setTag("MainCamera");
             return o.AddComponent<Camera>();
         },
         [] { return Camera::main() != nullptr; }},
        {"a collider component, by a ray", false, [](SceneObject& o) { return o.AddComponent<BoxCollider>(); }, ray},
        {"a collider's object, by a ray", true, [](SceneObject& o) { return o.AddComponent<BoxCollider>(); }, ray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* target = w.CreateObject("Target");
        Component* part = c.make(*target);
        Frames(2);
        ASSERT_TRUE(c.found());
        SceneObject* caller = w.CreateObject("Caller");
        bool foundAfter = true;
        caller->AddComponent<Once>()->fn = [&] {
            if (c.wholeObject) w.DestroyImmediate(target);
            else w.DestroyImmediate(part);
            EXPECT_GT(Object::HeldForFreeing(), 0u);  // still in memory: this Update holds it
            foundAfter = c.found();
        };
        Frames(1);
        EXPECT_FALSE(foundAfter);
        EXPECT_EQ(Object::HeldForFreeing(), 0u);
        if (!c.wholeObject) w.DestroyImmediate(target);
        w.DestroyImmediate(caller);
    }
}

// Code that goes on, in the same callback, with a raw pointer to an object it destroyed
// at once changes nothing: no component is added to it, nothing is parented under it,
// it is not turned on, moved or kept, and a second destroy is a no-op.
TEST_F(Lifetime, CallsOnAnObjectDestroyedInTheSameCallbackChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(World&, SceneObject& dead, SceneObject& other)> call;
    };
    const Case cases[] = {
        {"AddComponent", [](World&, SceneObject& d, SceneObject&) { EXPECT_EQ(d.AddComponent<Probe>(), nullptr); }},
        {"CreateObject under it",
         [](World& w, SceneObject& d, SceneObject&) {
             SceneObject* kid = w.CreateObject("Kid", &d.node());
             ASSERT_NE(kid, nullptr);
             EXPECT_EQ(kid->node().parent(), nullptr);
             w.DestroyImmediate(kid);
         }},
        {"SetActive", [](World&, SceneObject& d, SceneObject&) { d.SetActive(false), d.SetActive(true); }},
        {"setParent of it", [](World&, SceneObject& d, SceneObject& o) { d.node().setParent(&o.node()); }},
        {"setParent under it",
         [](World&, SceneObject& d, SceneObject& o) {
             o.node().setParent(&d.node());
             EXPECT_EQ(o.node().parent(), nullptr);
         }},
        {"DontDestroyOnLoad", [](World& w, SceneObject& d, SceneObject&) { w.DontDestroyOnLoad(&d); }},
        {"Destroy and DestroyImmediate again",
         [](World& w, SceneObject& d, SceneObject&) {
             w.Destroy(&d);
             w.DestroyImmediate(&d);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        violations.clear();
        const size_t live = Object::LiveCount();
        SceneObject* dead = w.CreateObject("Dead");
        Add(dead, "d");
        SceneObject* other = w.CreateObject("Other");
        w.CreateObject("Caller")->AddComponent<Once>()->fn = [&] {
            w.DestroyImmediate(dead);
            c.call(w, *dead, *other);
        };
        Frames(2);
        EXPECT_TRUE(violations.empty()) << violations.front();
        EXPECT_EQ(Reachable(), w.objectCount());
        EXPECT_EQ(CallsOf("d").back(), "OnDestroy");
        w.DestroyImmediate(other);
        w.DestroyImmediate(w.Find("Caller"));
        EXPECT_EQ(w.objectCount(), 0u);
        EXPECT_EQ(Object::LiveCount(), live);
    }
}

// A routine that destroys its own object or behaviour at once stops there; one started in
// the OnDestroy of a behaviour being removed never resumes on it. The scheduler is left
// with nothing of them.
namespace {
struct Runner : Behaviour {
    std::vector<std::string>* log = nullptr;
    Routine Doomed(int how, bool afterAWait) {
        std::vector<std::string>& l = *log;  // the routine may outlive nothing of `this`
        if (afterAWait) co_await NextFrame{};
        l.push_back("destroying");
        if (how == 0) TheWorld().DestroyImmediate(&sceneObject());
        if (how == 1) TheWorld().DestroyImmediate(this);
        if (how == 2) TheWorld().DestroyImmediate(&node().parent()->sceneObject());
        l.push_back("went on");  // the body runs on to its next wait...
        co_await Wait{0.05f};
        l.push_back("resumed");  // ...but never past it
    }
    Routine Nested(int how) { co_await Doomed(how, true); }
    Routine Lingering() {
        std::vector<std::string>& l = *log;
        l.push_back("begin");
        co_await NextFrame{};
        l.push_back("resumed");
        co_await Wait{0.1f};
        l.push_back("resumed again");
    }
    void OnDestroy() override {
        if (startInOnDestroy) StartRoutine(Lingering());
    }
    bool startInOnDestroy = false;
};
}  // namespace

TEST_F(Lifetime, RoutinesWhoseOwnerDies) {
    struct Case {
        const char* name;
        int how;  // 0 its object, 1 its behaviour, 2 its parent; 3.. OnDestroy cases
        bool afterAWait, nested;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> stopped{"destroying", "went on"};
    const std::vector<std::string> once{"begin"};
    const Case cases[] = {
        {"destroys its own object before its first wait", 0, false, false, stopped},
        {"destroys its own object when resumed", 0, true, false, stopped},
        {"destroys its own behaviour when resumed", 1, true, false, stopped},
        {"destroys its object's parent when resumed", 2, true, false, stopped},
        {"a nested routine destroys its own object", 0, true, true, stopped},
        {"started in OnDestroy of a behaviour removed at once", 3, false, false, once},
        {"started in OnDestroy of an object destroyed at once", 4, false, false, once},
        {"started in OnDestroy of a behaviour removed at the frame's end", 5, false, false, once},
        {"started in OnDestroy of an object destroyed at the frame's end", 6, false, false, once},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        const size_t running = Routines::RunningCount();
        SceneObject* parent = w.CreateObject("Parent");
        Ref<SceneObject> parentRef(parent);
        SceneObject* o = w.CreateObject("Runner", &parent->node());
        Runner* r = o->AddComponent<Runner>();
        r->log = &log;
        Ref<Runner> ref(r);
        if (c.how < 3) {
            r->StartRoutine(c.nested ? r->Nested(c.how) : r->Doomed(c.how, c.afterAWait));
        } else {
            r->startInOnDestroy = true;
            if (c.how == 3) w.DestroyImmediate(r);
            if (c.how == 4) w.DestroyImmediate(o);
            if (c.how == 5) w.Destroy(r);
            if (c.how == 6) w.Destroy(o);
        }
        Frames(12);
        EXPECT_FALSE(ref);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(Routines::RunningCount(), running);
        if (parentRef) w.DestroyImmediate(parent);
        EXPECT_EQ(w.objectCount(), 0u);
    }
}

// Destruction during a scene unload: an OnDestroy that destroys another root (of the
// outgoing scene or the persistent one) at once; objects made by the outgoing scene's
// callbacks go with it (their Awake/OnEnable paired with OnDisable/OnDestroy, never a
// Start or an Update), unless they are moved to the persistent scene. Nothing is left
// outside a scene.
TEST_F(Lifetime, DestructionAndCreationDuringASceneUnload) {
    struct Case {
        const char* name;
        std::function<void(Lifetime&, Probe& a, SceneObject& b)> arm;  // sets a's hooks
        std::map<std::string, Calls> expected;                         // by label
        std::vector<std::string> survivors;                            // objects found after the load
    };
    auto make = [](const std::string& name, const std::string& label, Node* parent = nullptr) {
        SceneObject* o = TheWorld().CreateObject(name, parent);
        Probe::nextLabel = label;
        o->AddComponent<Probe>();
        return o;
    };
    const Calls wholeLife{"Awake", "OnEnable", "Start", "OnDisable", "OnDestroy"};
    const Calls madeInUnload{"Awake", "OnEnable", "OnDisable", "OnDestroy"};
    const Case cases[] = {
        {"an OnDestroy destroys a later root at once",
         [](Lifetime&, Probe& a, SceneObject& b) { a.destroy = [&b](Probe&) { TheWorld().DestroyImmediate(&b); }; },
         {{"a", wholeLife}, {"b", wholeLife}},
         {"Kept"}},
        {"an OnDisable destroys a later root at once",
         [](Lifetime&, Probe& a, SceneObject& b) { a.disable = [&b](Probe&) { TheWorld().DestroyImmediate(&b); }; },
         {{"a", wholeLife}, {"b", wholeLife}},
         {"Kept"}},
        {"an OnDestroy destroys a persistent object at once",
         [](Lifetime&, Probe& a, SceneObject&) {
             SceneObject* kept = TheWorld().Find("Kept");
             a.destroy = [kept](Probe&) { TheWorld().DestroyImmediate(kept); };
         },
         {{"a", wholeLife}, {"k", wholeLife}},
         {}},
        {"an OnDestroy makes an object",
         [make](Lifetime&, Probe& a, SceneObject&) { a.destroy = [make](Probe&) { make("Late", "late"); }; },
         {{"a", wholeLife}, {"late", madeInUnload}},
         {"Kept"}},
        {"an OnDestroy makes an object that makes another in its own OnDestroy",
         [make](Lifetime&, Probe& a, SceneObject&) {
             a.destroy = [make](Probe&) {
                 make("Late", "late")->GetComponent<Probe>()->destroy = [make](Probe&) { make("Later", "later"); };
             };
         },
         {{"a", wholeLife}, {"late", madeInUnload}, {"later", madeInUnload}},
         {"Kept"}},
        {"an OnDisable makes a child under its own object",
         [make](Lifetime&, Probe& a, SceneObject&) {
             a.disable = [make](Probe& p) { make("Late", "late", &p.node()); };
         },
         {{"a", wholeLife}, {"late", madeInUnload}},
         {"Kept"}},
        {"an OnDestroy makes an object and keeps it across the load",
         [make](Lifetime&, Probe& a, SceneObject&) {
             a.destroy = [make](Probe&) { TheWorld().DontDestroyOnLoad(make("Late", "late")); };
         },
         {{"a", wholeLife}, {"late", {"Awake", "OnEnable", "Start"}}},
         {"Kept", "Late"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        violations.clear();
        SceneObject* kept = make("Kept", "k");
        w.DontDestroyOnLoad(kept);
        w.setSceneLoader([](World& world, Scene&, const std::string& name, std::string&) {
            if (name == "First") {
                world.CreateObject("A")->AddComponent<Probe>()->label = "a";
                world.CreateObject("B")->AddComponent<Probe>()->label = "b";
            }
            return true;
        });
        ASSERT_TRUE(w.LoadSceneNow("First"));
        Frames(1);
        c.arm(*this, *w.Find("A")->GetComponent<Probe>(), *w.Find("B"));
        w.LoadScene("Second");
        Frames(3);
        for (auto& [label, expected] : c.expected) EXPECT_EQ(CallsOf(label), expected) << label;
        EXPECT_TRUE(violations.empty()) << violations.front();
        std::vector<std::string> found;
        w.ForEachObject([&](SceneObject& o) { found.push_back(o.name()); });
        EXPECT_EQ(found, c.survivors);
        EXPECT_EQ(Reachable(), w.objectCount());  // no object outside every scene
        for (const std::string& n : found) w.DestroyImmediate(w.Find(n));
        EXPECT_EQ(w.objectCount(), 0u);
    }
}

// OnEnable and OnDisable stay paired and a behaviour updates only between them, however a
// callback turns objects back on or off while SetActive walks the tree.
TEST_F(Lifetime, EnableAndDisableStayPairedWhenACallbackFlipsActivity) {
    struct Case {
        const char* name;
        std::function<void(SceneObject& parent, Probe& p, Probe& c)> arm;
        bool turnOff;  // the deed: SetActive(false) on the parent, else SetActive(true) after one
        bool childOn;  // whether the child is active and enabled afterwards
    };
    const Case cases[] = {
        {"the parent's OnDisable turns the parent back on",
         [](SceneObject& P, Probe& p, Probe&) { p.disable = [&P](Probe&) { P.SetActive(true); }; }, true, true},
        {"the child's OnDisable turns the parent back on",
         [](SceneObject& P, Probe&, Probe& c) { c.disable = [&P](Probe&) { P.SetActive(true); }; }, true, true},
        {"the parent's OnEnable turns the parent off again",
         [](SceneObject& P, Probe& p, Probe&) {
             p.enable = [&P](Probe&) {
                 static int depth = 0;
                 if (depth++ == 0) P.SetActive(false);
                 --depth;
             };
         },
         false, false},
        {"the parent's OnDisable turns the child off itself",
         [](SceneObject&, Probe& p, Probe& c) { p.disable = [&c](Probe&) { c.sceneObject().SetActive(false); }; }, true,
         false},
        {"the parent's OnDisable disables the child behaviour",
         [](SceneObject&, Probe& p, Probe& c) { p.disable = [&c](Probe&) { c.setEnabled(false); }; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        violations.clear();
        SceneObject* P = w.CreateObject("P");
        SceneObject* C = w.CreateObject("C", &P->node());
        Probe* p = Add(P, "p");
        Probe* ch = Add(C, "c");
        Frames(1);
        if (!c.turnOff) P->SetActive(false);
        c.arm(*P, *p, *ch);
        P->SetActive(!c.turnOff);
        int before = ch->updates;
        Frames(2);
        EXPECT_TRUE(violations.empty()) << violations.front();
        EXPECT_EQ(ch->on, c.childOn);
        EXPECT_EQ(ch->updates - before, c.childOn ? 2 : 0);
        EXPECT_EQ(ch->on, ch->isActiveAndEnabled());
        p->disable = p->enable = nullptr;
        ch->disable = nullptr;
        w.DestroyImmediate(P);
        EXPECT_TRUE(violations.empty()) << violations.front();
    }
}

// setParent(..., keepWorld) that activates the object: what its OnEnable writes to the
// node is what stays (the kept world placement is written first).
TEST_F(Lifetime, WhatOnEnableWritesDuringSetParentStays) {
    struct Case {
        const char* name;
        std::function<void(Node&)> place;
        std::function<void(const Node&)> check;
    };
    const Case cases[] = {
        {"setPosition",
         [](Node& n) {
             n.setPosition({5, 6, 7});
         },
         [](const Node& n) { EXPECT_NEAR(glm::length(n.position() - vec3(5, 6, 7)), 0, 1e-5f); }},
        {"setLocalPosition",
         [](Node& n) {
             n.setLocalPosition({1, 2, 3});
         },
         [](const Node& n) { EXPECT_NEAR(glm::length(n.localPosition() - vec3(1, 2, 3)), 0, 1e-5f); }},
        {"setLocalScale",
         [](Node& n) {
             n.setLocalScale({2, 2, 2});
         },
         [](const Node& n) { EXPECT_NEAR(glm::length(n.localScale() - vec3(2, 2, 2)), 0, 1e-5f); }},
        {"setRotation",
         [](Node& n) {
             n.setEulerAngles({0, 90, 0});
         },
         [](const Node& n) { EXPECT_NEAR(glm::length(n.eulerAngles() - vec3(0, 90, 0)), 0, 1e-3f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* off = w.CreateObject("Off");
        off->SetActive(false);
        SceneObject* to = w.CreateObject("To");
        to->node().setPosition({10, 0, 0});
        to->node().setLocalScale({3, 3, 3});
        SceneObject* o = w.CreateObject("O", &off->node());
        o->node().setLocalPosition({-4, 0, 0});
        Probe* p = Add(o, "o");
        p->enable = [&](Probe& self) { c.place(self.node()); };
        o->node().setParent(&to->node(), true);
        ASSERT_TRUE(p->on);
        c.check(o->node());
        w.DestroyImmediate(off);
        w.DestroyImmediate(to);
    }
}

// A persistent singleton's later copy is removed by the singleton rule before it can run
// Start or Update, however it arrives (a scene loaded at the frame's end or at once, or
// added by code during a frame).
namespace {
struct Keeper : GenericSingleton<Keeper> {
    static inline int duplicateStarts = 0, duplicateUpdates = 0;
    int updates = 0;
    void Start() override {
        if (instance_.get() != this) ++duplicateStarts;
    }
    void Update() override {
        ++updates;
        if (instance_.get() != this) ++duplicateUpdates;
    }
};
}  // namespace

TEST_F(Lifetime, ASingletonsDuplicateNeverStartsOrUpdates) {
    struct Case {
        const char* name;
        int how;  // 0 LoadScene at the frame's end, 1 LoadSceneNow, 2 AddComponent in an Update
    };
    const Case cases[] = {
        {"a scene loaded at the frame's end", 0}, {"a scene loaded at once", 1}, {"added by code during a frame", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ref<Keeper>> made;
        w.setSceneLoader([&](World& world, Scene&, const std::string&, std::string&) {
            made.push_back(world.CreateObject("Keeper")->AddComponent<Keeper>());
            return true;
        });
        ASSERT_TRUE(w.LoadSceneNow("One"));
        Frames(2);
        ASSERT_EQ(made.size(), 1u);
        Keeper* first = made[0].get();
        ASSERT_EQ(Keeper::Instance(), first);
        Keeper::duplicateStarts = Keeper::duplicateUpdates = 0;
        Ref<Keeper> extra;
        if (c.how == 0) w.LoadScene("Two");
        if (c.how == 1) { ASSERT_TRUE(w.LoadSceneNow("Two")); }
        if (c.how == 2)
            w.CreateObject("Watch")->AddComponent<Once>()->fn = [&] {
                extra = TheWorld().CreateObject("Another")->AddComponent<Keeper>();
            };
        Frames(3);
        EXPECT_EQ(Keeper::duplicateStarts, 0);
        EXPECT_EQ(Keeper::duplicateUpdates, 0);
        EXPECT_FALSE(extra);
        EXPECT_EQ(Keeper::Instance(), first);
        EXPECT_EQ(w.FindObjectsOfType<Keeper>().size(), 1u);
        EXPECT_GT(first->updates, 2);
        w.DestroyImmediate(&first->sceneObject());
        if (Ref<SceneObject> watch(w.Find("Watch")); watch) w.DestroyImmediate(watch.get());
    }
}

// Every positive wait resumes at the earliest in the frame after the one it began in,
// never before a wait of 0 begun at the same moment, from any callback.
namespace {
struct Waiter : Behaviour {
    std::vector<std::pair<float, uint64_t>> resumed;  // (seconds, frame)
    std::vector<float> seconds;
    int from = 0;  // 0 Start, 1 Update, 2 FixedUpdate, 3 a routine resumed by the scheduler
    bool begun = false;
    uint64_t begunAt = 0;
    Routine One(float s) {
        co_await Wait{s};
        resumed.push_back({s, Time::frameCount()});
    }
    Routine Later() {
        co_await NextFrame{};
        begin();
    }
    void begin() {
        begun = true;
        begunAt = Time::frameCount();
        for (float s : seconds) StartRoutine(One(s));
    }
    void Start() override {
        if (from == 0) begin();
        if (from == 3) StartRoutine(Later());
    }
    void Update() override {
        if (from == 1 && !begun) begin();
    }
    void FixedUpdate() override {
        if (from == 2 && !begun) begin();
    }
};
}  // namespace

TEST_F(Lifetime, APositiveWaitNeverResumesInTheFrameItBegan) {
    const std::vector<float> seconds{0.0f, 1e-7f, 5e-7f, 1e-6f, 2e-6f, FLT_MIN, 1e-30f, 0.001f};
    const char* from[] = {"Start", "Update", "FixedUpdate", "a resumed routine"};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(from[f]);
        Waiter* wt = w.CreateObject("W")->AddComponent<Waiter>();
        wt->from = f;
        wt->seconds = seconds;
        for (int i = 0; i < 8 && wt->resumed.size() < seconds.size(); ++i) engine.Step(1 / 30.f);
        ASSERT_TRUE(wt->begun);
        ASSERT_EQ(wt->resumed.size(), seconds.size());
        for (auto& [s, frame] : wt->resumed) EXPECT_EQ(frame, wt->begunAt + 1) << "a wait of " << s << " s";
        w.DestroyImmediate(&wt->sceneObject());
    }
}
