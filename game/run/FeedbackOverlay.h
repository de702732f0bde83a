// Feedback a player can read, drawn over the game without touching its rules: a "+10" /
// "-10" that leaves the tapped hand or face at the tap and lands on the popularity bar as
// it changes (a "-10" even when the bar is already empty), a slap's impact burst at its
// hit point (kept on screen) with a short shake of the picture (at drawing time only: the
// camera does not move, so rays, taps and traces are unchanged), the bar's colour
// once popularity is above the kiss threshold, the "HIGH 5!" balloons turned to face the
// camera and kept on screen, and the complete panel's line that tells the two endings
// apart and its one to three stars, a thin bar at the top of the screen with the run's
// way to the boy, and the first level's tutorial hand (drawn only: no ray or UI target, so
// a tap under it goes to what is there). It catches no input, has no collider and draws no
// random number; it traces only the tutorial's steps (`tutorial`) and stores only the
// tutorial's flag (`tutorialDone`).
#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/app/Engine.h"
#include "engine/app/Signals.h"
#include "engine/core/Math.h"
#include "engine/scene/Object.h"

namespace hw {

class Image;
class PopularBarController;
class Student;
class Text;

class FeedbackOverlay : public Service {
public:
    static constexpr float kKissThreshold = 60.0f;  // the boy kisses her above it
    static constexpr float kLanded = 0.3f;          // seconds a landed pill stays on the bar
    static constexpr float kBurst = 0.45f;          // seconds of a slap's impact burst
    static constexpr float kShake = 0.3f;           // seconds of the picture's shake
    static constexpr float kThreeStars = 90.0f;     // the complete panel's stars: 1 up to the
                                                    // kiss threshold, 2 above it, 3 from here
    static int StarsFor(float points);
    // The first level's tutorial hand, on a fresh install: at Play until it is pressed, then
    // at the first raised hand until the first tap; stored as done after the first high five.
    static constexpr const char* kTutorialKey = "tutorialDone";
    enum class Tutorial { Off, Play, Hand };
    Tutorial tutorial() const { return tutorial_; }
    float progress() const { return progress_; }  // the run's way to the boy, 0..1; -1 before

    FeedbackOverlay();
    ~FeedbackOverlay() override;
    void BeginFrame() override;
    void LateFrame() override;
    void Collect(RenderFrame& frame) override;
    void OnSceneUnload() override;

private:
    struct Flyer {
        double start = -1, land = 0;  // from the tap until the bar changes
        vec2 from{0.0f};
        int amount = 0;
    };
    void onSignal(const Signal& s);
    void colourBar();
    void faceBalloons();
    bool barTarget(vec2& out) const;
    void refresh();
    // the slap's burst and shake, the stars, the progress bar (FeedbackMoments.cpp)
    void onSlapEffect();
    void drawBurst(RenderFrame& frame) const;
    void shake(RenderFrame& frame) const;
    void lightStars();
    void trackProgress();
    void drawProgress(RenderFrame& frame) const;
    // the tutorial hand (FeedbackTutorial.cpp)
    void stepTutorial();
    void setTutorial(Tutorial step);
    bool tutorialTarget(vec2& out) const;
    void drawTutorial(RenderFrame& frame) const;

    // the scene's bar and classmates, looked up again when the tree or what is active in
    // it changed (classmates can be activated later), not walked for every frame
    Ref<PopularBarController> bar_;
    std::vector<Ref<Student>> students_;
    std::vector<Student*> found_;  // the lookup's buffer, kept
    WorldStamp seen_;

    int subscription_ = 0;
    float points_ = 0;
    vec2 lastTap_{-1.0f};
    std::array<Flyer, 8> flyers_{};
    size_t nextFlyer_ = 0;
    int stars_ = 0;  // the complete panel's stars, once it shows
    std::vector<Ref<Image>> starImages_;
    WorldStamp starsSeen_;
    float progress_ = -1;      // the run's way to the boy, 0..1 (-1: not in a run)
    float startDistance_ = 0;  // from her to the boy when the run began
    bool panelShown_ = false;  // an end panel covers the game: no progress bar over it
    Tutorial tutorial_ = Tutorial::Off;
    bool tutorialChecked_ = false;  // this scene's start looked at the stored flag
    bool tappedSincePlay_ = false;
    double tutorialSince_ = 0;
    double burstStart_ = -1;  // the last slap's burst, at a point of the world
    vec3 burstAt_{0.0f};
    vec4 barColour_{0.0f};  // the fill's authored colour, kept when it is tinted
    std::string ending_;    // the complete panel's line, once the boy has reacted
    // the texts that show it, found again when the tree changed (the panel may be hidden)
    std::vector<Ref<Text>> endingTexts_;
    WorldStamp endingSeen_;
};

// Its entry in the frame order.
ServiceSpec FeedbackOverlayService();

}  // namespace hw
