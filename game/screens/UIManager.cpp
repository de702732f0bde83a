// The level screens: the panels' show/hide tween, the button wiring made on enable,
// the three buttons and the two panel routines.
#include "game/screens/UIManager.h"

#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/analytics/SdkManager.h"
#include "game/run/GameManager.h"
#include "game/run/Player.h"
#include "kit/framework/LevelNames.h"

namespace hw {

// Scales the node to `vector3` after a 0.3 s delay, so a 0.25 s call ends about 0.55 s after it is
// made. With `enabled` false the object is deactivated once the tween completes; with true it
// stays active even at scale zero. The callback holds a Ref and tests it because the node may be
// gone by then.
void UIManager::ScalePopup(Node& node, vec3 vector3, float time, bool enabled) {
    Ref<Node> target = &node;
    tween::Scale(node, vector3, time).SetEase(Ease::InOutBounce).SetDelay(0.3f).OnComplete([target, enabled] {
        if (!enabled && target) target->sceneObject().SetActive(false);
    });
}

// Both panels shrink to zero but stay active, since the panel routines only scale them up again
// and never activate them.
void UIManager::OnEnable() {
    ScalePopup(*levelCompletedPanel, vec3(0.0f), 0.25f, true);
    ScalePopup(*levelFailPanel, vec3(0.0f), 0.25f, true);
    listeners_[0] = buttonReplay->onClickEvent.Add(*this, [this] { ButtonRestart(); });
    listeners_[1] = buttonNextLevel->onClickEvent.Add(*this, [this] { ButtonNextLevel(); });
    listeners_[2] = buttonPlay->onClickEvent.Add(*this, [this] { ButtonPlay(); });
    ScalePopup(buttonPlay->node(), vec3(1.0f), 0.25f, true);
}

// A screen enabled again must not answer each click twice (Next would skip a level).
void UIManager::OnDisable() {
    Button* buttons[3] = {buttonReplay.get(), buttonNextLevel.get(), buttonPlay.get()};
    // An id of 0 means no listener was added, so zeroing the ids afterwards makes a second disable
    // remove nothing.
    for (int i = 0; i < 3; ++i)
        if (buttons[i] && listeners_[i]) buttons[i]->onClickEvent.Remove(listeners_[i]);
    for (int& id : listeners_) id = 0;
}

void UIManager::ButtonPlay() {
    Player::Instance()->PlayGame();
    ScalePopup(buttonPlay->node(), vec3(0.0f), 0.25f, false);
    SdkManager::LogEvent(LevelStartEventName(GameManager::currLevel()));
}

void UIManager::ButtonNextLevel() {
    // The new level must be stored first, because the scene name on the next line is built from
    // currLevel() read back.
    GameManager::currLevel(GameManager::nextLevel());
    TheWorld().LoadScene(SdkManager::LevelSceneName(GameManager::currLevel()));
}

void UIManager::ButtonRestart() {
    // Reloads the active scene by its build index and leaves currLevel as it is.
    TheWorld().LoadScene(TheWorld().activeScene()->buildIndex());
    blackPanel->SetActive(false);
    ScalePopup(*levelFailPanel, vec3(0.0f), 0.25f, false);
}

// One of the two panels per level scene, whichever is asked for first; the completion is
// logged only when it is the level's ending.
void UIManager::LevelCompleted(float time) {
    if (levelEnded_) return;
    // The latch is shared with LevelFailedFor and set before the wait, not when the panel shows.
    // After LevelCompleted(2), a LevelFailed arriving one second later is dropped.
    levelEnded_ = true;
    SdkManager::LogEvent(LevelCompleteEventName(GameManager::currLevel()));
    StartRoutine(LevelCompletedRoutine(time));
}

Routine UIManager::LevelCompletedRoutine(float time) {
    co_await Wait{time};
    blackPanel->SetActive(true);
    Trace::Emit("panel", {{"name", "complete"}});
    // SoundCues picks the panel's sound from this third value: "failed" has its own, and any other
    // name gets one of the two completion sounds.
    RaiseSignal({"panel", sceneObject().name(), "complete"});
    ScalePopup(*levelCompletedPanel, vec3(1.0f), 0.25f, true);
}

void UIManager::LevelFailed(float time) { LevelFailedFor(time, {}); }

// The reason is kept in a member because the routine reads it only after its wait. An empty one,
// as LevelFailed passes, becomes kNoReason.
void UIManager::LevelFailedFor(float time, std::string reason) {
    if (levelEnded_) return;
    levelEnded_ = true;
    failReason_ = reason.empty() ? kNoReason : std::move(reason);
    StartRoutine(LevelFailedRoutine(time));
}

Routine UIManager::LevelFailedRoutine(float time) {
    co_await Wait{time};
    if (failReason_.empty()) failReason_ = kNoReason;  // the routine called on its own
    // Every Text on an object named kReasonObject gets the reason, written before the panel starts
    // to grow.
    for (Text* t : levelFailPanel->sceneObject().GetComponentsInChildren<Text>(true))
        if (t->sceneObject().name() == kReasonObject) t->setText(failReason_);
    blackPanel->SetActive(true);
    Trace::Emit("panel", {{"name", "failed"}});
    RaiseSignal({"panel", sceneObject().name(), "failed"});
    ScalePopup(*levelFailPanel, vec3(1.0f), 0.25f, true);
}

struct UIManagerFields {
    // each button shows a text a player can read
    static void Check(const UIManager& u, CheckContext& c) {
        const std::pair<const char*, const Button*> buttons[] = {{"buttonReplay", u.buttonReplay.get()},
                                                                 {"buttonNextLevel", u.buttonNextLevel.get()},
                                                                 {"buttonPlay", u.buttonPlay.get()}};
        // A null button is skipped here, as Fill marks all three fields required. One non-empty
        // Text among a button's children is enough to pass.
        for (auto [field, b] : buttons) {
            if (!b) continue;
            bool readable = false;
            for (Text* t : b->sceneObject().GetComponentsInChildren<Text>(true))
                readable = readable || !t->text().empty();
            if (!readable)
                c.problem(u.sceneObject(),
                          std::string("UIManager.") + field + " '" + b->sceneObject().name() + "' shows no text");
        }
    }

    static void Fill(TypeBuilder<UIManager>& t) {
        t.check(&Check);
        t.field("levelFailPanel", &UIManager::levelFailPanel).required();
        t.field("levelCompletedPanel", &UIManager::levelCompletedPanel).required();
        t.field("blackPanel", &UIManager::blackPanel).required();
        t.field("buttonReplay", &UIManager::buttonReplay).required();
        t.field("buttonNextLevel", &UIManager::buttonNextLevel).required();
        t.field("buttonPlay", &UIManager::buttonPlay).required();
        t.op("LevelCompleted", &UIManager::LevelCompleted);
        // Calling a panel routine by its own name bypasses the levelEnded_ latch, and for this one
        // the completion event as well.
        t.op("LevelCompletedRoutine", &UIManager::LevelCompletedRoutine);
        t.op("LevelFailed", &UIManager::LevelFailed);
        t.op("LevelFailedRoutine", &UIManager::LevelFailedRoutine);
        t.op("ButtonPlay", &UIManager::ButtonPlay);
        t.op("ButtonNextLevel", &UIManager::ButtonNextLevel);
        t.op("ButtonRestart", &UIManager::ButtonRestart);
    }
};

HW_TYPE(UIManager, Behaviour) { UIManagerFields::Fill(t); }

}  // namespace hw
