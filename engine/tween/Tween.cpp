// The tween runner: every tween is one compact entry in a dense array kept in creation
// order (later tweens of one property win), stepped in one pass that also compacts away
// the dead. Handles name a slot (index + generation) that points into the dense array;
// rarely used data (callbacks, getters/setters, punch/shake paths) lives in a cold pool
// with stable addresses, so a callback may create or kill tweens while it runs.
// Per-target lists through the slots make kill-by-target proportional to that target's
// tweens. Pools are reused: a steady state allocates nothing.
//
// Sections: entries and pools · start, apply, loops · step · kill · handle · tween:: API · service
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "engine/scene/Object.h"

namespace hw {
namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr float kTimeEps = 1e-5f;  // a loop that is this close to its end has ended
constexpr int kExactWraps = 16;    // loop ends in one step taken one by one; more in closed form
// the closeness that counts as the end, for a loop of duration d (a fraction of a tiny one)
inline float EndEps(float d) { return d < 4 * kTimeEps ? d * 0.25f : kTimeEps; }

// ---- entries and pools
enum class Kind : uint8_t {
    Value,  // floats at ptr (dims of them)
    GetFloat,
    GetInt,
    GetVec2,
    GetVec3,
    GetVec4,
    Position,
    LocalPosition,
    PositionAxis,
    LocalPositionAxis,
    LocalScale,
    LocalScaleAxis,
    Euler,
    LocalEuler,  // angles interpolated, rotation rebuilt
    Quat,
    LocalQuat,  // shortest arc (look-at too)
    PathPosition,
    PathLocalPosition,
    PathLocalScale,
    PathLocalEuler,  // punch and shake
};

enum Flag : uint16_t {
    kStarted = 1 << 0,
    kPaused = 1 << 1,
    kSpeedBased = 1 << 2,
    kSnapping = 1 << 3,
    kRelative = 1 << 4,
    kUnscaled = 1 << 5,
    kDead = 1 << 6,
    kLookAt = 1 << 7,
    kRawAngles = 1 << 8,
    kHasUpdate = 1 << 9,
    kBackward = 1 << 10,  // this loop runs backwards (yoyo)
};
// two packed fields in the flags: the loop type, and the component count - 1 (the
// axis, for the *Axis kinds)
constexpr int kLoopShift = 11, kDimShift = 13;
constexpr uint16_t kLoopMask = 3 << kLoopShift, kDimMask = 3 << kDimShift;

// What a step reads, in one cache line.
struct alignas(64) Entry {
    // Before the start: `end` holds the end value as given (and `start` the look-at
    // up vector). After: the start and end values (mixed, so both ends are exact).
    vec4 start, end;
    void* ptr;                        // the value of a Value tween
    float elapsed;                    // time into the current loop; before the start, minus the delay left
    float duration;                   // of one loop (the speed, for a speed-based tween not yet started)
    uint32_t targetIndex, targetGen;  // gen 0: no target
    int32_t loopsLeft;                // loops to play after this one; -1 endless
    uint16_t flags;
    Kind kind;
    Ease ease;
};
static_assert(sizeof(Entry) == 64);

// What only kills, callbacks and loop ends need, beside each entry.
struct Meta {
    uint32_t slot;
    uint32_t cold;
    int32_t loopsDone;
};

LoopType LoopOf(const Entry& e) { return LoopType((e.flags & kLoopMask) >> kLoopShift); }
int DimsOf(const Entry& e) { return ((e.flags & kDimMask) >> kDimShift) + 1; }
int AxisOf(const Entry& e) { return (e.flags & kDimMask) >> kDimShift; }
void SetPacked(Entry& e, uint16_t mask, int shift, int v) {
    e.flags = uint16_t((e.flags & ~mask) | ((v << shift) & mask));
}

struct Cold {
    std::function<void()> onUpdate, onComplete;
    std::function<float()> getF;
    std::function<void(float)> setF;
    std::function<int()> getI;
    std::function<void(int)> setI;
    std::function<vec2()> get2;
    std::function<void(vec2)> set2;
    std::function<vec3()> get3;
    std::function<void(vec3)> set3;
    std::function<vec4()> get4;
    std::function<void(vec4)> set4;
    std::vector<vec3> path;      // offsets from the start, the last is 0
    std::vector<float> pathEnd;  // each segment's end, as a fraction of the duration

    void clear() {
        onUpdate = nullptr;
        onComplete = nullptr;
        getF = nullptr;
        setF = nullptr;
        getI = nullptr;
        setI = nullptr;
        get2 = nullptr;
        set2 = nullptr;
        get3 = nullptr;
        set3 = nullptr;
        get4 = nullptr;
        set4 = nullptr;
        path.clear();
        pathEnd.clear();
    }
};

struct Slot {
    uint32_t gen = 1;
    uint32_t dense = kNone;
    uint32_t nextFree = kNone;
    uint32_t tPrev = kNone, tNext = kNone;  // the target's list
};

float RoundHalfAway(float v) { return std::round(v); }
int RoundToInt(float v) {
    double r = std::round(double(v));
    if (r >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(r);
}
vec4 Snap(vec4 v) { return {RoundHalfAway(v.x), RoundHalfAway(v.y), RoundHalfAway(v.z), RoundHalfAway(v.w)}; }
vec4 QuatToVec(quat q) { return {q.x, q.y, q.z, q.w}; }
quat VecToQuat(vec4 v) { return quat(v.w, v.x, v.y, v.z); }

inline float Eased(Ease ease, float p) { return ease == Ease::OutQuad ? p * (2 - p) : EaseValue(ease, p); }

bool IsPath(Kind k) { return k >= Kind::PathPosition; }
bool IsNodeKind(Kind k) { return k >= Kind::Position; }  // the target is a Node
bool IsQuat(Kind k) { return k == Kind::Quat || k == Kind::LocalQuat; }
bool IsEuler(Kind k) { return k == Kind::Euler || k == Kind::LocalEuler; }

uint32_t NextRunnerId() {
    static uint32_t next = 0;
    if (++next == 0) ++next;
    return next;
}

}  // namespace

struct TweenRunner::Impl {
    uint32_t id = NextRunnerId();
    std::vector<Entry> hot;
    std::vector<Meta> meta;  // beside hot, index for index
    std::vector<Slot> slots;
    uint32_t freeSlot = kNone;
    std::deque<Cold> cold;  // stable addresses: callbacks run from here
    std::vector<uint32_t> freeCold;
    std::vector<uint32_t> pendingCold;  // released once no callback can be running
    std::vector<uint32_t> targetHeads;  // by the target's object slot index
    std::vector<uint32_t> scratch;
    size_t live = 0;
    bool stepping = false;
    int callbackDepth = 0;
    bool refusalLogged = false;  // a tween refused for a parameter that is not a finite number

