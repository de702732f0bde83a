// The kit's widgets: the win/lose panel and its stars, the bars and meters, the
// counters and timers, the leaderboard and the sliding switch. Scenes are built from
// JSON as a level would author them; time runs in 1/60 s frames.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/components/MeshText.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/SceneFile.h"
#include "engine/io/Template.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Ui.h"
#include "kit/ui/BarUI.h"
#include "kit/ui/CountdownText.h"
#include "kit/ui/GameOverWinLoseUI.h"
#include "kit/ui/LeaderboardUI.h"
#include "kit/ui/RatioBarVertical.h"
#include "kit/ui/RatioPlacerUI.h"
#include "kit/ui/SmoothNumberText.h"
#include "kit/ui/SwitchToggle.h"
#include "kit/ui/TextPoint.h"
#include "kit/ui/TimerUI.h"

using namespace hw;

namespace {

// Waits turn into whole steps of this size, so a 0.5 s slide is 30 frames. Several timing checks
// allow one frame either way, because summed float time can cross a limit a step early or late.
constexpr float kFrame = 1 / 60.f;

// Each test gets its own engine and world. It authors a scene with Build, fetches components by
// object name with Get, moves time with Frames or Run, and then compares state. Build adds to the
// world and clears nothing, so a test that builds repeatedly in a loop destroys the old canvas
// before the next round.
class KitUiTest : public ::testing::Test {
protected:
    KitUiTest() { Log::SetEcho(false); }
    // Builds a scene whose first object is a screen canvas holding `children`, then any
    // further root objects.
    void Build(const std::string& children, const std::string& roots = "") {
        // Both arguments are pasted in as comma-separated JSON objects without enclosing brackets.
        // Empty children give an empty array. With empty roots the joining comma is left out too,
        // since a trailing comma would not parse.
        std::string doc =
            R"({"objects": [{"name": "Canvas", "id": "canvas", "components": [{"type": "Canvas"}], "children": [)" +
            children + "]}" + (roots.empty() ? "" : ", " + roots) + "]}";
        std::string err;
        w.BeginLoading();  // as a scene load does: fields first, then creation
        bool ok = BuildScene(w, nlohmann::json::parse(doc), "kit ui test", err);
        // The load is closed on either path before the assertion, because ASSERT_TRUE returns from
        // this function at once on failure and would skip anything after it.
        if (!ok) w.AbortLoading();
        else w.EndLoading();
        // A failed ASSERT leaves Build only, not the calling test, which carries on with whatever
        // the world holds. Get then stops the run if its object is absent.
        ASSERT_TRUE(ok) << err;
    }
    // Looks a component up by object name and hands back a reference. A reference cannot express
    // "not found", so a miss records a readable failure and then aborts the whole test program.
    // The reference is good only while the component lives.
    template <class T>
    T& Get(const char* name) {
        SceneObject* o = w.Find(name);
        if (!o) {
            ADD_FAILURE() << "no object " << name;
            std::abort();
        }
        T* c = o->GetComponent<T>();
        if (!c) {
            ADD_FAILURE() << name << " has no such component";
            std::abort();
        }
        return *c;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) e.Step(kFrame);
    }
    // Rounds to the nearest frame rather than cutting off, so a product that lands just under a
    // whole number does not lose a step: 0.55 s is 33 frames and 2.1 s is 126.
    void Run(float seconds) { Frames(int(std::lround(seconds * 60))); }
    // frames run so far in this test
    int frame() const { return int(Time::frameCount()); }

    // Static because it runs in the initialiser of the engine member, while the fixture itself is
    // still being constructed. It keeps the app's own options, apart from the build list, since
    // the tests supply their scenes themselves.
    static EngineOptions Opts() {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        return o;
    }
    // Must stay declared above the world reference: members are initialised in declaration order,
    // and that reference is taken from this engine.
    Engine e{Opts()};
    World& w = e.world();
};

}  // namespace

// ---------------------------------------------------------------- win/lose panel

namespace {
// The stars start inactive and both panels start at y -2000, so each reveal or slide shows up as a
// change. The fade starts transparent and lets raycasts through, which lets the test see Show turn
// its raycast target on.
const char* kPanel = R"(
  {"name": "Fade", "id": "fade", "components": [{"type": "RectNode"}, {"type": "Image", "color": [0, 0, 0, 0], "raycastTarget": false}]},
  {"name": "Win", "id": "win", "components": [{"type": "RectNode", "anchoredPosition": [0, -2000]}], "children": [
     {"name": "Star0", "id": "s0", "active": false, "components": [{"type": "RectNode"}, {"type": "Image", "sprite": "star"}]},
     {"name": "Star1", "id": "s1", "active": false, "components": [{"type": "RectNode"}, {"type": "Image", "sprite": "star"}]},
     {"name": "Star2", "id": "s2", "active": false, "components": [{"type": "RectNode"}, {"type": "Image", "sprite": "star"}]}]},
  {"name": "Lose", "id": "lose", "components": [{"type": "RectNode", "anchoredPosition": [0, -2000]}]},
  {"name": "Panel", "components": [{"type": "GameOverWinLoseUI", "_winPanel": {"ref": "win"}, "_losePanel": {"ref": "lose"},
     "_fadeImage": {"ref": "fade"}, "_panelShowDuration": 0.5,
     "_starImages": [{"ref": "s0"}, {"ref": "s1"}, {"ref": "s2"}],
     "_starPunchVector": [0.5, 0.5, 0.5], "_starPunchDuration": 0.3}]})";
}  // namespace

