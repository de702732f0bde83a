// The KitUI showcase scene's driver: fills the leaderboard, turns its on-screen
// buttons into the widgets' calls that take more than one argument or need a running
// total, stacks the leaderboard's rows in child order (the engine has no layout
// group), reports the widgets' events on a status line, and reloads the scene from the
// win/lose panel's buttons so a person can try the panel again.
#pragma once
#include <string>

#include "engine/scene/Component.h"

namespace hw {

class BarUI;
class CountdownText;
class GameOverWinLoseUI;
class LeaderboardUI;
class RatioBarVertical;
class SmoothNumberText;
class Text;
class TimerUI;

class KitUIShowcase : public Behaviour {
public:
    Ref<BarUI> bar;
    Ref<RatioBarVertical> meter;
    Ref<SmoothNumberText> score;
    Ref<LeaderboardUI> board;
    Ref<GameOverWinLoseUI> panel;
    Ref<CountdownText> countdown;
    Ref<TimerUI> timer;
    Ref<Text> status;
    float barSpeed = 0.5f;    // fill units per second of the smooth bar run
    float meterStep = 0.25f;  // added to the meter per press, wrapping past full
    std::string sceneName = "KitUI";
    float rowTop = 96.0f;      // anchored Y of the board's first child
    float rowSpacing = 96.0f;  // between the stacked rows

    void Start() override;
    void Update() override;  // stacks the board's children in child order

    void BarRun(float ratio);  // the bar's smooth form
    void MeterUp();
    void AddScore(int points);
    void Win(int stars);
    void Lose();
    void MoveRowUp(int row);  // the board's row-and-position move, then the row highlight
    void StartTimer(float seconds);

private:
    void Say(const std::string& text);
    int total_ = 0;
};

}  // namespace hw
