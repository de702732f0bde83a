// The game in a browser page: the URL's parameters as options (app/PageOptions.h), the
// same run as the executable's (GameRun), driven by the page's animation frames. Game
// time advances in fixed frames of 1/60 s paced by the wall clock (FixedStepClock), so the
// simulation is the same sequence of frames as a headless run with the same seed and
// inputs; fast=1 runs frames as fast as the page can. The portrait game fills a screen
// taller than 9:16 (the view extends upwards and downwards, the UI scales to the width)
// and is letterboxed on a wider one.
#ifdef __EMSCRIPTEN__
#include <cmath>
#include <fstream>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "app/PageOptions.h"
#include "app/PlatformInput.h"
#include "app/Runner.h"
#include "app/Script.h"
#include "app/Windowed.h"
#include "engine/app/Engine.h"
#include "engine/app/FixedStep.h"
#include "engine/app/Trace.h"
#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "game/analytics/AnalyticsServices.h"
#include "platform/GlRenderer.h"
#include "platform/Window.h"
#include "platform/web/WebAudioDevice.h"
#include "platform/web/WebPage.h"

namespace hw {

// The browser takes no offscreen pictures and has no blocking window loop.
bool RenderOffscreen(const Options&, Engine&, const std::string&, std::string& error) {
    error = "screenshots are not taken in the browser (take them from the page)";
    return false;
}
int RunWindowed(const Options&, Engine&, const std::function<bool()>&) { return 1; }

namespace {

constexpr const char* kDataDir = "/hallway-data";  // stored files: one localStorage key each
constexpr double kFastBudget = 0.1;                // fast=1: seconds of frames per animation frame

struct WebGame {
    PageOptions page;
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<GameRun> run;
    std::unique_ptr<FixedStepClock> pacer;
    int traceSink = 0;
    bool ended = false, drawn = false, refit = true;
    int gameW = 540, gameH = 960, offX = 0, offY = 0;  // the game's rect in canvas pixels
    RenderFrame frame;
    std::vector<PlatformEvent> events;
    double stepSeconds = 0, drawSeconds = 0;  // summed over the frames counted
    int costFrames = 0;
    std::set<int64_t> outside;  // presses that began on the bars (fingers; -1 the mouse)
};
WebGame* game = nullptr;

// Portrait: a canvas taller than 9:16 is all game; a wider one gets a 9:16 game in its
// middle (the renderer draws the bars).
void fitGame(WebGame& g) {
    const int w = g.window->width(), h = g.window->height();
    g.gameH = h;
    g.gameW = int64_t(w) * 16 <= int64_t(h) * 9 ? w : std::max(1, int(std::lround(double(h) * 9.0 / 16.0)));
    g.offX = (w - g.gameW) / 2;
    g.offY = (h - g.gameH) / 2;
    if (g.run) g.run->engine().setScreenSize(g.gameW, g.gameH);
}

bool isPress(PlatformEvent::Type t) {
    using T = PlatformEvent;
    return t == T::PointerDown || t == T::PointerUp || t == T::PointerMove || t == T::FingerDown || t == T::FingerUp ||
           t == T::FingerMove;
}

// A press that lands on a bar beside the game is not the game's, up to its release.
bool onBars(WebGame& g, const PlatformEvent& e, vec2 p) {
    const bool pointer = e.type == PlatformEvent::PointerDown || e.type == PlatformEvent::PointerUp ||
                         e.type == PlatformEvent::PointerMove;
    const int64_t id = pointer && e.fingerId < 0 ? -1 : (pointer ? -2 - e.fingerId : e.fingerId);
    const bool down = e.type == PlatformEvent::PointerDown || e.type == PlatformEvent::FingerDown;
    const bool up = e.type == PlatformEvent::PointerUp || e.type == PlatformEvent::FingerUp;
    if (down && (p.x < 0 || p.y < 0 || p.x >= float(g.gameW) || p.y >= float(g.gameH))) g.outside.insert(id);
    const bool skip = g.outside.count(id) > 0;
    if (up) g.outside.erase(id);
    return skip;
}

void apply(WebGame& g, const PlatformEvent& e) {
    Engine& engine = g.run->engine();
    const vec2 p{e.x - float(g.offX), e.y - float(g.offY)};
    if (isPress(e.type) && onBars(g, e, p)) return;
    // the tab hidden (another app, the home screen) pauses the game, as on the desktop
    if (ApplyInputEvent(e, p, engine)) return;
    if (e.type == PlatformEvent::Resized) g.refit = true;  // a page is closed by its browser, never quit
}

void end(WebGame& g) {
    g.ended = true;
    g.run->Finish();
    if (g.traceSink) Trace::RemoveSink(g.traceSink);
    g.traceSink = 0;
    page::MarkEnded();
}

// Runs the frames that are due; true when at least one ran.
bool stepFrames(WebGame& g) {
    Engine& engine = g.run->engine();
    const float dt = g.run->frameSeconds();
    int due = g.page.fast ? 1 << 30 : g.pacer->advance(page::NowSeconds());
    const double start = page::NowSeconds();
    bool stepped = false;
    for (int i = 0; i < due && !g.ended; ++i) {
        engine.Step(dt);
        stepped = true;
        if (g.run->Done()) end(g);
        if (g.page.fast && page::NowSeconds() - start > kFastBudget) break;
    }
    return stepped;
}

void drawFrame(WebGame& g);

// WebGL hides the driver's name from the renderer's own check: a software rasteriser
// (SwiftShader) draws without multisampling, as on the desktop
std::unique_ptr<GlRenderer> makeRenderer(Window& window) {
    GlRendererDef rd;
    if (page::GpuRenderer().find("SwiftShader") != std::string::npos) rd.samples = 0;
    return std::make_unique<GlRenderer>(window, rd);
}

// One animation frame. A fault that escapes the game stops the run with its message
// (the page would otherwise stop on a bare number).
void animationFrame() {
    WebGame& g = *game;
    try {
        drawFrame(g);
    } catch (const std::exception& e) {
        page::ConsoleError(std::string("hallway: stopped by an error: ") + e.what());
        if (!g.ended) end(g);
        g.ended = true;
    }
}

void drawFrame(WebGame& g) {
    g.events.clear();
    g.window->pollEvents(g.events);
    for (const PlatformEvent& e : g.events) apply(g, e);
    bool resized = g.refit;
    if (g.refit) fitGame(g), g.refit = false;
    const double t0 = page::NowSeconds();
    bool stepped = !g.ended && stepFrames(g);
    PollAnalytics();
    // no picture while the context is away; the renderer is made again when it is back
    if (page::GraphicsContextLost()) return;
    if (page::TakeGraphicsContextRestored()) {
        g.renderer = makeRenderer(*g.window);
        resized = true;
    }
    if (!stepped && !resized && g.drawn) return;
    const double t1 = page::NowSeconds();
    g.run->engine().CollectFrame(g.frame);
    g.frame.width = g.gameW;
    g.frame.height = g.gameH;
    g.renderer->draw(g.frame);
    if (!g.drawn) {
        page::MarkFirstFrame();
        // the sound and the vibration start once the first frame is shown; the browser
        // holds the sound back until the first touch
        InstallWebAudioAndHaptics();
    }
    g.drawn = true;
    g.stepSeconds += t1 - t0;
    g.drawSeconds += page::NowSeconds() - t1;
    if (++g.costFrames == 60) {
        page::PublishFrameCost(g.stepSeconds * 1000.0 / 60.0, g.drawSeconds * 1000.0 / 60.0, 60);
        g.stepSeconds = g.drawSeconds = 0;
        g.costFrames = 0;
    }
}

// The canvas point (CSS pixels from its top-left) where a tap would reach a --script
// target now, as JSON; "null" when it is absent, hidden, scaled to nothing, off the screen
// or covered (a "when": "reachable" step's rule).
std::string screenPoint(const std::string& text) {
    WebGame& g = *game;
    if (!g.run) return "null";
    nlohmann::json target = nlohmann::json::parse(text, nullptr, false);
    std::string error;
    if (target.is_discarded()) return "null";
    auto found = ResolveTargets(target, error);
    int index = target.is_object() && target.contains("index") && target["index"].is_number_integer()
                    ? target["index"].get<int>()
                    : 0;
    vec2 p;
    if (!error.empty() || index < 0 || index >= int(found.size()) || !ReachablePoint(*found[size_t(index)], p))
        return "null";
    const double css = page::CssPixelsPerCanvasPixel();
    const double x = (double(p.x) + g.offX) * css;
    const double y = (double(g.window->height() - 1) - (double(p.y) + g.offY)) * css;
    return nlohmann::json{{"x", x}, {"y", y}}.dump();
}

void startRun(WebGame& g) {
    if (g.page.trace) g.traceSink = Trace::AddSink([](const TraceLine& line) { page::PublishTraceLine(line.dump()); });
    fitGame(g);
    g.page.game.width = g.gameW;
    g.page.game.height = g.gameH;
    g.run = std::make_unique<GameRun>(g.page.game);
    if (!g.run->Start()) {
        g.run->Finish();
        page::ConsoleError("hallway: the game could not start (see the messages above)");
        g.ended = true;
        page::MarkEnded();
        return;
    }
    if (g.page.trace) Log::SetEcho(false);  // the log's lines are in the trace
    g.pacer = std::make_unique<FixedStepClock>(double(g.run->frameSeconds()));
    page::SetScreenPointHandler(screenPoint);
    page::SetGameTimeHandler([] { return Time::time(); });
    page::SetAudioStateHandler([] {
        Audio* a = Engine::TryGet<Audio>();
        if (!a) return std::string("null");
        return nlohmann::json{{"sounds", a->soundCount()}, {"music", a->musicPlaying()}}.dump();
    });
    page::RunAnimationFrames(animationFrame);
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

}  // namespace
}  // namespace hw

int main() {
    using namespace hw;
    game = new WebGame();
    WebGame& g = *game;
    g.page = ParsePageQuery(page::Query());
    for (auto& problem : g.page.problems) page::ConsoleError("hallway: " + problem);
    g.page.game.dataDir = kDataDir;
    if (g.page.test) {
        std::string config = page::AnalyticsConfigOverride();
        if (!config.empty() && writeFile("/tmp/analytics-test.json", config))
            g.page.game.analyticsConfig = "/tmp/analytics-test.json";
    }
    WindowDef def;
    g.window = std::make_unique<Window>(def);
    if (!g.window->ok()) {
        page::ConsoleError("hallway: " + g.window->error());
        return 1;
    }
    g.renderer = makeRenderer(*g.window);
    page::WatchGraphicsContext();
    if (!g.renderer->ok()) {
        page::ConsoleError("hallway: cannot draw: " + g.renderer->error());
        return 1;
    }
    if (g.page.scriptUrl.empty()) {
        startRun(g);
        return 0;
    }
    page::FetchText(g.page.scriptUrl, [](bool ok, std::string body) {
        WebGame& g = *game;
        if (!ok || !writeFile("/tmp/script.json", body)) {
            page::ConsoleError("hallway: the script " + g.page.scriptUrl + " could not be fetched");
            g.ended = true;
            page::MarkEnded();
            return;
        }
        g.page.game.script = "/tmp/script.json";
        startRun(g);
    });
    return 0;
}
#endif  // __EMSCRIPTEN__