TEST_F(KitUiTest, WinSlidesThenStarsPopInAQuarterSecondApart) {
    Build(kPanel);
    auto& ui = Get<GameOverWinLoseUI>("Panel");
    ui.SetStarCount(5);  // cut to the three images
    EXPECT_EQ(ui._starCount, 3);
    ui.Show(true);
    EXPECT_TRUE(Get<Image>("Fade").raycastTarget());

    // -1 stands for "not seen yet", so only the first frame of each happening is kept. The 120
    // frames leave room for everything: the last star is due near frame 60 and its 0.3 s punch is
    // over by about frame 78.
    int winArrived = -1;
    int starShown[3] = {-1, -1, -1};
    float maxStarScale = 1;
    for (int f = 1; f <= 120; ++f) {
        Frames(1);
        // Compared exactly on purpose: the slide has to finish on its target value and not merely
        // close to it.
        if (winArrived < 0 && Get<RectNode>("Win").anchoredY() == 0.0f) winArrived = f;
        for (int s = 0; s < 3; ++s) {
            // Find passes over inactive objects, so a non-null result is itself the sign that the
            // star has been switched on.
            SceneObject* star = w.Find(("Star" + std::to_string(s)).c_str());
            if (starShown[s] < 0 && star) starShown[s] = f;
            if (star) maxStarScale = std::max(maxStarScale, star->node().localScale().x);
        }
    }
    EXPECT_EQ(winArrived, 30);  // 0.5 s
    EXPECT_NEAR(Get<Image>("Fade").alpha(), 0.3f, 1e-6f);
    // star k comes 0.25 k s after the panel arrived (a frame of slack for the float clock)
    for (int s = 0; s < 3; ++s) EXPECT_NEAR(starShown[s], 30 + 15 * s, 1) << "star " << s;
    EXPECT_GT(maxStarScale, 1.2f);  // punched...
    for (const char* s : {"Star0", "Star1", "Star2"})
        EXPECT_NEAR(w.Find(s)->node().localScale().x, 1.0f, 1e-5f);  // ...and settled back

    // only the first Show counts
    ui.Show(false);
    // One second is twice the slide time, so a second Show that was wrongly accepted would have
    // brought the lose panel to 0 by now.
    Run(1);
    EXPECT_EQ(Get<RectNode>("Lose").anchoredY(), -2000.0f);
}

TEST_F(KitUiTest, StarCountsAndOutcomes) {
    struct Case {
        bool win;
        int setCount;
        bool callSet;
        int revealed;
    };
    // Counts are held to the range 0 to 3: 5 reveals three stars and -1 reveals none. Where
    // callSet is false the count column is only printed, and the panel keeps its starting count,
    // which reveals nothing.
    const Case cases[] = {
        {true, 5, true, 3},  {true, 2, true, 2},  {true, -1, true, 0},
        {true, 0, false, 0}, {false, 3, true, 0},  // a loss never starts the stars
    };
    for (const Case& c : cases) {
        Build(kPanel);
        auto& ui = Get<GameOverWinLoseUI>("Panel");
        if (c.callSet) ui.SetStarCount(c.setCount);
        ui.Show(c.win);
        // The slide ends at 0.5 s and a third star would come at 1 s, so after 2 s the number of
        // stars is final.
        Run(2);
        int shown = 0;
        for (const char* s : {"Star0", "Star1", "Star2"}) shown += w.Find(s) != nullptr;
        EXPECT_EQ(shown, c.revealed) << "win " << c.win << " count " << c.setCount;
        EXPECT_EQ(Get<RectNode>("Win").anchoredY(), c.win ? 0.0f : -2000.0f);
        EXPECT_EQ(Get<RectNode>("Lose").anchoredY(), c.win ? -2000.0f : 0.0f);
        // The rounds share one world and the same object names. Removing the old canvas at once
        // keeps lookups by name in the next round from meeting the previous panel.
        w.DestroyImmediate(w.Find("Canvas"));
    }
}

TEST_F(KitUiTest, StarCountChangedDuringTheRevealIsReadAtTheNextPass) {
    // Star 1 is due at 0.75 s, after the count changes at 0.55 s. Raising the count to 3 lets
    // stars 1 and 2 both come; lowering it to 1 ends the reveal with star 0, which is already out
    // and stays.
    for (int later : {3, 1}) {
        Build(kPanel);
        auto& ui = Get<GameOverWinLoseUI>("Panel");
        ui.SetStarCount(2);
        ui.Show(true);
        Run(0.55f);  // the panel arrived, star 0 is out
        ui.SetStarCount(later);
        Run(2);
        int shown = 0;
        for (const char* s : {"Star0", "Star1", "Star2"}) shown += w.Find(s) != nullptr;
        EXPECT_EQ(shown, later) << later;
        w.DestroyImmediate(w.Find("Canvas"));
    }
}

