// The frame loop and the engine's services. One Engine at a time (tests make their own).
//
// One frame: input sampled -> fixed steps (FixedUpdate, then the services' fixed step:
// physics and contacts) -> Start for behaviours not yet started -> Update -> routines
// whose wait is over -> the services' late phase in order (tweens, clip players,
// effects) -> end-of-frame destroys and scene loads -> the frame collected for drawing.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/app/RenderFrame.h"
#include "engine/core/Event.h"
#include "engine/scene/World.h"

namespace hw {

// A subsystem the loop calls at its phases, first to last in the frame order.
class Service {
public:
    virtual ~Service() = default;
    virtual void BeginFrame() {}           // input sampling
    virtual void FixedStep() {}            // after the behaviours' FixedUpdate
    virtual void LateFrame() {}            // after routines (tweens, clips, effects)
    virtual void EndFrame() {}             // after destroys and loads
    virtual void Collect(RenderFrame&) {}  // what this service adds to the picture
    virtual void OnSceneUnload() {}        // before a scene's objects go
};

// One entry of the frame order: a service the engine makes when it is built.
struct ServiceSpec {
    std::string name;
    std::type_index type;
    std::function<std::unique_ptr<Service>()> create;
};
template <class T>
ServiceSpec ServiceOf(std::string name) {
    return {std::move(name), typeid(T), [] { return std::unique_ptr<Service>(new T()); }};
}
// Every service of every layer, in the order they run in every phase (first runs first).
// The application writes this list once and hands it to its engine.
using FrameOrder = std::vector<ServiceSpec>;

struct EngineOptions {
    FrameOrder services;  // the frame order; an engine without services is refused
    uint64_t seed = 1;
    std::string dataDir;        // empty: an in-memory settings store
    bool loadBuildList = true;  // read assets/scenes/build.json
    // The run's frame rate (--fps): one Step advances at most the larger of 0.25 s and
    // one frame at this rate (Engine::maxStep).
    int frameRate = 60;
};

class Engine {
public:
    explicit Engine(const EngineOptions& options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static bool Exists();
    World& world() { return world_; }

    // Runs one frame of dt unscaled seconds, at most maxStep() of them, scaled or not
    // (the rest is dropped). A dt that is not a finite number is refused: no frame runs,
    // and the first refusal is logged.
    void Step(float dt);
    static constexpr float kMaxStep = 0.25f;  // the cap at any rate of 4 frames a second or more
    // the larger of kMaxStep and one frame at EngineOptions::frameRate (or at Run's rate)
    float maxStep() const { return maxStep_; }
    // Runs frames of 1/fps until `seconds` of unscaled time have passed or stop() is called.
    void Run(double seconds, int fps = 60);
    void stop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }
    // The frame as the services see it now (main camera, meshes, ui...).
    void CollectFrame(RenderFrame& frame);
    int screenWidth() const { return screenW_; }
    int screenHeight() const { return screenH_; }
    void setScreenSize(int w, int h) {
        screenW_ = w;
        screenH_ = h;
    }

    template <class T>
    static T& Get() {
        Engine& e = Current();
        Service* s = e.find(typeid(T));
        if (!s) MissingService(typeid(T).name());
        return static_cast<T&>(*s);
    }
    template <class T>
    static T* TryGet() {
        return Exists() ? static_cast<T*>(Current().find(typeid(T))) : nullptr;
    }
    // Raised at the start of every frame, before the input is read (scripted input, answers
    // due on the main thread), and at its very end (the runner's watchers, --until, the soak
    // monitor). Subscriptions are kept by id and left with Remove, also from inside a raise.
    Event<> beginFrame;
    Event<> endOfFrame;
    // The platform's window gained (true) or lost (false) the focus. The game's app-events
    // backend turns this into its visibility callback, so the game pauses while hidden.
    Event<bool> focusChanged;

private:
    Service* find(std::type_index t);
    [[noreturn]] static void MissingService(const char* name);
    World world_;
    struct Entry {
        std::type_index type;
        std::unique_ptr<Service> service;
    };
    std::vector<Entry> services_;
    bool stopRequested_ = false;
    bool stepRefused_ = false;
    float maxStep_ = kMaxStep;
    int screenW_ = 540, screenH_ = 960;
};

// Convenience for game code: the world of the running engine.
inline World& TheWorld() { return Engine::Current().world(); }

}  // namespace hw
