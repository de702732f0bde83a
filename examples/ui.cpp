// UI: a screen canvas with a button, built from a scene document as a level designer
// writes it, and a tap on the button's screen rectangle (as the window or a --script
// sends it) that clicks it.
//   build/test/example_ui
#include "engine/ui/Ui.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/input/Input.h"
#include "engine/io/SceneFile.h"
#include "engine/scene/EngineTypes.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"

using namespace hw;

const char* kScreen = R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
  {"name": "Play", "components": [
    {"type": "RectNode", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [400, 160]},
    {"type": "Image", "color": "#ff5c8a"},
    {"type": "Button"}]}]}]})";

int main() {
    RegisterEngineTypes();  // the engine's component types, by name, for scene files
    EngineOptions options;
    options.loadBuildList = false;                                  // no scenes: the example builds its own objects
    options.services = {services::Input(), services::UiPointer()};  // the pointer sampled, then routed to the UI
    Engine engine(options);
    World& world = engine.world();
    std::string error;
    if (!BuildScene(world, nlohmann::json::parse(kScreen), "ui example", error)) {
        std::printf("ui: %s\n", error.c_str());
        return 1;
    }
    SceneObject* play = world.Find("Play");
    int clicks = 0;
    play->GetComponent<Button>()->onClickEvent.Add(*play, [&] { ++clicks; });  // owned by the button's object
    engine.Step(1 / 60.f);                                                     // lays the canvas out

    Rect rect;
    Ui::ScreenRectOf(*play, rect);
    std::printf("the button covers (%.0f, %.0f) to (%.0f, %.0f) on a %dx%d screen\n", rect.min.x, rect.min.y,
                rect.max.x, rect.max.y, engine.screenWidth(), engine.screenHeight());
    for (vec2 at : {rect.center(), rect.max + vec2(50)}) {  // on the button, then beside it
        Input::QueueTap(at);                                // pressed for one frame, released in the next
        for (int frame = 0; frame < 3; ++frame) engine.Step(1 / 60.f);
    }
    std::printf("clicks: %d\n", clicks);
    std::printf("%s\n", clicks == 1 ? "ui: one tap on the button, one beside it" : "ui: unexpected clicks");
    return clicks == 1 ? 0 : 1;
}
