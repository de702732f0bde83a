// The on-screen UI: canvas scaling and rect layout, pointer routing (topmost catcher
// wins, raycast-off images let taps through, a full-screen catcher swallows), clicks and
// toggle notifications, the fill clamp, and the draws the UI adds to a frame.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/io/SceneFile.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"
#include "engine/ui/UiTweens.h"

using namespace hw;

namespace {

struct ClickLog : Behaviour {
    std::vector<std::string> calls;
    void Hit(std::string what) { calls.push_back(std::move(what)); }
};
HW_TYPE(ClickLog, Behaviour) { t.op("Hit", &ClickLog::Hit); }

class UiTest : public ::testing::Test {
protected:
    UiTest() { Log::SetEcho(false); }
    void Build(const char* objects) {
        std::string err;
        std::string doc =
            std::string(R"({"objects": [{"name": "log", "id": "log", "components": [{"type": "ClickLog"}]}, )") +
            objects + "]}";
        ASSERT_TRUE(BuildScene(w, nlohmann::json::parse(doc), "ui test", err)) << err;
        log = w.Find("log")->GetComponent<ClickLog>();
    }
    SceneObject& Obj(const char* name) {
        SceneObject* o = w.Find(name);
        if (!o) ADD_FAILURE() << "no object " << name;
        return *o;
    }
    Rect ScreenRect(const char* name) {
        Rect r;
        EXPECT_TRUE(Ui::ScreenRectOf(Obj(name), r)) << name;
        return r;
    }
    void Run(float seconds) {
        for (int i = 0, n = int(seconds * 60 + 0.5f); i < n; ++i) e.Step(1 / 60.f);
    }
    void Tap(vec2 px) {
        Input::QueueTap(px, 1);
        for (int i = 0; i < 3; ++i) e.Step(1 / 60.f);
    }
    static EngineOptions Opts() {
        EngineOptions o = HallwayEngineOptions();
        RegisterType_ClickLog();
        o.loadBuildList = false;
        return o;
    }
    Engine e{Opts()};
    World& w = e.world();
    ClickLog* log = nullptr;
};

void ExpectRect(const Rect& r, vec2 min, vec2 max) {
    EXPECT_NEAR(r.min.x, min.x, 1e-3f);
    EXPECT_NEAR(r.min.y, min.y, 1e-3f);
    EXPECT_NEAR(r.max.x, max.x, 1e-3f);
    EXPECT_NEAR(r.max.y, max.y, 1e-3f);
}

}  // namespace

// ---------------------------------------------------------------- layout

TEST_F(UiTest, LayoutAnchorsPivotAndCanvasScaling) {
    Build(R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Panel", "components": [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                          "sizeDelta": [-100, -100]}],
         "children": [
            {"name": "Corner", "components": [{"type": "RectNode", "anchorMin": [1, 1], "anchorMax": [1, 1],
                "pivot": [1, 1], "anchoredPosition": [-20, -20], "sizeDelta": [200, 100]}]},
            {"name": "Bar", "components": [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [0.5, 0],
                "pivot": [0, 0], "anchoredPosition": [10, 30], "sizeDelta": [0, 40]}]}]}]})");
    // 540x960 against 1080x1920: half a pixel per canvas unit
    EXPECT_FLOAT_EQ(Obj("Canvas").GetComponent<Canvas>()->scaleFactor(), 0.5f);
    ExpectRect(ScreenRect("Panel"), {25, 25}, {515, 935});
    ExpectRect(ScreenRect("Corner"), {405, 875}, {505, 925});
    // half the panel's width (980 units), 40 high, 10/30 in from its bottom-left
    ExpectRect(ScreenRect("Bar"), {30, 40}, {275, 60});
    EXPECT_NEAR(Obj("Bar").GetComponent<RectNode>()->rect().size().x, 490.0f, 1e-3f);

    // the panel's scale applies about its pivot (its centre) to everything on it
    Obj("Panel").node().setLocalScale(vec3(0.5f));
    ExpectRect(ScreenRect("Panel"), {147.5f, 252.5f}, {392.5f, 707.5f});
    ExpectRect(ScreenRect("Corner"), {337.5f, 677.5f}, {387.5f, 702.5f});
    Obj("Panel").node().setLocalScale(vec3(0.0f));
    ExpectRect(ScreenRect("Corner"), {270, 480}, {270, 480});

    struct Case {
        int w, h;
        float match;
        float scale;
    };
    for (Case c : {Case{1080, 1920, 0, 1}, Case{540, 960, 1, 0.5f}, Case{600, 960, 0, 600 / 1080.f},
                   Case{600, 960, 1, 0.5f}, Case{1080, 2400, 0, 1}}) {
        e.setScreenSize(c.w, c.h);
        Obj("Canvas").GetComponent<Canvas>()->matchWidthOrHeight = c.match;
        EXPECT_NEAR(Obj("Canvas").GetComponent<Canvas>()->scaleFactor(), c.scale, 1e-5f) << c.w << "x" << c.h;
        // the stretched panel keeps 50 canvas units of margin on every screen
        Obj("Panel").node().setLocalScale(vec3(1.0f));
        ExpectRect(ScreenRect("Panel"), vec2(50 * c.scale), vec2(c.w, c.h) - 50 * c.scale);
    }
}

