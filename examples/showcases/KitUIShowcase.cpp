// What the KitUI scene's buttons do beyond single wired calls.
#include "examples/showcases/KitUIShowcase.h"

#include <cmath>

#include "engine/app/Engine.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"
#include "kit/ui/BarUI.h"
#include "kit/ui/CountdownText.h"
#include "kit/ui/GameOverWinLoseUI.h"
#include "kit/ui/LeaderboardUI.h"
#include "kit/ui/RatioBarVertical.h"
#include "kit/ui/SmoothNumberText.h"
#include "kit/ui/TimerUI.h"

namespace hw {

namespace {
// Fills the board and subscribes to the widgets' events at the start, then serves the scene's
// buttons through the registered ops. The ops pass their work to the widgets, and several also
// report on the status line. The row layout is separate from them: Update recomputes it each frame
// from the child order, so an op that reorders rows need not place them.
struct Entry {
    const char* name;
    int points;
    const char* icon;
};
// The array order is the row order; the third entry is the one Start highlights with index 2.
constexpr Entry kBoard[] = {{"Mia", 1280, "star"}, {"Leo", 940, "heart"}, {"You", 610, "circle"}};
}  // namespace

void KitUIShowcase::Start() {
    LeaderboardUI& lb = *board;
    // Stops at the shorter of the two, so a board with fewer rows than entries, or more, is filled
    // as far as both reach.
    for (int i = 0; i < lb.GetInstanceCount() && i < int(std::size(kBoard)); ++i) {
        lb._instances[size_t(i)]->SetNameText(kBoard[i].name);
        lb.SetPoints(i, kBoard[i].points);
        lb.SetIcon(i, kBoard[i].icon);
    }
    lb.SetUnique(2, true);

    // The scene name is read when a button is pressed, not here, so a later change to it still
    // counts.
    auto reload = [this] { TheWorld().LoadScene(sceneName); };
    panel->OnNextButtonClickEvent.Add(*this, reload);
    panel->OnTryAgainButtonClickEvent.Add(*this, reload);
    countdown->OnCountdownReached.Add(*this, [this] { Say("Countdown reached"); });
    timer->OnTimerReached.Add(*this, [this] { Say("Time is up"); });
    Say("Tap a button to try a widget");
}

void KitUIShowcase::Update() {
    // With the default values three rows stand at 96, 0 and -96, and x is kept. A child without a
    // RectNode is not moved but still takes up a place.
    const Node& rows = board->node();
    for (int i = 0; i < rows.childCount(); ++i)
        if (auto* r = rows.child(i)->sceneObject().GetComponent<RectNode>())
            r->setAnchoredPosition(vec2(r->anchoredX(), rowTop - rowSpacing * float(i)));
}

void KitUIShowcase::Say(const std::string& text) {
    if (status) status->setText(text);
}

void KitUIShowcase::BarRun(float ratio) {
    bar->SetRatio(ratio, barSpeed);
    // Rounded rather than cut off, so a product just under a whole number does not show one
    // percent too little; 0.5 reads "50%".
    Say("Bar runs to " + std::to_string(int(std::lround(ratio * 100))) + "%");
}

void KitUIShowcase::MeterUp() {
    float next = meter->_image->fillAmount() + meterStep;
    // With a step of 0.25 the meter goes 0.25, 0.5, 0.75, 1, and the next press gives 1.25 and
    // wraps to 0. The small tolerance lets a sum that rounding pushed just past 1 still count as
    // full.
    if (next > 1.0f + 1e-4f) next = 0.0f;
    meter->SetRatio(next);
}

void KitUIShowcase::AddScore(int points) {
    // The score widget is handed the whole total, so the sum is kept here: 50 and then 30 sends 50
    // and then 80.
    total_ += points;
    score->SetPoints(total_);
}

void KitUIShowcase::Win(int stars) {
    // The stars are set before the panel is shown as a win.
    panel->SetStarCount(stars);
    panel->Show(true);
}

void KitUIShowcase::Lose() { panel->Show(false); }

void KitUIShowcase::MoveRowUp(int row) {
    board->SetSiblingIndex(row);
    // Goes over all rows so that the previous highlight, including the one from Start, is cleared
    // and only this index is marked.
    for (int i = 0; i < board->GetInstanceCount(); ++i) board->SetUnique(i, i == row);
    Say("Row " + std::to_string(row) + " moved to place " + std::to_string(row));
}

void KitUIShowcase::StartTimer(float seconds) {
    // The duration is set before the timer starts; its end is reported by the listener added in
    // Start.
    timer->SetTimer(seconds);
    timer->StartTimer();
    Say("Timer started");
}

HW_TYPE(KitUIShowcase, Behaviour) {
    t.field("bar", &KitUIShowcase::bar).field("meter", &KitUIShowcase::meter).field("score", &KitUIShowcase::score);
    t.field("board", &KitUIShowcase::board).field("panel", &KitUIShowcase::panel);
    t.field("countdown", &KitUIShowcase::countdown).field("timer", &KitUIShowcase::timer);
    t.field("status", &KitUIShowcase::status).field("barSpeed", &KitUIShowcase::barSpeed);
    t.field("meterStep", &KitUIShowcase::meterStep).field("sceneName", &KitUIShowcase::sceneName);
    t.field("rowTop", &KitUIShowcase::rowTop).field("rowSpacing", &KitUIShowcase::rowSpacing);
    t.op("BarRun", &KitUIShowcase::BarRun).op("MeterUp", &KitUIShowcase::MeterUp);
    t.op("AddScore", &KitUIShowcase::AddScore).op("Win", &KitUIShowcase::Win).op("Lose", &KitUIShowcase::Lose);
    t.op("MoveRowUp", &KitUIShowcase::MoveRowUp).op("StartTimer", &KitUIShowcase::StartTimer);
}

}  // namespace hw