TEST_F(KitUiTest, PanelButtonsRaiseTheirEventsAndAMissingFadeIsSkipped) {
    // Both panel references name the same object, since only the loss is played here. No fade
    // image and no stars are given, so Show has to do its slide without them.
    Build(R"({"name": "Lose", "id": "lose", "components": [{"type": "RectNode", "anchoredPosition": [0, -900]}]},
             {"name": "Panel", "components": [{"type": "GameOverWinLoseUI", "_winPanel": {"ref": "lose"},
               "_losePanel": {"ref": "lose"}, "_panelShowDuration": 0.2}]})");
    auto& ui = Get<GameOverWinLoseUI>("Panel");
    ui.OnNextButtonClick();  // no subscriber: nothing happens
    std::vector<std::string> calls;
    // The handlers hold the local list by reference, so it has to outlive every raise. The
    // expected list also fixes that subscribers run in the order they were added.
    ui.OnNextButtonClickEvent.AddUnowned([&] { calls.push_back("next1"); });
    ui.OnNextButtonClickEvent.AddUnowned([&] { calls.push_back("next2"); });
    ui.OnTryAgainButtonClickEvent.AddUnowned([&] { calls.push_back("again"); });
    ui.OnNextButtonClick();
    ui.OnTryAgainButtonClick();
    EXPECT_EQ(calls, (std::vector<std::string>{"next1", "next2", "again"}));
    ui.Show(false);
    Run(0.3f);
    EXPECT_EQ(Get<RectNode>("Lose").anchoredY(), 0.0f);
}

// ---------------------------------------------------------------- bars and meters

namespace {
// The gradient's alpha runs from 0.5 to 1 and never reaches 0, so a fill alpha of 0 can only come
// from hiding, not from recolouring.
const char* kBar = R"(
  {"name": "Bar", "components": [{"type": "RectNode"}, {"type": "Image", "color": [0.2, 0.2, 0.2, 1]},
     {"type": "BarUI", "_barImage": {"ref": "fill"}, "_isWorldCanvas": false, "_hideWhileEmpty": true,
      "_gradient": {"colorKeys": [{"color": "#ff0000", "time": 0}, {"color": "#00ff00", "time": 1}],
                    "alphaKeys": [{"alpha": 0.5, "time": 0}, {"alpha": 1, "time": 1}]}}],
   "children": [{"name": "Fill", "id": "fill", "components": [{"type": "RectNode"}, {"type": "Image", "fillAmount": 0}]}]})";
}  // namespace

TEST_F(KitUiTest, HideWhileEmptyJudgesTheFillBeforeEachImmediateSet) {
    Build(kBar);
    auto& bar = Get<BarUI>("Bar");
    Image& frameImg = Get<Image>("Bar");
    Image& fill = Get<Image>("Fill");
    EXPECT_EQ(frameImg.alpha(), 0.0f);  // empty on creation
    EXPECT_EQ(fill.alpha(), 0.0f);

    // each row: the new ratio, the frame's alpha after the call (the check saw the old fill)
    struct Step {
        float ratio;
        float frameAlpha;
    };
    // The frame's alpha lags one call behind the ratio. Setting 0.5 finds the old fill 0 and
    // hides; 0.7 finds 0.5 and shows; 0 finds 0.7 and still shows; 0.2 finds 0 and hides; 0.4
    // finds 0.2 and shows.
    const Step steps[] = {{0.5f, 0}, {0.7f, 1}, {0.0f, 1}, {0.2f, 0}, {0.4f, 1}};
    for (const Step& s : steps) {
        bar.SetRatio(s.ratio);
        EXPECT_EQ(frameImg.alpha(), s.frameAlpha) << s.ratio;
        EXPECT_EQ(fill.fillAmount(), s.ratio);
        EXPECT_EQ(fill.color(), bar._gradient.Evaluate(s.ratio)) << "the gradient replaces the fill's alpha too";
    }
}

TEST_F(KitUiTest, SmoothRatioRunsAtItsSpeedRecoloursAndIsStoppedByTheNextCall) {
    Build(kBar);
    auto& bar = Get<BarUI>("Bar");
    Image& fill = Get<Image>("Fill");
    bar.SetRatio(1.0f, 0.5f);  // 1 unit at 0.5 per second: 2 s
    for (int f = 1; f <= 120; ++f) {
        Frames(1);
        EXPECT_EQ(fill.color(), bar._gradient.Evaluate(fill.fillAmount())) << f;
        // Still short of full one frame before the end and exactly full after the loop: together
        // these pin the run to 120 frames. The braces keep the if/else inside the macro from
        // pairing with this if.
        if (f == 119) { EXPECT_LT(fill.fillAmount(), 1.0f); }
    }
    EXPECT_EQ(fill.fillAmount(), 1.0f);
    EXPECT_EQ(Get<Image>("Bar").alpha(), 0.0f);  // the smooth form never shows or hides

    // A whole unit at speed 1 takes 1 s, so half a second in the fill must be somewhere between
    // the ends. Only the bounds are checked, which leaves the easing open.
    bar.SetRatio(0.0f, 1.0f);
    Run(0.5f);
    const float reached = fill.fillAmount();
    EXPECT_GT(reached, 0.0f);
    EXPECT_LT(reached, 1.0f);
    // The new distance is 0.1 at speed 1, so this run lasts 0.1 s, or 6 frames.
    bar.SetRatio(reached + 0.1f, 1.0f);  // the run before stops where it stands
    EXPECT_EQ(fill.fillAmount(), reached);
    Run(0.1f);
    EXPECT_NEAR(fill.fillAmount(), reached + 0.1f, 1e-5f);
    // The interrupted run towards 0 had half a second left. Had it survived the later call, it
    // would pull the fill down during this second.
    Run(1);
    EXPECT_NEAR(fill.fillAmount(), reached + 0.1f, 1e-5f);
}