    // ---- pools
    uint32_t allocSlot() {
        if (freeSlot != kNone) {
            uint32_t s = freeSlot;
            freeSlot = slots[s].nextFree;
            return s;
        }
        slots.push_back({});
        return uint32_t(slots.size() - 1);
    }
    uint32_t allocCold() {
        if (!freeCold.empty()) {
            uint32_t c = freeCold.back();
            freeCold.pop_back();
            return c;
        }
        cold.emplace_back();
        return uint32_t(cold.size() - 1);
    }
    Cold& coldOf(uint32_t i) {
        if (meta[i].cold == kNone) meta[i].cold = allocCold();
        return cold[meta[i].cold];
    }
    void flushCold() {
        if (stepping || callbackDepth > 0) return;
        // clearing may run destructors of captured state; take the list first
        while (!pendingCold.empty()) {
            uint32_t c = pendingCold.back();
            pendingCold.pop_back();
            cold[c].clear();
            freeCold.push_back(c);
        }
    }

    void linkTarget(uint32_t s, uint32_t objIndex) {
        if (objIndex >= targetHeads.size())
            targetHeads.resize(std::max<size_t>(objIndex + 1, targetHeads.size() * 2), kNone);
        Slot& sl = slots[s];
        sl.tPrev = kNone;
        sl.tNext = targetHeads[objIndex];
        if (sl.tNext != kNone) slots[sl.tNext].tPrev = s;
        targetHeads[objIndex] = s;
    }
    void unlinkTarget(uint32_t s, uint32_t objIndex) {
        Slot& sl = slots[s];
        if (sl.tPrev != kNone) slots[sl.tPrev].tNext = sl.tNext;
        else targetHeads[objIndex] = sl.tNext;
        if (sl.tNext != kNone) slots[sl.tNext].tPrev = sl.tPrev;
        sl.tPrev = sl.tNext = kNone;
    }

    // A new entry at the end; returns its index (valid until the next step).
    uint32_t create(Kind kind, Object* target, float duration, int dimsOrAxis, Tween& handle) {
        uint32_t s = allocSlot();
        Entry e{};
        e.duration = duration;
        e.kind = kind;
        e.ease = kDefaultEase;
        SetPacked(e, kDimMask, kDimShift, dimsOrAxis);
        if (target) {
            e.targetIndex = target->slotIndex();
            e.targetGen = target->slotGeneration();
            linkTarget(s, e.targetIndex);
        }
        hot.push_back(e);
        meta.push_back({s, kNone, 0});
        uint32_t i = uint32_t(hot.size() - 1);
        slots[s].dense = i;
        ++live;
        handle = TweenRunnerAccess(id, s, slots[s].gen);
        return i;
    }
    static Tween TweenRunnerAccess(uint32_t r, uint32_t s, uint32_t g);

    // the dense index of a live tween, or kNone
    uint32_t find(uint32_t index, uint32_t gen) const {
        if (index >= slots.size() || slots[index].gen != gen) return kNone;
        uint32_t i = slots[index].dense;
        return (hot[i].flags & kDead) ? kNone : i;
    }

    // Marks the entry dead and releases its slot (the entry itself leaves the dense array
    // at the next compaction). No callback is called.
    void release(uint32_t i) {
        Entry& e = hot[i];
        e.flags |= kDead;
        uint32_t s = meta[i].slot;
        if (e.targetGen) unlinkTarget(s, e.targetIndex);
        if (meta[i].cold != kNone) {
            pendingCold.push_back(meta[i].cold);
            meta[i].cold = kNone;
        }
        Slot& sl = slots[s];
        if (++sl.gen == 0) sl.gen = 1;
        sl.dense = kNone;
        sl.nextFree = freeSlot;
        freeSlot = s;
        --live;
    }

    // ---- start, apply, loops
    Object* targetOf(const Entry& e) const {
        return e.targetGen ? Object::Lookup(e.targetIndex, e.targetGen) : nullptr;
    }

    // The property as it stands now (user getters run here).
    vec4 read(uint32_t i, Object* t) {
        Entry& e = hot[i];
        Node* n = IsNodeKind(e.kind) ? static_cast<Node*>(t) : nullptr;
        Cold* c = meta[i].cold != kNone ? &cold[meta[i].cold] : nullptr;
        switch (e.kind) {
            case Kind::Value: {
                vec4 v(0);
                std::memcpy(&v.x, e.ptr, sizeof(float) * size_t(DimsOf(e)));
                return v;
            }
            case Kind::GetFloat:
                return vec4(c->getF(), 0, 0, 0);
            case Kind::GetInt:
                return vec4(float(c->getI()), 0, 0, 0);
            case Kind::GetVec2:
                return vec4(c->get2(), 0, 0);
            case Kind::GetVec3:
                return vec4(c->get3(), 0);
            case Kind::GetVec4:
                return c->get4();
            case Kind::Position:
            case Kind::PathPosition:
                return vec4(n->position(), 0);
            case Kind::LocalPosition:
            case Kind::PathLocalPosition:
                return vec4(n->localPosition(), 0);
            case Kind::PositionAxis:
                return vec4(n->position()[AxisOf(e)], 0, 0, 0);
            case Kind::LocalPositionAxis:
                return vec4(n->localPosition()[AxisOf(e)], 0, 0, 0);
            case Kind::LocalScale:
            case Kind::PathLocalScale:
                return vec4(n->localScale(), 0);
            case Kind::LocalScaleAxis:
                return vec4(n->localScale()[AxisOf(e)], 0, 0, 0);
            case Kind::Euler:
                return vec4(n->eulerAngles(), 0);
            case Kind::LocalEuler:
            case Kind::PathLocalEuler:
                return vec4(n->localEulerAngles(), 0);
            case Kind::Quat:
                return QuatToVec(n->rotation());
            case Kind::LocalQuat:
                return QuatToVec(n->localRotation());
        }
        return vec4(0);
    }

