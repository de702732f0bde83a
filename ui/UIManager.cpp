// The level screens: the panels' show/hide tween, the button wiring made on enable,
// the three buttons and the two panel routines.
#include "ui/UIManager.h"

#include "analytics/SdkManager.h"
#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "framework/LevelNames.h"
#include "run/GameManager.h"
#include "run/Player.h"

namespace hw {

// Scales the node to vector3 after a fixed 0.3 s delay, so a time of 0.25 ends 0.55 s after the
// call. The enabled flag matters only at the end: false deactivates the object then, while true
// leaves its active state alone and does not switch an inactive object on.
void UIManager::ScalePopup(Node& node, vec3 vector3, float time, bool enabled) {
    // The node can be destroyed before the tween completes, so the callback tests a Ref to it.
    Ref<Node> target = &node;
    tween::Scale(node, vector3, time).SetEase(Ease::InOutBounce).SetDelay(0.3f).OnComplete([target, enabled] {
        if (!enabled && target) target->sceneObject().SetActive(false);
    });
}

// Both panels are shrunk to zero with enabled true, so they stay active; the panel routines later
// only scale them up and would not reactivate them. The play button grows to full size in the same
// call.
void UIManager::OnEnable() {
    ScalePopup(*levelCompletedPanel, vec3(0.0f), 0.25f, true);
    ScalePopup(*levelFailPanel, vec3(0.0f), 0.25f, true);
    Ref<UIManager> self = this;
    listeners_[0] = buttonReplay->onClickEvent.Add([self] { if (self) self->ButtonRestart(); });
    listeners_[1] = buttonNextLevel->onClickEvent.Add([self] { if (self) self->ButtonNextLevel(); });
    listeners_[2] = buttonPlay->onClickEvent.Add([self] { if (self) self->ButtonPlay(); });
    ScalePopup(buttonPlay->node(), vec3(1.0f), 0.25f, true);
}

// A screen enabled again must not answer each click twice (Next would skip a level).
void UIManager::OnDisable() {
    // Same order as the slots filled in OnEnable, so each id goes back to the button that issued
    // it. A button that no longer exists is skipped.
    Button* buttons[3] = {buttonReplay.get(), buttonNextLevel.get(), buttonPlay.get()};
    for (int i = 0; i < 3; ++i)
        if (buttons[i] && listeners_[i]) buttons[i]->onClickEvent.Remove(listeners_[i]);
    // Zero marks a slot as empty, so a second disable removes nothing.
    for (int& id : listeners_) id = 0;
}

// The button stays active until its shrink ends, about 0.55 s after the click.
void UIManager::ButtonPlay() {
    Player::Instance()->PlayGame();
    ScalePopup(buttonPlay->node(), vec3(0.0f), 0.25f, false);
    SdkManager::LogEvent(LevelStartEventName(GameManager::currLevel()));
}

// The level number is raised before the scene name is built from it: on level 4, the scene loaded
// is the one named for 5.
void UIManager::ButtonNextLevel() {
    GameManager::currLevel(GameManager::currLevel() + 1);
    TheWorld().LoadScene(LevelSceneName(GameManager::currLevel()));
}

// Reloads the active scene by its build index and leaves the level number as it is.
void UIManager::ButtonRestart() {
    TheWorld().LoadScene(TheWorld().activeScene()->buildIndex());
    blackPanel->SetActive(false);
    ScalePopup(*levelFailPanel, vec3(0.0f), 0.25f, false);
}

// The event is logged at once, while the panel waits for time seconds. LevelFailed logs no such
// event.
void UIManager::LevelCompleted(float time) {
    SdkManager::LogEvent(LevelCompleteEventName(GameManager::currLevel()));
    StartRoutine(LevelCompletedRoutine(time));
}

// The trace and the signal go out before the panel starts to grow: with time 1 they come at 1 s,
// and the panel reaches full size at about 1.55 s.
Routine UIManager::LevelCompletedRoutine(float time) {
    co_await Wait{time};
    blackPanel->SetActive(true);
    Trace::Emit("panel", {{"name", "complete"}});
    RaiseSignal({"panel", sceneObject().name(), "complete"});
    ScalePopup(*levelCompletedPanel, vec3(1.0f), 0.25f, true);
}

void UIManager::LevelFailed(float time) { StartRoutine(LevelFailedRoutine(time)); }

// Same sequence as LevelCompletedRoutine, with "failed" as the reported name and the fail panel as
// the one that grows.
Routine UIManager::LevelFailedRoutine(float time) {
    co_await Wait{time};
    blackPanel->SetActive(true);
    Trace::Emit("panel", {{"name", "failed"}});
    RaiseSignal({"panel", sceneObject().name(), "failed"});
    ScalePopup(*levelFailPanel, vec3(1.0f), 0.25f, true);
}

// The listener ids are not registered: they mean something only between one OnEnable and the next
// OnDisable.
struct UIManagerFields {
    static void Fill(TypeBuilder<UIManager>& t) {
        t.field("levelFailPanel", &UIManager::levelFailPanel);
        t.field("levelCompletedPanel", &UIManager::levelCompletedPanel);
        t.field("blackPanel", &UIManager::blackPanel);
        t.field("buttonReplay", &UIManager::buttonReplay);
        t.field("buttonNextLevel", &UIManager::buttonNextLevel);
        t.field("buttonPlay", &UIManager::buttonPlay);
        t.op("LevelCompleted", &UIManager::LevelCompleted);
        t.op("LevelCompletedRoutine", &UIManager::LevelCompletedRoutine);
        t.op("LevelFailed", &UIManager::LevelFailed);
        t.op("LevelFailedRoutine", &UIManager::LevelFailedRoutine);
        t.op("ButtonPlay", &UIManager::ButtonPlay);
        t.op("ButtonNextLevel", &UIManager::ButtonNextLevel);
        t.op("ButtonRestart", &UIManager::ButtonRestart);
    }
};

HW_REGISTER_COMPONENT(UIManager, Behaviour) { UIManagerFields::Fill(t); }

}  // namespace hw