TEST_F(KitUiTest, WorldBarJoinsWorldCanvasAndFollowsItsTarget) {
    Build("",
          R"({"name": "WorldCanvas", "position": [0, 3, 0], "components": [{"type": "Canvas", "renderMode": "world"}]},
                 {"name": "Bar", "position": [1, 2, 3], "components": [{"type": "BarUI", "_barImage": {"ref": "fill"}}],
                  "children": [{"name": "Fill", "id": "fill", "components": [{"type": "Image"}]}]},
                 {"name": "Target", "position": [5, 0, 0]})");
    auto& bar = Get<BarUI>("Bar");
    // The bar is authored as a root object and moves itself under the world canvas on creation.
    // That canvas stands at y 3, so reparenting that kept the local values would displace the bar.
    EXPECT_EQ(bar.node().parent(), &w.Find("WorldCanvas")->node());
    EXPECT_EQ(bar.node().position(), vec3(1, 2, 3));  // world position kept
    bar.SetPosition({0, 0, 9});
    EXPECT_EQ(bar.node().position(), vec3(0, 0, 9));
    Node& target = w.Find("Target")->node();
    // Following happens as frames run, so each position is read after a step and not straight
    // after the target is set or moved.
    bar.SetTarget(&target);
    Frames(1);
    EXPECT_EQ(bar.node().position(), vec3(5, 0, 0));
    target.setPosition({6, 1, 0});
    Frames(1);
    EXPECT_EQ(bar.node().position(), vec3(6, 1, 0));
    // Two frames give the removal time to take effect and then let the bar run a step with no
    // target. The local reference to the target must not be used from here on.
    w.Destroy(&target.sceneObject());
    Frames(2);
    EXPECT_EQ(bar.node().position(), vec3(6, 1, 0));  // a target gone: the bar stays put
}

TEST_F(KitUiTest, PercentTextDropsTheFractionAndPutsTheSignFirst) {
    Build(R"({"name": "Label", "id": "label", "components": [{"type": "RectNode"}, {"type": "Text"}]},
             {"name": "Meter", "components": [{"type": "RectNode"}, {"type": "Image"},
               {"type": "RatioBarVertical", "_percentText": {"ref": "label"}}]})");
    auto& meter = Get<RatioBarVertical>("Meter");
    struct Case {
        float fill;
        const char* text;
    };
    // The percentage is cut, not rounded: 0.756 gives 75.6 and shows 75, and 0.999 shows 99, so
    // 100 appears only for a full bar.
    for (Case c : {Case{0.756f, "%75"}, Case{0.999f, "%99"}, Case{0, "%0"}, Case{1, "%100"}, Case{0.5f, "%50"}}) {
        meter.SetRatio(c.fill);
        EXPECT_EQ(Get<Image>("Meter").fillAmount(), c.fill);
        // The fill changes inside SetRatio, while the label is compared only once a frame has run.
        Frames(1);
        EXPECT_EQ(Get<Text>("Label").text(), c.text) << c.fill;
    }
}

TEST_F(KitUiTest, RatioMarkerRidesWithTheFillAndFadesThroughItsAlpha) {
    Build(R"({"name": "Tracked", "id": "tracked", "components": [{"type": "RectNode"}, {"type": "Image"}]},
             {"name": "Marker", "components": [{"type": "RectNode", "anchoredPosition": [33, 0]},
               {"type": "Image", "color": [0, 0, 1, 1]},
               {"type": "RatioPlacerUI", "_targetImage": {"ref": "tracked"}, "_offsetY": -50, "_maxHeight": 400}]})");
    struct Case {
        float fill;
        float y;
    };
    // The height is the offset plus the fill times the maximum height: at 0.25 that is -50 + 0.25
    // * 400 = 50. The authored x of 33 must come through untouched.
    for (Case c : {Case{0, -50}, Case{1, 350}, Case{0.25f, 50}}) {
        Get<Image>("Tracked").setFillAmount(c.fill);
        Frames(1);
        EXPECT_EQ(Get<RectNode>("Marker").anchoredPosition(), vec2(33, c.y)) << c.fill;
    }
    auto& marker = Get<RatioPlacerUI>("Marker");
    // Hiding works through the alpha alone. The blue has to survive, or showing the marker again
    // could not bring its colour back.
    marker.SetImageActive(false);
    EXPECT_EQ(Get<Image>("Marker").color(), vec4(0, 0, 1, 0));
    marker.SetImageActive(true);
    EXPECT_EQ(Get<Image>("Marker").color(), vec4(0, 0, 1, 1));
}

