// The mixer: a fixed pool of voices (one-shots and loops, each with a volume and a pitch)
// summed into 16-bit mono at one output rate, under a master volume. Nothing is allocated
// once it is made: starting a sound takes a free voice, or the oldest one-shot when every
// voice is busy (its last value fades out so the steal does not click). It knows nothing
// of time or devices: the audio service asks it for the samples of each step.
//
// The sum goes through a master limiter before the 16-bit conversion: up to the knee
// (-6 dBFS) a sample passes unchanged; above it a smooth curve bends it towards full
// scale, which no sum reaches past, however many voices play at once. The limiter has
// no look-ahead and no memory, so a sound starts at the sample it was asked for and
// output below the knee is the same, sample for sample, as without it. Volumes (voice and
// master) are finite and at most kMaxGain; a non-finite volume or pitch is refused at
// play (the voice is not started) and at setVolume, and a voice value that is not finite
// counts as silence, so the mix never turns NaN.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/audio/Wav.h"

namespace hw {

struct VoiceDef {
    float volume = 1.0f;
    float pitch = 1.0f;  // 2: an octave up (and twice as short)
    bool loop = false;
    float fadeIn = 0.0f;  // seconds; the sounds are faded already, loops fade in on start
};

// A voice as the mixer gave it out: a slot index and that slot's generation, so a handle
// to a voice that has ended (and been reused) reads as stopped.
struct VoiceId {
    uint32_t slot = 0, generation = 0;
    explicit operator bool() const { return generation != 0; }
};

class Mixer {
public:
    static constexpr float kKnee = 0.5f;      // -6 dBFS: the limiter acts above this
    static constexpr float kMaxGain = 16.0f;  // the largest voice or master volume (+24 dB)
    explicit Mixer(int rate = 44100, int maxVoices = 24, int maxBlock = 8192);
    int rate() const { return rate_; }
    int maxVoices() const { return int(voices_.size()); }

    // The sound must outlive the voice (the audio service owns its sounds). A non-finite
    // volume or pitch is refused (no voice, an empty id); a volume is kept within
    // +-kMaxGain.
    VoiceId play(const SoundData& sound, const VoiceDef& def);
    // Whether play would take these settings; the first refusal is logged, once per mixer.
    bool accepts(const VoiceDef& def);
    void stop(VoiceId id, float fade = 0.02f);
    void stopAll(float fade = 0.02f);
    bool playing(VoiceId id) const;
    void setVolume(VoiceId id, float volume);  // a non-finite volume is ignored
    // 0..kMaxGain; a non-finite value is ignored
    void setMasterVolume(float v) {
        if (!std::isnan(v)) master_ = v < 0 ? 0 : (v > kMaxGain ? kMaxGain : v);
    }
    float masterVolume() const { return master_; }
    int activeVoices() const;
    uint64_t steals() const { return steals_; }

    // Mixes the next `count` samples into out, advancing every voice.
    void mix(int16_t* out, size_t count);

    // The master limiter's curve on one summed sample: x itself for |x| <= kKnee, then
    // kKnee + (1 - kKnee) * d / sqrt(1 + d^2) with d = (|x| - kKnee) / (1 - kKnee), signed
    // like x: as steep as the straight line at the knee and never past 1. Plain IEEE
    // arithmetic, so it gives the same samples on every platform.
    static float Limit(float x);

private:
    struct Voice {
        const SoundData* sound = nullptr;
        double position = 0;  // in source samples
        double step = 1;      // source samples per output sample
        float volume = 1, gain = 1, gainTarget = 1, gainStep = 0;
        bool loop = false, stopping = false;
        uint32_t generation = 0;
        uint64_t started = 0;  // start order, for stealing the oldest
        float last = 0;        // the last value it gave
    };
    void mixBlock(int16_t* out, size_t count);
    float next(Voice& v);
    void release(Voice& v);
    Voice* find(VoiceId id);
    const Voice* find(VoiceId id) const;

    int rate_;
    std::vector<Voice> voices_;
    std::vector<float> acc_;
    float master_ = 1.0f;
    float residual_ = 0.0f;  // what a stolen voice was still giving, fading out
    uint64_t order_ = 0, steals_ = 0;
    bool refusalLogged_ = false;
};

}  // namespace hw