    static float Distance(const Entry& e) {
        if (IsQuat(e.kind)) {
            float d = std::abs(glm::dot(VecToQuat(e.start), VecToQuat(e.end)));
            return 2.0f * std::acos(std::min(1.0f, d)) * kRad2Deg;
        }
        vec4 c = e.end - e.start;
        int dims = (e.kind == Kind::PositionAxis || e.kind == Kind::LocalPositionAxis || e.kind == Kind::LocalScaleAxis)
                       ? 1
                       : DimsOf(e);
        float s = 0;
        for (int k = 0; k < dims; ++k) s += c[k] * c[k];
        return std::sqrt(s);
    }

    // Captures the start value (after the delay) and fixes the end value.
    // Returns false when the entry died meanwhile (a getter killed it).
    bool begin(uint32_t i, Object* t) {
        vec4 cur = read(i, t);
        Entry& e = hot[i];
        if (e.flags & kDead) return false;
        vec4 to = e.end;
        if (IsPath(e.kind)) {
            e.start = cur;
        } else if (IsQuat(e.kind)) {
            quat q0 = VecToQuat(cur);
            quat q1 = VecToQuat(to);
            if (e.flags & kLookAt) {
                Node* n = static_cast<Node*>(t);
                q1 = LookRotation(vec3(to) - n->position(), vec3(e.start));
            } else if (e.flags & kRelative) {
                q1 = q0 * q1;
            }
            if (glm::dot(q0, q1) < 0) q1 = -q1;
            e.start = cur;
            e.end = QuatToVec(q1);
        } else if (IsEuler(e.kind) && !(e.flags & (kRawAngles | kRelative))) {
            e.start = cur;
            e.end = cur + vec4(DeltaAngle(cur.x, to.x), DeltaAngle(cur.y, to.y), DeltaAngle(cur.z, to.z), 0);
        } else {
            e.start = cur;
            e.end = (e.flags & kRelative) ? cur + to : to;
        }
        if (e.flags & kSpeedBased) {
            float speed = e.duration;
            e.duration = (speed > 0 && !IsPath(e.kind)) ? Distance(e) / speed : (IsPath(e.kind) ? speed : 0);
        }
        e.flags |= kStarted;
        return true;
    }

    // A new loop of an incremental tween starts where the last one ended.
    static void nextLoop(Entry& e) {
        LoopType type = LoopOf(e);
        if (type == LoopType::Yoyo) e.flags ^= kBackward;
        if (type != LoopType::Incremental || IsPath(e.kind)) return;
        if (IsQuat(e.kind)) {
            quat a = VecToQuat(e.start), b = VecToQuat(e.end);
            quat delta = b * glm::inverse(a);
            e.start = e.end;
            e.end = QuatToVec(glm::normalize(delta * b));
        } else {
            vec4 d = e.end - e.start;
            e.start = e.end;
            e.end += d;
        }
    }

    vec3 pathOffset(uint32_t i, float p) {
        const Entry& e = hot[i];
        const Cold& c = cold[meta[i].cold];
        size_t n = c.path.size();
        size_t s = 0;
        while (s + 1 < n && p > c.pathEnd[s]) ++s;
        float s0 = s ? c.pathEnd[s - 1] : 0.0f;
        float len = c.pathEnd[s] - s0;
        float local = len > 0 ? std::clamp((p - s0) / len, 0.0f, 1.0f) : 1.0f;
        vec3 from = s ? c.path[s - 1] : vec3(0);
        return glm::mix(from, c.path[s], Eased(e.ease, local));
    }

    // Writes the value at linear progress p (0..1 within the loop, already reversed for
    // a backward yoyo loop). User setters run here.
    void apply(uint32_t i, float p, Object* t) {
        Entry& e = hot[i];
        Node* n = IsNodeKind(e.kind) ? static_cast<Node*>(t) : nullptr;
        if (IsPath(e.kind)) {
            vec3 v = vec3(e.start) + pathOffset(i, p);
            if (e.flags & kSnapping) v = vec3(Snap(vec4(v, 0)));
            switch (e.kind) {
                case Kind::PathPosition:
                    n->setPosition(v);
                    break;
                case Kind::PathLocalPosition:
                    n->setLocalPosition(v);
                    break;
                case Kind::PathLocalScale:
                    n->setLocalScale(v);
                    break;
                default:
                    n->setLocalRotation(EulerToQuat(v));
                    break;
            }
            return;
        }
        float k = Eased(e.ease, p);
        if (IsQuat(e.kind)) {
            quat q = glm::normalize(glm::slerp(VecToQuat(e.start), VecToQuat(e.end), k));
            if (e.kind == Kind::Quat) n->setRotation(q);
            else n->setLocalRotation(q);
            return;
        }
        vec4 v = e.start * (1 - k) + e.end * k;
        if (e.flags & kSnapping) v = Snap(v);
        Cold* c = meta[i].cold != kNone ? &cold[meta[i].cold] : nullptr;
        int axis = AxisOf(e);
        switch (e.kind) {
            case Kind::Value:
                std::memcpy(e.ptr, &v.x, sizeof(float) * size_t(DimsOf(e)));
                break;
            case Kind::GetFloat:
                c->setF(v.x);
                break;
            case Kind::GetInt:
                c->setI(RoundToInt(v.x));
                break;
            case Kind::GetVec2:
                c->set2(vec2(v));
                break;
            case Kind::GetVec3:
                c->set3(vec3(v));
                break;
            case Kind::GetVec4:
                c->set4(v);
                break;
            case Kind::Position:
                n->setPosition(vec3(v));
                break;
            case Kind::LocalPosition:
                n->setLocalPosition(vec3(v));
                break;
            case Kind::PositionAxis: {
                vec3 q = n->position();
                q[axis] = v.x;
                n->setPosition(q);
                break;
            }
            case Kind::LocalPositionAxis: {
                vec3 q = n->localPosition();
                q[axis] = v.x;
                n->setLocalPosition(q);
                break;
            }
            case Kind::LocalScale:
                n->setLocalScale(vec3(v));
                break;
            case Kind::LocalScaleAxis: {
                vec3 q = n->localScale();
                q[axis] = v.x;
                n->setLocalScale(q);
                break;
            }
            case Kind::Euler:
                n->setRotation(EulerToQuat(vec3(v)));
                break;
            case Kind::LocalEuler:
                n->setLocalRotation(EulerToQuat(vec3(v)));
                break;
            default:
                break;
        }
    }