// ---------------------------------------------------------------- counters, timers, score text

TEST_F(KitUiTest, CountdownShowsEachNumberForASecondThenGoThenTheEvent) {
    struct Case {
        int start;
        std::vector<std::string> shown;
        float eventAt;
    };
    // "GO!" holds for a second as well, so the event comes start + 1 seconds after the call: 3
    // gives 4 s and 0 gives 1 s. A negative start shows nothing and has no wait at all.
    const Case cases[] = {
        {3, {"3", "2", "1", "GO!"}, 4},
        {1, {"1", "GO!"}, 2},
        {0, {"GO!"}, 1},
        {-2, {}, 0},  // raised at once, in the caller's frame
    };
    for (const Case& c : cases) {
        Build(R"({"name": "Count", "components": [{"type": "RectNode"}, {"type": "Text", "text": "ready"},
                  {"type": "CountdownText", "_startNumber": )" +
              std::to_string(c.start) + "}]}");
        auto& cd = Get<CountdownText>("Count");
        Text& text = Get<Text>("Count");
        // Switched off first so that the authored "ready" is not collected as a shown text, and so
        // that an enabled label proves the countdown turned it on.
        text.setEnabled(false);
        const int begin = frame();
        int eventFrame = -1;
        bool enabledAtEvent = true;
        cd.OnCountdownReached.AddUnowned([&] {
            eventFrame = frame() - begin;
            enabledAtEvent = text.enabled();
        });
        cd.StartCountdown();
        cd.StartCountdown();  // ignored while running
        std::vector<std::string> shown;
        // The first number is already up when StartCountdown returns, so it is collected before
        // any frame runs.
        if (text.enabled()) shown.push_back(text.text());
        // 330 frames outlast the longest case, 4 s or 240 frames, and bound the loop if the event
        // never comes. For the negative start the event frame is already 0, so no frame is run.
        for (int f = 0; f < 330 && eventFrame < 0; ++f) {
            Frames(1);
            if (text.enabled() && (shown.empty() || shown.back() != text.text())) shown.push_back(text.text());
        }
        EXPECT_EQ(shown, c.shown) << c.start;
        EXPECT_NEAR(eventFrame, c.eventAt * 60, 1) << c.start;
        // With a negative start the label was never switched on, so it is rightly off when the
        // event is raised; that row is exempted here.
        EXPECT_TRUE(enabledAtEvent || c.start < 0) << "the label goes off after the event, in the same step";
        EXPECT_FALSE(text.enabled());
        EXPECT_FALSE(cd._running);
        w.DestroyImmediate(w.Find("Canvas"));
    }
}

TEST_F(KitUiTest, CountdownCanRunAgainOnceIdle) {
    Build(
        R"({"name": "Count", "components": [{"type": "RectNode"}, {"type": "Text"}, {"type": "CountdownText", "_startNumber": 1}]})");
    auto& cd = Get<CountdownText>("Count");
    int events = 0;
    cd.OnCountdownReached.AddUnowned([&] { ++events; });
    cd.StartCountdown();
    // One second of "1" and one of "GO!" make 2 s; the extra 0.1 s makes sure the countdown is
    // idle, since a call made while it runs would be ignored.
    Run(2.1f);
    cd.StartCountdown();
    EXPECT_EQ(Get<Text>("Count").text(), "1");
    Run(2.1f);
    EXPECT_EQ(events, 2);
}

namespace {
const char* kTimer = R"(
  {"name": "Seconds", "id": "sec", "components": [{"type": "RectNode"}, {"type": "Text"}]},
  {"name": "Dial", "id": "dial", "components": [{"type": "RectNode"}, {"type": "Image", "fillMethod": "radial"}]},
  {"name": "Timer", "components": [{"type": "TimerUI", "_timerText": {"ref": "sec"}, "_timerFillImage": {"ref": "dial"}}]})";
}  // namespace

TEST_F(KitUiTest, TimerCountsDownOnGameTimeAndEndsExactlyAtZero) {
    Build(kTimer);
    auto& timer = Get<TimerUI>("Timer");
    Image& dial = Get<Image>("Dial");
    int reached = -1;
    timer.OnTimerReached.AddUnowned([&] { reached = frame(); });
    timer.SetTimer(10);
    EXPECT_EQ(Get<Text>("Seconds").text(), "");  // SetTimer draws nothing
    timer.StartTimer();
    Frames(1);
    // After one frame about 9.98 s remain, and the label drops the fraction instead of rounding up
    // to 10.
    EXPECT_EQ(Get<Text>("Seconds").text(), "9");
    EXPECT_NEAR(dial.fillAmount(), 1 - kFrame / 10, 1e-5f);
    // Together with the first frame this makes about 4.52 s gone and 5.48 s left, so the dial
    // stands near 0.548 and the label reads 5.
    Run(4.5f);
    EXPECT_NEAR(dial.fillAmount(), (10 - 4.5f - kFrame) / 10, 1e-4f);  // linear
    EXPECT_EQ(Get<Text>("Seconds").text(), "5");
    while (reached < 0 && frame() < 700) Frames(1);
    EXPECT_NEAR(reached, 600, 1);
    EXPECT_EQ(timer._timer, 0.0f);
    EXPECT_EQ(Get<Text>("Seconds").text(), "0");
    EXPECT_EQ(dial.fillAmount(), 0.0f);
    EXPECT_FALSE(timer._started);

    // after the end a bare StartTimer ends again on the next frame
    reached = -1;
    timer.StartTimer();
    Frames(1);
    EXPECT_EQ(reached, frame());
}

