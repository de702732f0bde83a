// The input service: queued platform or scripted events applied at the frame's start,
// the primary pointer's per-frame state, and the fingers with their notifications.
#include "engine/input/Input.h"

#include <algorithm>
#include <climits>

#include "engine/app/EngineServices.h"
#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"

namespace hw {

ServiceSpec services::Input() { return ServiceOf<::hw::Input>("Input"); }

namespace {
// Stands for "no finger drives the pointer". The mouse already uses -1 as its id, so the lowest
// int64 value is taken instead.
constexpr int64_t kNoFinger = INT64_MIN;
enum class Kind { Down, Move, Up };
struct Queued {
    Kind kind;
    int64_t id;
    vec2 px;
};
// A scripted tap's pending release. It carries no finger id because releaseDelayedTaps always
// lifts the mouse finger.
struct DelayedUp {
    int framesLeft;
    vec2 px;
};
}  // namespace

struct Input::Impl {
    std::vector<Queued> queue;
    std::vector<DelayedUp> delayedUps;
    // this frame: the fingers that pressed or lifted, the fingers whose events wait for the
    // next frame, and whether the pointer pressed or released
    std::vector<int64_t> changed, waiting;
    bool pointerChanged = false;
    bool down = false, up = false, held = false;
    vec2 position{0.0f};
    int64_t primary = kNoFinger;  // the finger that drives the pointer
    std::vector<Finger> fingers;
    Event<const Finger&> onDown, onUpdate, onUp;

