#include "engine/routine/Routine.h"

#include <algorithm>
#include <array>
#include <cmath>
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
struct FreeNode {
    FreeNode* next;
};
std::array<FreeNode*, kClasses> freeLists{};
size_t pooledBytes = 0;  // held in the free lists

struct Task {
    Routine::Handle root;
    std::coroutine_handle<> leaf;
    Behaviour* owner = nullptr;
    uint32_t gen = 1;
    bool alive = false;
    bool running = false;  // inside resume(): stopping only marks it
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
        if (s - base_ < kSlots) put(slots_[size_t(s % kSlots)], t);
        else {
            later_.push_back(t);
            std::push_heap(later_.begin(), later_.end(), std::greater<>());
        }
        ++count_;
    }

    // Calls fn(timer) for every timer due at `now`, slot by slot in time order.
    template <class F>
    void runDue(double now, double eps, F&& fn) {
        int64_t last = slotOf(now + eps);
        if (last < base_) return;  // the clock never runs backwards within one engine
        int64_t stop = std::min(last, base_ + kSlots);
        for (int64_t s = base_; s < stop; ++s) drainSlot(s, fn);  // wholly in the past
        if (last >= base_ + kSlots) base_ = last;                 // a long jump
        else base_ = stop;
        // the slot holding `now`: only the timers whose time has come
        auto& cur = slots_[size_t(base_ % kSlots)];
        if (!cur.empty()) {
            std::vector<Timer> list = std::move(cur);
            cur = {};
            for (const Timer& t : list) {
                if (t.wake <= now + eps) {
                    --count_;
                    fn(t);
                } else put(slots_[size_t(base_ % kSlots)], t);
            }
            recycle(std::move(list));
        }
        // bring later waits into reach; run those already due after a long jump
        bool tookLater = false;
        while (!later_.empty() && slotOf(later_.front().wake) - base_ < kSlots) {
            std::pop_heap(later_.begin(), later_.end(), std::greater<>());
            Timer t = later_.back();
            later_.pop_back();
            --count_;
            tookLater = true;
            if (t.wake <= now + eps) fn(t);
            else push(t);
        }
        if (tookLater && later_.capacity() > kKeep && later_.size() < later_.capacity() / 4) later_.shrink_to_fit();
    }
    size_t size() const { return count_; }
    // Bytes held by the wheel's lists (their capacity, not only what is in them).
    size_t reservedBytes() const {
        size_t n = later_.capacity();
        for (const auto& s : slots_) n += s.capacity();
        for (const auto& s : spare_) n += s.capacity();
        return n * sizeof(Timer) + slots_.capacity() * sizeof(std::vector<Timer>);
    }
    void clear() {
        for (auto& s : slots_) std::vector<Timer>().swap(s);
        std::vector<Timer>().swap(later_);
        spare_.clear();
        held_ = 0;
        count_ = 0;
        base_ = 0;  // a new engine's clock starts at 0 again
    }

private:
    // Saturates far beyond any clock a run can reach (and at infinity), so that a huge
    // wait stays among the later ones instead of wrapping round into the present.
    static int64_t slotOf(double t) {
        constexpr double kFar = 4e18;
        double s = t * kSlotsPerSecond;
        return s < kFar ? int64_t(s) : int64_t(kFar);
    }
    template <class F>
    void drainSlot(int64_t s, F& fn) {
        auto& v = slots_[size_t(s % kSlots)];
        if (v.empty()) {
            if (v.capacity() > kKeep && held_ > budget()) free(v);
            return;
        }
        std::vector<Timer> list = std::move(v);
        v = {};
        for (const Timer& t : list) {
            --count_;
            fn(t);
        }
        recycle(std::move(list));
    }
    void put(std::vector<Timer>& v, const Timer& t) {
        if (v.capacity() == 0 && !spare_.empty()) {  // a list drained earlier serves again
            v = std::move(spare_.back());
            spare_.pop_back();
        }
        size_t before = v.capacity();
        v.push_back(t);
        held_ += v.capacity() - before;
    }
    // A drained list is kept for the next slot that fills while the lists held stay in
    // proportion to the waits there are, and given back otherwise.
    void recycle(std::vector<Timer>&& list) {
        while (held_ > budget() && !spare_.empty()) {
            free(spare_.back());
            spare_.pop_back();
        }
        if (list.capacity() <= kKeep) {
            held_ -= list.capacity();  // a small one: not worth keeping as a spare
            return;
        }
        if (held_ > budget() || spare_.size() >= kSpares) {
            free(list);
            return;
        }
        list.clear();
        spare_.push_back(std::move(list));
    }
    // The lists' capacity is kept while it is in proportion to the waits there are (so a
    // steady load allocates nothing), and given back once it is not: after a burst, the
    // slots passed drop to a few entries' worth each and the spares go.
    size_t budget() const { return kKeepAll + 4 * count_; }
    void free(std::vector<Timer>& v) {
        held_ -= v.capacity();
        std::vector<Timer>().swap(v);
    }
    static constexpr size_t kKeep = 8, kKeepAll = kSlots * kKeep / 2, kSpares = 8;
    size_t held_ = 0;  // capacity of the slots' lists and the spares, in timers
    std::vector<std::vector<Timer>> spare_;
    std::vector<std::vector<Timer>> slots_;
    std::vector<Timer> later_;
    int64_t base_ = 0;
    size_t count_ = 0;
};
struct Pending {
    uint32_t task, gen;
    uint64_t frame;
};

