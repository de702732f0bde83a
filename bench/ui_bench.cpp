// Cost of the UI and render collection per frame: pointer routing's hit test and the
// collection of a level-sized picture (a HUD of nested panels, a corridor of
// renderers with faces, a few running particle effects).
#include <benchmark/benchmark.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/components/ParticleEffect.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Log.h"
#include "engine/ui/Ui.h"

using namespace hw;

namespace {

struct Level {
    // The options must be changed before the engine is constructed, so a lambda called on the spot
    // prepares them within the member's initializer.
    Engine engine{[] {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        return o;
    }()};
    Level() {
        Log::SetEcho(false);
        World& w = engine.world();
        SceneObject* canvas = w.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        for (int p = 0; p < 6; ++p) {  // panels, each with a title and buttons
            SceneObject* panel = w.CreateObject("Panel", &canvas->node());
            panel->AddComponent<RectNode>()->setSizeDelta({900, 600});
            panel->AddComponent<Image>();
            for (int b = 0; b < 8; ++b) {
                SceneObject* button = w.CreateObject("Button", &panel->node());
                auto* r = button->AddComponent<RectNode>();
                // Four columns and two rows around the panel's centre; b / 4 is meant as integer
                // division. Button 6 is column 2, row 1, so it lands at (100, 75).
                r->setAnchoredPosition({float(b % 4) * 200 - 300, float(b / 4) * 150 - 75});
                r->setSizeDelta({180, 120});
                button->AddComponent<Image>();
                button->AddComponent<Button>();
                w.CreateObject("Label", &button->node())->AddComponent<Text>()->setText("Play");
            }
        }
        auto mat = Materials::Get("Uniform");
        for (int i = 0; i < 150; ++i) {
            SceneObject* s = w.CreateObject("Student");
            s->node().setPosition({float(i % 2) * 3 - 1.5f, 0, float(i)});
            auto* m = s->AddComponent<SkinnedMesh>();
            m->setSharedMaterials({mat, mat, mat});
            // Each student gets a mesh of its own, while the material is one object shared by all
            // 150.
            auto mesh = std::make_shared<SharedMesh>();
            mesh->blendShapes = {"U", "A", "Eyebrow-Left", "Eyebrow-Right", "Eyebrow-Left-2", "Eyebrow-Right-2"};
            m->setSharedMesh(mesh);
            // Index 1 is "A" in the list above, so the order of the names matters here.
            m->SetBlendShapeWeight(1, 50);
        }
        for (int i = 0; i < 4; ++i) {
            auto* fx = w.CreateObject("Fx")->AddComponent<ParticleEffect>();
            fx->looping = true;
            fx->rate = 100;
            fx->Play();
        }
        // Two simulated seconds, so the looping effects have particles out by the time a frame is
        // collected.
        for (int i = 0; i < 120; ++i) engine.Step(1 / 60.f);
    }
};

// Built on the first call and shared by both benchmarks, so the set-up runs once. Neither of them
// steps the engine afterwards, so both measure the scene as the constructor left it.
Level& TheLevel() {
    static Level level;
    return level;
}

void BM_UiRaycast(benchmark::State& state) {
    // Called only so that the scene exists: the hit test is static and is handed no engine. Doing
    // it before the loop keeps the construction out of the timing.
    TheLevel();
    for (auto _ : state) benchmark::DoNotOptimize(Ui::RaycastAt({270, 480}));
}
BENCHMARK(BM_UiRaycast);

void BM_CollectFrame(benchmark::State& state) {
    Level& level = TheLevel();
    RenderFrame frame;
    for (auto _ : state) {
        level.engine.CollectFrame(frame);
        benchmark::DoNotOptimize(frame.ui.data());
    }
    // The counts describe the last collected frame, which is reused across the iterations.
    state.counters["ui"] = double(frame.ui.size());
    state.counters["meshes"] = double(frame.meshes.size());
    state.counters["particles"] = double(frame.particles.size());
}
BENCHMARK(BM_CollectFrame);

}  // namespace

BENCHMARK_MAIN();
