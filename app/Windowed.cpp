/*
 * Draws the game, either as single pictures through a hidden window or as the frame loop of a
 * visible one. In the loop, window events are applied first, then as many fixed steps run as wall
 * time asks for, then one picture is collected, drawn and, where asked, saved. Game time thus
 * moves in the steps alone, while the frame limiter and the statistics go by wall time. The
 * caller's frameDone is asked after a step and ends the loop. Both ways of drawing share
 * writeFrame, which reads back what the renderer drew last.
 */
#include "app/Windowed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/PlatformInput.h"
#include "app/Startup.h"
#include "engine/app/Engine.h"
#include "engine/app/FixedStep.h"
#include "engine/app/Trace.h"
#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "platform/AudioSdl.h"
#include "platform/GlRenderer.h"
#include "platform/Screenshot.h"
#include "platform/Window.h"

namespace hw {
namespace {

bool writeFrame(GlRenderer& r, const std::string& file, std::string& error) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!r.readPixels(rgba, w, h)) {
        error = "the frame could not be read back";
        return false;
    }
    std::error_code ec;
    // A bare file name has no parent to create. The error code of create_directories is not looked
    // at: whether the picture is written is decided by SavePng, which fills in the message.
    auto parent = std::filesystem::path(file).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return SavePng(file, rgba, w, h, &error);
}

void applyEvent(const PlatformEvent& e, Engine& engine) {
    if (ApplyInputEvent(e, vec2{e.x, e.y}, engine)) return;
    // Quit only tells the engine to stop; the loop itself ends when frameDone reports it after a
    // step.
    if (e.type == PlatformEvent::Quit) engine.stop();
    else if (e.type == PlatformEvent::Resized) engine.setScreenSize(int(e.x), int(e.y));
}

// One hidden window and renderer for offscreen pictures, made on first use.
struct Offscreen {
    // Declared before the renderer so that it is destroyed after it: the renderer is built on this
    // window.
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> renderer;
    std::string error;
};
// The first call fixes the hidden window's size from its options. A failure is kept in error and
// not tried again, and renderer may then be null, so callers check error before drawing.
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

// --stats: frame time and steps per frame, drawn in a corner over the game and traced
// once a second as a `stats` line.
struct FrameStats {
    double frameSum = 0, frameMax = 0;
    int frames = 0, steps = 0, maxSteps = 0;
    // Negative until the first frame is added, which then opens the measuring window.
    double windowStart = -1;
    std::string shown = "";

    // Frame times come in seconds, and now is wall time. Sums build up until a frame ends at least
    // 1 s after the window opened: 60 frames of one step, adding up to 1 s, show as "16.7 ms/frame
    // 1.00 steps/frame  60 fps".
    void add(double frameSeconds, int stepsThisFrame, double now) {
        if (windowStart < 0) windowStart = now;
        frameSum += frameSeconds;
        frameMax = std::max(frameMax, frameSeconds);
        steps += stepsThisFrame;
        maxSteps = std::max(maxSteps, stepsThisFrame);
        ++frames;
        if (now - windowStart < 1.0) return;
        double avgMs = frameSum / frames * 1000.0, perFrame = double(steps) / frames;
        char text[96];
        std::snprintf(text, sizeof text, "%.1f ms/frame  %.2f steps/frame  %d fps", avgMs, perFrame,
                      int(std::lround(frames / (now - windowStart))));
        shown = text;
        // Scaled to milliseconds with two decimals: a longest frame of 0.016666 s gives 1667 / 100
        // = 16.67.
        Trace::Emit("stats", {{"frame_ms", std::round(avgMs * 100) / 100},
                              {"frame_ms_max", std::round(frameMax * 100000) / 100},
                              {"steps_per_frame", std::round(perFrame * 100) / 100},
                              {"steps_max", maxSteps},
                              {"frames", frames}});
        *this = FrameStats{};
        // The reset also wiped these two. Opening the next window at now leaves no gap between
        // windows, and putting the text back keeps it on screen for the next second.
        windowStart = now;
        shown = text;
    }
    void draw(RenderFrame& frame) const {
        if (shown.empty()) return;
        // A 1080 high frame gets 22.5; below a height of 672 the size stays at 14.
        float fontSize = std::max(14.0f, float(frame.height) / 48.0f);
        UiDraw back;
        // The width is an estimate, 0.55 of the font size per character plus one font size of
        // margin: 30 characters at size 20 make 350.
        back.size = {fontSize * 0.55f * float(shown.size()) + fontSize, fontSize * 1.5f};
        back.center = {back.size.x / 2 + 4, float(frame.height) - back.size.y / 2 - 4};
        back.color = {0.0f, 0.0f, 0.0f, 0.6f};
        back.rounded = true;
        UiDraw text = back;
        text.kind = UiDraw::Kind::Text;
        text.text = shown;
        text.fontSize = fontSize;
        text.color = {1.0f, 1.0f, 1.0f, 1.0f};
        frame.ui.push_back(back);
        frame.ui.push_back(text);
    }
};

}  // namespace

