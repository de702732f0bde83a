#include "app/Runner.h"
#include "app/Startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>

#include "app/Autoplay.h"
#include "app/LevelCheck.h"
#include "app/Readable.h"
#include "app/Registration.h"
#include "app/RunConfig.h"
#include "app/Script.h"
#include "app/Soak.h"
#include "app/StopSignals.h"
#include "app/Watch.h"
#include "app/Windowed.h"
#include "delivery/DeliveryConfig.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/audio/Audio.h"
#include "engine/components/Camera.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Assets.h"
#include "engine/io/OutputFile.h"
#include "engine/io/SceneFile.h"
#include "engine/io/Settings.h"
#include "game/analytics/AnalyticsServices.h"

namespace hw {
namespace fs = std::filesystem;

namespace {

struct TraceOutputs {
    std::unique_ptr<OutputFile> file;
    bool toStdout = false;
    bool readable = false;
    ReadablePrinter printer;
    std::string untilKind, untilValue;
    bool untilHit = false;

    bool Open(const TraceOptions& t, std::string& error) {
        readable = t.readable;
        untilKind = t.untilKind;
        untilValue = t.untilValue;
        if (t.file == "-") toStdout = true;
        else if (!t.file.empty()) {
            file = std::make_unique<OutputFile>();
            std::string why;
            if (!file->open(t.file, why)) {
                error = "--trace: " + why;
                return false;
            }
        }
        return true;
    }

    void write(const TraceLine& line) {
        if (file) file->append(line.dump() + '\n');
        if (toStdout) std::cout << line.dump() << '\n';
        if (readable) {
            std::string s = printer.Format(line);
            if (!s.empty()) std::cout << s << '\n';
        }
        if (!untilKind.empty() && !untilHit && line["ev"] == untilKind) {
            if (untilValue.empty()) untilHit = true;
            else {
                // the value is the first field after t and ev
                auto it = line.begin();
                std::advance(it, 2);
                if (it != line.end()) {
                    std::string v = it->is_string() ? it->get<std::string>() : it->dump();
                    untilHit = v == untilValue;
                }
            }
        }
    }
};

// The run's log and trace sinks. They are added before the engine is built (its start-up
// is traced) and removed before it goes (its teardown is not): the guard is declared after
// the engine.
struct Sinks {
    int log = 0, trace = 0;
    Sinks(TraceOutputs& out, SoakMonitor* soak) {
        bool tracing = out.file || out.toStdout || out.readable || !out.untilKind.empty() || soak;
        Log::SetEcho(!out.toStdout && !out.readable);
        log = Log::AddSink([](LogLevel level, const std::string& text) {
            Trace::Emit("log", {{"level", LogLevelName(level)}, {"text", text}});
        });
        if (tracing)
            trace = Trace::AddSink([&out, soak](const TraceLine& l) {
                out.write(l);
                if (soak) soak->OnTrace(l);
            });
    }
    void Remove() {
        if (log) Log::RemoveSink(std::exchange(log, 0));
        if (trace) Trace::RemoveSink(std::exchange(trace, 0));
    }
};
struct RemoveSinksFirst {
    Sinks& sinks;
    ~RemoveSinksFirst() { sinks.Remove(); }
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "hallway: %s\n", Utf8Safe(message).c_str());
    return 2;
}

// A picture that cannot be written ends the run before it starts, not silently at its time.
bool CheckScreenshots(const DisplayOptions& d, std::string& error) {
    for (const Screenshot& shot : d.screenshots) {
        // the folders on the way are made when the picture is written: the first one
        // that exists must be a folder this process may write in
        fs::path file = fs::absolute(shot.file), up = file.parent_path();
        std::error_code ec;
        while (!fs::exists(up, ec) && up.has_parent_path() && up != up.parent_path()) up = up.parent_path();
        const char* why = nullptr;
        if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) why = "not a regular file";
        else if (fs::exists(file, ec) && ::access(file.c_str(), W_OK) != 0) why = std::strerror(errno);
        else if (!fs::is_directory(up, ec)) why = "a file stands where a folder must be";
        else if (::access(up.c_str(), W_OK | X_OK) != 0) why = std::strerror(errno);
        if (why) {
            error = "--screenshot: cannot write " + shot.file + " (" + why + ")";
            return false;
        }
    }
    return true;
}

