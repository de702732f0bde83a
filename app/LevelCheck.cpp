// --check-levels: every scene of the build list and every template must load; the
// game's structural rules are checked on what loaded.
#include "app/LevelCheck.h"

#include <filesystem>

#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Assets.h"
#include "engine/io/SceneFile.h"

namespace hw {

bool RunLevelCheck(std::string& report) {
    namespace fs = std::filesystem;
    int problems = 0;
    Log::SetEcho(false);
    EngineOptions eo;
    Engine engine(eo);
    for (const std::string& scene : engine.world().buildList()) {
        std::string err;
        if (!engine.world().LoadSceneNow(scene, &err)) {
            report += "scenes/" + scene + ".json: " + err + "\n";
            ++problems;
        }
    }
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(Assets::Path("templates"), ec)) {
        if (entry.path().extension() != ".json") continue;
        std::string err;
        if (!Instantiate(engine.world(), entry.path().stem().string(), nullptr, &err)) {
            report += "templates/" + entry.path().filename().string() + ": " + err + "\n";
            ++problems;
        }
    }
    if (problems == 0) report += "levels ok\n";
    return problems == 0;
}

}  // namespace hw
