#include "engine/routine/Routine.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace hw {
namespace {

// ---- pooled frames: size classes of 64 bytes up to 2 KiB, free lists, never returned
constexpr size_t kClass = 64, kClasses = 32;
struct FreeNode { FreeNode* next; };
std::array<FreeNode*, kClasses> freeLists{};

struct Task {
    Routine::Handle root;
    std::coroutine_handle<> leaf;
    Behaviour* owner = nullptr;
    uint32_t gen = 1;
    bool alive = false;
    bool running = false;   // inside resume(): stopping only marks it
    bool killed = false;
    bool failed = false;
};

struct Timer {
    double wake;
    uint64_t seq;
    uint32_t task, gen;
    bool operator>(const Timer& o) const { return wake != o.wake ? wake > o.wake : seq > o.seq; }
};
struct Pending { uint32_t task, gen; uint64_t frame; };

std::vector<Task> tasks(1);  // index 0 unused
std::vector<uint32_t> freeTasks;
std::vector<Timer> timers, unscaledTimers;  // min-heaps
std::vector<Pending> nextFrame, nextFrameSwap;
uint64_t timerSeq = 0;
size_t running = 0;
constexpr double kTimeEps = 1e-6;

uint32_t newTask() {
    uint32_t i;
    if (!freeTasks.empty()) { i = freeTasks.back(); freeTasks.pop_back(); }
    else { i = uint32_t(tasks.size()); tasks.emplace_back(); }
    Task& t = tasks[i];
    t.alive = true;
    t.running = t.killed = t.failed = false;
    ++running;
    return i;
}

void detachFromOwner(uint32_t id, Behaviour* owner);

void finishTask(uint32_t id) {
    Task& t = tasks[id];
    if (!t.alive) return;
    Routine::Handle root = t.root;
    Behaviour* owner = t.owner;
    t.alive = false;
    t.root = {};
    t.leaf = {};
    t.owner = nullptr;
    if (++t.gen == 0) t.gen = 1;
    freeTasks.push_back(id);
    --running;
    if (owner) detachFromOwner(id, owner);
    if (root) root.destroy();  // destroys nested frames through their owners
}

void resumeTask(uint32_t id) {
    {
        Task& t = tasks[id];
        t.running = true;
        std::coroutine_handle<> leaf = t.leaf;
        t.leaf = {};
        leaf.resume();
    }
    Task& t = tasks[id];  // the vector may have grown meanwhile
    t.running = false;
    if (t.killed || t.failed || t.root.done()) finishTask(id);
}

void pushTimer(std::vector<Timer>& heap, double wake, uint32_t task) {
    heap.push_back({wake, ++timerSeq, task, tasks[task].gen});
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
}

void suspendOn(Routine::Handle h, auto&& schedule) {
    uint32_t id = h.promise().task;
    Task& t = tasks[id];
    t.leaf = h;
    if (t.killed) return;  // stopped while running: no new wait, finished after resume
    schedule(id);
}

void runHeap(std::vector<Timer>& heap, double now) {
    while (!heap.empty() && heap.front().wake <= now + kTimeEps) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        Timer tm = heap.back();
        heap.pop_back();
        Task& t = tasks[tm.task];
        if (!t.alive || t.gen != tm.gen || !t.leaf) continue;
        resumeTask(tm.task);
    }
}

}  // namespace

void* routine_detail::Allocate(size_t n) {
    size_t c = (n + kClass - 1) / kClass;
    if (c < kClasses && freeLists[c]) {
        FreeNode* f = freeLists[c];
        freeLists[c] = f->next;
        return f;
    }
    return ::operator new(c < kClasses ? c * kClass : n);
}

void routine_detail::Free(void* p, size_t n) {
    size_t c = (n + kClass - 1) / kClass;
    if (c < kClasses) {
        auto* f = static_cast<FreeNode*>(p);
        f->next = freeLists[c];
        freeLists[c] = f;
        return;
    }
    ::operator delete(p);
}

void Routine::promise_type::unhandled_exception() {
    failed = true;
    if (task && task < tasks.size()) tasks[task].failed = true;
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("a routine stopped on an exception: ") + e.what());
    } catch (...) {
        Log::Error("a routine stopped on an exception");
    }
}

namespace {
void detachFromOwner(uint32_t id, Behaviour* owner) {
    auto& v = owner->routineTaskList();
    auto it = std::find(v.begin(), v.end(), id);
    if (it != v.end()) { *it = v.back(); v.pop_back(); }
}
}  // namespace

void Wait::await_suspend(Routine::Handle h) const {
    float s = seconds;
    suspendOn(h, [s](uint32_t id) {
        if (s <= 0) nextFrame.push_back({id, tasks[id].gen, Time::frameCount()});
        else pushTimer(timers, Time::time() + double(s), id);
    });
}

void WaitUnscaled::await_suspend(Routine::Handle h) const {
    float s = seconds;
    suspendOn(h, [s](uint32_t id) {
        if (s <= 0) nextFrame.push_back({id, tasks[id].gen, Time::frameCount()});
        else pushTimer(unscaledTimers, Time::unscaledTime() + double(s), id);
    });
}

void NextFrame::await_suspend(Routine::Handle h) const {
    suspendOn(h, [](uint32_t id) { nextFrame.push_back({id, tasks[id].gen, Time::frameCount()}); });
}

void Routines::Start(Behaviour& owner, Routine r) {
    if (!r.valid()) return;
    if (!owner.sceneObject().activeInHierarchy()) {
        Log::Warning("routine not started: '" + owner.sceneObject().name() + "' is inactive");
        return;
    }
    uint32_t id = newTask();
    Task& t = tasks[id];
    t.root = r.release();
    t.root.promise().task = id;
    t.leaf = t.root;
    t.owner = &owner;
    owner.routineTaskList().push_back(id);
    resumeTask(id);
}

void Routines::StopAll(Behaviour& owner) {
    auto ids = owner.routineTaskList();
    for (uint32_t id : ids) {
        Task& t = tasks[id];
        if (!t.alive) continue;
        if (t.running) { t.killed = true; continue; }
        finishTask(id);
    }
}

void Routines::RunDue() {
    // frame waits first (they were asked for in an earlier frame), then timers in wake order
    nextFrameSwap.clear();
    std::swap(nextFrame, nextFrameSwap);
    uint64_t frame = Time::frameCount();
    for (const Pending& p : nextFrameSwap) {
        Task& t = tasks[p.task];
        if (!t.alive || t.gen != p.gen || !t.leaf) continue;
        if (p.frame >= frame) { nextFrame.push_back(p); continue; }
        resumeTask(p.task);
    }
    runHeap(timers, Time::time());
    runHeap(unscaledTimers, Time::unscaledTime());
}

size_t Routines::RunningCount() { return running; }
size_t Routines::WaitingTimers() { return timers.size() + unscaledTimers.size(); }

void Routines::Clear() {
    for (uint32_t i = 1; i < tasks.size(); ++i)
        if (tasks[i].alive) finishTask(i);
    timers.clear();
    unscaledTimers.clear();
    nextFrame.clear();
}

void Behaviour::StartRoutine(Routine routine) { Routines::Start(*this, std::move(routine)); }
void Behaviour::StopAllRoutines() { Routines::StopAll(*this); }

}  // namespace hw
