// Tweens: running property animations with a duration (or a speed), an ease, a delay,
// loops and callbacks. A `Tween` is a small handle (runner + slot + generation): once
// the tween has completed or been killed the handle reads as inactive and every call
// on it is a no-op. Tweens live in a TweenRunner; the engine owns one (the tween
// service, stepped once per frame after the routines on scaled time) and the
// `tween::` functions below create tweens in it.
//
// Sections: handle · node tweens · punch and shake · generic values · runner
//
// Semantics (shared by every kind):
// - Default ease out-quad. The start value is captured when the tween starts, after
//   its delay, from wherever the property stands then. A speed-based tween fixes its
//   duration at that moment as distance / speed.
// - A tween created in a frame gets its first step in that frame's tween phase (one
//   created during the tween phase itself, e.g. from a callback, in the next frame's).
//   A zero-duration tween sets its end value at its first step.
// - Completing (the last loop ends) applies the end value, calls OnUpdate, then
//   OnComplete once, and the tween is gone (its handle reads inactive inside
//   OnComplete). Kill() stops it where it stands and calls nothing; Kill(true) jumps to
//   the final value (the end of the last loop; of the current one for an endless tween)
//   and calls OnUpdate, then OnComplete.
// - Every tween may have a target object (a node for node tweens, a component for UI
//   tweens built on tween::To). Killing by target kills every tween of that object.
//   A tween whose target has been destroyed is killed silently at its next step and
//   its target is never touched again; so endless tweens end with their node.
// - Loops: SetLoops(n) plays n times in all (-1 = endless). Restart replays from the
//   start value; Yoyo plays every second loop backwards in time (the same curve
//   reversed); Incremental adds the change again on each loop. An endless tween ends
//   at most one loop per step (a loop shorter than the step never holds up a frame);
//   a finite one goes through every loop its time covers and ends when that time is up.
// - Parameters are finite numbers: a tween given a duration, end value, punch,
//   elasticity, strength, randomness or up vector that is not (NaN, +-inf) is refused
//   where it is made (the handle comes back inactive, nothing is ever written), and so is
//   SetDelay with such a delay (the tween keeps the delay it had); the first refusal of
//   a runner is logged. A punch or shake has at most 10000 segments.
// - Rotation given as Euler angles (RotateMode::Euler, the default): each angle turns
//   the short way (difference within +-180 degrees) and the rotation is rebuilt from
//   the angles at every step. Quaternion targets and look-at interpolate the rotation
//   itself along the shortest arc.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "engine/core/Math.h"
#include "engine/tween/Ease.h"

namespace hw {

class Object;
class Node;

enum class LoopType : uint8_t { Restart, Yoyo, Incremental };

enum class RotateMode : uint8_t {
    Euler,      // each angle the short way, rotation rebuilt from the angles (default)
    Shortest,   // shortest arc between the start rotation and the target rotation
    Beyond360,  // each angle by its raw difference (a target of 720 turns twice)
};

// ---- handle
class Tween {
public:
    Tween() = default;

    // Settings; meant to be chained right after creation (they act on the next step).
    Tween& SetDelay(float seconds);
    Tween& SetEase(Ease ease);
    Tween& SetLoops(int count, LoopType type = LoopType::Restart);  // count -1: endless
    Tween& SetSpeedBased(bool on = true);                           // the duration argument is units per second
    Tween& SetSnapping(bool on = true);                             // written values rounded to whole numbers
    Tween& SetRelative(bool on = true);                             // the end value is an offset from the start
    Tween& SetUnscaledTime(bool on = true);                         // runs on unscaled time (ignores time scale)
    Tween& OnUpdate(std::function<void()> fn);                      // after every step that wrote a value
    Tween& OnComplete(std::function<void()> fn);                    // once, when the last loop ends

    void Kill(bool complete = false);
    void Complete() { Kill(true); }
    void Pause();
    void Play();

