#include "app/Windowed.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/app/Engine.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "render/GlRenderer.h"
#include "render/Screenshot.h"
#include "render/Window.h"

namespace hw {
namespace {

bool writeFrame(GlRenderer& r, const std::string& file, std::string& error) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!r.readPixels(rgba, w, h)) { error = "the frame could not be read back"; return false; }
    std::error_code ec;
    auto parent = std::filesystem::path(file).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return SavePng(file, rgba, w, h, &error);
}

void applyEvent(const PlatformEvent& e, Engine& engine) {
    vec2 p{e.x, e.y};
    switch (e.type) {
        case PlatformEvent::PointerDown: Input::QueuePointerDown(p); break;
        case PlatformEvent::PointerMove: Input::QueuePointerMove(p); break;
        case PlatformEvent::PointerUp: Input::QueuePointerUp(p); break;
        case PlatformEvent::FingerDown: Input::QueueFingerDown(e.fingerId, p); break;
        case PlatformEvent::FingerMove: Input::QueueFingerMove(e.fingerId, p); break;
        case PlatformEvent::FingerUp: Input::QueueFingerUp(e.fingerId, p); break;
        // a game that pauses while hidden: through the app-events visibility callback
        case PlatformEvent::FocusLost: engine.focusChanged.Raise(false); break;
        case PlatformEvent::FocusGained: engine.focusChanged.Raise(true); break;
        case PlatformEvent::Quit: engine.stop(); break;
        case PlatformEvent::Resized: engine.setScreenSize(int(e.x), int(e.y)); break;
    }
}

// One hidden window and renderer for offscreen pictures, made on first use.
struct Offscreen {
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> renderer;
    std::string error;
};
Offscreen& offscreen(const DisplayOptions& o) {
    static Offscreen off;
    if (!off.window && off.error.empty()) {
        WindowDef def;
        def.width = o.width;
        def.height = o.height;
        def.hidden = true;
        def.swapInterval = 0;
        off.window = std::make_unique<Window>(def);
        if (!off.window->ok()) {
            off.error = "no GL context for offscreen drawing: " + off.window->error();
            return off;
        }
        GlRendererDef rd;
        rd.present = false;
        off.renderer = std::make_unique<GlRenderer>(*off.window, rd);
        if (!off.renderer->ok()) off.error = "renderer: " + off.renderer->error();
    }
    return off;
}

}  // namespace

bool RenderOffscreen(const DisplayOptions& o, Engine& engine, const std::string& file, std::string& error) {
    Offscreen& off = offscreen(o);
    if (!off.error.empty()) { error = off.error; return false; }
    RenderFrame frame;
    engine.CollectFrame(frame);
    frame.width = o.width;
    frame.height = o.height;
    off.renderer->draw(frame);
    return writeFrame(*off.renderer, file, error);
}

int RunWindowed(const DisplayOptions& o, Engine& engine, const std::function<bool()>& frameDone) {
    WindowDef def;
    def.width = o.width;
    def.height = o.height;
    def.fullscreen = o.fullscreen;
    Window window(def);
    if (!window.ok()) {
        std::fprintf(stderr, "hallway: cannot open a window (%s); use --headless to play without one\n",
                     window.error().c_str());
        return 1;
    }
    GlRenderer renderer(window);
    if (!renderer.ok()) {
        std::fprintf(stderr, "hallway: cannot draw: %s\n", renderer.error().c_str());
        return 1;
    }
    engine.setScreenSize(window.width(), window.height());
    auto shots = o.screenshots;
    std::sort(shots.begin(), shots.end(), [](auto& a, auto& b) { return a.time < b.time; });
    size_t nextShot = 0;
    uint64_t recorded = 0;
    // Game time advances by a fixed step per frame, capped to real time at the target rate,
    // so a windowed run plays exactly like a headless one with the same seed and script.
    FrameLimiter limiter(o.fps);
    float dt = 1.0f / float(o.fps);
    std::vector<PlatformEvent> events;
    RenderFrame frame;
    while (true) {
        events.clear();
        window.pollEvents(events);
        for (auto& e : events) applyEvent(e, engine);
        engine.Step(dt);
        engine.CollectFrame(frame);
        renderer.draw(frame);
        std::string err;
        while (nextShot < shots.size() && Time::time() + 1e-9 >= shots[nextShot].time) {
            if (!writeFrame(renderer, shots[nextShot].file, err))
                std::fprintf(stderr, "hallway: screenshot %s: %s\n", shots[nextShot].file.c_str(), err.c_str());
            ++nextShot;
        }
        if (!o.recordDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(++recorded));
            if (!writeFrame(renderer, (std::filesystem::path(o.recordDir) / name).string(), err))
                std::fprintf(stderr, "hallway: --record: %s\n", err.c_str());
        }
        if (frameDone()) break;
        limiter.wait();
    }
    return 0;
}

}  // namespace hw
