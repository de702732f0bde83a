/*
 * Mixes a fixed set of voices into 16-bit samples. play fills a slot, mix cuts the output into
 * blocks that fit acc_, and mixBlock sums next() over the busy voices, then applies the master
 * volume and Limit. A slot is free when its sound is null, and the generation in a VoiceId lets
 * find reject a handle whose slot was reused. Voices point at the caller's SoundData, which must
 * outlive them.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Log.h"

namespace hw {
namespace {
float Bounded(float v, float limit) { return std::clamp(v, -limit, limit); }
}  // namespace

// The minimum sizes matter: with an empty acc_, mix() would never advance and would loop forever.
Mixer::Mixer(int rate, int maxVoices, int maxBlock)
    : rate_(rate), voices_(size_t(std::max(1, maxVoices))), acc_(size_t(std::max(64, maxBlock))) {}

bool Mixer::accepts(const VoiceDef& def) {
    if (std::isfinite(def.volume) && std::isfinite(def.pitch) && std::isfinite(def.fadeIn)) return true;
    if (!refusalLogged_) {
        refusalLogged_ = true;
        Log::Warning("audio: a sound with volume " + std::to_string(def.volume) + ", pitch " +
                     std::to_string(def.pitch) + " and fade-in " + std::to_string(def.fadeIn) +
                     " is not played (each must be a finite number)");
    }
    return false;
}

VoiceId Mixer::play(const SoundData& sound, const VoiceDef& def) {
    // next() reads a sample without checking for an empty sound, and a rate of zero would leave
    // the voice standing still.
    if (sound.samples.empty() || sound.rate <= 0 || !accepts(def)) return {};
    Voice* slot = nullptr;
    for (auto& v : voices_)
        if (!v.sound) {
            slot = &v;
            break;
        }
    if (!slot) {
        // every voice is busy: take the oldest one-shot (a loop is kept: the music)
        for (auto& v : voices_)
            if (!v.loop && (!slot || v.started < slot->started)) slot = &v;
        if (!slot) return {};
        // The stolen voice's last output goes into residual_, which mixBlock fades out. A voice
        // cut at 0.3 thus decays from 0.3 instead of dropping to zero with a click.
        residual_ = Bounded(residual_ + slot->last, float(voices_.size()) * kMaxGain);
        ++steals_;
    }
    // The count outlives the reset so that handles to the previous voice stop matching; on
    // wraparound it skips 0.
    uint32_t generation = slot->generation + 1;
    *slot = Voice{};
    slot->generation = generation == 0 ? 1 : generation;
    slot->sound = &sound;
    // Source samples per output sample: a 22050 Hz sound on a 44100 Hz mixer moves 0.5 at pitch 1
    // and 1.0 at pitch 2. The floor of 0.01 keeps a zero or negative pitch moving forward.
    slot->step = double(sound.rate) / double(rate_) * double(std::max(0.01f, def.pitch));
    slot->volume = Bounded(def.volume, kMaxGain);
    slot->loop = def.loop;
    slot->started = ++order_;
    if (def.fadeIn > 0) {
        slot->gain = 0;
        slot->gainStep = 1.0f / (def.fadeIn * float(rate_));
    }
    return {uint32_t(slot - voices_.data()), slot->generation};
}

Mixer::Voice* Mixer::find(VoiceId id) {
    if (!id || id.slot >= voices_.size()) return nullptr;
    Voice& v = voices_[id.slot];
    return v.sound && v.generation == id.generation ? &v : nullptr;
}
const Mixer::Voice* Mixer::find(VoiceId id) const { return const_cast<Mixer*>(this)->find(id); }

bool Mixer::playing(VoiceId id) const { return find(id) != nullptr; }

void Mixer::setVolume(VoiceId id, float volume) {
    if (Voice* v = find(id); v && std::isfinite(volume)) v->volume = Bounded(volume, kMaxGain);
}

void Mixer::stop(VoiceId id, float fade) {
    Voice* v = find(id);
    if (!v) return;
    v->stopping = true;
    v->gainTarget = 0;
    if (!std::isfinite(fade)) fade = 0.02f;
    // The slope is that of a fall from full gain, so a voice only half faded in is silent after
    // half the time.
    v->gainStep = -1.0f / (std::max(0.001f, fade) * float(rate_));
}

void Mixer::stopAll(float fade) {
    for (size_t i = 0; i < voices_.size(); ++i)
        if (voices_[i].sound) stop({uint32_t(i), voices_[i].generation}, fade);
}

int Mixer::activeVoices() const {
    return int(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.sound != nullptr; }));
}

void Mixer::release(Voice& v) {
    v.sound = nullptr;
    v.last = 0;
}

// One output sample of a voice: linear interpolation between source samples; a loop
// reads across its end into its start, so a seamless loop stays seamless at any pitch.
float Mixer::next(Voice& v) {
    // The position is below n on entry, because the code further down wraps or releases the voice
    // as soon as it reaches the end.
    const auto& s = v.sound->samples;
    size_t n = s.size();
    size_t i = size_t(v.position);
    float frac = float(v.position - double(i));
    float a = s[i];
    float b = i + 1 < n ? s[i + 1] : (v.loop ? s[0] : 0.0f);
    float value = (a + (b - a) * frac) * v.volume * v.gain;
    if (!std::isfinite(value)) value = 0;  // a sound made in code may hold anything
    if (v.gainStep != 0) {
        v.gain += v.gainStep;
        if (v.gainStep > 0 && v.gain >= 1) {
            v.gain = 1;
            v.gainStep = 0;
        }
        if (v.gainStep < 0 && v.gain <= 0) {
            v.gain = 0;
            v.gainStep = 0;
        }
    }
    v.position += v.step;
    if (v.position >= double(n)) {
        // fmod also covers a step longer than the loop: with n = 100, position 349.5 becomes 49.5.
        if (v.loop) v.position = std::fmod(v.position, double(n));
        else {
            release(v);
            return value;
        }
    }
    if (v.stopping && v.gain <= 0) {
        release(v);
        return value;
    }
    v.last = value;
    return value;
}

void Mixer::mixBlock(int16_t* out, size_t count) {
    std::fill(acc_.begin(), acc_.begin() + long(count), 0.0f);
    for (auto& v : voices_) {
        // The sound is tested for each sample because next() may release the voice in mid-block.
        for (size_t i = 0; i < count && v.sound; ++i) acc_[i] += next(v);
    }
    for (size_t i = 0; i < count; ++i) {
        float x = (acc_[i] + residual_) * master_;
        residual_ *= 0.995f;  // about 5 ms to fade out at 44.1 kHz
        if (std::abs(residual_) < 1e-5f) residual_ = 0;
        if (std::isnan(x)) x = 0;  // finite voices can still overflow to inf - inf
        x = std::clamp(Limit(x), -1.0f, 1.0f);
        out[i] = int16_t(std::lrint(x * 32767.0f));
    }
}

float Mixer::Limit(float x) {
    double a = std::abs(double(x));
    // Written as a negation so that NaN leaves here too, unchanged.
    if (!(a > double(kKnee))) return x;
    double room = 1.0 - double(kKnee);
    double d = std::min((a - double(kKnee)) / room, 1e30);  // an infinite sum stays finite here
    // The curve has slope 1 at the knee, so it joins the straight part without a kink, then
    // flattens towards 1: d = 1 uses about 71% of the room above the knee, d = 3 about 95%.
    double y = double(kKnee) + room * (d / std::sqrt(1.0 + d * d));
    return float(std::copysign(std::min(y, 1.0), double(x)));
}

// Where the blocks are cut does not change the sound, since voices and residual_ carry their state
// across.
void Mixer::mix(int16_t* out, size_t count) {
    while (count) {
        size_t n = std::min(count, acc_.size());
        mixBlock(out, n);
        out += n;
        count -= n;
    }
}

}  // namespace hw
