// Components by type: the World's cached lists answer exactly as a walk of the scene
// tree would (same components, same order, active objects only) through every kind of
// change to the tree.
#include <gtest/gtest.h>

#include <functional>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/scene/World.h"

using namespace hw;

namespace {

struct Marker : Behaviour {};
struct SubMarker : Marker {};
struct Other : Behaviour {};
// an interface that is not the component's first base: its pointer is not the component's
struct Tapped {
    virtual ~Tapped() = default;
    int taps = 0;
};
struct TappedMarker : Marker, Tapped {};

EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

// The reference: a fresh depth-first walk of the loaded scenes, persistent one last.
std::vector<Marker*> Walk(World& w) {
    std::vector<Marker*> out;
    std::vector<Scene*> scenes = w.loadedScenes();
    // The vector is a copy, so this append leaves the World's own list alone. The order matters
    // once o5 is made persistent: it was the first root and must then come last.
    scenes.push_back(&w.persistentScene());
    for (Scene* s : scenes)
        for (SceneObject* r : s->roots())
            for (Marker* m : r->GetComponentsInChildren<Marker>()) out.push_back(m);
    return out;
}

}  // namespace

TEST(WorldLookup, ComponentsByTypeFollowTheTreeThroughEveryChange) {
    Log::SetEcho(false);
    Engine engine{Opts()};
    World& w = engine.world();
    std::vector<SceneObject*> objs;
    for (int i = 0; i < 6; ++i) {
        objs.push_back(w.CreateObject("o" + std::to_string(i)));
        objs.back()->AddComponent<Marker>();
    }
    // Nesting makes depth-first order differ from a flat list: the first walk gives o0, child, o1
    // and so on to o5, seven markers.
    SceneObject* child = w.CreateObject("child", &objs[0]->node());
    child->AddComponent<SubMarker>();
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on one another, so their order counts: o0 is under o4 when o4 is
    // deactivated, which hides the whole branch.
    const Step steps[] = {
        {"nothing changed", [] {}},
        {"a component added", [&] { objs[2]->AddComponent<SubMarker>(); }},
        {"an unrelated component added", [&] { objs[3]->AddComponent<Other>(); }},
        {"reparented under a later object", [&] { objs[0]->node().setParent(&objs[4]->node()); }},
        {"a child moved to the front",
         [&] {
             w.CreateObject("late", &objs[4]->node())->AddComponent<Marker>();
             // Of o4's two children, o0 takes index 1, which leaves "late" in front of it.
             objs[0]->node().setSiblingIndex(1);
         }},
        {"a root moved first", [&] { objs[5]->node().setSiblingIndex(0); }},
        {"deactivated", [&] { objs[4]->SetActive(false); }},
        {"activated again", [&] { objs[4]->SetActive(true); }},
        {"a component destroyed at once", [&] { w.DestroyImmediate(objs[2]->GetComponent<Marker>()); }},
        {"a component destroyed at the frame's end",
         [&] {
             w.Destroy(objs[1]->GetComponent<Marker>());
             engine.Step(1 / 60.f);
         }},
        {"an object destroyed",
         [&] {
             // Later steps must not use objs[3], since the pointer stays in the vector after the
             // object is gone.
             w.Destroy(objs[3]);
             engine.Step(1 / 60.f);
         }},
        {"an object made to survive loads", [&] { w.DontDestroyOnLoad(objs[5]); }},
        {"detached to the root", [&] { objs[0]->node().setParent(nullptr); }},
    };
    std::vector<Marker*> buffer;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // This query fills the cache for the present tree, so a change that failed to invalidate
        // it would show up as a stale answer below.
        EXPECT_EQ(Walk(w), w.FindObjectsOfType<Marker>());  // asked before the change
        s.change();
        std::vector<Marker*> want = Walk(w);
        EXPECT_EQ(w.FindObjectsOfType<Marker>(), want);
        // The buffer still holds the previous step's result, so equality also proves that the call
        // replaces the contents and doesn't append.
        w.CollectObjectsOfType(buffer);
        EXPECT_EQ(buffer, want);
        EXPECT_EQ(w.FindObjectOfType<Marker>(), want.empty() ? nullptr : want.front());
        // Only o3 ever gets an Other, so the count goes from 0 to 1 and back to 0 when o3 is
        // destroyed.
        EXPECT_EQ(w.FindObjectsOfType<Other>().size(), w.FindObjectOfType<Other>() ? 1u : 0u);
    }
}

// A type's list holds each component as that type, also when the type is a second base
// (the pointer moves), and a type first asked for after others were listed is found in
// components of every dynamic type met before.
TEST(WorldLookup, ComponentsByASecondBaseAndByATypeAskedForLate) {
    Log::SetEcho(false);
    Engine engine{Opts()};
    World& w = engine.world();
    std::vector<TappedMarker*> made;
    for (int i = 0; i < 3; ++i) made.push_back(w.CreateObject("t" + std::to_string(i))->AddComponent<TappedMarker>());
    w.CreateObject("plain")->AddComponent<Marker>();
    EXPECT_EQ(w.FindObjectsOfType<Marker>().size(), 4u);  // lists built, TappedMarker met
    std::vector<Tapped*> want;
    for (TappedMarker* m : made) want.push_back(static_cast<Tapped*>(m));
    ASSERT_NE(static_cast<void*>(want[0]), static_cast<void*>(made[0]));
    EXPECT_EQ(w.FindObjectsOfType<Tapped>(), want);  // asked for the first time
    w.CreateObject("later")->AddComponent<TappedMarker>();
    std::vector<Tapped*> after = w.FindObjectsOfType<Tapped>();
    ASSERT_EQ(after.size(), 4u);
    for (Tapped* t : after) EXPECT_EQ(t->taps, 0);
    EXPECT_EQ(w.FindObjectsOfType<TappedMarker>().size(), 4u);
}
