// The mixer: a fixed pool of voices (one-shots and loops, each with a volume and a pitch)
// summed into 16-bit mono at one output rate, under a master volume. Nothing is allocated
// once it is made: starting a sound takes a free voice, or the oldest one-shot when every
// voice is busy (its last value fades out so the steal does not click). It knows nothing
// of time or devices: the audio service asks it for the samples of each step.
#pragma once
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
    explicit Mixer(int rate = 44100, int maxVoices = 24, int maxBlock = 8192);
    int rate() const { return rate_; }
    int maxVoices() const { return int(voices_.size()); }

    // The sound must outlive the voice (the audio service owns its sounds).
    VoiceId play(const SoundData& sound, const VoiceDef& def);
    void stop(VoiceId id, float fade = 0.02f);
    void stopAll(float fade = 0.02f);
    bool playing(VoiceId id) const;
    void setVolume(VoiceId id, float volume);
    void setMasterVolume(float v) { master_ = v < 0 ? 0 : v; }
    float masterVolume() const { return master_; }
    int activeVoices() const;
    uint64_t steals() const { return steals_; }

    // Mixes the next `count` samples into out, advancing every voice.
    void mix(int16_t* out, size_t count);
    // Advances every voice by `count` samples without making them (nobody listens): the
    // voices end, loop and fade as mixing would have them, to within a sample.
    void skip(size_t count);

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
};

}  // namespace hw
