// The audio service: the game's sounds (assets/sounds/NAME.wav, and the music loops as
// NAME.ogg, loaded when audio starts),
// the mixer, the output device and the optional --audio-out file. Sound is mixed once per
// frame step from the scaled game time, so a run's output is the same on every machine:
// a sound asked for during a step starts at the sample of that step's time, the time its
// trace line carries. Nothing plays, loads or opens before Start(), which the runner calls
// once the first frame is shown. The "sound" setting (on by default) mutes everything; the
// "music" setting (on by default) and --no-music keep the music loop off. Sounds played
// often vary a little on each play (PlayVaried), from the service's own random stream,
// seeded with the run's seed: never the game's, so traces and --audio-out stay the same
// for a seed.
#pragma once
#include <array>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include "engine/app/Engine.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/Mixer.h"

namespace hw {

class Audio : public Service {
public:
    static constexpr int kRate = 44100;
    static constexpr int kVoices = 24;

    Audio();
    ~Audio() override;

    // Before Start: where the sound goes (default: the null device) and the file that
    // receives the mixed output (empty: none). false with a message when it cannot be written.
    void setDevice(std::unique_ptr<AudioDevice> device) { device_ = std::move(device); }
    bool setOutputFile(const std::string& file, std::string& error);
    void setMusicAllowed(bool allowed) { musicAllowed_ = allowed; }
    void setVariationSeed(uint64_t seed) { vary_.seed(seed ^ kVariationSalt); }
    // Loads the sounds, opens the device, starts the music. Once.
    void Start();
    bool started() const { return started_; }
    // Writes out what is left and closes the device and the file.
    void Finish();
    // The output file's first failed write ("FILE: cannot write (reason)"; empty: none).
    const std::string& outputError() const { return out_.error(); }

    // A one-shot by name (traced as a `sound` line). Ignored before Start, while muted,
    // for an unknown name (which is logged once) and for a volume or pitch that is not a
    // finite number (the first such call of a run is logged; nothing is traced).
    static void Play(const std::string& name, float volume = 1.0f, float pitch = 1.0f);
    // The same, the volume and the pitch each scaled by a factor drawn in
    // [1 - spread, 1 + spread] from the audio's own stream; `pitchDraw` (when given) is the
    // pitch factor to use instead, so that sounds of one moment can share it.
    static void PlayVaried(const std::string& name, float volume, float pitch, float spread, float pitchDraw = 0.0f);
    // One factor in [1 - spread, 1 + spread] from the audio's own stream (1 when there is
    // no audio service).
    static float Vary(float spread);
    // The music loop to play (a sound's name; empty: "music"): a change fades the old loop
    // out and the new one in. A name with no sound plays "music".
    static void SetMusic(const std::string& name);
    static constexpr const char* kDefaultMusic = "music";
    bool Has(const std::string& name) const;                        // a sound of that name was loaded
    const std::string& musicLoop() const { return playingMusic_; }  // the loop last started

    Mixer& mixer() { return mixer_; }
    AudioDevice* device() { return device_.get(); }
    bool soundOn() const { return soundOn_; }
    bool musicPlaying() const { return mixer_.playing(music_); }
    size_t soundCount() const { return sounds_.size(); }  // the sounds loaded at the start

    void EndFrame() override;

private:
    struct Request {
        const SoundData* sound;
        float volume, pitch;
    };
    const SoundData* find(const std::string& name);
    void play(const std::string& name, float volume, float pitch);
    void readSettings();
    float vary(float spread);
    void mixUpTo(uint64_t sample);

    Mixer mixer_;
    std::unique_ptr<AudioDevice> device_;
    WavWriter out_;
    std::unordered_map<std::string, std::unique_ptr<SoundData>> sounds_;
    std::unordered_map<std::string, bool> missing_;
    std::array<Request, 32> pending_{};  // asked for during this step
    size_t pendingCount_ = 0;
    std::vector<int16_t> block_;
    uint64_t mixed_ = 0;  // samples mixed since the start of the run
    VoiceId music_;
    std::string musicName_ = kDefaultMusic, playingMusic_;
    static constexpr uint64_t kVariationSalt = 0x9e3779b97f4a7c15ULL;
    std::mt19937_64 vary_{kVariationSalt};
    bool started_ = false, finished_ = false, soundOn_ = true, musicOn_ = true, musicAllowed_ = true;
    bool deviceOpen_ = false;
};

}  // namespace hw