    // Calls the update callback and, when `done`, releases the tween and calls its
    // completion callback. The entry may die in the update callback: no completion then
    // (unless the callback itself completed it). While the update callback runs it is
    // out of its slot, so a Kill(true) or Complete() from inside it finishes the tween
    // without entering the running callback again.
    void finishStep(uint32_t i, bool done) {
        Entry* e = &hot[i];
        if (e->flags & kDead) return;
        if ((e->flags & kHasUpdate) && cold[meta[i].cold].onUpdate) {
            // run from a local: the callback may set a new one on its own tween
            Cold& c = cold[meta[i].cold];
            std::function<void()> fn = std::move(c.onUpdate);
            c.onUpdate = nullptr;
            ++callbackDepth;
            fn();
            --callbackDepth;
            if (!c.onUpdate && (hot[i].flags & (kHasUpdate | kDead)) == kHasUpdate) c.onUpdate = std::move(fn);
            e = &hot[i];
            if (e->flags & kDead) return;
        }
        if (!done) return;
        uint32_t c = meta[i].cold;
        release(i);
        if (c != kNone && cold[c].onComplete) {
            std::function<void()> fn = std::move(cold[c].onComplete);
            ++callbackDepth;
            fn();
            --callbackDepth;
        }
    }

    // ---- step
    void stepEntry(uint32_t i, float dt, float udt) {
        Entry& e = hot[i];
        if (e.flags & kPaused) return;
        Object* t = nullptr;
        if (e.targetGen) {
            t = Object::Lookup(e.targetIndex, e.targetGen);
            if (!t) {
                release(i);
                return;
            }  // the target is gone: silently
        }
        float step = (e.flags & kUnscaled) ? udt : dt;
        if (!(e.flags & kStarted)) {
            e.elapsed += step;  // counts the delay down from below 0
            if (e.elapsed < -kTimeEps) return;
            step = std::max(0.0f, e.elapsed);  // the rest of this step runs the tween
            e.elapsed = 0;
            if (!begin(i, t)) return;
        }
        Entry& f = hot[i];
        bool done = advance(f, meta[i], step);
        bool backward = f.flags & kBackward;
        float p = done ? 1.0f : f.elapsed / f.duration;
        apply(i, backward ? 1.0f - p : p, t);
        finishStep(i, done);
    }

    // Moves the clock by dt through as many loops as it covers; true when the last ended.
    // An endless tween ends at most one loop per step (the clock keeps its phase within
    // the loop), so a loop shorter than the step never holds up a frame; a finite one
    // goes through every loop the step covers, many at a time once there are more than
    // a few, and ends when its time is up.
    static bool advance(Entry& e, Meta& m, float dt) {
        e.elapsed += dt;
        if (e.duration <= 0) {  // a zero-duration tween lands on its final value at once
            finishLoops(e, m);
            e.elapsed = 0;
            return true;
        }
        const float eps = EndEps(e.duration);
        for (int wraps = 0; e.elapsed >= e.duration - eps; ++wraps) {
            if (e.loopsLeft == 0) {
                e.elapsed = e.duration;
                return true;
            }
            if (e.loopsLeft < 0 && wraps == 1) {  // endless: one loop end per step
                e.elapsed = std::fmod(e.elapsed, e.duration);
                if (e.elapsed >= e.duration - eps) e.elapsed = 0;
                break;
            }
            if (wraps >= kExactWraps) {  // many short loops: skip whole ones at once
                double covered = std::floor((double(e.elapsed) + eps) / double(e.duration));
                int64_t k = std::max<int64_t>(1, int64_t(std::min(covered, 1e15)));
                if (k > e.loopsLeft) k = e.loopsLeft;
                e.loopsLeft -= int32_t(k);
                m.loopsDone += int32_t(k);
                e.elapsed = float(std::max(0.0, double(e.elapsed) - double(k) * double(e.duration)));
                nextLoops(e, k);  // what is left is under one loop (one more end at most, by rounding)
                continue;
            }
            if (e.loopsLeft > 0) --e.loopsLeft;
            e.elapsed = std::max(0.0f, e.elapsed - e.duration);
            ++m.loopsDone;
            nextLoop(e);
        }
        return false;
    }
    // Runs through the loops still to play (an endless tween ends with this one).
    static void finishLoops(Entry& e, Meta& m) {
        if (e.loopsLeft <= 0) return;
        int64_t k = e.loopsLeft;
        m.loopsDone += int32_t(k);
        e.loopsLeft = 0;
        nextLoops(e, k);
    }
    // k loop ends at once: exactly as k single ones for a few, in closed form beyond.
    static void nextLoops(Entry& e, int64_t k) {
        if (k <= kExactWraps) {
            for (int64_t j = 0; j < k; ++j) nextLoop(e);
            return;
        }
        LoopType type = LoopOf(e);
        if (type == LoopType::Yoyo && (k & 1)) e.flags ^= kBackward;
        if (type != LoopType::Incremental || IsPath(e.kind)) return;
        if (IsQuat(e.kind)) {
            quat a = VecToQuat(e.start), b = VecToQuat(e.end);
            quat delta = glm::normalize(b * glm::inverse(a));
            float angle = glm::angle(delta);
            vec3 axis = glm::axis(delta);
            quat start =
                glm::normalize(glm::angleAxis(float(std::fmod(double(angle) * double(k), 2 * double(kPi))), axis) * a);
            e.start = QuatToVec(start);
            e.end = QuatToVec(glm::normalize(delta * start));
        } else {
            vec4 d = e.end - e.start;
            e.start += d * float(k);
            e.end = e.start + d;
        }
    }

    // The common case, kept small and inline: a started plain-value tween or node
    // position/scale tween, without callbacks, in the middle of a loop. Everything else
    // (and the last step of a loop) takes stepEntry.
    [[gnu::always_inline]] inline bool fastStep(Entry& e, float dt) {
        constexpr uint16_t kSlow = kStarted | kPaused | kHasUpdate | kSnapping | kUnscaled | kDead;
        if ((e.flags & kSlow) != kStarted) return false;
        float t = e.elapsed + dt;
        if (!(t < e.duration - EndEps(e.duration))) return false;
        Node* n = nullptr;
        if (e.kind != Kind::Value) {
            if (e.kind != Kind::Position && e.kind != Kind::LocalPosition && e.kind != Kind::LocalScale) return false;
            n = static_cast<Node*>(Object::Lookup(e.targetIndex, e.targetGen));
            if (!n) return false;  // stepEntry drops it
        } else if (e.targetGen && !Object::Lookup(e.targetIndex, e.targetGen)) {
            return false;
        }
        e.elapsed = t;
        float p = t / e.duration;
        if (e.flags & kBackward) p = 1 - p;
        float k = Eased(e.ease, p);
        vec4 v = e.start * (1 - k) + e.end * k;
        switch (e.kind) {
            case Kind::Value: {
                float* out = static_cast<float*>(e.ptr);
                int dims = DimsOf(e);
                out[0] = v.x;
                if (dims > 1) out[1] = v.y;
                if (dims > 2) out[2] = v.z;
                if (dims > 3) out[3] = v.w;
                break;
            }
            case Kind::Position:
                n->setPosition(vec3(v));
                break;
            case Kind::LocalPosition:
                n->setLocalPosition(vec3(v));
                break;
            default:
                n->setLocalScale(vec3(v));
                break;
        }
        return true;
    }