int CheckLevels() {
    std::string report;
    bool ok = RunLevelCheck(report);
    std::fputs(report.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}

EngineOptions EngineOptionsFor(const SessionOptions& s) {
    EngineOptions eo = HallwayEngineOptions();
    eo.seed = s.seed;
    if (!s.dataDir.empty()) {
        eo.dataDir = s.dataDir;
        return eo;
    }
    std::string refused;
    eo.dataDir = DefaultDataDirectory(&refused).string();
    if (!refused.empty())
        Log::Warning("there is no home folder and the fallback data folder is refused: " + refused +
                     "; settings and events are kept in memory for this run (--data-dir DIR names another)");
    return eo;
}

// The screen and the stored settings from --set; false (and error) for a value the store refuses.
bool ApplySettings(const SessionOptions& s, Engine& engine, std::string& error) {
    engine.setScreenSize(s.width, s.height);
    for (auto& [k, v] : s.settings)
        if (!Settings::SetFromText(k, v)) {
            error = "--set " + Utf8Safe(k) + "=...: not stored (the line above says why)";
            return false;
        }
    return true;
}

// Stored settings from --set, then analytics delivery from --analytics-config.
bool StartSession(const SessionOptions& s, Engine& engine, std::string& error) {
    if (!ApplySettings(s, engine, error)) return false;
    if (s.analyticsConfig.empty()) return true;
    std::string why;
    DeliveryConfig config = LoadDeliveryConfig(s.analyticsConfig, Settings::Directory(), &why);
    if (!why.empty()) {
        error = "--analytics-config: " + why;
        return false;
    }
    ResetAnalytics(&config);
    return true;
}

// The mixer's output file and whether the music plays. Nothing of audio starts before the
// first frame: the loops start it after their first step.
bool SetUpAudio(const AudioOptions& a, std::string& error) {
    Audio& audio = Engine::Get<Audio>();
    audio.setMusicAllowed(!a.noMusic);
    audio.setVariationSeed(a.seed);
    if (!a.out.empty() && !audio.setOutputFile(a.out, error)) {
        error = "--audio-out: " + error;
        return false;
    }
    return true;
}

// --watch, --script and --autoplay, hooked into the frame.
struct Drivers {
    std::vector<std::unique_ptr<FieldWatch>> watches;
    std::unique_ptr<ScriptPlayer> script;
    std::unique_ptr<Autoplayer> autoplay;
    std::string scriptError;
    std::string outputError;  // an output the user asked for could not be written (exit 1)

    bool Build(const DriverOptions& d, std::string& error) {
        for (auto& w : d.watch) {
            watches.push_back(std::make_unique<FieldWatch>(w));
            if (!watches.back()->error().empty()) {
                error = watches.back()->error();
                return false;
            }
        }
        if (!d.script.empty() && !(script = ScriptPlayer::Load(d.script, error))) return false;
        if (script) script->setStepTimeout(d.stepTimeout);
        if (d.autoplay) autoplay = std::make_unique<Autoplayer>();
        return true;
    }
    void Hook(Engine& engine, SoakMonitor* soak) {
        engine.beginFrame.AddUnowned([this, &engine] {
            if (script && scriptError.empty()) script->Step(engine, scriptError);
            if (autoplay) autoplay->Step(engine);
        });
        engine.endOfFrame.AddUnowned([this, &engine, soak] {
            Poll(engine);
            if (soak) soak->EndOfFrame(engine);
        });
    }
    void Poll(Engine& engine) {
        for (auto& w : watches) w->Poll(engine.world());
    }
};

std::string startScene(const std::string& scene, Engine& e) {
    if (!scene.empty()) return scene;
    const auto& list = e.world().buildList();
    return list.empty() ? std::string("Splash") : list.front();
}

// The headless loop: fixed steps of 1/fps, screenshots and recorded frames offscreen.
int RunHeadless(const RunConfig& c, Engine& engine, const ScriptPlayer* script, const std::function<bool()>& frameDone,
                std::string& reason) {
    const LoopOptions& loop = c.loop;
    size_t nextShot = 0;
    auto shots = c.display.screenshots;
    std::sort(shots.begin(), shots.end(), [](auto& a, auto& b) { return a.time < b.time; });
    float dt = 1.0f / float(loop.fps);
    bool bounded = loop.seconds || loop.until || script || loop.levels;
    if (!bounded) {
        std::fprintf(stderr, "hallway: a headless run needs --seconds, --until or --script to end; running 60 s\n");
    }
    double limit = loop.seconds ? *loop.seconds : 1e9;
    if (!bounded) limit = 60;
    while (true) {
        engine.Step(dt);
        Engine::Get<Audio>().Start();  // after the first frame (a no-op later), as in a window
        while (nextShot < shots.size() && Time::time() + 1e-9 >= shots[nextShot].time) {
            std::string e;
            if (!RenderOffscreen(c.display, engine, shots[nextShot].file, e)) {
                std::fprintf(stderr, "hallway: --screenshot %s: %s\n", Utf8Safe(shots[nextShot].file).c_str(),
                             Utf8Safe(e).c_str());
                return 2;
            }
            ++nextShot;
        }
        if (!c.display.recordDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(Time::frameCount()));
            std::string e;
            if (!RenderOffscreen(c.display, engine, (fs::path(c.display.recordDir) / name).string(), e)) {
                std::fprintf(stderr, "hallway: --record: %s\n", Utf8Safe(e).c_str());
                return 2;
            }
        }
        if (frameDone()) break;
        if (Time::time() + 1e-9 >= limit) {
            reason = "seconds";
            break;
        }
        if (script && script->done() && !loop.seconds && !loop.until && !loop.levels) {
            reason = "script";
            break;
        }
    }
    return 0;
}

