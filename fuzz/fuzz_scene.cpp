// Fuzzes the scene/template/clip file loader: any bytes either build a scene or fail
// with a message, never crash, and a failed build leaves nothing behind. The bytes are
// parsed the way the game reads a file (the one JSON reader, exceptions on).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Registration.h"
#include "engine/anim/Clip.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/JsonFile.h"
#include "engine/io/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        hw::Log::SetEcho(false);
        return true;
    }();
    (void)init;
    nlohmann::json doc;
    std::string parseErr;
    if (!hw::ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", doc, parseErr)) {
        if (parseErr.empty() || !hw::IsValidUtf8(parseErr)) std::abort();
        return 0;
    }
    hw::EngineOptions o = hw::HallwayEngineOptions();
    o.loadBuildList = false;
    hw::Engine engine(o);
    hw::World& w = engine.world();
    size_t before = w.objectCount();
    std::string err;
    w.BeginLoading();
    if (hw::BuildScene(w, doc, "scene Fuzz", err)) {
        w.EndLoading(true);
        for (int i = 0; i < 3; ++i) engine.Step(1 / 60.f);
    } else {
        w.AbortLoading();
        if (w.objectCount() != before || err.empty()) std::abort();
        hw::Log::Error(err);  // an error message must be loggable whatever it quotes
    }
    hw::Clip clip;
    std::string clipErr;
    hw::ParseClip(doc, "fuzz", clip, clipErr);
    return 0;
}
