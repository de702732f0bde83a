#include "app/Runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/Autoplay.h"
#include "app/LevelCheck.h"
#include "app/Readable.h"
#include "app/Script.h"
#include "app/Soak.h"
#include "app/Watch.h"
#include "app/Windowed.h"
#include "analytics/AnalyticsServices.h"
#include "analytics/delivery/DeliveryConfig.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Assets.h"
#include "engine/io/Settings.h"

namespace hw {
namespace fs = std::filesystem;

namespace {

struct TraceOutputs {
    std::unique_ptr<std::ofstream> file;
    bool toStdout = false;
    bool readable = false;
    ReadablePrinter printer;
    std::string untilKind, untilValue;
    bool untilHit = false;

    void write(const TraceLine& line) {
        if (file) *file << line.dump() << '\n';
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

std::string startScene(const Options& o, Engine& e) {
    if (!o.scene.empty()) return o.scene;
    const auto& list = e.world().buildList();
    return list.empty() ? std::string("Splash") : list.front();
}

}  // namespace

struct GameRun::State {
    TraceOutputs out;
    std::unique_ptr<SoakMonitor> soak;
    int logSink = 0, traceSink = 0;
    std::unique_ptr<Engine> engine;
    std::vector<std::unique_ptr<FieldWatch>> watches;
    std::unique_ptr<ScriptPlayer> script;
    std::unique_ptr<Autoplayer> autoplay;
    std::string scriptError;
    int code = 0;
    bool running = false;    // the first scene is loaded: Finish writes the end line
    bool finished = false;
    std::string reason;
    std::vector<Screenshot> shots;
    size_t nextShot = 0;
    double limit = 1e9;      // a headless run's time bound

