// A whole level, headless: how many simulated seconds run per wall-clock second, and what
// one frame of a level scene costs (all phases, no drawing; collecting the render frame
// separately).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <execinfo.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Signals.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Settings.h"
#include "engine/scene/Wiring.h"

// every heap allocation of the process, to show what a frame allocates; with
// HALLWAY_ALLOC_TRACE=N set, the call stack of each allocation of N frames before the
// measured ones goes to stderr (symbolise the +0x offsets with addr2line -f -C -e game_bench)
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

// Level1 after its Play button, with the frames stepped since and whether a panel
// (complete or failed) has come up: heard as the game's signal, since a trace sink would
// make every frame build its trace lines.
struct PlayedLevel {
    Engine engine{HallwayEngineOptions()};
    bool loaded = false;
    bool panel = false;
    int listener = Signals().AddUnowned([this](const Signal& s) { panel = panel || s.kind == "panel"; });

    PlayedLevel() {
        Log::SetEcho(false);
        if (!engine.world().LoadSceneNow("Level1")) return;
        engine.Step(1 / 60.f);
        SceneObject* ui = nullptr;
        engine.world().ForEachObject([&](SceneObject& o) {
            if (!ui && o.GetComponentByName("UIManager")) ui = &o;
        });
        loaded = ui && InvokeOperation(*ui, "UIManager", "ButtonPlay", nullptr);
    }
    ~PlayedLevel() { Signals().Remove(listener); }
    // Steps up to `frames` frames, stopping after the one that showed a panel; the frames stepped.
    int stepUntilPanel(int frames) {
        int n = 0;
        for (; n < frames && !panel; ++n) engine.Step(1 / 60.f);
        return n;
    }
};

// HALLWAY_ALLOC_TRACE=N: the call stacks of the allocations of N runs of `frame` (at least one).
template <class F>
void TraceAllocations(F&& frame) {
    const char* n = std::getenv("HALLWAY_ALLOC_TRACE");
    if (!n) return;
    traceAllocations = true;
    for (int i = 0, runs = std::max(1, std::atoi(n)); i < runs; ++i) frame();
    traceAllocations = false;
}

// The measured runs of `frame`, with their allocations per run.
template <class F>
void MeasureAllocations(benchmark::State& state, F&& frame) {
    TraceAllocations(frame);
    uint64_t before = allocations.load();
    for (auto _ : state) frame();
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}

// Play only, until the complete panel: simulated seconds per wall second, with the
// engine's start-up and the scene load left out (sim_seconds_per_wall_second) and with
// them in (..._with_startup).
void BM_LevelSimulationSpeed(benchmark::State& state) {
    double simulated = 0, wall = 0, wallAll = 0;
    for (auto _ : state) {
        auto t00 = std::chrono::steady_clock::now();
        PlayedLevel level;
        if (!level.loaded) {
            state.SkipWithError("Level1 did not load");
            return;
        }
        auto t0 = std::chrono::steady_clock::now();
        int frames = level.stepUntilPanel(60 * 120);
        auto t1 = std::chrono::steady_clock::now();
        wall += std::chrono::duration<double>(t1 - t0).count();
        wallAll += std::chrono::duration<double>(t1 - t00).count();
        simulated += frames / 60.0;
    }
    state.counters["sim_seconds_per_wall_second"] = simulated / wall;
    state.counters["sim_seconds_per_wall_second_with_startup"] = simulated / wallAll;
}
BENCHMARK(BM_LevelSimulationSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);

// A steady frame of the walk: Level1 from 2 s after Play for 15 s of game time, while she
// walks the corridor untouched (a fixed number of frames, so every repetition measures
// the same stretch of the level, never its ending).
void BM_LevelFrame(benchmark::State& state) {
    PlayedLevel level;
    if (!level.loaded) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    level.stepUntilPanel(120);
    if (!level.panel) {
        MeasureAllocations(state, [&] { level.engine.Step(1 / 60.f); });
        state.counters["objects"] = double(level.engine.world().objectCount());
    }
    if (level.panel) state.SkipWithError("a panel came up: the measured frames were not all walking");
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond)->Iterations(900);

// A frame of the level's end: the panel is up and the ending plays on behind it.
void BM_LevelEndFrame(benchmark::State& state) {
    PlayedLevel level;
    if (!level.loaded) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    level.stepUntilPanel(60 * 120);
    if (!level.panel) {
        state.SkipWithError("no panel after two minutes");
        return;
    }
    for (int i = 0; i < 120; ++i) level.engine.Step(1 / 60.f);  // the panel's entrance
    MeasureAllocations(state, [&] { level.engine.Step(1 / 60.f); });
    state.counters["objects"] = double(level.engine.world().objectCount());
}
BENCHMARK(BM_LevelEndFrame)->Unit(benchmark::kMicrosecond)->Iterations(900);

void BM_LevelCollectFrame(benchmark::State& state) {
    PlayedLevel level;
    if (!level.loaded) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    level.stepUntilPanel(120);
    RenderFrame f;
    level.engine.CollectFrame(f);
    MeasureAllocations(state, [&] { level.engine.CollectFrame(f); });
    state.counters["meshes"] = double(f.meshes.size());
}
BENCHMARK(BM_LevelCollectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