// ---------------------------------------------------------------- pointer routing

namespace {
// Back: a full-screen button; Glass: an image over its left half that lets taps through;
// Front: a button over the right half, drawn after (above) Back; Cover: a full-screen image
// drawn last, off until a test turns its raycast on.
const char* kLayers = R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Back", "components": [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Image"},
        {"type": "Button", "onClick": [{"target": {"ref": "log"}, "component": "ClickLog", "call": "Hit", "arg": "back"}]}]},
    {"name": "Glass", "components": [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0]},
        {"type": "Image", "raycastTarget": false, "color": [1, 1, 1, 0.5]}]},
    {"name": "Front", "components": [{"type": "RectNode", "anchorMin": [0.5, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Image"},
        {"type": "Button", "onClick": [{"target": {"ref": "log"}, "component": "ClickLog", "call": "Hit", "arg": "front"}]}],
     "children": [{"name": "Label", "components": [{"type": "Image"}, {"type": "Text", "text": "Go"}]}]},
    {"name": "Cover", "components": [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Image", "raycastTarget": false, "color": [0, 0, 0, 0]}]}]})";
}  // namespace

TEST_F(UiTest, TopmostCatcherWinsAndRaycastOffLetsTapsThrough) {
    Build(kLayers);
    int codeClicks = 0;
    Obj("Front").GetComponent<Button>()->onClickEvent.AddUnowned([&] { ++codeClicks; });

    Tap({100, 480});  // through the glass onto the back button
    Tap({400, 480});  // on the front button's label: the click goes to the button it sits on
    EXPECT_EQ(log->calls, (std::vector<std::string>{"back", "front"}));
    EXPECT_EQ(codeClicks, 1);
    EXPECT_EQ(Ui::RaycastAt({400, 480}), &Obj("Label"));
    EXPECT_EQ(Ui::RaycastAt({100, 480}), &Obj("Back"));

    // a full-screen image that catches input swallows every tap, even over buttons
    Obj("Cover").GetComponent<Image>()->setRaycastTarget(true);
    Tap({100, 480});
    Tap({400, 480});
    EXPECT_EQ(log->calls.size(), 2u);
    EXPECT_TRUE(Ui::IsPointerOverUi());
    EXPECT_EQ(Ui::RaycastAt({400, 480}), &Obj("Cover"));

    // with nothing catching under the pointer the tap belongs to the game
    Obj("Cover").SetActive(false);
    Obj("Back").GetComponent<Image>()->setRaycastTarget(false);
    Obj("Back").GetComponent<Button>()->setEnabled(false);
    Tap({100, 480});
    EXPECT_FALSE(Ui::IsPointerOverUi());
    EXPECT_EQ(log->calls.size(), 2u);
}

// A hit test taken once answers every point as RaycastAt does, through the states of
// the layers (scaled, turned, a cover on and off, an element scaled to nothing).
TEST_F(UiTest, AHitTestSnapshotAnswersAsRaycastAt) {
    Build(kLayers);
    const std::function<void()> states[] = {
        [] {},
        [&] { Obj("Front").node().setLocalScale(vec3(0.5f, 0.8f, 1)); },
        [&] { Obj("Front").node().setLocalRotation(EulerToQuat(vec3(0, 0, 30))); },
        [&] { Obj("Cover").GetComponent<Image>()->setRaycastTarget(true); },
        [&] { Obj("Cover").SetActive(false); },
        [&] { Obj("Label").node().setLocalScale(vec3(0)); },
        [&] {
            Obj("Back").GetComponent<Button>()->setEnabled(false);
            Obj("Back").GetComponent<Image>()->setRaycastTarget(false);
        },
    };
    UiHitTest hits;
    int state = 0, nonEmpty = 0;
    for (const auto& change : states) {
        SCOPED_TRACE(state++);
        change();
        hits.refresh();
        for (int y = -20; y <= 980; y += 37)
            for (int x = -20; x <= 560; x += 23) {
                SceneObject* want = Ui::RaycastAt(vec2(x, y));
                EXPECT_EQ(hits.at(vec2(x, y)), want) << x << "," << y;
                nonEmpty += want != nullptr;
            }
    }
    EXPECT_GT(nonEmpty, 100);
}

TEST_F(UiTest, ClickNeedsPressAndReleaseOverTheSameButton) {
    Build(kLayers);
    auto pressRelease = [&](vec2 down, vec2 up) {
        Input::QueuePointerDown(down);
        e.Step(1 / 60.f);
        Input::QueuePointerMove(up);
        Input::QueuePointerUp(up);
        e.Step(1 / 60.f);
    };
    pressRelease({400, 480}, {100, 480});  // front -> back: neither clicks
    pressRelease({100, 480}, {400, 480});
    EXPECT_TRUE(log->calls.empty());
    pressRelease({400, 100}, {450, 900});  // moved, but still over the front button
    EXPECT_EQ(log->calls, (std::vector<std::string>{"front"}));

    // a button that is not interactable still catches the tap but does not click
    Obj("Front").GetComponent<Button>()->interactable = false;
    Tap({400, 480});
    EXPECT_EQ(log->calls.size(), 1u);
    EXPECT_TRUE(Ui::IsPointerOverUi());
    // deactivated between press and release: no click
    Obj("Front").GetComponent<Button>()->interactable = true;
    Input::QueuePointerDown({400, 480});
    e.Step(1 / 60.f);
    Obj("Front").SetActive(false);
    Input::QueuePointerUp({400, 480});
    e.Step(1 / 60.f);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"front"}));
}

