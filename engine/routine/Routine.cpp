#include "engine/routine/Routine.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Updating.h"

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
    uint32_t ownerPos = 0;  // index in the owner's task list, for O(1) removal
};

struct Timer {
    double wake;
    uint64_t seq;
    uint32_t task, gen;
    bool operator>(const Timer& o) const { return wake != o.wake ? wake > o.wake : seq > o.seq; }
};

// A timing wheel of ~1 ms slots over the next 4 s, with a heap for later waits: putting
// a wait in and taking a due one out cost O(1), and a frame in which nothing is due
// touches only the slots it passed.
class TimerWheel {
public:
    static constexpr double kSlotsPerSecond = 1024.0;
    static constexpr int64_t kSlots = 4096;
    TimerWheel() : slots_(kSlots) {}

    void push(Timer t) {
        int64_t s = slotOf(t.wake);
        if (s < base_) s = base_;
        if (s - base_ < kSlots) slots_[size_t(s % kSlots)].push_back(t);
        else {
            later_.push_back(t);
            std::push_heap(later_.begin(), later_.end(), std::greater<>());
        }
        ++count_;
    }

    // Calls fn(timer) for every timer due at `now`, slot by slot in time order.
    template <class F> void runDue(double now, double eps, F&& fn) {
        int64_t last = slotOf(now + eps);
        if (last < base_) return;  // the clock never runs backwards within one engine
        int64_t stop = std::min(last, base_ + kSlots);
        for (int64_t s = base_; s < stop; ++s) drainSlot(s, fn);  // wholly in the past
        if (last >= base_ + kSlots) base_ = last;                   // a long jump
        else base_ = stop;
        // the slot holding `now`: only the timers whose time has come
        auto& cur = slots_[size_t(base_ % kSlots)];
        if (!cur.empty()) {
            scratch_.clear();
            std::swap(scratch_, cur);
            for (const Timer& t : scratch_) {
                if (t.wake <= now + eps) { --count_; fn(t); }
                else cur.push_back(t);
            }
        }
        // bring later waits into reach; run those already due after a long jump
        while (!later_.empty() && slotOf(later_.front().wake) - base_ < kSlots) {
            std::pop_heap(later_.begin(), later_.end(), std::greater<>());
            Timer t = later_.back();
            later_.pop_back();
            --count_;
            if (t.wake <= now + eps) fn(t);
            else push(t);
        }
    }
    size_t size() const { return count_; }
    void clear() {
        for (auto& s : slots_) s.clear();
        later_.clear();
        count_ = 0;
        base_ = 0;  // a new engine's clock starts at 0 again
    }

private:
    static int64_t slotOf(double t) { return int64_t(t * kSlotsPerSecond); }
    template <class F> void drainSlot(int64_t s, F& fn) {
        auto& v = slots_[size_t(s % kSlots)];
        if (v.empty()) return;
        scratch_.clear();
        std::swap(scratch_, v);
        for (const Timer& t : scratch_) { --count_; fn(t); }
    }
    std::vector<std::vector<Timer>> slots_;
    std::vector<Timer> later_, scratch_;
    int64_t base_ = 0;
    size_t count_ = 0;
};
struct Pending { uint32_t task, gen; uint64_t frame; };

std::vector<Task> tasks(1);  // index 0 unused
std::vector<uint32_t> freeTasks;
TimerWheel timers, unscaledTimers;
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
    if (owner) detachFromOwner(id, owner);
    t.alive = false;
    t.root = {};
    t.leaf = {};
    t.owner = nullptr;
    if (++t.gen == 0) t.gen = 1;
    freeTasks.push_back(id);
    --running;
    if (root) root.destroy();  // destroys nested frames through their owners
}

void resumeTask(uint32_t id) {
    {
        Task& t = tasks[id];
        t.running = true;
        std::coroutine_handle<> leaf = t.leaf;
        t.leaf = {};
        Updating running(t.owner);
        leaf.resume();
    }
    Task& t = tasks[id];  // the vector may have grown meanwhile
    t.running = false;
    if (t.killed || t.failed || t.root.done()) finishTask(id);
}

void pushTimer(TimerWheel& wheel, double wake, uint32_t task) {
    wheel.push({wake, ++timerSeq, task, tasks[task].gen});
}

void suspendOn(Routine::Handle h, auto&& schedule) {
    uint32_t id = h.promise().task;
    Task& t = tasks[id];
    t.leaf = h;
    if (t.killed) return;  // stopped while running: no new wait, finished after resume
    schedule(id);
}

void runWheel(TimerWheel& wheel, double now) {
    wheel.runDue(now, kTimeEps, [](const Timer& tm) {
        Task& t = tasks[tm.task];
        if (!t.alive || t.gen != tm.gen || !t.leaf) return;
        resumeTask(tm.task);
    });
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
    uint32_t pos = tasks[id].ownerPos;
    if (pos >= v.size() || v[pos] != id) return;
    v[pos] = v.back();
    tasks[v[pos]].ownerPos = pos;
    v.pop_back();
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
    t.ownerPos = uint32_t(owner.routineTaskList().size());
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
    runWheel(timers, Time::time());
    runWheel(unscaledTimers, Time::unscaledTime());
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
