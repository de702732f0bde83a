// Show: fade and slide start together (library's default ease); the win slide's
// completion starts the star routine, which re-reads the star count at every pass.
#include "kit/ui/GameOverWinLoseUI.h"

#include <algorithm>

#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Ui.h"
#include "engine/ui/UiTweens.h"

namespace hw {

namespace {
// Runs the game-over panel from a single Show call. Show passes its guard once, starts the fade
// and one slide, and on a win leaves StarAnimations to the slide's completion. The stars to reveal
// come from _starCount, so SetStarCount should be called before the win slide ends. The button
// handlers hold no state and only pass the click on as an event.
constexpr float kFadeAlpha = 0.3f;
constexpr int kStarVibrato = 7;
constexpr float kStarElasticity = 1.0f;
constexpr float kStarInterval = 0.25f;
}  // namespace

void GameOverWinLoseUI::OnNextButtonClick() { OnNextButtonClickEvent.Raise(); }
void GameOverWinLoseUI::OnTryAgainButtonClick() { OnTryAgainButtonClickEvent.Raise(); }

void GameOverWinLoseUI::SetStarCount(int starCount) {
    // The cap keeps StarAnimations inside _starImages: with three images, 5 is stored as 3, while
    // -1 stays -1 and the loop never runs.
    _starCount = std::min(starCount, int(_starImages.size()));  // no lower bound: <= 0 reveals none
}

void GameOverWinLoseUI::Show(bool win) {
    // Tested before anything moves, so a Show(false) after a Show(true) cannot bring the second
    // panel in over the first.
    if (_panelShown) return;
    _panelShown = true;
    if (_fadeImage) {
        _fadeImage->setRaycastTarget(true);  // nothing behind the panel can be touched now
        tween::Fade(*_fadeImage, kFadeAlpha, _panelShowDuration);
    }
    if (win) {
        // The completion runs _panelShowDuration later, when this object may already be destroyed;
        // the handle then tests false, where a raw pointer would dangle.
        Ref<GameOverWinLoseUI> self(this);
        tween::AnchorPosY(*_winPanel, 0.0f, _panelShowDuration).OnComplete([self] {
            if (self) self->StartRoutine(self->StarAnimations());
        });
    } else {
        tween::AnchorPosY(*_losePanel, 0.0f, _panelShowDuration);
    }
}

Routine GameOverWinLoseUI::StarAnimations() {
    for (int i = 0; i < _starCount; ++i) {
        Image& star = *_starImages[size_t(i)];
        star.sceneObject().SetActive(true);
        tween::PunchScale(star.node(), _starPunchVector, _starPunchDuration, kStarVibrato, kStarElasticity);
        // The wait is shorter or longer than the punch independently of _starPunchDuration, so
        // punches may overlap. Three stars start at about 0, 0.25 and 0.5 s.
        co_await Wait{kStarInterval};
    }
}

HW_TYPE(GameOverWinLoseUI, Behaviour) {
    t.field("_winPanel", &GameOverWinLoseUI::_winPanel).field("_losePanel", &GameOverWinLoseUI::_losePanel);
    t.field("_fadeImage", &GameOverWinLoseUI::_fadeImage);
    t.field("_panelShowDuration", &GameOverWinLoseUI::_panelShowDuration);
    t.field("_starImages", &GameOverWinLoseUI::_starImages);
    t.field("_starPunchVector", &GameOverWinLoseUI::_starPunchVector);
    t.field("_starPunchDuration", &GameOverWinLoseUI::_starPunchDuration);
    t.field("_starCount", &GameOverWinLoseUI::_starCount).field("_panelShown", &GameOverWinLoseUI::_panelShown);
    t.op("OnNextButtonClick", &GameOverWinLoseUI::OnNextButtonClick);
    t.op("OnTryAgainButtonClick", &GameOverWinLoseUI::OnTryAgainButtonClick);
    t.op("SetStarCount", &GameOverWinLoseUI::SetStarCount).op("Show", &GameOverWinLoseUI::Show);
    t.op("StarAnimations", &GameOverWinLoseUI::StarAnimations);
}

}  // namespace hw