TEST_F(UiTest, ToggleNotifiesOnChangeOnlyAndSilentlyWithoutNotify) {
    Build(R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Switch", "components": [{"type": "RectNode", "sizeDelta": [200, 100]}, {"type": "Image"},
            {"type": "Toggle", "isOn": true,
             "onValueChanged": [{"target": {"ref": "log"}, "component": "ClickLog", "call": "Hit", "arg": "wired"}]}]}]})");
    auto* toggle = Obj("Switch").GetComponent<Toggle>();
    std::vector<bool> heard;
    toggle->onValueChanged.AddUnowned([&](bool on) { heard.push_back(on); });
    EXPECT_TRUE(toggle->isOn());  // authored start, nobody told
    EXPECT_TRUE(log->calls.empty());

    Rect r = ScreenRect("Switch");
    Tap(r.center());  // a tap flips it and notifies
    EXPECT_FALSE(toggle->isOn());
    toggle->setIsOn(false);  // no change: no notification
    toggle->setIsOn(true);
    toggle->SetIsOnWithoutNotify(false);  // silent
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"wired", "wired"}));
}

// ---------------------------------------------------------------- images

TEST_F(UiTest, FillAmountStaysWithinZeroAndOne) {
    Build(R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Bar", "components": [{"type": "Image", "fillAmount": 1.5, "fillMethod": "radial"}]}]})");
    auto* img = Obj("Bar").GetComponent<Image>();
    EXPECT_EQ(img->fillAmount(), 1.0f);  // authored values go through the same clamp
    EXPECT_EQ(img->fillMethod(), FillMethod::Radial);
    struct Case {
        float set, get;
    };
    for (Case c : {Case{-0.25f, 0}, Case{0, 0}, Case{0.6f, 0.6f}, Case{1, 1}, Case{1.0001f, 1}, Case{NAN, 0}}) {
        img->setFillAmount(c.set);
        EXPECT_EQ(img->fillAmount(), c.get) << c.set;
    }
    // single precision all the way: six tenths added to 0 read 0.6000000238
    img->setFillAmount(0);
    for (int i = 0; i < 6; ++i) img->setFillAmount(img->fillAmount() + 10 / 100.0f);
    EXPECT_FLOAT_EQ(img->fillAmount() * 100, 60.000004f);
}

