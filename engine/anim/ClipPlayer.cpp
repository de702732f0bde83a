// The clip player: states (time, speed, weight, fades, end events), node bindings
// with their rest placements, the weighted pose blend, and the clip service that runs
// every active player (after its animator) once per frame after the tweens.
#include "engine/anim/ClipPlayer.h"

#include <algorithm>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void AdvanceAnimators();  // Animator.cpp: the animators pick their clips first

namespace {
constexpr float kTimeEps = 1e-5f;    // a time this close to the length has reached it
constexpr float kWeightEps = 1e-5f;  // a weight this close to its target has reached it
}  // namespace

// Every live clip player, for the service.
struct ClipPlayerRegistry {
    static std::vector<ClipPlayer*>& all() {
        static std::vector<ClipPlayer*> v;
        return v;
    }
    static void add(ClipPlayer* p) {
        p->registryIndex_ = all().size();
        all().push_back(p);
    }
    static void remove(ClipPlayer* p) {
        auto& v = all();
        ClipPlayer* last = v.back();
        v[p->registryIndex_] = last;
        last->registryIndex_ = p->registryIndex_;
        v.pop_back();
    }
};

// One animated node: where it is, its rest placement and this frame's blend sums.
struct ClipPlayer::Binding {
    std::string path;
    Ref<Node> node;
    vec3 restPos{0}, restScale{1};
    quat restRot{1, 0, 0, 0};
    vec3 pos{0}, scale{0};
    vec4 rot{0};
    float wPos = 0, wRot = 0, wScale = 0;
    bool reported = false;  // a missing node was logged
};

// ---- ClipState
const std::string& ClipState::name() const {
    static const std::string none;
    return clip_ ? clip_->name : none;
}
float ClipState::length() const { return clip_ ? clip_->length : 0.0f; }
bool ClipState::looping() const { return clip_ && clip_->looping; }
float ClipState::normalizedTime() const {
    float len = length();
    return len > 0 ? time / len : 0.0f;
}
void ClipState::setNormalizedTime(float n) { time = n * length(); }

// ---- ClipPlayer
ClipPlayer::ClipPlayer() { ClipPlayerRegistry::add(this); }
ClipPlayer::~ClipPlayer() { ClipPlayerRegistry::remove(this); }

ClipState* ClipPlayer::state(const ClipRef& clip) const {
    for (auto& s : states_)
        if (s->clip_ == clip) return s.get();
    return nullptr;
}
ClipState* ClipPlayer::state(const std::string& name) const {
    for (auto& s : states_)
        if (s->clip_->name == name) return s.get();
    return nullptr;
}
bool ClipPlayer::isPlaying(const std::string& name) const {
    ClipState* s = state(name);
    return s && s->isPlaying();
}
ClipRef ClipPlayer::findClip(const std::string& name) const {
    for (auto& c : clips)
        if (c && c->name == name) return c;
    if (ClipState* s = state(name)) return s->clip_;
    return nullptr;
}

ClipPlayer::Binding& ClipPlayer::bind(const std::string& path) {
    for (auto& b : bindings_)
        if (b.path == path) return b;
    Binding b;
    b.path = path;
    resolve(b);
    bindings_.push_back(std::move(b));
    return bindings_.back();
}

// Finds the binding's node (a path that names no node yet is tried again each frame and
// reported once) and takes its rest placement.
void ClipPlayer::resolve(Binding& b) {
    Node* n = b.path.empty() ? &node() : node().find(b.path);
    if (!n) {
        if (!b.reported)
            Log::Warning("clip player '" + sceneObject().name() + "': no node '" + b.path + "' below it to animate");
        b.reported = true;
        return;
    }
    b.node = n;
    b.restPos = n->localPosition();
    b.restRot = n->localRotation();
    b.restScale = n->localScale();
}

ClipState& ClipPlayer::stateFor(const ClipRef& clip) {
    if (ClipState* s = state(clip)) return *s;
    auto s = std::make_unique<ClipState>();
    s->clip_ = clip;
    for (auto& track : clip->tracks) {
        bind(track.path);
        for (uint32_t i = 0; i < bindings_.size(); ++i)
            if (bindings_[i].path == track.path) s->bindings_.push_back(i);
    }
    states_.push_back(std::move(s));
    return *states_.back();
}

void ClipPlayer::ensureStarted() {
    if (started_) return;
    started_ = true;
    if (playOnStart && !current_) Play(playOnStart);
}

ClipState* ClipPlayer::begin(const ClipRef& clip, float fade, float speed) {
    if (!clip) return nullptr;
    ensureStarted();
    ClipState& s = stateFor(clip);
    bool instant = !(fade > 0);
    for (auto& o : states_) {
        if (o.get() == &s) continue;
        if (instant) {
            o->stop();
        } else if (o->weight_ > 0) {
            o->target_ = 0;
            o->rate_ = 1.0f / fade;
        } else if (o->target_ > 0) {
            o->stop();  // asked for, but not yet heard of: nothing to fade out
        }
    }
    if (instant) {
        s.weight_ = 1;
        s.target_ = 1;
        s.rate_ = 0;
    } else {
        s.target_ = 1;
        s.rate_ = 1.0f / fade;
    }
    s.armed_ = true;  // every play may end once, even one continuing past its end
    if (speed >= 0) s.speed = speed;
    current_ = &s;
    trace(clip, instant ? 0.0f : fade, s.speed);
    return &s;
}

ClipState* ClipPlayer::Play(const ClipRef& clip, float speed) { return begin(clip, 0, speed); }
ClipState* ClipPlayer::CrossFade(const ClipRef& clip, float fade, float speed) { return begin(clip, fade, speed); }

