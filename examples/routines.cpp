// Routines: a behaviour's timed steps written as a C++20 coroutine. The body runs at once
// up to its first wait; a routine stops with its object.
//   build/test/example_routines
#include <cstdio>
#include <string>
#include <vector>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/core/Time.h"
#include "engine/routine/Routine.h"
#include "engine/scene/EngineTypes.h"
#include "engine/scene/SceneObject.h"

using namespace hw;

// A bell that rings three times, half a second apart, then waits for a nested routine.
struct Bell : Behaviour {
    std::vector<std::string> heard;

    void Start() override { StartRoutine(Ring()); }

    Routine Ring() {
        for (int i = 1; i <= 3; ++i) {
            heard.push_back("ring " + std::to_string(i) + " at " + std::to_string(Time::time()).substr(0, 4));
            co_await Wait{0.5f};
        }
        co_await Echo();  // the parent resumes the moment the nested routine ends
        heard.push_back("quiet at " + std::to_string(Time::time()).substr(0, 4));
    }

    Routine Echo() {
        co_await NextFrame{};
        heard.push_back("echo");
    }
};

int main() {
    RegisterEngineTypes();  // the engine's component types, by name, for scene files
    EngineOptions options;
    options.loadBuildList = false;            // no scenes: the example builds its own objects
    options.services = {services::Tweens()};  // routines run in the frame itself; the engine wants one service at least
    Engine engine(options);
    Bell* bell = engine.world().CreateObject("Bell")->AddComponent<Bell>();

    for (int frame = 0; frame < 120; ++frame) engine.Step(1 / 60.f);
    for (const auto& line : bell->heard) std::printf("%s\n", line.c_str());
    bool ok = bell->heard.size() == 5 && bell->heard[3] == "echo";
    std::printf("%s\n", ok ? "routines: three rings, an echo, then quiet" : "routines: unexpected steps");
    return ok ? 0 : 1;
}
