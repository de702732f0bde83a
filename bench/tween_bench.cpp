// The tween runner's costs: one 60 Hz step of N 3-vector tweens of 1 s with out-quad
// (plain values and node positions), the heap allocations a steady-state frame makes,
// and create + kill churn. The same work with the tweeny library (header-only, used
// here only as a peer; never linked into the game) shows where we stand.
//
// Counters: ns_per_tween (one tween's update, or one create + kill), allocs_per_frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <tweeny/tweeny.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/tween/Tween.h"

// every heap allocation of the process, to show what a frame allocates (GCC takes the
// replaced pair for a mismatch once both are inlined)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> allocations{0};
void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t a) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    size_t align = size_t(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

using namespace hw;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// deterministic start and end points, different per tween
vec3 Point(int i, float salt) {
    uint32_t h = uint32_t(i) * 2654435761u + uint32_t(salt * 1000);
    return vec3(float(h % 997), float((h >> 10) % 991), float((h >> 20) % 983)) * 0.01f;
}

void Report(benchmark::State& state, size_t n, uint64_t allocs) {
    state.counters["ns_per_tween"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
}

// ---- ours
void BM_HallwayPlain(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    TweenRunner runner;
    runner.MakeCurrent();
    runner.reserve(n);
    std::vector<vec3> values(n);
    for (size_t i = 0; i < n; ++i) {
        values[i] = Point(int(i), 1);
        tween::To(values[i], Point(int(i), 2), 1.0f).SetLoops(-1);
    }
    runner.Step(kDt);  // every tween started
    uint64_t before = allocations.load();
    for (auto _ : state) {
        runner.Step(kDt);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    Report(state, n, allocations.load() - before);
}
BENCHMARK(BM_HallwayPlain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_HallwayNode(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    Engine engine(o);
    std::vector<SceneObject*> objects;
    for (size_t i = 0; i < n; ++i) {
        SceneObject* obj = engine.world().CreateObject("t");
        obj->node().setPosition(Point(int(i), 1));
        tween::Move(obj->node(), Point(int(i), 2), 1.0f).SetLoops(-1);
    }
    TweenRunner& runner = *TweenRunner::Current();  // the engine's
    runner.Step(kDt);
    uint64_t before = allocations.load();
    for (auto _ : state) {
        runner.Step(kDt);
        benchmark::ClobberMemory();
    }
    Report(state, n, allocations.load() - before);
}
BENCHMARK(BM_HallwayNode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Create N tweens and kill them all (pools warm: the first round grows them).
void BM_HallwayChurn(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    TweenRunner runner;
    runner.MakeCurrent();
    std::vector<vec3> values(n);
    std::vector<Tween> handles(n);
    auto round = [&] {
        for (size_t i = 0; i < n; ++i) handles[i] = tween::To(values[i], Point(int(i), 2), 1.0f);
        for (size_t i = 0; i < n; ++i) handles[i].Kill();
        runner.Step(kDt);  // the dead leave the pool
    };
    round();
    uint64_t before = allocations.load();
    for (auto _ : state) round();
    Report(state, n, allocations.load() - before);
}
BENCHMARK(BM_HallwayChurn)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- the floor: the same work as a plain structure-of-arrays loop (time, duration,
// start, change and the value, each in its own array), out-quad, endless loops; what
// a tween runner with nothing else to do would cost
void BM_SoAFloor(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<float> elapsed(n, 0.0f), duration(n, 1.0f);
    std::vector<vec3> from(n), change(n), values(n);
    for (size_t i = 0; i < n; ++i) {
        from[i] = values[i] = Point(int(i), 1);
        change[i] = Point(int(i), 2) - from[i];
    }
    auto frame = [&] {
        for (size_t i = 0; i < n; ++i) {
            float e = elapsed[i] + kDt;
            if (e >= duration[i]) e -= duration[i];  // the loop starts again
            elapsed[i] = e;
            const float t = e / duration[i];
            values[i] = from[i] + change[i] * (t * (2.0f - t));
        }
    };
    frame();
    uint64_t before = allocations.load();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    Report(state, n, allocations.load() - before);
}
BENCHMARK(BM_SoAFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// ---- tweeny: the same 3-vectors, restarted at their end like an endless loop
using Tweeny3 = tweeny::tween<float, float, float>;

Tweeny3 MakeTweeny(int i) {
    vec3 a = Point(i, 1), b = Point(i, 2);
    return tweeny::from(a.x, a.y, a.z).to(b.x, b.y, b.z).during(1000).via(tweeny::easing::quadraticOut);
}

void BM_TweenyPlain(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<Tweeny3> tweens;
    tweens.reserve(n);
    for (size_t i = 0; i < n; ++i) tweens.push_back(MakeTweeny(int(i)));
    std::vector<vec3> values(n);
    auto frame = [&] {
        for (size_t i = 0; i < n; ++i) {
            Tweeny3& t = tweens[i];
            if (t.progress() >= 1.0f) t.seek(0.0f, true);
            const auto& v = t.step(kDt);  // a fraction of the 1 s duration
            values[i] = vec3(v[0], v[1], v[2]);
        }
    };
    frame();
    uint64_t before = allocations.load();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    Report(state, n, allocations.load() - before);
}
BENCHMARK(BM_TweenyPlain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TweenyChurn(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<Tweeny3> tweens;
    tweens.reserve(n);
    uint64_t before = allocations.load();
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) tweens.push_back(MakeTweeny(int(i)));
        tweens.clear();
    }
    Report(state, n, allocations.load() - before);
}
BENCHMARK(BM_TweenyChurn)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
