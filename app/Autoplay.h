// --autoplay: a player that presses Play, taps each classmate's raised hand once when
// it is reachable, never slaps, presses Next on the complete panel and Replay on the
// failed panel, and plays on through levels.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "engine/scene/Object.h"
#include "engine/scene/World.h"
#include "engine/ui/Ui.h"

namespace hw {

class Engine;
class SceneObject;

class Autoplayer {
public:
    void Step(Engine& e);

private:
    std::set<uint64_t> tapped_;  // raised hands already reached for (instance ids)
    uint64_t sceneButton_ = 0;   // the UIManager of the scene being played
    bool playPressed_ = false;
    bool panelPressed_ = false;
    bool releaseNext_ = false;
    float px_ = 0, py_ = 0;
    double nextTry_ = 0;

    // What it looks for, found once for each state of the scene tree (its shape and
    // which objects are active): the UI manager and the objects its fields name, and
    // every classmate's hand in scene order.
    void refreshTargets();
    WorldStamp seen_;
    uint64_t managerId_ = 0;
    SceneObject* buttonPlay_ = nullptr;
    SceneObject* buttonNext_ = nullptr;
    SceneObject* buttonReplay_ = nullptr;
    SceneObject* completePanel_ = nullptr;
    SceneObject* failPanel_ = nullptr;
    std::vector<Ref<SceneObject>> hands_;
    UiHitTest ui_;  // the step's hit tests, laid out once a step
};

}  // namespace hw
