// A whole level, headless: how many simulated seconds run per wall-clock second, and what
// one frame of a level scene costs (all phases, no drawing; collecting the render frame
// separately).
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Settings.h"
#include "engine/scene/Wiring.h"

using namespace hw;

namespace {

// Loads Level1 and presses Play the way its button does.
bool StartLevel(Engine& e) {
    if (!e.world().LoadSceneNow("Level1")) return false;
    e.Step(1 / 60.f);
    SceneObject* ui = nullptr;
    e.world().ForEachObject([&](SceneObject& o) {
        if (!ui && o.GetComponentByName("UIManager")) ui = &o;
    });
    return ui && InvokeOperation(*ui, "UIManager", "ButtonPlay", nullptr);
}

void BM_LevelSimulationSpeed(benchmark::State& state) {
    Log::SetEcho(false);
    double simulated = 0, wall = 0;
    for (auto _ : state) {
        EngineOptions o = HallwayEngineOptions();
        Engine e(o);
        if (!StartLevel(e)) { state.SkipWithError("Level1 did not load"); return; }
        bool panel = false;
        int id = Trace::AddSink([&](const TraceLine& l) { if (l["ev"] == "panel") panel = true; });
        auto t0 = std::chrono::steady_clock::now();
        int frames = 0;
        while (!panel && frames < 60 * 120) { e.Step(1 / 60.f); ++frames; }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += frames / 60.0;
        Trace::RemoveSink(id);
    }
    state.counters["sim_seconds_per_wall_second"] = simulated / wall;
}
BENCHMARK(BM_LevelSimulationSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LevelFrame(benchmark::State& state) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    Engine e(o);
    if (!StartLevel(e)) { state.SkipWithError("Level1 did not load"); return; }
    for (int i = 0; i < 120; ++i) e.Step(1 / 60.f);
    for (auto _ : state) e.Step(1 / 60.f);
    state.counters["objects"] = double(e.world().objectCount());
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

void BM_LevelCollectFrame(benchmark::State& state) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    Engine e(o);
    if (!StartLevel(e)) { state.SkipWithError("Level1 did not load"); return; }
    for (int i = 0; i < 120; ++i) e.Step(1 / 60.f);
    RenderFrame f;
    for (auto _ : state) e.CollectFrame(f);
    state.counters["meshes"] = double(f.meshes.size());
}
BENCHMARK(BM_LevelCollectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