    void step(float dt, float udt) {
        stepping = true;
        size_t n0 = hot.size();
        size_t w = 0;
        for (size_t r = 0; r < n0; ++r) {
            Entry& e = hot[r];
            if (!fastStep(e, dt) && !(e.flags & kDead)) stepEntry(uint32_t(r), dt, udt);
            keep(r, w);
        }
        for (size_t r = n0; r < hot.size(); ++r) keep(r, w);  // made during this step
        hot.resize(w);
        meta.resize(w);
        stepping = false;
        flushCold();
    }
    void keep(size_t r, size_t& w) {
        if (hot[r].flags & kDead) return;
        if (w != r) {
            hot[w] = hot[r];
            meta[w] = meta[r];
            slots[meta[w].slot].dense = uint32_t(w);
        }
        ++w;
    }

    // ---- kill
    // complete: jump to the final value and call the callbacks (update, then completion).
    void kill(uint32_t slot, bool complete) {
        uint32_t i = slots[slot].dense;
        if (!complete) {
            release(i);
            flushCold();
            return;
        }
        Entry* e = &hot[i];
        Object* t = targetOf(*e);
        if (e->targetGen && !t) {
            release(i);
            flushCold();
            return;
        }
        ++callbackDepth;
        if (!(e->flags & kStarted)) e->elapsed = 0;
        bool alive = (e->flags & kStarted) || begin(i, t);
        if (alive) {
            e = &hot[i];
            finishLoops(*e, meta[i]);
            e->elapsed = e->duration;
            bool backward = e->flags & kBackward;
            apply(i, backward ? 0.0f : 1.0f, t);
            finishStep(i, true);
        }
        --callbackDepth;
        flushCold();
    }

    int killTarget(const Object& target, bool complete) {
        uint32_t obj = target.slotIndex();
        if (obj >= targetHeads.size()) return 0;
        scratch.clear();
        for (uint32_t s = targetHeads[obj]; s != kNone; s = slots[s].tNext)
            if (hot[slots[s].dense].targetGen == target.slotGeneration()) scratch.push_back(s);
        // creation order (completion callbacks run in it)
        std::sort(scratch.begin(), scratch.end(),
                  [&](uint32_t a, uint32_t b) { return slots[a].dense < slots[b].dense; });
        // a completion callback may kill by target again: this list is our own
        std::vector<std::pair<uint32_t, uint32_t>> victims;
        victims.reserve(scratch.size());
        for (uint32_t s : scratch) victims.push_back({s, slots[s].gen});
        int n = 0;
        for (auto [s, g] : victims) {
            if (find(s, g) == kNone) continue;  // an earlier completion callback killed it
            kill(s, complete);
            ++n;
        }
        return n;
    }

    int countTarget(const Object& target) const {
        uint32_t obj = target.slotIndex();
        if (obj >= targetHeads.size()) return 0;
        int n = 0;
        for (uint32_t s = targetHeads[obj]; s != kNone; s = slots[s].tNext) {
            const Entry& e = hot[slots[s].dense];
            if (e.targetGen == target.slotGeneration() && !(e.flags & kDead)) ++n;
        }
        return n;
    }