ClipState* ClipPlayer::Play(const std::string& name, float speed) {
    ClipRef c = findClip(name);
    if (!c) Log::Warning("clip player '" + sceneObject().name() + "': no clip '" + name + "'");
    return begin(c, 0, speed);
}
ClipState* ClipPlayer::CrossFade(const std::string& name, float fade, float speed) {
    ClipRef c = findClip(name);
    if (!c) Log::Warning("clip player '" + sceneObject().name() + "': no clip '" + name + "'");
    return begin(c, fade, speed);
}

void ClipPlayer::StopAll() {
    for (auto& s : states_) { s->stop(); }
}

void ClipPlayer::trace(const ClipRef& clip, float fade, float speed) {
    RaiseSignal({"clip", sceneObject().name(), clip->name});
    if (!Trace::Enabled()) return;
    Trace::Emit("clip", {{"object", sceneObject().name()}, {"clip", clip->name}, {"fade", fade}, {"speed", speed}});
}

// ---- the frame
void ClipPlayer::advanceFades(float dt) {
    for (auto& s : states_) {
        if (s->rate_ <= 0) continue;
        float step = s->rate_ * dt;
        if (s->weight_ < s->target_) s->weight_ = std::min(s->target_, s->weight_ + step);
        else s->weight_ = std::max(s->target_, s->weight_ - step);
        if (std::abs(s->weight_ - s->target_) < kWeightEps) {
            s->weight_ = s->target_;
            s->rate_ = 0;
        }
        if (s->weight_ <= 0 && s->target_ <= 0) {  // faded out: stopped (one fading in may still be at 0)
            s->stop();
        }
    }
}

// Advances the playing states' times. The end event of the current state is due when
// its (non-looping) time reaches the length; it fires once until the time is set back.
ClipState* ClipPlayer::advanceTimes(float dt) {
    ClipState* due = nullptr;
    for (auto& s : states_) {
        if (s->weight_ <= 0) continue;
        float len = s->length();
        if (s->time < len - kTimeEps) s->armed_ = true;
        s->time += dt * s->speed;
        if (s.get() != current_ || s->looping() || s->isFadingOut() || !s->armed_) continue;
        if (s->time < len - kTimeEps) continue;
        s->armed_ = false;
        due = s.get();
    }
    return due;
}

void ClipPlayer::writePose() {
    for (auto& b : bindings_) {
        b.pos = b.scale = vec3(0);
        b.rot = vec4(0);
        b.wPos = b.wRot = b.wScale = 0;
    }
    for (auto& s : states_) {
        float w = s->weight_;
        if (w <= 0) continue;
        const Clip& clip = *s->clip_;
        float t = clip.sampleTime(s->time);
        for (size_t k = 0; k < clip.tracks.size(); ++k) {
            const ClipTrack& track = clip.tracks[k];
            Binding& b = bindings_[s->bindings_[k]];
            if (track.hasPosition()) {
                b.pos += w * track.samplePosition(t);
                b.wPos += w;
            }
            if (track.hasScale()) {
                b.scale += w * track.sampleScale(t);
                b.wScale += w;
            }
            if (track.hasRotation()) {
                quat q = track.sampleRotation(t);
                if (glm::dot(q, b.restRot) < 0) q = -q;  // blend in one hemisphere
                b.rot += w * vec4(q.x, q.y, q.z, q.w);
                b.wRot += w;
            }
        }
    }
    for (auto& b : bindings_) {
        if (!b.node.wasSet()) resolve(b);
        Node* n = b.node.get();
        if (!n) continue;  // not there (yet), or destroyed
        // weights below 1 in sum leave the rest to the rest placement
        if (b.wPos > 0) {
            vec3 p = b.wPos >= 1 ? b.pos / b.wPos : b.pos + b.restPos * (1 - b.wPos);
            n->setLocalPosition(p);
        }
        if (b.wScale > 0) {
            vec3 s = b.wScale >= 1 ? b.scale / b.wScale : b.scale + b.restScale * (1 - b.wScale);
            n->setLocalScale(s);
        }
        if (b.wRot > 0) {
            vec4 r = b.rot;
            if (b.wRot < 1) r += (1 - b.wRot) * vec4(b.restRot.x, b.restRot.y, b.restRot.z, b.restRot.w);
            quat q(r.w, r.x, r.y, r.z);
            if (glm::length(q) > 1e-6f) n->setLocalRotation(glm::normalize(q));
        }
    }
}

void ClipPlayer::Advance(float dt) {
    ensureStarted();
    advanceFades(dt);
    ClipState* due = advanceTimes(dt);
    writePose();
    if (due && due->hasOnEnd()) {
        auto fn = due->onEnd_;  // the callback may assign a new end event
        fn();
    }
}

HW_TYPE(ClipPlayer, Component) {
    t.field("clips", &ClipPlayer::clips).field("playOnStart", &ClipPlayer::playOnStart);
    t.op("Play", &ClipPlayer::PlayByName).op("StopAll", &ClipPlayer::StopAll);
}

// ---- service: animators, then players, once per frame after the tweens
namespace {
class ClipService : public Service {
public:
    void LateFrame() override {
        AdvanceAnimators();
        float dt = Time::deltaTime();
        snapshot_.clear();
        for (ClipPlayer* p : ClipPlayerRegistry::all()) snapshot_.push_back(p);
        // a callback may destroy players (at once) or make new ones: walk handles
        for (auto& ref : snapshot_) {
            ClipPlayer* p = ref.get();
            if (p && p->sceneObject().activeInHierarchy()) p->Advance(dt);
        }
    }

private:
    std::vector<Ref<ClipPlayer>> snapshot_;
};
}  // namespace
ServiceSpec services::Clips() { return ServiceOf<::hw::ClipService>("ClipService"); }

}  // namespace hw
