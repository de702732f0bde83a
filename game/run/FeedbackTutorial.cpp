// The feedback overlay's tutorial hand: on the first level of a fresh install a pointing
// hand taps at Play until it is pressed, then at the first raised hand until the first tap
// of the run. It is drawn only (no UI element, no collider), so a tap under it reaches what
// is there, and it never shows again once a high five has been made (the stored flag
// `tutorialDone`). Each change of its step is a `tutorial` trace line.
#include <cmath>

#include "engine/app/Trace.h"
#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/Settings.h"
#include "engine/physics/Physics.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Ui.h"
#include "game/characters/StudentHand.h"
#include "game/run/FeedbackOverlay.h"
#include "game/run/GameManager.h"
#include "game/run/Player.h"
#include "game/screens/UIManager.h"

namespace hw {
namespace {

const vec4 kHandInk{0.357f, 0.29f, 0.478f, 1.0f};  // #5b4a7a, the outline
const vec4 kHandFill{1.0f, 1.0f, 1.0f, 1.0f};
const vec4 kRing{1.0f, 0.44f, 0.63f, 0.45f};

const char* StepName(FeedbackOverlay::Tutorial t) {
    switch (t) {
        case FeedbackOverlay::Tutorial::Play:
            return "play";
        case FeedbackOverlay::Tutorial::Hand:
            return "hand";
        default:
            return "off";
    }
}

}  // namespace

void FeedbackOverlay::setTutorial(Tutorial step) {
    if (step == tutorial_) return;
    tutorial_ = step;
    tutorialSince_ = Time::time();
    Trace::Emit("tutorial", {{"step", StepName(step)}});
}

void FeedbackOverlay::stepTutorial() {
    if (!tutorialChecked_) {
        tutorialChecked_ = true;
        if (UIManager::HasInstance() && !Player::isPlay && GameManager::currLevel() == 1 &&
            !Settings::GetBool(kTutorialKey, false))
            setTutorial(Tutorial::Play);
    }
    if (tutorial_ == Tutorial::Play && Player::isPlay) {
        tappedSincePlay_ = false;
        setTutorial(Tutorial::Hand);
    } else if (tutorial_ == Tutorial::Hand && tappedSincePlay_) {
        setTutorial(Tutorial::Off);
    }
}

// Where the fingertip goes: Play's middle once it has popped up; the raised hand of the
// first classmate calling for a high five that is on screen.
bool FeedbackOverlay::tutorialTarget(vec2& out) const {
    if (tutorial_ == Tutorial::Play) {
        UIManager* ui = UIManager::HasInstance() ? UIManager::Instance() : nullptr;
        Button* play = ui ? ui->buttonPlay.get() : nullptr;
        Rect r;
        if (!play || !play->sceneObject().activeInHierarchy() || play->node().localScale().x < 0.9f ||
            !Ui::ScreenRectOf(play->sceneObject(), r))
            return false;
        out = r.center() + vec2(r.size().x * 0.28f, -r.size().y * 0.22f);  // beside the word
        return true;
    }
    if (tutorial_ != Tutorial::Hand) return false;
    const Engine& e = Engine::Current();
    Camera* cam = Camera::main();
    if (!cam) return false;
    // a raised hand: active, on screen and within the reach's 20-unit ray, as the
    // autoplayer finds them
    for (StudentHand* h : TheWorld().FindObjectsOfType<StudentHand>()) {
        if (!h->sceneObject().activeInHierarchy()) continue;
        std::optional<vec2> at = Input::ScreenPointOf(h->sceneObject());
        if (!at || at->x < 0 || at->y < 0 || at->x > float(e.screenWidth()) || at->y > float(e.screenHeight()))
            continue;
        RaycastHit hit;
        if (!Physics::Raycast(cam->ScreenPointToRay(*at), hit, 20.0f, LayerMask::DefaultRaycast()) ||
            &hit.sceneObject() != &h->sceneObject())
            continue;
        out = *at;
        return true;
    }
    return false;
}

// A pointing hand (white with an ink outline) that taps at the target, and a ring that
// swells from the fingertip with each tap.
void FeedbackOverlay::drawTutorial(RenderFrame& frame) const {
    vec2 tip;
    if (tutorial_ == Tutorial::Off || !tutorialTarget(tip)) return;
    const float s = float(frame.width) / 1080.0f;
    const float phase = float(std::fmod(Time::time() - tutorialSince_, 1.1)) / 1.1f;  // one tap
    // the hand comes down onto the point in the first third, then lifts away
    float press = phase < 0.3f ? phase / 0.3f : 1.0f - (phase - 0.3f) / 0.7f;
    vec2 at = tip + vec2(22.0f, -26.0f) * s * (1.0f - press);
    if (phase > 0.25f) {
        float k = (phase - 0.25f) / 0.75f;
        UiDraw ring;
        ring.center = tip;
        ring.size = vec2((60.0f + 110.0f * k) * s);
        ring.sprite = "circle";
        ring.color = kRing;
        ring.color.w *= 1.0f - k;
        frame.ui.push_back(ring);
    }
    struct Part {
        vec2 offset, size;
        float rotation;
    };
    // offsets from the fingertip, in 1080-wide units: the index finger up, the palm below
    // it, the curled fingers beside it and the thumb across
    const Part parts[] = {{{0, -52}, {40, 104}, 0.0f},
                          {{20, -150}, {112, 104}, 0.0f},
                          {{52, -96}, {30, 54}, 0.0f},
                          {{80, -104}, {28, 48}, 0.0f},
                          {{-38, -150}, {34, 76}, -0.65f}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const Part& p : parts) {
            UiDraw d;
            d.center = at + p.offset * s;
            d.size = p.size * s + (pass == 0 ? vec2(10.0f * s) : vec2(0.0f));
            d.rotation = p.rotation;
            d.rounded = true;
            d.color = pass == 0 ? kHandInk : kHandFill;
            frame.ui.push_back(d);
        }
    }
}

}  // namespace hw