TEST_F(KitUiTest, TimerStartedWithoutTimeEndsOnItsFirstFrame) {
    Build(kTimer);
    auto& timer = Get<TimerUI>("Timer");
    int events = 0;
    timer.OnTimerReached.AddUnowned([&] { ++events; });
    // SetTimer was never called, so there is no time left and no full length to divide by. The
    // dial must still come out as a plain 0; a NaN from 0 / 0 would fail the comparison.
    timer.StartTimer();
    Frames(1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(Get<Image>("Dial").fillAmount(), 0.0f);
    EXPECT_EQ(Get<Text>("Seconds").text(), "0");
    // The timer stops itself when it ends, so further frames must not raise the event again.
    Frames(3);
    EXPECT_EQ(events, 1);
}

TEST_F(KitUiTest, SmoothScoreCountsAtItsSpeedAndContinuesFromWhereItStands) {
    Build(R"({"name": "Score", "components": [{"type": "RectNode"}, {"type": "Text", "text": "-"},
              {"type": "SmoothNumberText", "_speed": 50}]})");
    auto& score = Get<SmoothNumberText>("Score");
    Text& text = Get<Text>("Score");
    // The points do not change, yet the label still holds the authored "-", so even a run of zero
    // length has to write its text once.
    score.SetPoints(0);  // the value already shown: ends at its first step
    Frames(1);
    EXPECT_EQ(text.text(), "0");

    score.SetPoints(100);  // 100 units at 50 per second: 2 s
    int done = -1;
    const int begin = frame();
    for (int f = 1; f <= 150 && done < 0; ++f) {
        Frames(1);
        EXPECT_EQ(text.text(), std::to_string(score._points));
        // After 1 s of 2 s the ease gives 1 - (1 - 0.5)^2 = 0.75, hence 75 of 100 points and not
        // 50.
        if (f == 60) { EXPECT_EQ(score._points, 75); }  // half-way in time under the default out-quad ease
        if (!score._smoothTween.IsActive()) done = frame() - begin;
    }
    EXPECT_NEAR(done, 120, 1);
    EXPECT_EQ(score._points, 100);

    score.SetPoints(0);
    Run(0.5f);
    const int reached = score._points;
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 100);
    score.SetPoints(200);  // from `reached`: (200 - reached) / 50 s
    // The new run must start from the points on display, with no jump at the moment of the call.
    EXPECT_EQ(score._points, reached);
    // Stops three frames short of the computed end, where the tween must still be active; the 0.1
    // s that follows carries it past the end. If about 56 points were reached, the run of 144
    // points takes 2.88 s.
    Run((200 - reached) / 50.0f - 0.05f);
    EXPECT_TRUE(score._smoothTween.IsActive());
    Run(0.1f);
    EXPECT_FALSE(score._smoothTween.IsActive());
    EXPECT_EQ(score._points, 200);
    EXPECT_EQ(text.text(), "200");

    // a destroyed text is left alone
    w.DestroyImmediate(&text);
    score.UpdateText();
}

TEST_F(KitUiTest, PointsLabelIsWrittenOnceAndLiesFlat) {
    Build("", R"({"name": "Holder", "rotation": [0, 0, 0], "children": [
                   {"name": "Label", "id": "label", "components": [{"type": "MeshText"}]},
                   {"name": "Points", "components": [{"type": "TextPoint", "Point": 250, "Text": {"ref": "label"}}]}]})");
    auto& tp = Get<TextPoint>("Points");
    MeshText& mt = Get<MeshText>("Label");
    EXPECT_EQ(mt.text(), "250");
    // The label was filled on creation. Changing the number afterwards must not reach it, even
    // after a frame.
    tp.Point = 7;
    w.Find("Holder")->node().setEulerAngles({10, 70, 30});
    Frames(1);
    EXPECT_EQ(mt.text(), "250");
    const quat flat = EulerToQuat({90, 0, 0});
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1. The holder was turned on all three axes, so the label has to hold its world
    // rotation against its parent.
    EXPECT_NEAR(std::abs(glm::dot(mt.node().rotation(), flat)), 1.0f, 1e-5f);
    tp.DisableText();
    EXPECT_FALSE(mt.enabled());
}

// ---------------------------------------------------------------- leaderboard

