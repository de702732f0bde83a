// The clip player: clips (here built in code; a game loads assets/clips/NAME.json with
// LoadClip) played on a node and the nodes below it, cross-faded, with an end event.
//   build/test/example_clip_player
#include <cmath>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/anim/ClipPlayer.h"
#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/scene/EngineTypes.h"
#include "engine/scene/SceneObject.h"

using namespace hw;

// a clip in the clip file format: the child "Arm" rises 1 unit over `length` seconds
ClipRef RaiseArm(const char* name, float length, bool looping) {
    auto clip = std::make_shared<Clip>();
    nlohmann::json j = {{"length", length},
                        {"looping", looping},
                        {"tracks", {{{"path", "Arm"}, {"position", {{0, {0, 0, 0}}, {length, {0, 1, 0}}}}}}}};
    std::string error;
    if (!ParseClip(j, name, *clip, error)) std::printf("clip %s: %s\n", name, error.c_str());
    return clip;
}

int main() {
    RegisterEngineTypes();  // the engine's component types, by name, for scene files
    EngineOptions options;
    options.loadBuildList = false;           // no scenes: the example builds its own objects
    options.services = {services::Clips()};  // the clip phase: players advance and pose their nodes
    Engine engine(options);
    World& world = engine.world();
    SceneObject* body = world.CreateObject("Body");
    Node& arm = world.CreateObject("Arm", &body->node())->node();
    ClipPlayer* player = body->AddComponent<ClipPlayer>();

    ClipRef wave = RaiseArm("wave", 1.0f, false), idle = RaiseArm("idle", 2.0f, true);
    bool waved = false;
    ClipState* waving = player->Play(wave);
    ClipState* idling = nullptr;
    waving->OnEnd(*body, [&] {  // dropped, never called, if the body goes first
        waved = true;
        idling = player->CrossFade(idle, 0.25f);  // blend into the idle loop over a quarter second
    });
    for (int frame = 1; frame <= 90; ++frame) {
        engine.Step(1 / 60.f);
        if (frame % 15 == 0 || (frame > 60 && frame < 76 && frame % 4 == 0))  // every 4th frame of the fade
            std::printf("frame %2d  arm y=%.2f  weights: wave %.2f, idle %.2f\n", frame, arm.localPosition().y,
                        waving->weight(), idling ? idling->weight() : 0.0f);
    }
    bool ok = waved && player->isPlaying("idle") && !player->isPlaying("wave");
    std::printf("%s\n", ok ? "clip player: waved, then idles" : "clip player: unexpected state");
    return ok ? 0 : 1;
}