TEST_F(UiTest, BadAuthoredValuesFailTheLoadWithTheField) {
    std::string err;
    EXPECT_FALSE(BuildScene(w, nlohmann::json::parse(R"({"objects": [{"name": "I", "components": [
        {"type": "Image", "fillMethod": "diagonal"}]}]})"),
                            "ui test", err));
    EXPECT_NE(err.find("fillMethod"), std::string::npos) << err;
    EXPECT_NE(err.find("\"horizontal\""), std::string::npos) << err;
}

// ---------------------------------------------------------------- draws

TEST_F(UiTest, CollectDrawsScreenCanvasesBackToFrontAndWorldCanvasesInTheWorld) {
    Build(R"({"name": "Top", "components": [{"type": "Canvas", "sortingOrder": 5}], "children": [
                {"name": "Fader", "components": [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1],
                    "sizeDelta": [0, 0]}, {"type": "Image", "color": [0, 0, 0, 0.5]}]}]},
             {"name": "Hud", "components": [{"type": "Canvas"}], "children": [
                {"name": "Panel", "rotation": [0, 0, 90], "components": [{"type": "RectNode", "sizeDelta": [400, 200]},
                    {"type": "Image", "sprite": "rounded", "fillAmount": 0.25, "fillMethod": "vertical"}],
                 "children": [{"name": "Title", "components": [{"type": "Text", "text": "Hi", "fontSize": 60,
                    "alignment": "left", "bold": true}]},
                              {"name": "Hidden", "active": false, "components": [{"type": "Image"}]},
                              {"name": "Off", "components": [{"type": "Image", "enabled": false}]}]}]},
             {"name": "WorldCanvas", "position": [0, 2, 5], "scale": 0.01,
              "components": [{"type": "Canvas", "renderMode": "world"}, {"type": "RectNode", "sizeDelta": [100, 100]}],
              "children": [{"name": "Balloon", "components": [{"type": "RectNode", "anchoredPosition": [50, 0],
                    "sizeDelta": [40, 20]}, {"type": "Image", "sprite": "heart"}, {"type": "Text", "text": "5", "fontSize": 30}]}]})");
    RenderFrame f;
    e.CollectFrame(f);
    // the sorting order puts the fader above the HUD, though it comes first in the scene
    ASSERT_EQ(f.ui.size(), 3u);
    const UiDraw& panel = f.ui[0];
    EXPECT_EQ(panel.kind, UiDraw::Kind::Rect);
    EXPECT_NEAR(panel.center.x, 270, 1e-3);
    EXPECT_NEAR(panel.center.y, 480, 1e-3);
    EXPECT_NEAR(panel.size.x, 200, 1e-3);
    EXPECT_NEAR(panel.size.y, 100, 1e-3);
    EXPECT_NEAR(panel.rotation, kPi / 2, 1e-4);
    EXPECT_TRUE(panel.rounded);
    EXPECT_EQ(panel.sprite, "");
    EXPECT_FLOAT_EQ(panel.fill, 0.25f);
    EXPECT_EQ(panel.fillMethod, 1);
    const UiDraw& title = f.ui[1];
    EXPECT_EQ(title.kind, UiDraw::Kind::Text);
    EXPECT_EQ(title.text, "Hi");
    EXPECT_FLOAT_EQ(title.fontSize, 30);  // canvas units to pixels
    EXPECT_EQ(title.align, TextAlign::Left);
    EXPECT_TRUE(title.bold);
    EXPECT_NEAR(title.size.x, 200, 1e-3);  // a node without a rect node fills its parent
    EXPECT_EQ(f.ui[2].color, vec4(0, 0, 0, 0.5f));
    EXPECT_NEAR(f.ui[2].size.x, 540, 1e-3);

    ASSERT_EQ(f.worldQuads.size(), 1u);
    const mat4& q = f.worldQuads[0].world;
    // 50 canvas units right of the canvas centre at 0.01 world units each; 40x20 units
    EXPECT_NEAR(q[3].x, 0.5f, 1e-5);
    EXPECT_NEAR(q[3].y, 2.0f, 1e-5);
    EXPECT_NEAR(q[3].z, 5.0f, 1e-5);
    EXPECT_NEAR(glm::length(vec3(q[0])), 0.4f, 1e-5);
    EXPECT_NEAR(glm::length(vec3(q[1])), 0.2f, 1e-5);
    EXPECT_EQ(f.worldQuads[0].sprite, "heart");
    ASSERT_EQ(f.worldTexts.size(), 1u);
    EXPECT_EQ(f.worldTexts[0].text, "5");
    EXPECT_NEAR(f.worldTexts[0].height * glm::length(vec3(f.worldTexts[0].world[1])), 0.3f, 1e-5);
    // world canvases take no taps and have no screen rect
    Rect r;
    EXPECT_FALSE(Ui::ScreenRectOf(Obj("Balloon"), r));
}

