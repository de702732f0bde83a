// The engine core's costs: behaviours' Update per frame, routines started, waiting and
// resumed (with the allocations a resume makes), and handle checks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <coroutine>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/routine/Routine.h"

// every heap allocation of the process, to show what a frame allocates (GCC takes the
// replaced pair for a mismatch once both are inlined)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> allocations{0};
void* operator new(size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace hw;

namespace {

struct Ticker : Behaviour {
    int ticks = 0;
    void Update() override { ++ticks; }
};

struct Waiter : Behaviour {
    Routine Loop(float s) {
        for (;;) co_await Wait{s};
    }
    Routine Once() { co_await NextFrame{}; }
};

EngineOptions opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

void BM_BehaviourUpdate(benchmark::State& state) {
    Log::SetEcho(false);
    Engine e(opts());
    int n = int(state.range(0));
    for (int i = 0; i < n; ++i) e.world().CreateObject("t")->AddComponent<Ticker>();
    e.Step(1 / 60.f);
    for (auto _ : state) e.world().RunUpdates();
    state.counters["ns_per_behaviour"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BehaviourUpdate)->Arg(10000);

// Starting 100,000 routines that wait one frame, and the frame that ends them all:
// create, one resume, destroy (frames come from the pool).
void BM_RoutineCreateDestroy(benchmark::State& state) {
    Log::SetEcho(false);
    Engine e(opts());
    auto* w = e.world().CreateObject("w")->AddComponent<Waiter>();
    const int batch = 100000;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) w->StartRoutine(w->Once());
        Time::BeginFrame(1 / 60.f);
        Routines::RunDue();
    }
    state.counters["ns_per_routine"] = benchmark::Counter(double(batch) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutineCreateDestroy)->Unit(benchmark::kMillisecond);

// 100,000 routines waiting 1/60 s each: every frame resumes all of them.
void BM_RoutineResume(benchmark::State& state) {
    Log::SetEcho(false);
    Engine e(opts());
    const int n = 100000;
    std::vector<Waiter*> ws;
    for (int i = 0; i < 100; ++i) ws.push_back(e.world().CreateObject("w")->AddComponent<Waiter>());
    for (int i = 0; i < n; ++i) ws[i % 100]->StartRoutine(ws[i % 100]->Loop(1 / 120.f));
    e.Step(1 / 60.f);
    uint64_t before = allocations.load();
    for (auto _ : state) {
        Time::BeginFrame(1 / 60.f);
        Routines::RunDue();
    }
    state.counters["ns_per_resume"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_RoutineResume)->Unit(benchmark::kMillisecond);

// 100,000 routines waiting 1000 s: a frame in which no wait is over costs nothing per routine.
void BM_RoutineIdleFrame(benchmark::State& state) {
    Log::SetEcho(false);
    Engine e(opts());
    auto* w = e.world().CreateObject("w")->AddComponent<Waiter>();
    for (int i = 0; i < 100000; ++i) w->StartRoutine(w->Loop(1000.f));
    for (auto _ : state) {
        Time::BeginFrame(1 / 60.f);
        Routines::RunDue();
    }
}
BENCHMARK(BM_RoutineIdleFrame);

// ---- the floor for routines: bare C++ coroutines, no engine, resumed by their handles
struct Bare {
    struct promise_type {
        Bare get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::abort(); }
        // a pooled frame: a free list of same-sized blocks, as a routine pool would keep
        static void* operator new(size_t n) {
            if (n <= kBlock && !freeList().empty()) {
                void* p = freeList().back();
                freeList().pop_back();
                return p;
            }
            return ::operator new(n > kBlock ? n : kBlock);
        }
        static void operator delete(void* p) { freeList().push_back(p); }
        static constexpr size_t kBlock = 256;
        static std::vector<void*>& freeList() {
            static std::vector<void*> v;
            return v;
        }
    };
    std::coroutine_handle<promise_type> h;
};
Bare BareLoop() {
    for (;;) co_await std::suspend_always{};
}
Bare BareOnce() { co_await std::suspend_always{}; }

// 100,000 bare coroutines, each resumed once a frame by its handle (routine resume's floor)
void BM_BareCoroutineResume(benchmark::State& state) {
    const int n = 100000;
    std::vector<std::coroutine_handle<Bare::promise_type>> hs;
    for (int i = 0; i < n; ++i) hs.push_back(BareLoop().h);
    for (auto h : hs) h.resume();
    for (auto _ : state)
        for (auto h : hs) h.resume();
    state.counters["ns_per_resume"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (auto h : hs) h.destroy();
}
BENCHMARK(BM_BareCoroutineResume)->Unit(benchmark::kMillisecond);

// create, run to its one wait, resume past it and destroy, 100,000 times a frame with
// a pooled frame (create + wait + destroy's floor)
void BM_BareCoroutineCycle(benchmark::State& state) {
    const int batch = 100000;
    std::vector<std::coroutine_handle<Bare::promise_type>> hs(batch);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            hs[i] = BareOnce().h;
            hs[i].resume();  // to its wait
        }
        for (int i = 0; i < batch; ++i) {
            hs[i].resume();  // past it, to the end
            hs[i].destroy();
        }
    }
    state.counters["ns_per_routine"] = benchmark::Counter(double(batch) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareCoroutineCycle)->Unit(benchmark::kMillisecond);

void BM_HandleCheck(benchmark::State& state) {
    Log::SetEcho(false);
    Engine e(opts());
    std::vector<Ref<SceneObject>> refs;
    for (int i = 0; i < 1000; ++i) refs.push_back(e.world().CreateObject("o"));
    for (int i = 0; i < 1000; i += 2) e.world().DestroyImmediate(refs[i].get());
    for (auto _ : state) {
        int alive = 0;
        for (auto& r : refs) alive += bool(r);
        benchmark::DoNotOptimize(alive);
    }
    state.counters["ns_per_check"] = benchmark::Counter(1000.0 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandleCheck);

}  // namespace

BENCHMARK_MAIN();
