#include "game/run/SoundCues.h"

#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/audio/Haptics.h"
#include "engine/core/Time.h"
#include "engine/scene/World.h"
#include "kit/ui/TimerUI.h"

namespace hw {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

void hit() { Haptics::Pulse("hit", {40}); }
constexpr int kTickSeconds = 5;
constexpr double kBuzzAfter = 0.3;   // seconds from a slap to its popularity buzzer
constexpr float kVariation = 0.04f;  // a high five's pitch and level, each within 4 %

}  // namespace

SoundCues::SoundCues() {
    subscription_ = Signals().AddUnowned([this] /* removed with the service */ (const Signal& s) { onSignal(s); });
}
SoundCues::~SoundCues() { Signals().Remove(subscription_); }

void SoundCues::OnSceneUnload() {
    points_ = 0;
    kissed_ = false;
    musicChosen_ = false;
    buzzAt_ = -1;
    for (auto& t : timers_) t = {};
    timerRefs_.clear();
    seen_ = {};
}

void SoundCues::onSignal(const Signal& s) {
    if (s.kind == "clip") onClip(s.name);
    else if (s.kind == "popularity") onPopularity(s.value);
    else if (s.kind == "panel") onPanel(s.name);
    else if (s.kind == "click" || s.kind == "toggle") Audio::Play("button", 0.7f);
}

void SoundCues::onClip(std::string_view clip) {
    static constexpr float kWhooshPitch[3] = {1.0f, 1.07f, 0.94f};
    if (startsWith(clip, "hand_reach_")) {
        Audio::Play("whoosh", 0.6f, kWhooshPitch[whooshes_++ % 3]);
    } else if (clip == "teacher_slap") {
        Audio::Play("slap_teacher");
        hit();
    } else if (clip == "book_slap") {
        Audio::Play("slap_book");
        hit();
    } else if (endsWith(clip, "_slap") && clip != "hand_slap") {
        Audio::Play("slap");
        hit();
    } else if (clip == "hand_open_door") {
        Audio::Play("door", 0.8f);
    } else if (clip == "hand_fall") {
        Audio::Play("fall");
        Haptics::Pulse("fail", {60, 50, 60, 50, 160});
    } else if (clip == "boy_kiss") {
        Audio::Play("kiss");
        kissed_ = true;
    } else if (clip == "boy_sad") {
        Audio::Play("sad", 0.9f);
    }
}

// The happy chime is the kiss's: the failed panel and the complete panel after the sad
// ending have stings of their own.
void SoundCues::onPanel(std::string_view panel) {
    if (panel == "failed") Audio::Play("panel_failed", 0.8f);
    else if (kissed_) Audio::Play("panel", 0.8f);
    else Audio::Play("panel_ending", 0.7f);
}

void SoundCues::onPopularity(float points) {
    if (points > points_ + 1e-3f) {
        // heard about ten times a level: each high five a little different, the clap and
        // its chime at the same pitch
        float pitch = Audio::Vary(kVariation);
        Audio::PlayVaried("clap", 1.0f, 1.0f, kVariation, pitch);
        Audio::PlayVaried("pop_up", 0.45f, 1.0f, kVariation, pitch);
        Haptics::Pulse("tap", {15});
    } else if (points < points_ - 1e-3f) {
        buzzAt_ = Time::time() + kBuzzAfter;  // after the slap that comes with it
    }
    points_ = points;
}

// The bell: a timer that counts down ticks through its last seconds and rings at zero.
void SoundCues::LateFrame() {
    if (!Engine::Exists()) return;
    if (!musicChosen_) {  // each level scene has its loop (music_Level2.ogg), the rest "music"
        musicChosen_ = true;
        Scene* scene = TheWorld().activeScene();
        Audio::SetMusic(scene ? "music_" + scene->name() : std::string());
    }
    if (buzzAt_ >= 0 && Time::time() >= buzzAt_ - 1e-9) {
        buzzAt_ = -1;
        Audio::Play("pop_down", 0.5f);
    }
    World& w = TheWorld();
    if (seen_.moved(w)) {
        seen_.take(w);
        timerRefs_.clear();
        w.CollectObjectsOfType(found_);
        for (TimerUI* t : found_) timerRefs_.push_back(t);
    }
    for (const Ref<TimerUI>& ref : timerRefs_) {
        TimerUI* t = ref.get();
        if (!t) continue;
        TimerSeen* seen = nullptr;
        for (auto& s : timers_)
            if (s.timer == t) seen = &s;
        for (auto& s : timers_)
            if (!seen && !s.timer) seen = &s;
        if (!seen) continue;
        int second = int(t->_timer);  // the number the timer shows
        if (seen->timer != t) *seen = {t, second, t->_started};
        if (seen->running && !t->_started && t->_timer <= 0.001f) Audio::Play("bell", 0.8f);
        else if (t->_started && second < seen->second && second >= 1 && second <= kTickSeconds)
            Audio::Play("tick", 0.8f);
        seen->second = second;
        seen->running = t->_started;
    }
}

ServiceSpec SoundCuesService() { return ServiceOf<SoundCues>("SoundCues"); }

}  // namespace hw