    bool IsActive() const;   // false once completed or killed (or never created)
    bool IsPlaying() const;  // active and not paused
    bool IsStarted() const;  // its delay is over and its start value captured
    float Duration() const;  // of one loop (for speed-based ones: known once started)
    float Elapsed() const;   // time into the current loop, 0 during the delay
    int CompletedLoops() const;
    explicit operator bool() const { return IsActive(); }
    bool operator==(const Tween& o) const = default;

private:
    friend class TweenRunner;
    Tween(uint32_t runner, uint32_t index, uint32_t gen) : runner_(runner), index_(index), gen_(gen) {}
    uint32_t runner_ = 0, index_ = 0, gen_ = 0;
};

namespace tween {

// ---- node tweens (target: the node). "Position" is world space, "Local" local space;
// scale is always the local scale.
Tween Move(Node& node, vec3 to, float duration);
Tween MoveX(Node& node, float to, float duration);
Tween MoveY(Node& node, float to, float duration);
Tween MoveZ(Node& node, float to, float duration);
Tween MoveLocal(Node& node, vec3 to, float duration);
Tween MoveLocalX(Node& node, float to, float duration);
Tween MoveLocalY(Node& node, float to, float duration);
Tween MoveLocalZ(Node& node, float to, float duration);

Tween Rotate(Node& node, vec3 eulerTo, float duration, RotateMode mode = RotateMode::Euler);
Tween RotateLocal(Node& node, vec3 eulerTo, float duration, RotateMode mode = RotateMode::Euler);
Tween Rotate(Node& node, quat to, float duration);       // shortest arc
Tween RotateLocal(Node& node, quat to, float duration);  // shortest arc
// Turns the node so that its +Z faces worldPoint (direction taken from where the node
// stands when the tween starts), along the shortest arc.
Tween LookAt(Node& node, vec3 worldPoint, float duration, vec3 up = {0, 1, 0});

Tween Scale(Node& node, vec3 to, float duration);
Tween Scale(Node& node, float uniform, float duration);
Tween ScaleX(Node& node, float to, float duration);
Tween ScaleY(Node& node, float to, float duration);
Tween ScaleZ(Node& node, float to, float duration);

// ---- punch and shake (target: the node)
// Punch: the property leaves its start by `punch`, swings back past the start (up to
// elasticity x the remaining strength) and so on, in max(2, floor(vibrato x duration))
// segments whose strength falls linearly to zero, each a little longer than the one
// before, the last returning exactly to the start. The ease applies within each
// segment. Elasticity 0 never crosses the start; 1 swings fully.
// Rotation punches and shakes act on the local Euler angles (degrees). Punches and
// shakes take SetEase (per segment), SetDelay, SetLoops (restart) and SetSnapping;
// they ignore SetSpeedBased and SetRelative.
Tween PunchPosition(Node& node, vec3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween PunchLocalPosition(Node& node, vec3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween PunchScale(Node& node, vec3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween PunchRotation(Node& node, vec3 punchDegrees, float duration, int vibrato = 10, float elasticity = 1);

// Shake: max(2, floor(vibrato x duration)) jumps to random offsets of the given strength
// (per axis; falling linearly to zero with fadeOut), each new direction roughly opposite
// the last, turned by up to +-randomness degrees; the last jump returns to the start.
// The path is drawn from the engine's Random when the tween is created.
struct ShakeOptions {
    int vibrato = 10;
    float randomness = 90;  // degrees
    bool snapping = false;
    bool fadeOut = true;
};
Tween ShakePosition(Node& node, float duration, vec3 strength, int vibrato = 10, float randomness = 90,
                    bool snapping = false, bool fadeOut = true);
Tween ShakePosition(Node& node, float duration, float strength = 1, int vibrato = 10, float randomness = 90,
                    bool snapping = false, bool fadeOut = true);
Tween ShakeLocalPosition(Node& node, float duration, vec3 strength, ShakeOptions o = {});
Tween ShakeRotation(Node& node, float duration, vec3 strengthDegrees, ShakeOptions o = {});
Tween ShakeScale(Node& node, float duration, vec3 strength, ShakeOptions o = {});

// ---- generic values
// Through a getter and a setter, for float, int, vec2, vec3 and vec4 (colours). The
// target (optional) is the object the value belongs to: the tween is killed silently
// once it is gone and never calls get/set after that, and KillAll(target) reaches it.
// Int tweens interpolate in float and write the value rounded half away from zero
// (2.5 -> 3, -2.5 -> -3); speed-based int tweens measure |to - start|.
namespace detail {
Tween ToFloat(Object* target, std::function<float()> get, std::function<void(float)> set, float to, float duration);
Tween ToInt(Object* target, std::function<int()> get, std::function<void(int)> set, int to, float duration);
Tween ToVec2(Object* target, std::function<vec2()> get, std::function<void(vec2)> set, vec2 to, float duration);
Tween ToVec3(Object* target, std::function<vec3()> get, std::function<void(vec3)> set, vec3 to, float duration);
Tween ToVec4(Object* target, std::function<vec4()> get, std::function<void(vec4)> set, vec4 to, float duration);
template <class T>
constexpr bool kTweenable = std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, vec2> ||
                            std::is_same_v<T, vec3> || std::is_same_v<T, vec4>;
template <class T, class G, class S>
Tween ToAny(Object* target, G&& get, S&& set, T to, float duration) {
    if constexpr (std::is_same_v<T, float>)
        return ToFloat(target, std::forward<G>(get), std::forward<S>(set), to, duration);
    else if constexpr (std::is_same_v<T, int>)
        return ToInt(target, std::forward<G>(get), std::forward<S>(set), to, duration);
    else if constexpr (std::is_same_v<T, vec2>)
        return ToVec2(target, std::forward<G>(get), std::forward<S>(set), to, duration);
    else if constexpr (std::is_same_v<T, vec3>)
        return ToVec3(target, std::forward<G>(get), std::forward<S>(set), to, duration);
    else return ToVec4(target, std::forward<G>(get), std::forward<S>(set), to, duration);
}
}  // namespace detail

// The value type is the getter's result type: `to` converts to it.
template <class G, class S, class T = std::decay_t<std::invoke_result_t<G&>>>
requires detail::kTweenable<T> Tween To(Object& target, G&& get, S&& set, std::type_identity_t<T> to, float duration) {
    return detail::ToAny<T>(&target, std::forward<G>(get), std::forward<S>(set), to, duration);
}
template <class G, class S, class T = std::decay_t<std::invoke_result_t<G&>>>
requires detail::kTweenable<T> Tween To(G&& get, S&& set, std::type_identity_t<T> to, float duration) {
    return detail::ToAny<T>(nullptr, std::forward<G>(get), std::forward<S>(set), to, duration);
}

// Directly on a value. With a target, the value must belong to that object (a member
// of it): it is written only while the target lives. Without one, the caller keeps the
// value alive until the tween ends or is killed.
Tween To(Object& target, float& value, float to, float duration);
Tween To(Object& target, vec2& value, vec2 to, float duration);
Tween To(Object& target, vec3& value, vec3 to, float duration);
Tween To(Object& target, vec4& value, vec4 to, float duration);
Tween To(float& value, float to, float duration);
Tween To(vec2& value, vec2 to, float duration);
Tween To(vec3& value, vec3 to, float duration);
Tween To(vec4& value, vec4 to, float duration);

// ---- the running tweens
// Kills every tween whose target is that object (complete: jump to the end and call
// OnComplete, in creation order); returns how many.
int KillAll(Object& target, bool complete = false);
int KillAll();                       // every tween of the current runner
int CountFor(const Object& target);  // active tweens whose target is that object
bool IsTweening(const Object& target);
size_t ActiveCount();

}  // namespace tween

// ---- runner
// The pool that owns and steps tweens. The engine's tween service owns one and makes
// it current; a program without an Engine (a tool, a benchmark) can make its own.
// The tween:: functions create tweens in the current runner; creating one while no
// runner exists is a fatal error naming the call.
class TweenRunner {
public:
    TweenRunner();
    ~TweenRunner();
    TweenRunner(const TweenRunner&) = delete;
    TweenRunner& operator=(const TweenRunner&) = delete;

    static TweenRunner* Current();
    void MakeCurrent();  // the newest runner is current until destroyed

    // Steps every tween once: dt for scaled tweens, unscaledDt for unscaled ones.
    void Step(float dt, float unscaledDt);
    void Step(float dt) { Step(dt, dt); }
    size_t activeCount() const;
    int killAll(bool complete = false);
    // Capacity hint: pools grow to hold n tweens without allocating later.
    void reserve(size_t n);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hw
