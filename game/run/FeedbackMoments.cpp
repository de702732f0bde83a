// The feedback overlay's slap: an impact burst drawn on screen at the point the slap's
// effect plays from (moved inside the screen when that point is off it, so a slap on a
// classmate behind the edge still shows), and a short shake of the picture. The shake
// moves the frame's view only, after the camera has filled it: the camera's node stays
// where the game put it, so rays, taps and traces are those of an unshaken frame. Both
// follow the game's time and draw no random number.
#include <algorithm>
#include <cmath>

#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "game/run/FeedbackOverlay.h"
#include "game/run/PlayBoy.h"
#include "game/run/Player.h"

namespace hw {
namespace {

constexpr const char* kSlapEffect = "SlapFX";
const vec4 kBurstCore{1.0f, 0.96f, 0.62f, 1.0f};
const vec4 kBurstStar{1.0f, 0.62f, 0.2f, 1.0f};
const vec4 kBurstRay{1.0f, 0.36f, 0.3f, 1.0f};
const vec4 kStarLit{1.0f, 0.82f, 0.4f, 1.0f};  // #ffd166
const vec4 kProgressTrack{0.357f, 0.29f, 0.478f, 0.35f};
const vec4 kProgressFill{1.0f, 0.31f, 0.53f, 1.0f};
const vec4 kProgressDot{1.0f, 1.0f, 1.0f, 1.0f};

float EaseOut(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }

}  // namespace

void FeedbackOverlay::onSlapEffect() {
    if (!Engine::Exists()) return;
    SceneObject* fx = TheWorld().Find(kSlapEffect);
    if (!fx) return;
    burstAt_ = fx->node().position();
    burstStart_ = Time::time();
}

// A shake that dies away: the view turns by a fraction of a degree and slides a few
// centimetres, on two frequencies per axis so it does not read as a wobble.
void FeedbackOverlay::shake(RenderFrame& frame) const {
    if (burstStart_ < 0) return;
    float t = float(Time::time() - burstStart_);
    if (t < 0 || t > kShake) return;
    float fall = (1.0f - t / kShake) * (1.0f - t / kShake);
    float x = std::sin(t * 83.0f) * 0.7f + std::sin(t * 131.0f) * 0.3f;
    float y = std::sin(t * 97.0f + 1.3f) * 0.7f + std::sin(t * 151.0f) * 0.3f;
    const float degrees = 0.9f * fall, metres = 0.035f * fall;
    mat4 turn = glm::rotate(mat4(1.0f), glm::radians(degrees * y), vec3(1, 0, 0)) *
                glm::rotate(mat4(1.0f), glm::radians(degrees * x), vec3(0, 1, 0));
    frame.view = glm::translate(turn, vec3(metres * x, metres * y, 0.0f)) * frame.view;
}

// A white flash in a gold star with red rays flying out, about a fifth of the screen's
// width across at its widest.
void FeedbackOverlay::drawBurst(RenderFrame& frame) const {
    if (burstStart_ < 0) return;
    float t = float((Time::time() - burstStart_) / kBurst);
    Camera* cam = Camera::main();
    if (t < 0 || t > 1 || !cam) return;
    vec3 p = cam->WorldToScreenPoint(burstAt_);
    float w = float(frame.width), h = float(frame.height), scale = w / 1080.0f;
    float margin = 150.0f * scale;
    vec2 at = p.z > 0 ? vec2(p.x, p.y) : vec2(w * 0.5f, h * 0.45f);  // behind the camera: the middle
    at.x = std::clamp(at.x, margin, w - margin);
    at.y = std::clamp(at.y, margin, h * 0.75f);  // below the HUD
    float grow = EaseOut(std::min(1.0f, t / 0.35f));
    float alpha = t < 0.6f ? 1.0f : (1.0f - t) / 0.4f;
    float size = 230.0f * scale * (0.45f + 0.55f * grow);
    for (int i = 0; i < 8; ++i) {
        float angle = 0.3927f + float(i) * 0.7854f;
        float reach = size * (0.45f + 0.55f * EaseOut(std::min(1.0f, t / 0.5f)));
        UiDraw ray;
        ray.center = at + vec2(std::cos(angle), std::sin(angle)) * reach;
        ray.size = vec2(size * (i % 2 ? 0.28f : 0.4f), 16.0f * scale);
        ray.rotation = angle;
        ray.rounded = true;
        ray.color = kBurstRay;
        ray.color.w = alpha;
        frame.ui.push_back(ray);
    }
    UiDraw star;
    star.center = at;
    star.size = vec2(size * 1.25f);
    star.rotation = 0.35f * t;
    star.sprite = "star";
    star.color = kBurstStar;
    star.color.w = alpha;
    frame.ui.push_back(star);
    UiDraw core = star;
    core.size = vec2(size * 0.62f);
    core.sprite = "circle";
    core.color = kBurstCore;
    core.color.w = alpha * (1.0f - 0.5f * grow);
    frame.ui.push_back(core);
}

// The run's progress: how much of the way from where she stood when the run began to the
// boy she has walked (never going back, so a corner's turn does not shake it).
void FeedbackOverlay::trackProgress() {
    if (!Player::HasInstance() || !PlayBoy::HasInstance()) return;
    if (!Player::isPlay && progress_ < 0) return;
    float d = glm::length(Player::Instance()->node().position() - PlayBoy::Instance()->node().position());
    if (progress_ < 0) {
        startDistance_ = std::max(d, 1e-3f);
        progress_ = 0;
    }
    progress_ = std::clamp(std::max(progress_, 1.0f - d / startDistance_), 0.0f, 1.0f);
}

// A thin bar along the top edge, above the HUD: her dot moving towards the boy's heart.
void FeedbackOverlay::drawProgress(RenderFrame& frame) const {
    if (progress_ < 0 || panelShown_) return;
    const float s = float(frame.width) / 1080.0f;
    const float left = 90.0f * s, right = float(frame.width) - 90.0f * s, y = float(frame.height) - 22.0f * s;
    UiDraw track;
    track.center = vec2((left + right) * 0.5f, y);
    track.size = vec2(right - left, 12.0f * s);
    track.rounded = true;
    track.color = kProgressTrack;
    frame.ui.push_back(track);
    UiDraw fill = track;
    fill.fill = progress_;
    fill.color = kProgressFill;
    frame.ui.push_back(fill);
    UiDraw boy;
    boy.center = vec2(right + 4.0f * s, y);
    boy.size = vec2(40.0f * s);
    boy.sprite = "heart";
    boy.color = kProgressFill;
    frame.ui.push_back(boy);
    UiDraw her;
    her.center = vec2(left + (right - left) * progress_, y);
    her.size = vec2(28.0f * s);
    her.sprite = "circle";
    her.color = kProgressDot;
    frame.ui.push_back(her);
}

int FeedbackOverlay::StarsFor(float points) {
    if (points >= kThreeStars) return 3;
    return points > kKissThreshold ? 2 : 1;
}

// The complete panel's stars (Star1..Star3 under it): the earned ones gold.
void FeedbackOverlay::lightStars() {
    if (stars_ == 0) return;
    World& w = TheWorld();
    if (starsSeen_.treeMoved(w)) {
        starsSeen_.take(w);
        starImages_.clear();
        for (const char* name : {"Star1", "Star2", "Star3"}) {
            SceneObject* o = w.Find(name);
            starImages_.push_back(o ? o->GetComponent<Image>() : nullptr);
        }
    }
    for (size_t i = 0; i < starImages_.size(); ++i)
        if (Image* star = starImages_[i].get(); star && int(i) < stars_ && star->color() != kStarLit)
            star->setColor(kStarLit);
}

}  // namespace hw
