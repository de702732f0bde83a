// The kit's game-over screen: on a win it dims the screen, slides the win panel to
// anchored Y 0 and then pops in the stars one by one; on a loss it dims and slides the
// lose panel. The panels' two buttons become two events a game subscribes to. Only the
// first Show counts.
#pragma once
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

namespace hw {

class Image;
class RectNode;

class GameOverWinLoseUI : public Behaviour {
public:
    Ref<RectNode> _winPanel;  // authored out of view; slides to anchored Y 0
    Ref<RectNode> _losePanel;
    Ref<Image> _fadeImage;                // optional screen cover behind the panels
    float _panelShowDuration = 0.0f;      // fade and slide, seconds
    std::vector<Ref<Image>> _starImages;  // inactive at start, in order of appearance
    vec3 _starPunchVector{0.0f};
    float _starPunchDuration = 0.0f;
    int _starCount = 0;        // stars to reveal on a win
    bool _panelShown = false;  // set by the first Show, never cleared
    Event<> OnNextButtonClickEvent;
    Event<> OnTryAgainButtonClickEvent;

    void OnNextButtonClick();
    void OnTryAgainButtonClick();
    void SetStarCount(int starCount);
    void Show(bool win);
    Routine StarAnimations();
};

}  // namespace hw
