// The physics' costs in a corridor-sized level: a tap's ray cast against 200 colliders,
// the same after the whole platform turned (every collider moved), and one fixed step
// with 200 colliders of which 50 are triggers, a kinematic player walking through them
// and a few dynamic bodies resting on the floor.
#include <benchmark/benchmark.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"

using namespace hw;

namespace {

EngineOptions Options() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

// 200 colliders under one platform: the floor, 149 solid props (boxes, spheres,
// capsules) along both walls of a 100-unit corridor, and 50 trigger boxes across it.
struct Level {
    Engine engine{Options()};
    SceneObject* platform;
    SceneObject* player = nullptr;

    explicit Level(bool withPlayer) {
        World& w = engine.world();
        platform = w.CreateObject("platform");
        SceneObject* floor = w.CreateObject("floor", &platform->node());
        floor->node().setPosition({0, -0.5f, 50});
        floor->AddComponent<BoxCollider>()->size = {10, 1, 110};
        for (int i = 0; i < 149; ++i) {
            SceneObject* o = w.CreateObject("prop" + std::to_string(i), &platform->node());
            float side = (i % 2) ? 2.5f : -2.5f;
            o->node().setPosition({side, 1.0f, float(i) * 0.67f});
            o->node().setEulerAngles({0, float(i * 37 % 90), 0});
            switch (i % 3) {
                case 0:
                    o->AddComponent<BoxCollider>()->size = {0.8f, 2, 0.5f};
                    break;
                case 1:
                    o->AddComponent<SphereCollider>()->radius = 0.4f;
                    break;
                default:
                    o->AddComponent<CapsuleCollider>()->radius = 0.3f;
                    break;
            }
        }
        for (int i = 0; i < 50; ++i) {
            SceneObject* t = w.CreateObject("trigger" + std::to_string(i), &platform->node());
            t->node().setPosition({0, 1, 1.0f + float(i) * 2.0f});
            auto* box = t->AddComponent<BoxCollider>();
            box->size = {4, 2, 0.5f};
            box->isTrigger = true;
        }
        if (withPlayer) addPlayerAndBodies();
        engine.Step(0.02f);  // everything enters the collision world
    }

    void addPlayerAndBodies() {
        World& w = engine.world();
        player = w.CreateObject("player");
        player->node().setPosition({0, 1, 0});
        auto* feet = player->AddComponent<BoxCollider>();
        feet->isTrigger = true;
        feet->size = {0.6f, 1.8f, 0.6f};
        player->AddComponent<Rigidbody>()->isKinematic = true;
        for (int i = 0; i < 4; ++i) {
            SceneObject* ball = w.CreateObject("ball" + std::to_string(i));
            ball->node().setPosition({-1.0f + float(i) * 0.7f, 0.5f, 10.0f + float(i) * 7});
            ball->AddComponent<SphereCollider>()->radius = 0.3f;
            ball->AddComponent<Rigidbody>();
        }
    }
};

// A tap from a camera behind the player along the corridor: a hit at some metres.
void BM_RaycastTap(benchmark::State& state) {
    Level level(false);
    Ray ray{{0, 3, -2}, glm::normalize(vec3(0.12f, -0.1f, 1))};
    int hits = 0;
    for (auto _ : state) {
        RaycastHit hit;
        hits += Physics::Raycast(ray, hit, 20.0f);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = hits > 0;
}
BENCHMARK(BM_RaycastTap);

// The same tap, through empty space over the whole corridor (nothing hit, 100 units).
void BM_RaycastMissLong(benchmark::State& state) {
    Level level(false);
    Ray ray{{0, 8, -2}, {0, 0, 1}};
    for (auto _ : state) {
        RaycastHit hit;
        benchmark::DoNotOptimize(Physics::Raycast(ray, hit, 100.0f));
    }
}
BENCHMARK(BM_RaycastMissLong);

// A corner turned the platform since the last query: all 200 colliders are re-placed.
void BM_RaycastAfterPlatformTurn(benchmark::State& state) {
    Level level(false);
    Ray ray{{0, 3, -2}, glm::normalize(vec3(0.12f, -0.1f, 1))};
    float angle = 0;
    for (auto _ : state) {
        angle += 0.01f;
        level.platform->node().setEulerAngles({0, angle, 0});
        RaycastHit hit;
        benchmark::DoNotOptimize(Physics::Raycast(ray, hit, 20.0f));
    }
}
BENCHMARK(BM_RaycastAfterPlatformTurn);

// One fixed step: the player walks 3 cm through the triggers, 4 bodies rest on the floor.
void BM_FixedStep(benchmark::State& state) {
    Level level(true);
    Physics& physics = Engine::Get<Physics>();
    float z = 0;
    for (auto _ : state) {
        z += 0.03f;
        if (z > 100) z = 0;
        level.player->node().setPosition({0, 1, z});
        physics.FixedStep();
    }
    state.counters["colliders"] = double(physics.colliderCount());
    state.counters["touching"] = double(physics.touchingPairCount());
}
BENCHMARK(BM_FixedStep);

}  // namespace

BENCHMARK_MAIN();