bool RenderOffscreen(const DisplayOptions& o, Engine& engine, const std::string& file, std::string& error) {
    Offscreen& off = offscreen(o);
    if (!off.error.empty()) {
        error = off.error;
        return false;
    }
    RenderFrame frame;
    engine.CollectFrame(frame);
    // Set after CollectFrame so that the options' size is the one drawn, whatever the engine
    // filled in.
    frame.width = o.width;
    frame.height = o.height;
    off.renderer->draw(frame);
    return writeFrame(*off.renderer, file, error);
}

// Returns 0 when the run ended through frameDone, 1 when there is no window or renderer, and 2
// when the renderer lacks its font. The engine is stepped here but belongs to the caller.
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
    Startup().window = MsSinceProcessStart();
    GlRenderer renderer(window);
    if (!renderer.ok()) {
        std::fprintf(stderr, "hallway: cannot draw: %s\n", Utf8Safe(renderer.error()).c_str());
        return renderer.fontMissing() ? 2 : 1;
    }
    // the game keeps its shape: the largest centred area of its aspect, bars around it
    window.setGameAspect(o.width, o.height);
    // Read after setGameAspect, since the area depends on the aspect; the engine gets the size
    // without the bars.
    engine.setScreenSize(window.gameArea().w, window.gameArea().h);
    Startup().gl = MsSinceProcessStart();
    bool first = true;
    auto shots = o.screenshots;
    // Sorted by time, so one index that moves forward is enough to find the shots that are due.
    std::sort(shots.begin(), shots.end(), [](auto& a, auto& b) { return a.time < b.time; });
    size_t nextShot = 0;
    uint64_t recorded = 0;
    // Game time follows wall time in fixed steps of 1/fps: the steps are those of a headless
    // run, so the same inputs at the same steps give the same timeline; a slow frame runs
    // several steps before the next picture. The limiter keeps the pictures at the step rate
    // where there is no vsync.
    FixedStepClock clock(1.0 / double(o.fps));
    FrameLimiter limiter(o.fps);
    FrameStats stats;
    const float dt = 1.0f / float(o.fps);
    const auto start = std::chrono::steady_clock::now();
    auto wallNow = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::vector<PlatformEvent> events;
    RenderFrame frame;
    bool done = false;
    double frameStart = wallNow();
    while (!done) {
        events.clear();
        window.pollEvents(events);
        for (auto& e : events) applyEvent(e, engine);
        int steps = clock.advance(wallNow());
        // The done test stops the catching up as soon as the run is over, so the engine is not
        // stepped past its end. With no step due, the picture is still drawn.
        for (int i = 0; i < steps && !done; ++i) {
            engine.Step(dt);
            done = frameDone();
        }
        engine.CollectFrame(frame);
        if (o.stats) stats.draw(frame);
        renderer.draw(frame);
        if (first) {
            first = false;
            Startup().firstFrame = MsSinceProcessStart();
            TraceStartup();
        }
        Audio& audio = Engine::Get<Audio>();
        if (!audio.started()) {  // nothing of audio before the first frame is shown
            audio.setDevice(std::make_unique<SdlAudioDevice>());
            audio.Start();
        }
        std::string err;
        // A loop, because several shots can fall due between two pictures: with shots at 1.00 and
        // 1.01 and game time at 1.02, both files get the same picture. A failed shot is reported
        // and passed over, not tried again.
        while (nextShot < shots.size() && Time::time() + 1e-9 >= shots[nextShot].time) {
            if (!writeFrame(renderer, shots[nextShot].file, err))
                std::fprintf(stderr, "hallway: screenshot %s: %s\n", Utf8Safe(shots[nextShot].file).c_str(),
                             Utf8Safe(err).c_str());
            ++nextShot;
        }
        if (!o.recordDir.empty()) {
            char name[32];
            // Numbers start at 000001 and count pictures drawn, not steps; a failed write still
            // uses up its number.
            std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(++recorded));
            if (!writeFrame(renderer, (std::filesystem::path(o.recordDir) / name).string(), err))
                std::fprintf(stderr, "hallway: --record: %s\n", Utf8Safe(err).c_str());
        }
        // Placed after drawing and saving, so the last frame is still shown, shot and recorded.
        if (done) break;
        limiter.wait();
        // Taken after the limiter's wait, so a frame's time is the whole period from picture to
        // picture, not just the work in it.
        double now = wallNow();
        if (o.stats) stats.add(now - frameStart, steps, now);
        frameStart = now;
    }
    return 0;
}

}  // namespace hw