// The first output the user asked for that could not be written: the trace, the sound
// file, the soak report ("--trace FILE: cannot write (No space left on device)").
std::string OutputFailure(const TraceOutputs& out, const SoakMonitor* soak) {
    if (out.file && out.file->failed()) return "--trace " + out.file->error();
    if (const std::string& e = Engine::Get<Audio>().outputError(); !e.empty()) return "--audio-out " + e;
    if (soak && !soak->error().empty()) return "--soak-report " + soak->error();
    return "";
}

// Whether the run is over after this frame, and why.
bool FrameDone(const RunConfig& c, Engine& engine, Drivers& drivers, const TraceOutputs& out, const SoakMonitor* soak,
               std::string& reason) {
    if (CaughtStopSignal()) {
        reason = "signal";
        return true;
    }
    if (!drivers.scriptError.empty()) {
        reason = "error";
        return true;
    }
    if (std::string e = OutputFailure(out, soak); !e.empty()) {
        drivers.outputError = e;
        reason = "error";
        return true;
    }
    if (std::string e = TakeSceneLoadError(); !e.empty()) {
        // a broken scene loaded mid-game would leave the player on its loading screen
        drivers.scriptError = "cannot load scene: " + e;
        reason = "error";
        return true;
    }
    if (out.untilHit) {
        reason = "until";
        return true;
    }
    if (c.loop.seconds && Time::time() + 1e-9 >= *c.loop.seconds) {
        reason = "seconds";
        return true;
    }
    if (engine.stopRequested()) {
        reason = "quit";
        return true;
    }
    if (soak && soak->done()) {
        reason = "levels";
        return true;
    }
    if (soak && soak->stalled(Time::time())) {
        reason = "stalled";
        return true;
    }
    return false;
}

// Says why the run ended in the trace and returns the exit code.
int EndRun(int code, const std::string& reason, Drivers& drivers) {
    if (!drivers.scriptError.empty()) code = Fail(drivers.scriptError);
    if (drivers.script && drivers.script->timedOut()) code = 1;  // the script was valid; the game never got there
    if (!drivers.outputError.empty()) {
        Fail(drivers.outputError);
        code = 1;
    }
    if (reason == "stalled") {
        std::fprintf(stderr, "hallway: --levels: no level started in the last %.0f s of game time\n",
                     SoakMonitor::kStallSeconds);
        code = 1;
    }
#ifndef __EMSCRIPTEN__
    // What can be sent now gets a moment to go (nothing waits when no service is
    // configured); the rest stays in the outbox for the next launch. A page cannot wait
    // for its fetches: it goes on delivering from its main loop after the run.
    FlushAnalytics(std::chrono::seconds(2));
#endif
    if (reason == "signal") {
        const int signal = CaughtStopSignal();
        Trace::Emit("end", {{"reason", reason}, {"signal", StopSignalName(signal)}});
        return 128 + signal;
    }
    Trace::Emit("end", {{"reason", reason}});
    return code;
}

}  // namespace

struct GameRun::State {
    RunConfig c;
    TraceOutputs out;
    std::unique_ptr<SoakMonitor> soak;
    std::unique_ptr<Sinks> sinks;  // removed before the engine goes (~GameRun)
    std::unique_ptr<Engine> engine;
    Drivers drivers;
    std::string reason;
    int code = 0;
    bool running = false;     // the first scene is loaded: Finish says why the run ended
    bool audioSetUp = false;  // Finish stops the audio (its output file is completed)
    bool finished = false;
};

GameRun::GameRun(const Options& options) : s_(std::make_unique<State>()) { s_->c = MakeRunConfig(options); }
GameRun::~GameRun() {
    if (s_->sinks) s_->sinks->Remove();
}
Engine& GameRun::engine() { return *s_->engine; }
float GameRun::frameSeconds() const { return 1.0f / float(s_->c.loop.fps); }