namespace {
// The references name ids inside the template itself. The points text is authored grey so that a
// later reset to white can be told apart from a return to the template's colour.
TemplateRef RowTemplate() {
    return std::make_shared<Template>(Template{"Row", nlohmann::json::parse(R"(
      {"name": "Row", "components": [{"type": "RectNode", "sizeDelta": [600, 80]},
         {"type": "LeaderboardInstanceUI", "_image": {"ref": "icon"}, "_nameText": {"ref": "name"},
          "_pointText": {"ref": "points"}, "_uniqueTextColor": [1, 0.8, 0, 1]}],
       "children": [
         {"name": "Icon", "id": "icon", "components": [{"type": "RectNode"}, {"type": "Image", "sprite": "circle"}]},
         {"name": "Name", "id": "name", "components": [{"type": "RectNode"}, {"type": "Text", "text": "Player"}]},
         {"name": "Points", "id": "points", "components": [{"type": "RectNode"}, {"type": "Text", "text": "0", "color": [0.5, 0.5, 0.5, 1]}]}]})")});
}
}  // namespace

// The board as a loader makes it: fields set first, then creation.
LeaderboardUI& MakeBoard(World& w, int count, bool withTitle) {
    w.BeginLoading();
    SceneObject* board = w.CreateObject("Board");
    board->AddComponent<RectNode>();
    // Added before loading ends, and so before any row exists, which makes the title child 0 and
    // puts the rows behind it.
    if (withTitle) w.CreateObject("Title", &board->node());
    auto* lb = board->AddComponent<LeaderboardUI>();
    lb->_instanceCount = count;
    lb->_instancePrefab = RowTemplate();
    // The rows are built when loading ends, so the count and the row template have to be in place
    // before this call.
    w.EndLoading();
    return *lb;
}

// Lists the children in their present order, rows by their name text and others by object name.
// Fresh rows all read "Player", so the tests rename them first to tell them apart.
std::vector<std::string> ChildOrder(const Node& n) {
    std::vector<std::string> out;
    for (Node* c : n.children()) {
        auto* row = c->sceneObject().GetComponent<LeaderboardInstanceUI>();
        out.push_back(row ? row->_nameText->text() : c->sceneObject().name());
    }
    return out;
}

TEST_F(KitUiTest, LeaderboardBuildsItsRowsAsTheLastChildrenAndSetsThem) {
    LeaderboardUI& lb = MakeBoard(w, 3, true);
    EXPECT_EQ(lb.GetInstanceCount(), 3);
    ASSERT_EQ(lb._instances.size(), 3u);
    const Node& board = lb.node();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(&lb._instances[i]->node(), board.child(i + 1));  // after the authored title, in creation order
        EXPECT_EQ(lb._instances[i]->_nameText->text(), "Player");  // the template's texts until set
        lb._instances[i]->SetNameText("R" + std::to_string(i));
    }
    lb.SetPoints(1, 250);
    lb.SetPoints(2, -15);
    EXPECT_EQ(lb._instances[1]->_pointText->text(), "250");
    EXPECT_EQ(lb._instances[2]->_pointText->text(), "-15");
    lb.SetIcon(0, "heart");
    EXPECT_EQ(lb._instances[0]->_image->sprite(), "heart");

    Text& points = *lb._instances[1]->_pointText;
    lb.SetUnique(1, true);
    EXPECT_EQ(points.color(), vec4(1, 0.8f, 0, 1));
    lb.SetUnique(1, false);
    EXPECT_EQ(points.color(), vec4(1, 1, 1, 1));  // white, not the template's grey
    EXPECT_EQ(lb._instances[1]->_nameText->color(), lb._instances[0]->_nameText->color());  // name untouched

    // the one argument is both the row and the child position
    EXPECT_EQ(ChildOrder(board), (std::vector<std::string>{"Title", "R0", "R1", "R2"}));
    // Row 2 stands at child 3 because the title takes place 0. Moving it to child 2 carries it
    // past R1.
    lb.SetSiblingIndex(2);
    EXPECT_EQ(ChildOrder(board), (std::vector<std::string>{"Title", "R0", "R2", "R1"}));
    // The row is picked by its creation index, not by where it now stands, so this takes R0 and
    // puts it ahead of the title.
    lb.SetSiblingIndex(0);
    EXPECT_EQ(ChildOrder(board), (std::vector<std::string>{"R0", "Title", "R2", "R1"}));
}

TEST_F(KitUiTest, LeaderboardRowMovesWithoutOtherChildrenAndBadRows) {
    LeaderboardUI& lb = MakeBoard(w, 3, false);
    for (int i = 0; i < 3; ++i) lb._instances[i]->SetNameText("R" + std::to_string(i));
    // Without a title, row i is already child i, so the shared index asks for the place the row
    // has.
    lb.SetSiblingIndex(2);
    EXPECT_EQ(ChildOrder(lb.node()), (std::vector<std::string>{"R0", "R1", "R2"}));  // nothing changes

    LogCapture log;
    lb.SetPoints(3, 10);  // outside the board: reported, nothing read past the list
    lb.SetUnique(-1, true);
    EXPECT_EQ(log.count("no row"), 2);

    EXPECT_EQ(MakeBoard(w, 0, false).node().childCount(), 0);
    EXPECT_EQ(MakeBoard(w, -2, false).node().childCount(), 0);  // a negative count builds nothing
}

// ---------------------------------------------------------------- switch toggle

namespace {
// Fills the handle's resting place and the starting state into the scene text. The text is a
// printf format, so a literal percent sign added to it would have to be doubled, and the result
// has to fit the buffer, as snprintf cuts off the rest and the JSON would no longer parse.
std::string SwitchScene(vec2 handle, bool on) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, R"(
      {"name": "Switch", "components": [{"type": "RectNode"}, {"type": "Toggle", "isOn": %s},
         {"type": "SwitchToggle", "uiHandleRectTransform": {"ref": "handle"},
          "backgroundActiveColor": [0, 1, 0, 1], "handleActiveColor": [1, 1, 0, 1]}],
       "children": [{"name": "Back", "components": [{"type": "RectNode", "sizeDelta": [160, 80]}, {"type": "Image", "color": [0.5, 0.5, 0.5, 1]}],
          "children": [{"name": "Handle", "id": "handle", "components": [{"type": "RectNode", "anchoredPosition": [%g, %g]},
                        {"type": "Image", "color": [1, 1, 1, 1]}]}]}]})",
                  on ? "true" : "false", handle.x, handle.y);
    return buf;
}
}  // namespace

