// Timed routines as C++20 coroutines, owned by the behaviour they run on.
//
//   Routine Door::OpenRoutine() { co_await Wait{0.2f}; ...; co_await NextFrame{}; co_await Other(); }
//   StartRoutine(OpenRoutine());
//
// Starting runs the body at once up to its first wait. A wait of s seconds resumes in
// the first frame after the one it began in in which s seconds of scaled time have
// passed since the wait began (a timer queue: nothing is polled while a wait runs); a
// wait of 0 and NextFrame resume in the next frame; a wait of infinity never resumes and one of NaN is refused
// with a log line (it waits for ever too); a nested routine starts at once and its parent resumes
// the moment it ends. Routines stop when their behaviour's object is destroyed or
// deactivated, or the behaviour is (one started in its OnDestroy runs up to its first
// wait); a step that destroys its own behaviour runs on to its next wait and ends there. Frames come from a pooled allocator; resuming allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include "engine/core/Coroutine.h"

namespace hw {

class Behaviour;

namespace routine_detail {
void* Allocate(size_t n);
void Free(void* p, size_t n);
}  // namespace routine_detail

class Routine {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;  // the parent waiting for this one
        uint32_t task = 0;                     // the started routine this frame belongs to
        bool failed = false;

        static void* operator new(size_t n) { return routine_detail::Allocate(n); }
        static void operator delete(void* p, size_t n) { routine_detail::Free(p, n); }
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto& p = h.promise();
                if (p.continuation && !p.failed) return p.continuation;
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = {};
        }
        return *this;
    }
    ~Routine() { reset(); }
    bool valid() const { return bool(h_); }
    Handle release() {
        Handle h = h_;
        h_ = {};
        return h;
    }

    // co_await on a routine runs it nested
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        h_.promise().continuation = parent;
        h_.promise().task = parent.promise().task;
        return h_;
    }
    void await_resume() const noexcept {}

private:
    void reset() {
        if (h_) {
            h_.destroy();
            h_ = {};
        }
    }
    Handle h_;
};

// co_await Wait{seconds}: scaled time
struct Wait {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// co_await WaitUnscaled{seconds}: real (unscaled) time, for screens shown while paused
struct WaitUnscaled {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// The routine scheduler (one per process, reset by the engine).
class Routines {
public:
    static void Start(Behaviour& owner, Routine r);
    static void StopAll(Behaviour& owner);
    static void RunDue();  // the frame's routine phase
    static size_t RunningCount();
    static size_t WaitingTimers();
    // Bytes the scheduler holds (timer lists' capacity, pooled frames, task table).
    static size_t ReservedBytes();
    // Gives the pooled frames back (a scene change: the next scene builds its own pool).
    static void TrimPools();
    static void Clear();  // drops every routine (engine shutdown)
};

}  // namespace hw