// The composition root: build each piece from its own options and wire it.
bool GameRun::Start() {
    State& s = *s_;
    const RunConfig& c = s.c;
    // the game is made for a 9:16 phone: a narrower screen sees more above and below, never less across
    Camera::keepWidthBelowAspect = 9.0f / 16.0f;
    if (!c.assets.empty()) Assets::SetRoot(c.assets);
    std::error_code ec;
    if (!fs::is_regular_file(Assets::Path("scenes/build.json"), ec)) {
        // a link loop or a path past the system's limit is said as such, not as missing
        const bool unusable = ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
        const char* env = std::getenv("HALLWAY_ASSETS");
        const char* from = !c.assets.empty() ? "--assets " : env && *env ? "HALLWAY_ASSETS " : "";
        std::string shown = Assets::Root().string();
        if (shown.size() > 200) shown = shown.substr(0, 200) + "...";
        if (unusable)
            std::fprintf(stderr, "hallway: %s%s: cannot be used (%s)\n", from, Utf8Safe(shown).c_str(),
                         ec.message().c_str());
        else
            std::fprintf(stderr, "hallway: no assets found at %s (use --assets DIR)\n",
                         Utf8Safe(Assets::Root().string()).c_str());
        s.code = 2;
        return false;
    }
    if (c.checkLevels) {
        s.code = CheckLevels();
        return false;
    }
    std::string error;
    auto fail = [&s](const std::string& message) {
        s.code = Fail(message);
        return false;
    };
    if (!s.out.Open(c.trace, error)) return fail(error);
    if (!CheckScreenshots(c.display, error)) return fail(error);
    if (c.soak.wanted()) {
        s.soak = std::make_unique<SoakMonitor>(c.soak.report, c.soak.levels, error);
        if (!error.empty()) return fail(error);
    }
    s.sinks = std::make_unique<Sinks>(s.out, s.soak.get());
    EngineOptions engineOptions = EngineOptionsFor(c.session);
    engineOptions.frameRate = c.loop.fps;
    s.engine = std::make_unique<Engine>(std::move(engineOptions));
    Engine& engine = *s.engine;
    if (c.session.analyticsValidate) {
        if (!ApplySettings(c.session, engine, error)) return fail(error);
        s.code = ValidateAnalytics(c.session.analyticsConfig);
        return false;
    }
    if (!StartSession(c.session, engine, error)) return fail(error);
    if (!SetUpAudio(c.audio, error)) return fail(error);
    if (!s.drivers.Build(c.drivers, error)) return fail(error);
    s.drivers.Hook(engine, s.soak.get());
    s.audioSetUp = true;

    if (!engine.world().LoadSceneNow(startScene(c.scene, engine), &error)) s.code = Fail("cannot start: " + error);
    TakeSceneLoadError();  // the start scene's failure is reported above
    Startup().assets = MsSinceProcessStart();
    s.drivers.Poll(engine);
    s.running = s.code == 0;
    return s.running;
}

bool GameRun::Done() { return FrameDone(s_->c, *s_->engine, s_->drivers, s_->out, s_->soak.get(), s_->reason); }

int GameRun::Loop() {
    State& s = *s_;
    if (s.c.loop.headless)
        return RunHeadless(
            s.c, *s.engine, s.drivers.script.get(), [this] { return Done(); }, s.reason);
    int code = RunWindowed(s.c.display, *s.engine, [this] { return Done(); });
    if (s.reason.empty()) s.reason = "quit";
    return code;
}

int GameRun::Finish(int loopCode) {
    State& s = *s_;
    if (s.finished) return s.code;
    s.finished = true;
    Settings::Flush();  // the run's changes are on disk before it ends (a failure is said before the end line)
    if (s.running) {
        if (!s.c.loop.headless && s.reason.empty()) s.reason = "quit";
        s.code = EndRun(loopCode, s.reason, s.drivers);
    }
    if (s.audioSetUp) Engine::Get<Audio>().Finish();
    if (s.out.file) s.out.file->close();
    std::cout.flush();
    if (s.sinks) s.sinks->Remove();
    // a write that failed while the files were completed is said here (once)
    if (s.drivers.outputError.empty() && s.engine) {
        std::string e = OutputFailure(s.out, s.soak.get());
        if (e.empty() && (s.out.toStdout || s.out.readable) && !std::cout) e = "--trace -: cannot write to the output";
        if (!e.empty()) {
            Fail(e);
            if (s.code == 0) s.code = 1;
        }
    }
    return s.code;
}

int RunGame(const Options& options) {
    GameRun run(options);
    if (!run.Start()) return run.Finish();
    return run.Finish(run.Loop());
}

}  // namespace hw
