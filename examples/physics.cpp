// Physics: a ray cast that picks the nearest box on the tap layer, and a trigger volume
// carried by a kinematic body that tells a behaviour what it entered.
//   build/test/example_physics
#include "engine/physics/Physics.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/scene/EngineTypes.h"
#include "engine/scene/SceneObject.h"

using namespace hw;

constexpr int kTapLayer = 8;

// the moving side: hears every trigger it enters
struct Walker : Behaviour {
    std::vector<std::string> entered;
    void OnTriggerEnter(Collider& other) override { entered.push_back(other.sceneObject().name()); }
};

SceneObject* Box(World& world, const char* name, vec3 at, int layer = 0) {
    SceneObject* o = world.CreateObject(name);
    o->node().setPosition(at);
    o->AddComponent<BoxCollider>();
    o->setLayer(layer);
    return o;
}

int main() {
    RegisterEngineTypes();  // the engine's component types, by name, for scene files
    EngineOptions options;
    options.loadBuildList = false;             // no scenes: the example builds its own objects
    options.services = {services::Physics()};  // the fixed step: ray casts and contacts
    Engine engine(options);
    World& world = engine.world();
    Box(world, "Wall", vec3(0, 0, 3));  // in the way, but not on the tap layer
    Box(world, "Door", vec3(0, 0, 6), kTapLayer);
    Box(world, "Locker", vec3(0, 0, 9), kTapLayer);

    RaycastHit hit;
    if (Physics::Raycast(vec3(0), vec3(0, 0, 1), hit, 100.0f, LayerMask{1 << kTapLayer}))
        std::printf("the ray hits %s at %.2f\n", hit.sceneObject().name().c_str(), hit.distance);
    bool rayOk = hit.collider && hit.sceneObject().name() == "Door";

    // a kinematic trigger walks along z through the door and the locker
    SceneObject* walker = Box(world, "Walker", vec3(2, 0, 0));
    walker->GetComponent<BoxCollider>()->isTrigger = true;
    walker->AddComponent<Rigidbody>()->isKinematic = true;
    Walker* log = walker->AddComponent<Walker>();
    for (int step = 0; step < 100; ++step) {
        walker->node().setPosition(vec3(0, 0, step * 0.1f));
        engine.Step(0.02f);
    }
    for (const auto& name : log->entered) std::printf("the walker entered %s\n", name.c_str());
    bool triggersOk = log->entered == std::vector<std::string>{"Wall", "Door", "Locker"};
    std::printf("%s\n", rayOk && triggersOk ? "physics: ray and triggers as expected" : "physics: unexpected result");
    return rayOk && triggersOk ? 0 : 1;
}
