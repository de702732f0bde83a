// Tweens: move a node with an ease, then pulse its scale (a delay and a yoyo loop), and
// hear the move end. Tweens are stepped by the engine once per frame, after the routines.
//   build/test/example_tweens
#include <cmath>
#include <cstdio>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/core/Time.h"
#include "engine/scene/EngineTypes.h"
#include "engine/tween/Tween.h"

using namespace hw;

int main() {
    RegisterEngineTypes();  // the engine's component types, by name, for scene files
    EngineOptions options;
    options.loadBuildList = false;            // no scenes: the example builds its own objects
    options.services = {services::Tweens()};  // the tweens' late phase
    Engine engine(options);
    Node& box = engine.world().CreateObject("Box")->node();

    bool arrived = false;
    tween::Move(box, vec3(0, 0, 5), 1.0f).SetEase(Ease::InOutSine).OnComplete([&] { arrived = true; });
    // after the move: to twice the size and back (two loops, the second one backwards)
    Tween pulse = tween::Scale(box, 2.0f, 0.5f).SetDelay(1.0f).SetLoops(2, LoopType::Yoyo);

    for (int frame = 1; frame <= 150; ++frame) {
        engine.Step(1 / 60.f);
        if (frame % 30 == 0)
            std::printf("t=%.2f s  z=%.2f  scale=%.2f  pulse %s\n", Time::time(), box.position().z, box.localScale().x,
                        pulse.IsActive() ? "running" : "done");
    }
    bool ok = arrived && std::abs(box.position().z - 5) < 1e-4f && std::abs(box.localScale().x - 1) < 1e-4f &&
              !pulse.IsActive();
    std::printf("%s\n", ok ? "tweens: the box arrived and pulsed once" : "tweens: unexpected end state");
    return ok ? 0 : 1;
}