    void removeSinks() {
        if (logSink) Log::RemoveSink(logSink);
        if (traceSink) Trace::RemoveSink(traceSink);
        logSink = traceSink = 0;
    }
};

GameRun::GameRun(const Options& o) : options_(o), s_(std::make_unique<State>()) {}
GameRun::~GameRun() {
    if (!s_->finished) s_->removeSinks();
}
Engine& GameRun::engine() { return *s_->engine; }

bool GameRun::Start() {
    const Options& o = options_;
    State& s = *s_;
    if (!o.assets.empty()) Assets::SetRoot(o.assets);
    if (!fs::exists(Assets::Path("scenes/build.json"))) {
        std::fprintf(stderr, "hallway: no assets found at %s (use --assets DIR)\n", Assets::Root().c_str());
        s.code = 2;
        return false;
    }
    if (o.checkLevels) {
        std::string report;
        bool ok = RunLevelCheck(report);
        std::fputs(report.c_str(), ok ? stdout : stderr);
        s.code = ok ? 0 : 1;
        return false;
    }

    TraceOutputs& out = s.out;
    out.readable = o.readable;
    out.untilKind = o.untilKind;
    out.untilValue = o.untilValue;
    if (o.trace == "-") out.toStdout = true;
    else if (!o.trace.empty()) {
        out.file = std::make_unique<std::ofstream>(o.trace, std::ios::trunc);
        if (!*out.file) {
            std::fprintf(stderr, "hallway: cannot write the trace to %s\n", o.trace.c_str());
            s.code = 2;
            return false;
        }
    }
    if (!o.soakReport.empty() || o.levels) {
        std::string err;
        s.soak = std::make_unique<SoakMonitor>(o.soakReport, o.levels, err);
        if (!err.empty()) {
            std::fprintf(stderr, "hallway: %s\n", err.c_str());
            s.code = 2;
            return false;
        }
    }
    bool tracing = out.file || out.toStdout || out.readable || !out.untilKind.empty() || s.soak;
    Log::SetEcho(!out.toStdout && !out.readable);
    s.logSink = Log::AddSink([](LogLevel level, const std::string& text) {
        Trace::Emit("log", {{"level", LogLevelName(level)}, {"text", text}});
    });
    s.traceSink = tracing ? Trace::AddSink([&s](const TraceLine& l) {
        s.out.write(l);
        if (s.soak) s.soak->OnTrace(l);
    }) : 0;

    EngineOptions eo;
    eo.seed = o.seed;
    eo.dataDir = o.dataDir.empty() ? DefaultDataDirectory().string() : o.dataDir;
    s.engine = std::make_unique<Engine>(eo);
    Engine& engine = *s.engine;
    engine.setScreenSize(o.width, o.height);
    for (auto& [k, v] : o.settings) Settings::SetFromText(k, v);
    if (o.analyticsValidate) {
        s.code = ValidateAnalytics(o.analyticsConfig);
        return false;
    }
    if (!o.analyticsConfig.empty()) {
        std::string error;
        DeliveryConfig config = LoadDeliveryConfig(o.analyticsConfig, Settings::Directory(), &error);
        if (!error.empty()) {
            std::fprintf(stderr, "hallway: --analytics-config: %s\n", error.c_str());
            s.code = 2;
            return false;
        }
        ResetAnalytics(&config);
    }

    for (auto& w : o.watch) {
        s.watches.push_back(std::make_unique<FieldWatch>(w));
        if (!s.watches.back()->error().empty()) {
            std::fprintf(stderr, "hallway: %s\n", s.watches.back()->error().c_str());
            s.code = 2;
            return false;
        }
    }

    if (!o.script.empty()) {
        std::string err;
        s.script = ScriptPlayer::Load(o.script, err);
        if (!s.script) {
            std::fprintf(stderr, "hallway: %s\n", err.c_str());
            s.code = 2;
            return false;
        }
    }
    if (o.autoplay) s.autoplay = std::make_unique<Autoplayer>();
    engine.beginFrameHooks.push_back([&s] {
        if (s.script && s.scriptError.empty()) s.script->Step(*s.engine, s.scriptError);
        if (s.autoplay) s.autoplay->Step(*s.engine);
    });
    engine.endOfFrameHooks.push_back([&s] {
        for (auto& w : s.watches) w->Poll(s.engine->world());
        if (s.soak) s.soak->EndOfFrame(*s.engine);
    });

    std::string first = startScene(o, engine);
    std::string err;
    if (!engine.world().LoadSceneNow(first, &err)) {
        std::fprintf(stderr, "hallway: cannot start: %s\n", err.c_str());
        s.code = 2;
    }
    for (auto& w : s.watches) w->Poll(engine.world());
    if (s.code != 0) return false;

    s.running = true;
    s.shots = o.screenshots;
    std::sort(s.shots.begin(), s.shots.end(), [](auto& a, auto& b) { return a.time < b.time; });
    if (o.headless) {
        bool bounded = o.seconds || !o.untilKind.empty() || s.script || o.levels;
        if (!bounded) {
            std::fprintf(stderr, "hallway: a headless run needs --seconds, --until or --script to end; running 60 s\n");
        }
        s.limit = o.seconds ? *o.seconds : 1e9;
        if (!bounded) s.limit = 60;
    }
    return true;
}

bool GameRun::Done() {
    State& s = *s_;
    const Options& o = options_;
    if (!s.scriptError.empty()) { s.reason = "error"; return true; }
    if (s.out.untilHit) { s.reason = "until"; return true; }
    if (o.seconds && Time::time() + 1e-9 >= *o.seconds) { s.reason = "seconds"; return true; }
    if (s.engine->stopRequested()) { s.reason = "quit"; return true; }
    if (s.soak && s.soak->done()) { s.reason = "levels"; return true; }
    if (s.soak && s.soak->stalled(Time::time())) { s.reason = "stalled"; return true; }
    return false;
}

bool GameRun::Frame() {
    State& s = *s_;
    const Options& o = options_;
    Engine& engine = *s.engine;
    engine.Step(frameSeconds());
    while (s.nextShot < s.shots.size() && Time::time() + 1e-9 >= s.shots[s.nextShot].time) {
        std::string e;
        if (!RenderOffscreen(o, engine, s.shots[s.nextShot].file, e))
            std::fprintf(stderr, "hallway: screenshot %s: %s\n", s.shots[s.nextShot].file.c_str(), e.c_str());
        ++s.nextShot;
    }
    if (!o.recordDir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(Time::frameCount()));
        std::string e;
        if (!RenderOffscreen(o, engine, (fs::path(o.recordDir) / name).string(), e)) {
            std::fprintf(stderr, "hallway: --record: %s\n", e.c_str());
            s.code = 2;
            return true;
        }
    }
    if (Done()) return true;
    if (Time::time() + 1e-9 >= s.limit) { s.reason = "seconds"; return true; }
    if (s.script && s.script->done() && !o.seconds && o.untilKind.empty() && !o.levels) { s.reason = "script"; return true; }
    return false;
}

int GameRun::Finish(int loopCode) {
    State& s = *s_;
    if (s.finished) return s.code;
    s.finished = true;
    if (loopCode != 0) s.code = loopCode;
    if (s.running) {
        if (!options_.headless && s.reason.empty()) s.reason = "quit";
        if (!s.scriptError.empty()) {
            std::fprintf(stderr, "hallway: %s\n", s.scriptError.c_str());
            s.code = 2;
        }
        if (s.reason == "stalled") {
            std::fprintf(stderr, "hallway: --levels: no level started in the last %.0f s of game time\n",
                         SoakMonitor::kStallSeconds);
            s.code = 1;
        }
#ifndef __EMSCRIPTEN__
        // What can be sent now gets a moment to go (nothing waits when no service is
        // configured); the rest stays in the outbox for the next launch. A page cannot
        // wait for its fetches: it keeps delivering from its main loop after the run.
        FlushAnalytics(std::chrono::seconds(2));
#endif
        Trace::Emit("end", {{"reason", s.reason}});
    }
    if (s.out.file) s.out.file->flush();
    std::cout.flush();
    s.removeSinks();
    return s.code;
}

int RunGame(const Options& o) {
    GameRun run(o);
    if (run.Start()) {
        if (o.headless) {
            while (!run.Frame()) {}
        } else {
            return run.Finish(RunWindowed(o, run.engine(), [&run] { return run.Done(); }));
        }
    }
    return run.Finish();
}

}  // namespace hw
