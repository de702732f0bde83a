/*
 * Turns the game's signals into sounds and haptic pulses, and gives countdown timers their ticks
 * and bell. One subscription, held from construction to destruction, brings in the signals, which
 * are sorted by kind; clip names and popularity points go on to handlers of their own. Timers are
 * polled instead: LateFrame compares each with what it saw a frame earlier. Unloading a scene
 * clears the remembered points and timers.
 */
#include "run/SoundCues.h"

#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/audio/Haptics.h"
#include "engine/scene/World.h"
#include "ui/TimerUI.h"

namespace hw {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

void hit() { Haptics::Pulse("hit", {40}); }
constexpr int kTickSeconds = 5;

}  // namespace

SoundCues::SoundCues() {
    subscription_ = Signals().AddUnowned([this] /* removed with the service */ (const Signal& s) { onSignal(s); });
}
SoundCues::~SoundCues() { Signals().Remove(subscription_); }

void SoundCues::OnSceneUnload() {
    points_ = 0;
    for (auto& t : timers_) t = {};
    timerRefs_.clear();
    seen_ = {};
}

void SoundCues::onSignal(const Signal& s) {
    if (s.kind == "clip") onClip(s.name);
    else if (s.kind == "popularity") onPopularity(s.value);
    else if (s.kind == "panel") Audio::Play("panel", 0.8f);
    else if (s.kind == "click" || s.kind == "toggle") Audio::Play("button", 0.7f);
}

void SoundCues::onClip(std::string_view clip) {
    static constexpr float kWhooshPitch[3] = {1.0f, 1.07f, 0.94f};
    if (startsWith(clip, "hand_reach_")) {
        // Successive reaches cycle through the three pitches, so quick taps do not sound alike.
        Audio::Play("whoosh", 0.6f, kWhooshPitch[whooshes_++ % 3]);
    } else if (clip == "teacher_slap") {
        Audio::Play("slap_teacher");
        hit();
    } else if (clip == "book_slap") {
        Audio::Play("slap_book");
        // The teacher's and the book's clips also end in "_slap", so their exact names must be
        // tested before the general case below.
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
    } else if (clip == "boy_sad") {
        Audio::Play("sad", 0.9f);
    }
}

void SoundCues::onPopularity(float points) {
    // Only a real change is heard: a gain on a bar that is already full leaves the points at 100
    // and plays nothing.
    if (points > points_ + 1e-3f) {
        Audio::Play("clap");
        Audio::Play("pop_up", 0.45f);
        Haptics::Pulse("tap", {15});
    } else if (points < points_ - 1e-3f) {
        Audio::Play("pop_down", 0.7f);
    }
    points_ = points;
}

// The bell: a timer that counts down ticks through its last seconds and rings at zero.
void SoundCues::LateFrame() {
    if (!Engine::Exists()) return;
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
        // A timer without a slot takes the first free one; when none is left it is skipped.
        for (auto& s : timers_)
            if (!seen && !s.timer) seen = &s;
        if (!seen) continue;
        int second = int(t->_timer);  // the number the timer shows
        // A new slot starts from the current values, so a timer first seen at 3 does not tick at
        // once.
        if (seen->timer != t) *seen = {t, second, t->_started};
        // The bell needs the step from running to stopped at zero, so a timer halted at 3.2 stays
        // silent. Ticks come as the whole second drops: 6.01 to 5.98 ticks for 5, while 1.0 to 0.9
        // gives 0 and no tick.
        if (seen->running && !t->_started && t->_timer <= 0.001f) Audio::Play("bell", 0.8f);
        else if (t->_started && second < seen->second && second >= 1 && second <= kTickSeconds)
            Audio::Play("tick", 0.8f);
        seen->second = second;
        seen->running = t->_started;
    }
}

ServiceSpec SoundCuesService() { return ServiceOf<SoundCues>("SoundCues"); }

}  // namespace hw