    Finger* live(int64_t id) {
        for (auto& f : fingers)
            if (f.id == id && !f.up) return &f;
        return nullptr;
    }
    static bool has(const std::vector<int64_t>& ids, int64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    bool waits(const Queued& e) const;
    void beginFrame();
    void apply(const Queued& e);
    void fingerDown(int64_t id, vec2 px);
    void fingerMove(int64_t id, vec2 px);
    void fingerUp(int64_t id, vec2 px);
    void releaseDelayedTaps();
    void updateDeltas();
    void raise();
};

void Input::Impl::beginFrame() {
    std::erase_if(fingers, [](const Finger& f) { return f.up; });
    for (auto& f : fingers) {
        f.down = false;
        f.lastScreenPosition = f.screenPosition;
        f.age += Time::unscaledDeltaTime();
    }
    down = up = false;
    changed.clear();
    waiting.clear();
    pointerChanged = false;
    auto events = std::move(queue);
    queue.clear();
    std::vector<Queued> later;
    for (auto& e : events) {
        if (waits(e)) {
            later.push_back(e);
            if (!has(waiting, e.id)) waiting.push_back(e.id);
        } else {
            apply(e);
        }
    }
    queue = std::move(later);  // ahead of what the platform queues during this frame
    releaseDelayedTaps();
    updateDeltas();
    raise();
}

// A finger presses or lifts at most once a frame, and the pointer too: a release (or a
// new press) that arrives in the frame of a finger's press or release waits for the next
// frame, with every later event of that finger, so that a tap shorter than a frame is
// still a press in one frame and a release in the next.
bool Input::Impl::waits(const Queued& e) const {
    if (has(waiting, e.id)) return true;
    if (e.kind == Kind::Move) return false;
    if (has(changed, e.id)) return true;
    return e.kind == Kind::Down && !held && pointerChanged;  // it would press the pointer again
}

void Input::Impl::apply(const Queued& e) {
    switch (e.kind) {
        case Kind::Down:
            fingerDown(e.id, e.px);
            break;
        case Kind::Move:
            fingerMove(e.id, e.px);
            break;
        case Kind::Up:
            fingerUp(e.id, e.px);
            break;
    }
}

void Input::Impl::fingerDown(int64_t id, vec2 px) {
    if (live(id)) {
        fingerMove(id, px);
        return;
    }  // a repeated down is a move
    Finger f;
    f.id = id;
    f.screenPosition = f.startPosition = f.lastScreenPosition = px;
    f.down = true;
    f.isMouse = id == kMouseFingerId;
    fingers.push_back(f);
    changed.push_back(id);
    if (!held) {
        primary = id;
        held = true;
        down = true;
        pointerChanged = true;
        position = px;
    }
}

void Input::Impl::fingerMove(int64_t id, vec2 px) {
    if (Finger* f = live(id)) f->screenPosition = px;
    // the mouse moves the pointer even with its button up (hover)
    if (id == primary || (!held && id == kMouseFingerId)) position = px;
}

void Input::Impl::fingerUp(int64_t id, vec2 px) {
    if (Finger* f = live(id)) {
        f->screenPosition = px;
        f->up = true;
        changed.push_back(id);
    }
    if (held && id == primary) {
        held = false;
        up = true;
        pointerChanged = true;
        position = px;
        primary = kNoFinger;
    } else if (!held && id == kMouseFingerId) {
        position = px;
    }
}

void Input::Impl::releaseDelayedTaps() {
    std::vector<DelayedUp> later;
    // a release due in the frame of the press (or behind a waiting event) comes in the next
    const bool mouseBusy = has(changed, kMouseFingerId) || has(waiting, kMouseFingerId);
    for (auto& d : delayedUps) {
        if (d.framesLeft <= 0 && !mouseBusy) fingerUp(kMouseFingerId, d.px);
        else later.push_back({std::max(0, d.framesLeft - 1), d.px});
    }
    delayedUps = std::move(later);
}

// Needs final positions, so it follows all events of the frame. A finger that has just landed has
// equal start, last and current positions, which gives zero deltas unless it also moved in this
// frame.
void Input::Impl::updateDeltas() {
    float scale = SwipeScale();
    for (auto& f : fingers) {
        f.screenDelta = f.screenPosition - f.lastScreenPosition;
        f.swipeScreenDelta = f.screenPosition - f.startPosition;
        f.swipeScaledDelta = f.swipeScreenDelta * scale;
    }
}

void Input::Impl::raise() {
    // handlers may queue input or reset: they work on a snapshot of this frame's fingers
    std::vector<Finger> snapshot = fingers;
    for (auto& f : snapshot)
        if (f.down) onDown.Raise(f);
    for (auto& f : snapshot) onUpdate.Raise(f);
    for (auto& f : snapshot)
        if (f.up) onUp.Raise(f);
}

// ---------------------------------------------------------------- the static face

Input::Input() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Input::~Input() = default;

void Input::BeginFrame() { impl_->beginFrame(); }

bool Input::PointerDown() { return Engine::Get<Input>().impl_->down; }
bool Input::PointerUp() { return Engine::Get<Input>().impl_->up; }
bool Input::PointerHeld() { return Engine::Get<Input>().impl_->held; }
vec2 Input::PointerPosition() { return Engine::Get<Input>().impl_->position; }
const std::vector<Finger>& Input::Fingers() { return Engine::Get<Input>().impl_->fingers; }
Event<const Finger&>& Input::OnFingerDown() { return Engine::Get<Input>().impl_->onDown; }
Event<const Finger&>& Input::OnFingerUpdate() { return Engine::Get<Input>().impl_->onUpdate; }
Event<const Finger&>& Input::OnFingerUp() { return Engine::Get<Input>().impl_->onUp; }

// A 1920x1080 screen gives 1 and one with a shorter side of 540 gives 2. A screen without a size
// gives 1, which avoids dividing by zero.
float Input::SwipeScale() {
    int shorter = std::min(Screen::width(), Screen::height());
    return shorter > 0 ? 1080.0f / float(shorter) : 1.0f;
}

void Input::QueuePointerDown(vec2 px) { QueueFingerDown(kMouseFingerId, px); }
void Input::QueuePointerMove(vec2 px) { QueueFingerMove(kMouseFingerId, px); }
void Input::QueuePointerUp(vec2 px) { QueueFingerUp(kMouseFingerId, px); }
void Input::QueueFingerDown(int64_t id, vec2 px) { Engine::Get<Input>().impl_->queue.push_back({Kind::Down, id, px}); }
void Input::QueueFingerMove(int64_t id, vec2 px) { Engine::Get<Input>().impl_->queue.push_back({Kind::Move, id, px}); }
void Input::QueueFingerUp(int64_t id, vec2 px) { Engine::Get<Input>().impl_->queue.push_back({Kind::Up, id, px}); }

void Input::QueueTap(vec2 px, int holdFrames) {
    QueuePointerDown(px);
    Engine::Get<Input>().impl_->delayedUps.push_back({std::max(0, holdFrames), px});
}

void Input::Reset() {
    Impl& s = *Engine::Get<Input>().impl_;
    s.queue.clear();
    s.delayedUps.clear();
    s.fingers.clear();
    s.changed.clear();
    s.waiting.clear();
    s.down = s.up = s.held = s.pointerChanged = false;
    s.primary = kNoFinger;
}

std::optional<vec2> Input::ScreenPointOf(const SceneObject& obj) {
    Camera* cam = Camera::main();
    if (!cam) return std::nullopt;
    std::optional<Bounds> box;
    auto take = [&](Collider* c) {
        if (!c->enabled) return;
        if (box) box->Encapsulate(c->bounds());
        else box = c->bounds();
    };
    bool own = false;  // its own colliders, else those below it
    for (const auto& comp : obj.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get())) {
            own = true;
            take(c);
        }
    if (!own)
        for (Collider* c : obj.GetComponentsInChildren<Collider>()) take(c);
    vec3 target = box ? box->center : obj.node().position();
    vec3 p = cam->WorldToScreenPoint(target);
    if (p.z <= 0.0f) return std::nullopt;
    return vec2(p.x, p.y);
}

}  // namespace hw