// ---------------------------------------------------------------- UI tweens

TEST_F(UiTest, UiTweensTargetTheirComponent) {
    Build(R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Bar", "components": [{"type": "RectNode", "anchoredPosition": [-40, 10]},
                                       {"type": "Image", "fillAmount": 0, "color": [1, 0, 0, 1]},
                                       {"type": "Text", "color": [0, 0, 0, 1]}]}]})");
    auto* img = Obj("Bar").GetComponent<Image>();
    auto* rect = Obj("Bar").GetComponent<RectNode>();
    auto* text = Obj("Bar").GetComponent<Text>();
    tween::FillAmount(*img, 2.0f, 0.5f).SetEase(Ease::Linear);  // the setter's clamp holds
    tween::Fade(*img, 0.25f, 0.5f);
    tween::AnchorPosX(*rect, 40, 0.5f);
    tween::ColorTo(*text, Color(1, 1, 1, 0), 0.5f);
    Run(0.25f);
    EXPECT_NEAR(img->fillAmount(), 1.0f, 1e-5);  // linear 0 -> 2, clamped at 1
    Run(0.3f);
    EXPECT_EQ(img->color(), Color(1, 0, 0, 0.25f));     // alpha only
    EXPECT_EQ(rect->anchoredPosition(), vec2(40, 10));  // one coordinate only
    EXPECT_EQ(text->color(), Color(1, 1, 1, 0));

    // kill by target reaches a component's tweens; a destroyed target ends them silently
    tween::Fade(*img, 1.0f, 1.0f);
    tween::FillAmount(*img, 0.0f, 1.0f);
    tween::AnchorPosY(*rect, 100, 1.0f);
    Run(0.1f);
    EXPECT_EQ(tween::KillAll(*img), 2);
    const float fill = img->fillAmount();
    Run(0.2f);
    EXPECT_EQ(img->fillAmount(), fill);
    EXPECT_GT(rect->anchoredY(), 10.0f);
    w.DestroyImmediate(&Obj("Bar"));
    Run(0.1f);
    EXPECT_EQ(tween::ActiveCount(), 0u);
}