std::vector<Task> tasks(1);  // index 0 unused
std::vector<uint32_t> freeTasks;
TimerWheel timers, unscaledTimers;
std::vector<Pending> nextFrame, nextFrameSwap;
uint64_t timerSeq = 0;
size_t running = 0;
constexpr double kTimeEps = 1e-6;

uint32_t genFloor = 1;  // new table entries start here: above every generation trimmed away

uint32_t newTask() {
    uint32_t i;
    if (!freeTasks.empty()) {
        i = freeTasks.back();
        freeTasks.pop_back();
    } else {
        i = uint32_t(tasks.size());
        tasks.emplace_back();
        tasks.back().gen = genFloor;
    }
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

void pushTimer(TimerWheel& wheel, double wake, uint32_t task) { wheel.push({wake, ++timerSeq, task, tasks[task].gen}); }

void suspendOn(Routine::Handle h, auto&& schedule) {
    uint32_t id = h.promise().task;
    Task& t = tasks[id];
    t.leaf = h;
    if (t.killed) return;  // stopped while running: no new wait, finished after resume
    schedule(id);
}

void runWheel(TimerWheel& wheel, double now) {
    wheel.runDue(now, kTimeEps, [](const Timer& tm) {
        if (tm.task >= tasks.size()) return;  // its entry was trimmed away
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
        pooledBytes -= c * kClass;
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
        pooledBytes += c * kClass;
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
    } catch (...) { Log::Error("a routine stopped on an exception"); }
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

namespace {
// A wait of s seconds on `wheel`'s clock: 0 or less resumes in the next frame; infinity
// never (the routine stays until its object stops it); NaN is refused with a log line
// and waits for ever too, as the nearest thing to "never ends" that hides no fault.
void waitOn(Routine::Handle h, float s, TimerWheel& wheel, double now) {
    suspendOn(h, [&](uint32_t id) {
        if (std::isnan(s)) {
            Behaviour* owner = tasks[id].owner;
            Log::Warning("a routine wait of NaN seconds is refused; the routine on '" +
                         (owner ? owner->sceneObject().name() : std::string("?")) + "' waits for ever");
            return;
        }
        if (s <= 0) nextFrame.push_back({id, tasks[id].gen, Time::frameCount()});
        else if (std::isinf(s)) return;
        else pushTimer(wheel, now + double(s), id);
    });
}
}  // namespace

void Wait::await_suspend(Routine::Handle h) const { waitOn(h, seconds, timers, Time::time()); }
void WaitUnscaled::await_suspend(Routine::Handle h) const { waitOn(h, seconds, unscaledTimers, Time::unscaledTime()); }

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
        if (t.running) {
            t.killed = true;
            continue;
        }
        finishTask(id);
    }
}

void Routines::RunDue() {
    // frame waits first (they were asked for in an earlier frame), then timers in wake order
    nextFrameSwap.clear();
    std::swap(nextFrame, nextFrameSwap);
    uint64_t frame = Time::frameCount();
    for (const Pending& p : nextFrameSwap) {
        if (p.task >= tasks.size()) continue;
        Task& t = tasks[p.task];
        if (!t.alive || t.gen != p.gen || !t.leaf) continue;
        if (p.frame >= frame) {
            nextFrame.push_back(p);
            continue;
        }
        resumeTask(p.task);
    }
    runWheel(timers, Time::time());
    runWheel(unscaledTimers, Time::unscaledTime());
}

size_t Routines::RunningCount() { return running; }
size_t Routines::WaitingTimers() { return timers.size() + unscaledTimers.size(); }

size_t Routines::ReservedBytes() {
    return timers.reservedBytes() + unscaledTimers.reservedBytes() + pooledBytes +
           (nextFrame.capacity() + nextFrameSwap.capacity()) * sizeof(Pending) + (tasks.capacity() * sizeof(Task)) +
           freeTasks.capacity() * sizeof(uint32_t);
}

void Routines::TrimPools() {
    for (FreeNode*& head : freeLists) {
        while (head) {
            FreeNode* f = head;
            head = f->next;
            ::operator delete(f);
        }
    }
    pooledBytes = 0;
    // the task table loses its finished tail; a later entry at those indices starts
    // above every generation a stale wait could still name
    size_t keep = tasks.size();
    while (keep > 1 && !tasks[keep - 1].alive) {
        genFloor = std::max(genFloor, tasks[keep - 1].gen + 1);
        --keep;
    }
    if (keep < tasks.size()) {
        if (genFloor == 0 || genFloor > (1u << 31)) genFloor = 1;  // in practice never
        tasks.resize(keep);
        freeTasks.erase(std::remove_if(freeTasks.begin(), freeTasks.end(), [&](uint32_t i) { return i >= keep; }),
                        freeTasks.end());
        if (tasks.capacity() > 2 * keep + 64) tasks.shrink_to_fit();
        if (freeTasks.capacity() > 2 * freeTasks.size() + 64) freeTasks.shrink_to_fit();
    }
    constexpr size_t kKeepPending = 256;
    if (nextFrame.capacity() > kKeepPending && nextFrame.size() < kKeepPending) nextFrame.shrink_to_fit();
    if (nextFrameSwap.capacity() > kKeepPending) std::vector<Pending>().swap(nextFrameSwap);
}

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
