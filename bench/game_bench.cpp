// A whole level, headless: how many simulated seconds run per wall-clock second, and what
// one frame of a level scene costs (all phases, no drawing; collecting the render frame
// separately).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <execinfo.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Settings.h"
#include "engine/scene/Wiring.h"

// every heap allocation of the process, to show what a frame allocates; with
// HALLWAY_ALLOC_TRACE set, the call stack of each allocation of one measured frame goes
// to stderr (symbolise the +0x offsets with addr2line -f -C -e game_bench)
static std::atomic<uint64_t> allocations{0};
static bool traceAllocations = false;
void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (traceAllocations) {
        traceAllocations = false;  // backtrace itself may allocate
        void* frames[24];
        int k = backtrace(frames, 24);
        std::fprintf(stderr, "-- allocation of %zu bytes\n", n);
        backtrace_symbols_fd(frames, k, 2);
        traceAllocations = true;
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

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

// Play only, until the complete panel: simulated seconds per wall second, with the
// engine's start-up and the scene load left out (sim_seconds_per_wall_second) and with
// them in (..._with_startup).
void BM_LevelSimulationSpeed(benchmark::State& state) {
    Log::SetEcho(false);
    double simulated = 0, wall = 0, wallAll = 0;
    for (auto _ : state) {
        auto t00 = std::chrono::steady_clock::now();
        EngineOptions o = HallwayEngineOptions();
        Engine e(o);
        if (!StartLevel(e)) {
            state.SkipWithError("Level1 did not load");
            return;
        }
        bool panel = false;
        int id = Trace::AddSink([&](const TraceLine& l) {
            if (l["ev"] == "panel") panel = true;
        });
        auto t0 = std::chrono::steady_clock::now();
        int frames = 0;
        while (!panel && frames < 60 * 120) {
            e.Step(1 / 60.f);
            ++frames;
        }
        auto t1 = std::chrono::steady_clock::now();
        wall += std::chrono::duration<double>(t1 - t0).count();
        wallAll += std::chrono::duration<double>(t1 - t00).count();
        simulated += frames / 60.0;
        Trace::RemoveSink(id);
    }
    state.counters["sim_seconds_per_wall_second"] = simulated / wall;
    state.counters["sim_seconds_per_wall_second_with_startup"] = simulated / wallAll;
}
BENCHMARK(BM_LevelSimulationSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);

// Steps `frames` frames of Level1 after Play; false when a panel was shown meanwhile.
bool StepWithoutPanel(Engine& e, int frames, bool& panel) {
    for (int i = 0; i < frames && !panel; ++i) e.Step(1 / 60.f);
    return !panel;
}

// HALLWAY_ALLOC_TRACE=N frames under the allocation trace (at least one), then the measured frames.
void MeasureFrames(benchmark::State& state, Engine& e) {
    if (std::getenv("HALLWAY_ALLOC_TRACE")) {
        traceAllocations = true;
        const char* n = std::getenv("HALLWAY_ALLOC_TRACE");
        for (int i = 0, frames = std::max(1, std::atoi(n)); i < frames; ++i) e.Step(1 / 60.f);
        traceAllocations = false;
    }
    uint64_t before = allocations.load();
    for (auto _ : state) e.Step(1 / 60.f);
    state.counters["objects"] = double(e.world().objectCount());
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}

// A steady frame of the walk: Level1 from 2 s after Play for 15 s of game time, while she
// walks the corridor untouched (a fixed number of frames, so every repetition measures
// the same stretch of the level, never its ending).
void BM_LevelFrame(benchmark::State& state) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    Engine e(o);
    if (!StartLevel(e)) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    bool panel = false;  // heard as the game's signal: a trace sink would make every frame trace
    int id = Signals().AddUnowned([&](const Signal& s) { panel = panel || s.kind == "panel"; });
    if (StepWithoutPanel(e, 120, panel)) MeasureFrames(state, e);
    Signals().Remove(id);
    if (panel) state.SkipWithError("a panel came up: the measured frames were not all walking");
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond)->Iterations(900);

// A frame of the level's end: the panel is up and the ending plays on behind it.
void BM_LevelEndFrame(benchmark::State& state) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    Engine e(o);
    if (!StartLevel(e)) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    bool panel = false;
    int id = Signals().AddUnowned([&](const Signal& s) { panel = panel || s.kind == "panel"; });
    StepWithoutPanel(e, 60 * 120, panel);
    Signals().Remove(id);
    if (!panel) {
        state.SkipWithError("no panel after two minutes");
        return;
    }
    for (int i = 0; i < 120; ++i) e.Step(1 / 60.f);  // the panel's entrance
    MeasureFrames(state, e);
}
BENCHMARK(BM_LevelEndFrame)->Unit(benchmark::kMicrosecond)->Iterations(900);

void BM_LevelCollectFrame(benchmark::State& state) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    Engine e(o);
    if (!StartLevel(e)) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    for (int i = 0; i < 120; ++i) e.Step(1 / 60.f);
    RenderFrame f;
    e.CollectFrame(f);
    if (std::getenv("HALLWAY_ALLOC_TRACE")) {
        traceAllocations = true;
        e.CollectFrame(f);
        traceAllocations = false;
    }
    uint64_t before = allocations.load();
    for (auto _ : state) e.CollectFrame(f);
    state.counters["meshes"] = double(f.meshes.size());
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_LevelCollectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