TEST_F(KitUiTest, SwitchSlidesToTheMirroredPlaceAndBackWithItsColours) {
    struct Case {
        vec2 off;
        vec2 on;
    };
    // The on place is not authored anywhere: it is the off place with both coordinates negated, so
    // (-40, 10) goes to (40, -10).
    for (Case c : {Case{{-40, 0}, {40, 0}}, Case{{-40, 10}, {40, -10}}}) {
        Build(SwitchScene(c.off, false));
        auto& toggle = Get<Toggle>("Switch");
        RectNode& handle = Get<RectNode>("Handle");
        toggle.setIsOn(true);
        EXPECT_EQ(Get<Image>("Back").color(), vec4(0, 1, 0, 1));  // colours at once
        EXPECT_EQ(Get<Image>("Handle").color(), vec4(1, 1, 0, 1));
        float minX = 1e9f, maxX = -1e9f;
        // 24 frames are exactly 0.4 s, the length of the slide. The extremes are gathered on every
        // frame because the final position alone would not reveal the overshoot.
        for (int f = 0; f < 24; ++f) {
            Frames(1);
            minX = std::min(minX, handle.anchoredX());
            maxX = std::max(maxX, handle.anchoredX());
        }
        EXPECT_EQ(handle.anchoredPosition(), c.on);  // 0.4 s
        EXPECT_LT(minX, c.off.x);                    // in-out-back: backs off first...
        EXPECT_GT(maxX, c.on.x);                     // ...and overshoots before settling
        toggle.setIsOn(false);
        EXPECT_EQ(Get<Image>("Back").color(), vec4(0.5f, 0.5f, 0.5f, 1));
        EXPECT_EQ(Get<Image>("Handle").color(), vec4(1, 1, 1, 1));
        Run(0.4f);
        EXPECT_EQ(handle.anchoredPosition(), c.off);
        w.DestroyImmediate(w.Find("Canvas"));
    }
}

TEST_F(KitUiTest, SwitchOnAtCreationListensOnlyToNotifiedChangesUntilDestroyed) {
    Build(SwitchScene({-40, 0}, true));
    auto& toggle = Get<Toggle>("Switch");
    EXPECT_EQ(Get<Image>("Back").color(), vec4(0, 1, 0, 1));
    // The default colour has to be read from the image before the active one is painted over it;
    // otherwise switching off later would have no grey to return to.
    EXPECT_EQ(Get<SwitchToggle>("Switch").backgroundDefaultColor, vec4(0.5f, 0.5f, 0.5f, 1));
    Run(0.4f);
    EXPECT_EQ(Get<RectNode>("Handle").anchoredPosition(), vec2(40, 0));

    toggle.SetIsOnWithoutNotify(false);  // no notification: the widget stays as it was
    Run(0.5f);
    EXPECT_EQ(Get<RectNode>("Handle").anchoredPosition(), vec2(40, 0));
    EXPECT_EQ(Get<Image>("Back").color(), vec4(0, 1, 0, 1));

    // The silent change left the toggle off while the handle still stands at the on place. This
    // flip therefore turns it on, and the handle ends where it already was.
    toggle.Flip();  // what a tap does
    Run(0.4f);
    EXPECT_EQ(Get<RectNode>("Handle").anchoredPosition(), vec2(40, 0));  // on again: the on place
    toggle.Flip();
    Run(0.4f);
    EXPECT_EQ(Get<RectNode>("Handle").anchoredPosition(), vec2(-40, 0));

    // Taken as a difference, so the check holds however many other listeners the toggle has:
    // destroying the widget must remove its own one and no more.
    const size_t listeners = toggle.onValueChanged.Count();
    w.DestroyImmediate(&Get<SwitchToggle>("Switch"));
    EXPECT_EQ(toggle.onValueChanged.Count(), listeners - 1);
    toggle.Flip();  // nobody is called any more
    Run(0.5f);
    EXPECT_EQ(Get<RectNode>("Handle").anchoredPosition(), vec2(-40, 0));
}
