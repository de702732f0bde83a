#include "game/run/FeedbackOverlay.h"

#include <algorithm>
#include <cmath>

#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/Settings.h"
#include "engine/scene/World.h"
#include "engine/tween/Ease.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Text.h"
#include "engine/ui/Ui.h"
#include "game/characters/Student.h"
#include "game/run/PopularBarController.h"

namespace hw {
namespace {

const vec4 kAboveColour{1.0f, 0.71f, 0.23f, 1.0f};   // gold: a kiss is waiting
const vec4 kUpColour{0.35f, 0.78f, 0.48f, 0.92f};    // the "+10" pill
const vec4 kDownColour{0.42f, 0.38f, 0.55f, 0.92f};  // the "-10" pill
constexpr const char* kEndingObject = "EndingLine";  // the complete panel's text
constexpr const char* kBalloonFace = "Face";         // a balloon's pictures, under its node

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

}  // namespace

FeedbackOverlay::FeedbackOverlay() {
    subscription_ = Signals().AddUnowned([this] /* removed with the service */ (const Signal& s) { onSignal(s); });
}
FeedbackOverlay::~FeedbackOverlay() { Signals().Remove(subscription_); }

void FeedbackOverlay::OnSceneUnload() {
    points_ = 0;
    flyers_ = {};
    burstStart_ = -1;
    stars_ = 0;
    tutorial_ = Tutorial::Off;
    progress_ = -1;
    startDistance_ = 0;
    panelShown_ = false;
    tutorialChecked_ = false;
    tappedSincePlay_ = false;
    starImages_.clear();
    starsSeen_ = {};
    barColour_ = vec4(0.0f);
    ending_.clear();
    endingTexts_.clear();
    endingSeen_ = {};
    lastTap_ = vec2(-1.0f);
    bar_ = nullptr;
    students_.clear();
    seen_ = {};
}

void FeedbackOverlay::refresh() {
    World& w = TheWorld();
    if (!seen_.moved(w)) return;
    seen_.take(w);
    bar_ = w.FindObjectOfType<PopularBarController>();
    students_.clear();
    w.CollectObjectsOfType(found_);
    for (Student* s : found_) students_.push_back(s);
}

void FeedbackOverlay::BeginFrame() {
    if (Input::PointerDown()) {
        lastTap_ = Input::PointerPosition();
        if (tutorial_ == Tutorial::Hand) tappedSincePlay_ = true;
    }
}

void FeedbackOverlay::onSignal(const Signal& s) {
    if (s.kind == "popularity") {
        if (s.value > points_ + 1e-3f && !Settings::GetBool(kTutorialKey, false)) {
            Settings::SetBool(kTutorialKey, true);  // a high five: the hand has taught its lesson
            setTutorial(Tutorial::Off);
        }
        points_ = s.value;
    } else if (s.kind == "popularity_due") {
        // asked for at the tap: the pill leaves the tap now and lands as the bar changes
        int amount = int(std::lround(s.value));
        if (amount == 0 || !Engine::Exists()) return;
        Flyer& f = flyers_[nextFlyer_++ % flyers_.size()];
        f.start = Time::time();
        f.land = f.start + std::max(0.05f, s.seconds);
        f.amount = amount;
        const Engine& e = Engine::Current();
        f.from = lastTap_.x >= 0 ? lastTap_ : vec2(e.screenWidth() * 0.5f, e.screenHeight() * 0.5f);
    } else if (s.kind == "panel") {
        panelShown_ = true;
        if (s.name == "complete") stars_ = StarsFor(points_);
    } else if (s.kind == "fx" && s.name == "SlapFX" && s.value > 0) {
        onSlapEffect();
    } else if (s.kind == "clip" && s.object == "Boy") {
        if (s.name == "boy_kiss") ending_ = "He kissed you!";
        else if (s.name == "boy_sad") ending_ = "Not popular enough...";
    }
}

bool FeedbackOverlay::barTarget(vec2& out) const {
    const PopularBarController* bar = bar_.get();
    Rect r;
    if (!bar || !bar->barFill || !bar->barFill->sceneObject().activeInHierarchy() ||
        !Ui::ScreenRectOf(bar->barFill->sceneObject(), r))
        return false;
    out = vec2(r.min.x + r.size().x * std::clamp(points_ / 100.0f, 0.05f, 1.0f), r.center().y);
    return true;
}

// Above the threshold the fill turns gold; below it keeps its authored colour.
void FeedbackOverlay::colourBar() {
    PopularBarController* bar = bar_.get();
    if (!bar || !bar->barFill) return;
    Image& fill = *bar->barFill;
    if (barColour_.w == 0.0f) barColour_ = fill.color();
    fill.setColor(fill.fillAmount() * 100.0f > kKissThreshold ? kAboveColour : barColour_);
}

// A shown balloon's face (the child that carries its pictures) turns to the camera, so the
// text reads square on, and is moved back inside the screen when it would leave it. The
// balloon's own node keeps the place, turn and scale its classmate gives it.
void FeedbackOverlay::faceBalloons() {
    Camera* cam = Camera::main();
    if (!cam) return;
    const Engine& e = Engine::Current();
    for (const Ref<Student>& s : students_) {
        Node* b = s ? s->balloon.get() : nullptr;
        if (!b || !b->sceneObject().activeInHierarchy()) continue;
        Node* face = b->find(kBalloonFace);
        if (!face) continue;
        // while its classmate is on screen the balloon is drawn whole, over the door
        // frames, banners and signs around it
        if (auto* canvas = b->sceneObject().GetComponent<Canvas>()) {
            vec3 who = cam->WorldToScreenPoint(s->node().position() + vec3(0.0f, 1.0f, 0.0f));
            canvas->drawOnTop = who.z > 0 && who.x >= 0 && who.x <= float(e.screenWidth()) && who.y >= 0 &&
                                who.y <= float(e.screenHeight());
        }
        face->setRotation(cam->node().rotation());
        face->setPosition(b->position());
        // the face's corners on screen (it spans the balloon's canvas, centred, in node units)
        vec2 half = vec2(0.5f);
        if (auto* r = b->sceneObject().GetComponent<RectNode>()) half = r->sizeDelta() * 0.5f;
        auto extent = [&](vec3& lo, vec3& hi) {
            lo = cam->WorldToScreenPoint(face->TransformPoint(vec3(-half.x, -half.y, 0)));
            hi = cam->WorldToScreenPoint(face->TransformPoint(vec3(half.x, half.y, 0)));
            if (lo.x > hi.x) std::swap(lo.x, hi.x);
            if (lo.y > hi.y) std::swap(lo.y, hi.y);
        };
        vec3 c = cam->WorldToScreenPoint(b->position()), lo, hi;
        if (c.z <= 0) continue;
        extent(lo, hi);
        // right beside the camera it would fill the screen: further along the same line of sight
        float widest = 0.45f * float(e.screenWidth());
        if (hi.x - lo.x > widest) {
            c.z *= (hi.x - lo.x) / widest;
            face->setPosition(cam->ScreenToWorldPoint(c));
            extent(lo, hi);
        }
        float pad = 0.02f * float(e.screenWidth());
        float top = float(e.screenHeight()) * 0.8f;  // below the HUD
        vec3 inside = c;
        if (lo.x < pad) inside.x += pad - lo.x;
        else if (hi.x > float(e.screenWidth()) - pad) inside.x -= hi.x - (float(e.screenWidth()) - pad);
        if (hi.y > top) inside.y -= hi.y - top;
        if (inside.x != c.x || inside.y != c.y) face->setPosition(cam->ScreenToWorldPoint(inside));
    }
}

void FeedbackOverlay::LateFrame() {
    if (!Engine::Exists()) return;
    refresh();
    colourBar();
    faceBalloons();
    lightStars();
    stepTutorial();
    trackProgress();
    if (ending_.empty()) return;
    World& w = TheWorld();
    if (endingSeen_.treeMoved(w)) {
        endingSeen_.take(w);
        endingTexts_.clear();
        for (SceneObject* o : w.FindAllByName(kEndingObject))
            if (auto* t = o->GetComponent<Text>()) endingTexts_.push_back(t);
    }
    for (const Ref<Text>& ref : endingTexts_)
        if (Text* t = ref.get(); t && t->text() != ending_) t->setText(ending_);
}

void FeedbackOverlay::Collect(RenderFrame& frame) {
    if (!Engine::Exists()) return;
    shake(frame);
    drawBurst(frame);
    drawProgress(frame);
    drawTutorial(frame);
    vec2 to;
    if (!barTarget(to)) return;
    const float scale = float(frame.width) / 1080.0f;
    const double now = Time::time();
    for (const Flyer& f : flyers_) {
        if (f.start < 0 || now < f.start || now > f.land + kLanded) continue;
        // flying: t from 0 at the tap to 1 on the bar; landed: a pop that fades on the bar
        float t = float(std::min(1.0, (now - f.start) / (f.land - f.start)));
        float after = float(std::max(0.0, now - f.land) / kLanded);
        float k = Smooth(t);
        // an arc: up and over, then into the bar
        vec2 at = f.from + (to - f.from) * k + vec2(0.0f, 120.0f * scale * std::sin(3.14159f * k));
        float size = 78.0f * scale * (t < 0.2f ? 0.7f + 0.3f * (t / 0.2f) : 1.0f - 0.25f * Smooth((t - 0.2f) / 0.8f));
        if (after > 0) size *= 0.75f + 0.35f * std::sin(3.14159f * std::min(1.0f, after * 1.6f));
        float alpha = after > 0.5f ? (1.0f - after) / 0.5f : 1.0f;
        char label[16];
        std::snprintf(label, sizeof label, "%+d", f.amount);
        UiDraw pill;
        pill.center = at;
        pill.size = vec2(size * 2.3f, size * 1.25f);
        pill.color = f.amount > 0 ? kUpColour : kDownColour;
        pill.color.w *= alpha;
        pill.rounded = true;
        UiDraw text;
        text.kind = UiDraw::Kind::Text;
        text.center = at;
        text.size = pill.size;
        text.text = label;
        text.fontSize = size;
        text.bold = true;
        text.color = vec4(1.0f, 1.0f, 1.0f, alpha);
        frame.ui.push_back(pill);
        frame.ui.push_back(text);
    }
}

ServiceSpec FeedbackOverlayService() { return ServiceOf<FeedbackOverlay>("FeedbackOverlay"); }

}  // namespace hw
