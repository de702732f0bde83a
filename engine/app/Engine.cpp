/*
 * Builds the services from the frame order it is given and drives them, together with the world
 * and the routines, through the fixed phases of each frame. Step runs one frame, and Run repeats
 * it for a span of time. CollectFrame then lets the services fill a picture of the current state.
 * One file-level pointer marks the running engine, through which the static lookups reach its
 * services.
 */
#include "engine/app/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/io/Assets.h"
#include "engine/io/SceneFile.h"
#include "engine/io/Settings.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Checks.h"

namespace hw {
namespace {
Engine* current = nullptr;
}  // namespace

Engine& Engine::Current() {
    if (!current) {
        std::fprintf(stderr, "fatal: no engine is running\n");
        std::abort();
    }
    return *current;
}
bool Engine::Exists() { return current != nullptr; }

void Engine::MissingService(const char* name) {
    std::fprintf(stderr, "fatal: engine service %s is not in the frame order\n", name);
    std::abort();
}

// The engine becomes current before any service is created, so a service's constructor may already
// call Current(). Get there finds just the services earlier in the list.
Engine::Engine(const EngineOptions& options) {
    current = this;
    Time::Reset();
    // At 60 frames a second the cap stays 0.25 s; at 2 it becomes 0.5 s, so a whole frame still
    // fits.
    if (options.frameRate > 0) maxStep_ = std::max(kMaxStep, 1.0f / float(options.frameRate));
    Random::Seed(options.seed);
    Routines::Clear();
    if (options.dataDir.empty()) Settings::Close();
    else Settings::Open(options.dataDir);
    world_.setSceneLoader(LoadSceneFile);
    if (options.loadBuildList) {
        std::vector<std::string> list;
        std::string err;
        if (LoadBuildList(list, err)) world_.setBuildList(std::move(list));
    }
    if (options.services.empty()) {
        std::fprintf(stderr, "fatal: an engine needs its frame order (EngineOptions::services)\n");
        std::abort();
    }
    for (auto& s : options.services) services_.push_back({s.type, s.create()});
    world_.sceneLoaded.AddUnowned([world = &world_](const std::string& name) {
        Trace::Emit("scene", {{"name", name}});
#ifndef NDEBUG
        CheckLoadedScene(*world, name);  // each finding logged once per process
#else
        (void)world;
#endif
    });
    world_.beforeSceneUnload.AddUnowned([this] {
        for (auto& s : services_) s.service->OnSceneUnload();
    });
}

Engine::~Engine() {
    Routines::Clear();
    // services go after the scene objects they serve
    world_.beforeSceneUnload.Clear();
    // A newer engine may have taken the pointer, so only its holder clears it. Members are
    // destroyed after this body, when TryGet already returns nullptr and Get would abort.
    if (current == this) current = nullptr;
}

// Matches the exact type given to ServiceOf, not a base class; with duplicates the first entry
// wins.
Service* Engine::find(std::type_index t) {
    for (auto& e : services_)
        if (e.type == t) return e.service.get();
    return nullptr;
}

void Engine::Step(float dt) {
    if (!std::isfinite(dt)) {
        if (!stepRefused_)
            Log::Warning("engine: a step of " + std::to_string(dt) + " s is refused (it must be a finite number)");
        stepRefused_ = true;
        return;
    }
    Time::BeginFrame(dt, maxStep_);
    beginFrame.Raise();
    for (auto& s : services_) s.service->BeginFrame();
    // Runs zero, one or several times a frame, depending on the time accumulated.
    while (Time::NextFixedStep()) {
        Time::SetInFixed(true);
        world_.RunFixedUpdates();
        for (auto& s : services_) s.service->FixedStep();
        Time::SetInFixed(false);
    }
    world_.RunStarts();
    world_.RunUpdates();
    Routines::RunDue();
    for (auto& s : services_) s.service->LateFrame();
    world_.FlushDestroys();
    for (auto& s : services_) s.service->EndFrame();
    endOfFrame.Raise();
}

void Engine::Run(double seconds, int fps) {
    float dt = 1.0f / float(fps);
    // Raises the cap but never lowers it, and it stays raised for later Step calls. With fps 0, dt
    // is infinite: the cap is left alone, Step refuses the frame and the infinite elapsed time
    // ends the loop.
    if (dt > maxStep_ && std::isfinite(dt)) maxStep_ = dt;  // a frame at this rate is never cut
    double elapsed = 0;
    while (!stopRequested_ && elapsed + 1e-9 < seconds) {
        Step(dt);
        elapsed += dt;
    }
}

void Engine::CollectFrame(RenderFrame& frame) {
    // a fresh frame that keeps the lists' capacity: a steady frame allocates no lists
    std::vector<MeshDraw> meshes = std::move(frame.meshes);
    std::vector<ParticleDraw> particles = std::move(frame.particles);
    std::vector<WorldTextDraw> worldTexts = std::move(frame.worldTexts);
    std::vector<UiDraw> ui = std::move(frame.ui);
    std::vector<WorldQuadDraw> worldQuads = std::move(frame.worldQuads);
    std::vector<std::string> spareTexts = std::move(frame.spareTexts);
    constexpr size_t kKeepTexts = 256;
    auto keep = [&](std::string& s) {
        // Only a string grown beyond its built-in buffer has an allocation worth keeping, and the
        // limit stops the pool from growing without bound.
        if (s.capacity() > std::string().capacity() && spareTexts.size() < kKeepTexts)
            spareTexts.push_back(std::move(s));
    };
    // Texts must be rescued before the lists are cleared, since clearing destroys the strings.
    for (UiDraw& d : ui) keep(d.text);
    for (WorldTextDraw& d : worldTexts) keep(d.text);
    frame = RenderFrame{};
    meshes.clear();
    particles.clear();
    worldTexts.clear();
    ui.clear();
    worldQuads.clear();
    frame.meshes = std::move(meshes);
    frame.particles = std::move(particles);
    frame.worldTexts = std::move(worldTexts);
    frame.ui = std::move(ui);
    frame.worldQuads = std::move(worldQuads);
    frame.spareTexts = std::move(spareTexts);
    frame.width = screenW_;
    frame.height = screenH_;
    for (auto& s : services_) s.service->Collect(frame);
}

}  // namespace hw
