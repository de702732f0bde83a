#include "app/Runner.h"
#include "app/Startup.h"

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

int RunGame(const Options& o) {
    if (!o.assets.empty()) Assets::SetRoot(o.assets);
    if (!fs::exists(Assets::Path("scenes/build.json"))) {
        std::fprintf(stderr, "hallway: no assets found at %s (use --assets DIR)\n", Assets::Root().c_str());
        return 2;
    }
    if (o.checkLevels) {
        std::string report;
        bool ok = RunLevelCheck(report);
        std::fputs(report.c_str(), ok ? stdout : stderr);
        return ok ? 0 : 1;
    }

    TraceOutputs out;
    out.readable = o.readable;
    out.untilKind = o.untilKind;
    out.untilValue = o.untilValue;
    if (o.trace == "-") out.toStdout = true;
    else if (!o.trace.empty()) {
        out.file = std::make_unique<std::ofstream>(o.trace, std::ios::trunc);
        if (!*out.file) {
            std::fprintf(stderr, "hallway: cannot write the trace to %s\n", o.trace.c_str());
            return 2;
        }
    }
    std::unique_ptr<SoakMonitor> soak;
    if (!o.soakReport.empty() || o.levels) {
        std::string err;
        soak = std::make_unique<SoakMonitor>(o.soakReport, o.levels, err);
        if (!err.empty()) {
            std::fprintf(stderr, "hallway: %s\n", err.c_str());
            return 2;
        }
    }
    bool tracing = out.file || out.toStdout || out.readable || !out.untilKind.empty() || soak;
    Log::SetEcho(!out.toStdout && !out.readable);
    int logSink = Log::AddSink([](LogLevel level, const std::string& text) {
        Trace::Emit("log", {{"level", LogLevelName(level)}, {"text", text}});
    });
    int traceSink = tracing ? Trace::AddSink([&out, &soak](const TraceLine& l) {
        out.write(l);
        if (soak) soak->OnTrace(l);
    }) : 0;

    EngineOptions eo;
    eo.seed = o.seed;
    eo.dataDir = o.dataDir.empty() ? DefaultDataDirectory().string() : o.dataDir;
    Engine engine(eo);
    engine.setScreenSize(o.width, o.height);
    for (auto& [k, v] : o.settings) Settings::SetFromText(k, v);
    if (!o.analyticsConfig.empty()) {
        std::string error;
        DeliveryConfig config = LoadDeliveryConfig(o.analyticsConfig, Settings::Directory(), &error);
        if (!error.empty()) {
            std::fprintf(stderr, "hallway: --analytics-config: %s\n", error.c_str());
            Log::RemoveSink(logSink);
            if (traceSink) Trace::RemoveSink(traceSink);
            return 2;
        }
        ResetAnalytics(&config);
    }

    std::vector<std::unique_ptr<FieldWatch>> watches;
    for (auto& w : o.watch) {
        watches.push_back(std::make_unique<FieldWatch>(w));
        if (!watches.back()->error().empty()) {
            std::fprintf(stderr, "hallway: %s\n", watches.back()->error().c_str());
            Log::RemoveSink(logSink);
            if (traceSink) Trace::RemoveSink(traceSink);
            return 2;
        }
    }

    std::unique_ptr<ScriptPlayer> script;
    if (!o.script.empty()) {
        std::string err;
        script = ScriptPlayer::Load(o.script, err);
        if (!script) {
            std::fprintf(stderr, "hallway: %s\n", err.c_str());
            Log::RemoveSink(logSink);
            if (traceSink) Trace::RemoveSink(traceSink);
            return 2;
        }
    }
    std::unique_ptr<Autoplayer> autoplay(o.autoplay ? new Autoplayer() : nullptr);
    std::string scriptError;
    engine.beginFrameHooks.push_back([&] {
        if (script && scriptError.empty()) script->Step(engine, scriptError);
        if (autoplay) autoplay->Step(engine);
    });
    engine.endOfFrameHooks.push_back([&] {
        for (auto& w : watches) w->Poll(engine.world());
        if (soak) soak->EndOfFrame(engine);
    });

    int code = 0;
    std::string first = startScene(o, engine);
    std::string err;
    if (!engine.world().LoadSceneNow(first, &err)) {
        std::fprintf(stderr, "hallway: cannot start: %s\n", err.c_str());
        code = 2;
    }
    Startup().assets = MsSinceProcessStart();
    for (auto& w : watches) w->Poll(engine.world());

    std::string reason;
    auto frameDone = [&]() -> bool {
        if (!scriptError.empty()) { reason = "error"; return true; }
        if (out.untilHit) { reason = "until"; return true; }
        if (o.seconds && Time::time() + 1e-9 >= *o.seconds) { reason = "seconds"; return true; }
        if (engine.stopRequested()) { reason = "quit"; return true; }
        if (soak && soak->done()) { reason = "levels"; return true; }
        if (soak && soak->stalled(Time::time())) { reason = "stalled"; return true; }
        return false;
    };

    if (code == 0) {
        if (o.headless) {
            size_t nextShot = 0;
            auto shots = o.screenshots;
            std::sort(shots.begin(), shots.end(), [](auto& a, auto& b) { return a.time < b.time; });
            float dt = 1.0f / float(o.fps);
            bool bounded = o.seconds || !o.untilKind.empty() || script || o.levels;
            if (!bounded) {
                std::fprintf(stderr, "hallway: a headless run needs --seconds, --until or --script to end; running 60 s\n");
            }
            double limit = o.seconds ? *o.seconds : 1e9;
            if (!bounded) limit = 60;
            while (true) {
                engine.Step(dt);
                while (nextShot < shots.size() && Time::time() + 1e-9 >= shots[nextShot].time) {
                    std::string e;
                    if (!RenderOffscreen(o, engine, shots[nextShot].file, e))
                        std::fprintf(stderr, "hallway: screenshot %s: %s\n", shots[nextShot].file.c_str(), e.c_str());
                    ++nextShot;
                }
                if (!o.recordDir.empty()) {
                    char name[32];
                    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(Time::frameCount()));
                    std::string e;
                    if (!RenderOffscreen(o, engine, (fs::path(o.recordDir) / name).string(), e)) {
                        std::fprintf(stderr, "hallway: --record: %s\n", e.c_str());
                        code = 2;
                        break;
                    }
                }
                if (frameDone()) break;
                if (Time::time() + 1e-9 >= limit) { reason = "seconds"; break; }
                if (script && script->done() && !o.seconds && o.untilKind.empty() && !o.levels) { reason = "script"; break; }
            }
        } else {
            code = RunWindowed(o, engine, frameDone);
            if (reason.empty()) reason = "quit";
        }
        if (!scriptError.empty()) {
            std::fprintf(stderr, "hallway: %s\n", scriptError.c_str());
            code = 2;
        }
        if (reason == "stalled") {
            std::fprintf(stderr, "hallway: --levels: no level started in the last %.0f s of game time\n",
                         SoakMonitor::kStallSeconds);
            code = 1;
        }
        Trace::Emit("end", {{"reason", reason}});
    }
    if (out.file) out.file->flush();
    std::cout.flush();
    Log::RemoveSink(logSink);
    if (traceSink) Trace::RemoveSink(traceSink);
    return code;
}

}  // namespace hw