    int killAll(bool complete) {
        std::vector<std::pair<uint32_t, uint32_t>> all;
        for (size_t i = 0; i < hot.size(); ++i)
            if (!(hot[i].flags & kDead)) all.push_back({meta[i].slot, slots[meta[i].slot].gen});
        int n = 0;
        for (auto [s, g] : all)
            if (find(s, g) != kNone) {
                kill(s, complete);
                ++n;
            }
        return n;
    }
};

Tween TweenRunner::Impl::TweenRunnerAccess(uint32_t r, uint32_t s, uint32_t g) { return Tween(r, s, g); }

namespace {

std::vector<TweenRunner::Impl*>& LiveRunners() {
    static std::vector<TweenRunner::Impl*> v;
    return v;
}
std::vector<TweenRunner*>& CurrentStack() {
    static std::vector<TweenRunner*> v;
    return v;
}

TweenRunner::Impl* RunnerById(uint32_t id) {
    if (id == 0) return nullptr;
    for (auto* r : LiveRunners())
        if (r->id == id) return r;
    return nullptr;
}

TweenRunner::Impl& CurrentImpl(const char* call) {
    TweenRunner* r = TweenRunner::Current();
    if (!r) {
        std::fprintf(stderr, "fatal: tween::%s: no tween runner (create an Engine, or a TweenRunner and MakeCurrent)\n",
                     call);
        std::abort();
    }
    return r->impl();
}

}  // namespace

// ---- runner
TweenRunner::TweenRunner() : impl_(std::make_unique<Impl>()) { LiveRunners().push_back(impl_.get()); }
TweenRunner::~TweenRunner() {
    auto& live = LiveRunners();
    live.erase(std::remove(live.begin(), live.end(), impl_.get()), live.end());
    auto& cur = CurrentStack();
    cur.erase(std::remove(cur.begin(), cur.end(), this), cur.end());
}
TweenRunner* TweenRunner::Current() { return CurrentStack().empty() ? nullptr : CurrentStack().back(); }
void TweenRunner::MakeCurrent() {
    auto& cur = CurrentStack();
    cur.erase(std::remove(cur.begin(), cur.end(), this), cur.end());
    cur.push_back(this);
}
void TweenRunner::Step(float dt, float unscaledDt) { impl_->step(dt, unscaledDt); }
size_t TweenRunner::activeCount() const { return impl_->live; }
int TweenRunner::killAll(bool complete) { return impl_->killAll(complete); }
void TweenRunner::reserve(size_t n) {
    impl_->hot.reserve(n);
    impl_->meta.reserve(n);
    impl_->slots.reserve(n);
}

// ---- handle
namespace {
struct Found {
    TweenRunner::Impl* runner;
    uint32_t index;
    Entry* entry;
    explicit operator bool() const { return entry != nullptr; }
};
Found Lookup(uint32_t runner, uint32_t index, uint32_t gen) {
    TweenRunner::Impl* r = RunnerById(runner);
    uint32_t i = r ? r->find(index, gen) : kNone;
    return {r, i, i != kNone ? &r->hot[i] : nullptr};
}
}  // namespace

namespace tween {
namespace {
// true when one of the values is not a finite number: the call is refused, and the first
// refusal of the runner is logged
bool RefusedParameter(TweenRunner::Impl& r, const char* call, const char* what, std::initializer_list<float> values) {
    for (float v : values) {
        if (std::isfinite(v)) continue;
        if (!r.refusalLogged)
            Log::Warning(std::string("tween: ") + call + " refused: its " + what + " holds " + std::to_string(v) +
                         " (tween parameters must be finite numbers)");
        r.refusalLogged = true;
        return true;
    }
    return false;
}
}  // namespace
}  // namespace tween

#define HW_TWEEN_FIND(ret)                   \
    Found f = Lookup(runner_, index_, gen_); \
    if (!f) return ret;

Tween& Tween::SetDelay(float s) {
    HW_TWEEN_FIND(*this)
    if (tween::RefusedParameter(*f.runner, "SetDelay", "delay", {s})) return *this;
    if (!(f.entry->flags & kStarted)) f.entry->elapsed = -std::max(0.0f, s);
    return *this;
}
Tween& Tween::SetEase(Ease ease) {
    HW_TWEEN_FIND(*this) if (size_t(ease) < size_t(Ease::Count)) f.entry->ease = ease;
    return *this;
}
Tween& Tween::SetLoops(int count, LoopType type) {
    HW_TWEEN_FIND(*this)
    f.entry->loopsLeft = count < 0 ? -1 : std::max(0, std::max(1, count) - 1 - f.runner->meta[f.index].loopsDone);
    SetPacked(*f.entry, kLoopMask, kLoopShift, int(type));
    return *this;
}
static void SetFlag(Entry& e, uint16_t flag, bool on) { e.flags = on ? (e.flags | flag) : (e.flags & ~flag); }
Tween& Tween::SetSpeedBased(bool on) {
    HW_TWEEN_FIND(*this) if (!(f.entry->flags & kStarted)) SetFlag(*f.entry, kSpeedBased, on);
    return *this;
}
Tween& Tween::SetSnapping(bool on) {
    HW_TWEEN_FIND(*this) SetFlag(*f.entry, kSnapping, on);
    return *this;
}
Tween& Tween::SetRelative(bool on) {
    HW_TWEEN_FIND(*this) if (!(f.entry->flags & kStarted)) SetFlag(*f.entry, kRelative, on);
    return *this;
}
Tween& Tween::SetUnscaledTime(bool on) {
    HW_TWEEN_FIND(*this) SetFlag(*f.entry, kUnscaled, on);
    return *this;
}
Tween& Tween::OnUpdate(std::function<void()> fn) {
    HW_TWEEN_FIND(*this)
    SetFlag(*f.entry, kHasUpdate, bool(fn));
    f.runner->coldOf(f.index).onUpdate = std::move(fn);
    return *this;
}
Tween& Tween::OnComplete(std::function<void()> fn) {
    HW_TWEEN_FIND(*this)
    f.runner->coldOf(f.index).onComplete = std::move(fn);
    return *this;
}
void Tween::Kill(bool complete) { HW_TWEEN_FIND() f.runner->kill(index_, complete); }
void Tween::Pause() { HW_TWEEN_FIND() f.entry->flags |= kPaused; }
void Tween::Play() { HW_TWEEN_FIND() f.entry->flags &= ~kPaused; }
bool Tween::IsActive() const { return bool(Lookup(runner_, index_, gen_)); }
bool Tween::IsPlaying() const { HW_TWEEN_FIND(false) return !(f.entry->flags & kPaused); }
bool Tween::IsStarted() const { HW_TWEEN_FIND(false) return f.entry->flags & kStarted; }
float Tween::Duration() const { HW_TWEEN_FIND(0.0f) return f.entry->duration; }
float Tween::Elapsed() const { HW_TWEEN_FIND(0.0f) return (f.entry->flags & kStarted) ? f.entry->elapsed : 0.0f; }
int Tween::CompletedLoops() const { HW_TWEEN_FIND(0) return f.runner->meta[f.index].loopsDone; }
#undef HW_TWEEN_FIND

// ---- tween:: API
namespace tween {
namespace {

// A new tween in the current runner; *out (if given) is its entry index, valid until
// the next step or the next tween made.
Tween Make(const char* call, Kind kind, Object* target, float duration, int dims, vec4 to, uint32_t* out = nullptr) {
    TweenRunner::Impl& r = CurrentImpl(call);
    Tween h;
    if (RefusedParameter(r, call, "duration", {duration}) ||
        RefusedParameter(r, call, "end value", {to.x, to.y, to.z, to.w}))
        return h;
    uint32_t i = r.create(kind, target, std::max(0.0f, duration), dims - 1, h);
    r.hot[i].end = to;
    if (out) *out = i;
    return h;
}
Entry& EntryAt(const char* call, uint32_t i) { return CurrentImpl(call).hot[i]; }
Tween Axis(const char* call, Kind kind, Node& n, int axis, float to, float d) {
    return Make(call, kind, &n, d, axis + 1, vec4(to, 0, 0, 0));  // the dims field holds the axis
}
Tween Euler(const char* call, Kind kind, Node& n, vec3 to, float d, RotateMode mode) {
    if (mode == RotateMode::Shortest)
        return Make(call, kind == Kind::Euler ? Kind::Quat : Kind::LocalQuat, &n, d, 4, QuatToVec(EulerToQuat(to)));
    uint32_t i;
    Tween h = Make(call, kind, &n, d, 3, vec4(to, 0), &i);
    if (!h) return h;
    if (mode == RotateMode::Beyond360) EntryAt(call, i).flags |= kRawAngles;
    return h;
}

// at most kMaxPathSegments: a long shake keeps a path it can hold, and the count fits an int
constexpr float kMaxPathSegments = 10000;
int PathSegments(int vibrato, float duration) {
    return std::max(2, int(std::min(kMaxPathSegments, std::floor(float(vibrato) * duration))));
}

Tween Punch(const char* call, Kind kind, Node& n, vec3 punch, float duration, int vibrato, float elasticity) {
    TweenRunner::Impl& r = CurrentImpl(call);
    if (RefusedParameter(r, call, "punch", {punch.x, punch.y, punch.z}) ||
        RefusedParameter(r, call, "elasticity", {elasticity}))
        return {};
    uint32_t i;
    Tween h = Make(call, kind, &n, duration, 3, vec4(0), &i);
    if (!h) return h;
    Cold& c = CurrentImpl(call).coldOf(i);
    int segs = PathSegments(vibrato, duration);
    elasticity = std::clamp(elasticity, 0.0f, 1.0f);
    float total = 0;
    for (int i = 0; i < segs; ++i) total += 1.0f + float(i) / float(segs);  // each a little longer
    float end = 0;
    for (int i = 0; i < segs; ++i) {
        float strength = float(segs - 1 - i) / float(segs - 1);  // 1 down to 0
        float sign = (i % 2 == 0) ? 1.0f : -elasticity;
        c.path.push_back(punch * (strength * sign));
        end += (1.0f + float(i) / float(segs)) / total;
        c.pathEnd.push_back(i + 1 == segs ? 1.0f : end);
    }
    c.path.back() = vec3(0);
    return h;
}

vec3 RandomUnit() {
    float z = Random::Range(-1.0f, 1.0f);
    float phi = Random::Range(0.0f, 2.0f * kPi);
    float r = std::sqrt(std::max(0.0f, 1 - z * z));
    return {r * std::cos(phi), r * std::sin(phi), z};
}

// Roughly opposite `prev`, turned by up to +-randomness degrees about a random axis.
vec3 NextShakeDirection(vec3 prev, float randomness) {
    vec3 axis = glm::cross(prev, RandomUnit());
    if (glm::length(axis) < 1e-4f) axis = glm::cross(prev, std::abs(prev.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0));
    axis = glm::normalize(axis);
    float angle = Random::Range(-randomness, randomness) * kDeg2Rad;
    return glm::normalize(glm::angleAxis(angle, axis) * -prev);
}

Tween Shake(const char* call, Kind kind, Node& n, float duration, vec3 strength, ShakeOptions o) {
    TweenRunner::Impl& r = CurrentImpl(call);
    if (RefusedParameter(r, call, "strength", {strength.x, strength.y, strength.z}) ||
        RefusedParameter(r, call, "randomness", {o.randomness}))
        return {};
    uint32_t i;
    Tween h = Make(call, kind, &n, duration, 3, vec4(0), &i);
    if (!h) return h;
    if (o.snapping) EntryAt(call, i).flags |= kSnapping;
    Cold& c = CurrentImpl(call).coldOf(i);
    int segs = PathSegments(o.vibrato, duration);
    float randomness = std::clamp(o.randomness, 0.0f, 180.0f);
    vec3 dir = RandomUnit();
    for (int i = 0; i < segs - 1; ++i) {
        if (i > 0) dir = NextShakeDirection(dir, randomness);
        float fade = o.fadeOut ? float(segs - 1 - i) / float(segs - 1) : 1.0f;
        c.path.push_back(dir * strength * fade);
        c.pathEnd.push_back(float(i + 1) / float(segs));
    }
    c.path.push_back(vec3(0));
    c.pathEnd.push_back(1.0f);
    return h;
}

Tween Value(const char* call, Object* target, float* ptr, int dims, vec4 to, float d) {
    uint32_t i;
    Tween h = Make(call, Kind::Value, target, d, dims, to, &i);
    if (!h) return h;
    EntryAt(call, i).ptr = ptr;
    return h;
}

}  // namespace

Tween Move(Node& n, vec3 to, float d) { return Make("Move", Kind::Position, &n, d, 3, vec4(to, 0)); }
Tween MoveX(Node& n, float to, float d) { return Axis("MoveX", Kind::PositionAxis, n, 0, to, d); }
Tween MoveY(Node& n, float to, float d) { return Axis("MoveY", Kind::PositionAxis, n, 1, to, d); }
Tween MoveZ(Node& n, float to, float d) { return Axis("MoveZ", Kind::PositionAxis, n, 2, to, d); }
Tween MoveLocal(Node& n, vec3 to, float d) { return Make("MoveLocal", Kind::LocalPosition, &n, d, 3, vec4(to, 0)); }
Tween MoveLocalX(Node& n, float to, float d) { return Axis("MoveLocalX", Kind::LocalPositionAxis, n, 0, to, d); }
Tween MoveLocalY(Node& n, float to, float d) { return Axis("MoveLocalY", Kind::LocalPositionAxis, n, 1, to, d); }
Tween MoveLocalZ(Node& n, float to, float d) { return Axis("MoveLocalZ", Kind::LocalPositionAxis, n, 2, to, d); }

Tween Rotate(Node& n, vec3 to, float d, RotateMode m) { return Euler("Rotate", Kind::Euler, n, to, d, m); }
Tween RotateLocal(Node& n, vec3 to, float d, RotateMode m) {
    return Euler("RotateLocal", Kind::LocalEuler, n, to, d, m);
}
Tween Rotate(Node& n, quat to, float d) { return Make("Rotate", Kind::Quat, &n, d, 4, QuatToVec(glm::normalize(to))); }
Tween RotateLocal(Node& n, quat to, float d) {
    return Make("RotateLocal", Kind::LocalQuat, &n, d, 4, QuatToVec(glm::normalize(to)));
}
Tween LookAt(Node& n, vec3 point, float d, vec3 up) {
    if (RefusedParameter(CurrentImpl("LookAt"), "LookAt", "up vector", {up.x, up.y, up.z})) return {};
    uint32_t i;
    Tween h = Make("LookAt", Kind::Quat, &n, d, 4, vec4(point, 0), &i);
    if (!h) return h;
    Entry& e = EntryAt("LookAt", i);
    e.flags |= kLookAt;
    e.start = vec4(up, 0);
    return h;
}

Tween Scale(Node& n, vec3 to, float d) { return Make("Scale", Kind::LocalScale, &n, d, 3, vec4(to, 0)); }
Tween Scale(Node& n, float u, float d) { return Make("Scale", Kind::LocalScale, &n, d, 3, vec4(u, u, u, 0)); }
Tween ScaleX(Node& n, float to, float d) { return Axis("ScaleX", Kind::LocalScaleAxis, n, 0, to, d); }
Tween ScaleY(Node& n, float to, float d) { return Axis("ScaleY", Kind::LocalScaleAxis, n, 1, to, d); }
Tween ScaleZ(Node& n, float to, float d) { return Axis("ScaleZ", Kind::LocalScaleAxis, n, 2, to, d); }

Tween PunchPosition(Node& n, vec3 p, float d, int v, float e) {
    return Punch("PunchPosition", Kind::PathPosition, n, p, d, v, e);
}
Tween PunchLocalPosition(Node& n, vec3 p, float d, int v, float e) {
    return Punch("PunchLocalPosition", Kind::PathLocalPosition, n, p, d, v, e);
}
Tween PunchScale(Node& n, vec3 p, float d, int v, float e) {
    return Punch("PunchScale", Kind::PathLocalScale, n, p, d, v, e);
}
Tween PunchRotation(Node& n, vec3 p, float d, int v, float e) {
    return Punch("PunchRotation", Kind::PathLocalEuler, n, p, d, v, e);
}

Tween ShakePosition(Node& n, float d, vec3 s, int v, float r, bool snap, bool fade) {
    return Shake("ShakePosition", Kind::PathPosition, n, d, s, {v, r, snap, fade});
}
Tween ShakePosition(Node& n, float d, float s, int v, float r, bool snap, bool fade) {
    return Shake("ShakePosition", Kind::PathPosition, n, d, vec3(s), {v, r, snap, fade});
}
Tween ShakeLocalPosition(Node& n, float d, vec3 s, ShakeOptions o) {
    return Shake("ShakeLocalPosition", Kind::PathLocalPosition, n, d, s, o);
}
Tween ShakeRotation(Node& n, float d, vec3 s, ShakeOptions o) {
    return Shake("ShakeRotation", Kind::PathLocalEuler, n, d, s, o);
}
Tween ShakeScale(Node& n, float d, vec3 s, ShakeOptions o) {
    return Shake("ShakeScale", Kind::PathLocalScale, n, d, s, o);
}

namespace detail {
Tween ToFloat(Object* t, std::function<float()> g, std::function<void(float)> s, float to, float d) {
    uint32_t i;
    Tween h = Make("To", Kind::GetFloat, t, d, 1, vec4(to, 0, 0, 0), &i);
    if (!h) return h;
    Cold& c = CurrentImpl("To").coldOf(i);
    c.getF = std::move(g);
    c.setF = std::move(s);
    return h;
}
Tween ToInt(Object* t, std::function<int()> g, std::function<void(int)> s, int to, float d) {
    uint32_t i;
    Tween h = Make("To", Kind::GetInt, t, d, 1, vec4(float(to), 0, 0, 0), &i);
    if (!h) return h;
    Cold& c = CurrentImpl("To").coldOf(i);
    c.getI = std::move(g);
    c.setI = std::move(s);
    return h;
}
Tween ToVec2(Object* t, std::function<vec2()> g, std::function<void(vec2)> s, vec2 to, float d) {
    uint32_t i;
    Tween h = Make("To", Kind::GetVec2, t, d, 2, vec4(to, 0, 0), &i);
    if (!h) return h;
    Cold& c = CurrentImpl("To").coldOf(i);
    c.get2 = std::move(g);
    c.set2 = std::move(s);
    return h;
}
Tween ToVec3(Object* t, std::function<vec3()> g, std::function<void(vec3)> s, vec3 to, float d) {
    uint32_t i;
    Tween h = Make("To", Kind::GetVec3, t, d, 3, vec4(to, 0), &i);
    if (!h) return h;
    Cold& c = CurrentImpl("To").coldOf(i);
    c.get3 = std::move(g);
    c.set3 = std::move(s);
    return h;
}
Tween ToVec4(Object* t, std::function<vec4()> g, std::function<void(vec4)> s, vec4 to, float d) {
    uint32_t i;
    Tween h = Make("To", Kind::GetVec4, t, d, 4, to, &i);
    if (!h) return h;
    Cold& c = CurrentImpl("To").coldOf(i);
    c.get4 = std::move(g);
    c.set4 = std::move(s);
    return h;
}
}  // namespace detail

Tween To(Object& t, float& v, float to, float d) { return Value("To", &t, &v, 1, vec4(to, 0, 0, 0), d); }
Tween To(Object& t, vec2& v, vec2 to, float d) { return Value("To", &t, &v.x, 2, vec4(to, 0, 0), d); }
Tween To(Object& t, vec3& v, vec3 to, float d) { return Value("To", &t, &v.x, 3, vec4(to, 0), d); }
Tween To(Object& t, vec4& v, vec4 to, float d) { return Value("To", &t, &v.x, 4, to, d); }
Tween To(float& v, float to, float d) { return Value("To", nullptr, &v, 1, vec4(to, 0, 0, 0), d); }
Tween To(vec2& v, vec2 to, float d) { return Value("To", nullptr, &v.x, 2, vec4(to, 0, 0), d); }
Tween To(vec3& v, vec3 to, float d) { return Value("To", nullptr, &v.x, 3, vec4(to, 0), d); }
Tween To(vec4& v, vec4 to, float d) { return Value("To", nullptr, &v.x, 4, to, d); }

int KillAll(Object& target, bool complete) {
    TweenRunner* r = TweenRunner::Current();
    return r ? r->impl().killTarget(target, complete) : 0;
}
int KillAll() {
    TweenRunner* r = TweenRunner::Current();
    return r ? r->killAll(false) : 0;
}
int CountFor(const Object& target) {
    TweenRunner* r = TweenRunner::Current();
    return r ? r->impl().countTarget(target) : 0;
}
bool IsTweening(const Object& target) { return CountFor(target) > 0; }
size_t ActiveCount() {
    TweenRunner* r = TweenRunner::Current();
    return r ? r->activeCount() : 0;
}

}  // namespace tween

// ---- service: the engine's runner, stepped after the routines on the frame's time
namespace {
class TweenService : public Service {
public:
    TweenService() { runner_.MakeCurrent(); }
    void LateFrame() override { runner_.Step(Time::deltaTime(), Time::unscaledDeltaTime()); }

private:
    TweenRunner runner_;
};
}  // namespace
ServiceSpec services::Tweens() { return ServiceOf<::hw::TweenService>("TweenService"); }

}  // namespace hw
