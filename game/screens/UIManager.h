// The screens that frame a level: the Play button, the level-complete and level-failed
// panels with their dark backdrop, Next and Replay. Reports the level start and the
// level completion as named analytics events. A scene-local singleton; the level end
// and the fail sequences reach it through Instance().
#pragma once
#include <string>

#include "engine/core/Math.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "kit/framework/Singleton.h"

namespace hw {

class Button;

class UIManager : public LocalSingleton<UIManager> {
public:
    Ref<Node> levelFailPanel;
    Ref<Node> levelCompletedPanel;
    Ref<SceneObject> blackPanel;
    Ref<Button> buttonReplay;
    Ref<Button> buttonNextLevel;
    Ref<Button> buttonPlay;

    void OnEnable() override;
    void OnDisable() override;

    // The shared show/hide tween: local scale to vector3 over `time` (in-out bounce)
    // after 0.3 s; on completion a hide (enabled false) deactivates the node's object.
    void ScalePopup(Node& node, vec3 vector3, float time, bool enabled);
    void LevelCompleted(float time);
    Routine LevelCompletedRoutine(float time);
    void LevelFailed(float time);
    // The same, with the line the failed panel shows under its title: why this fail
    // sequence ended the run. An empty reason shows kNoReason.
    void LevelFailedFor(float time, std::string reason);
    static constexpr const char* kNoReason = "Try again!";
    static constexpr const char* kReasonObject = "FailReason";  // the failed panel's line

private:
    friend struct UIManagerFields;
    Routine LevelFailedRoutine(float time);
    void ButtonPlay();
    void ButtonNextLevel();
    void ButtonRestart();

    bool levelEnded_ = false;       // a panel was asked for: the level has its ending
    std::string failReason_;        // the failed panel's line
    int listeners_[3] = {0, 0, 0};  // the click listeners added on enable, removed on disable
};

}  // namespace hw
