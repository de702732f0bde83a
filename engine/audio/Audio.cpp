/*
 * Turns requests for named sounds into samples, one simulation step at a time. Play and PlayVaried
 * reach the service and queue into pending_; EndFrame mixes the time that has passed, then gives
 * the queued requests voices, then brings the music loop in line with the settings and the chosen
 * name. mixed_ is the sample position, counted from game time zero, and sets how much each step
 * must still produce. Start has to run before anything is queued or mixed, and nothing restarts
 * the service after Finish.
 */
#include "engine/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/app/EngineServices.h"
#include "engine/app/Trace.h"
#include "engine/audio/Ogg.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Assets.h"
#include "engine/io/Settings.h"

namespace hw {
namespace {
constexpr float kMasterVolume = 0.9f;
constexpr float kMusicVolume = 0.4f;
constexpr float kMusicFade = 0.6f;
constexpr double kMaxLatency = 0.25;  // seconds a device may fall behind before it is flushed
}  // namespace

// The block holds a tenth of a second, 4410 samples; longer spans are cut into such pieces.
Audio::Audio() : mixer_(kRate, kVoices), device_(std::make_unique<NullAudioDevice>()), block_(size_t(kRate / 10)) {}

Audio::~Audio() { Finish(); }

bool Audio::setOutputFile(const std::string& file, std::string& error) { return out_.open(file, kRate, error); }

// Muting sets the master volume to zero but mixing goes on, so the sample position keeps up and
// one-shots already playing run out silently.
void Audio::readSettings() {
    soundOn_ = Settings::GetBool("sound", true);
    musicOn_ = musicAllowed_ && Settings::GetBool("music", true);
    mixer_.setMasterVolume(soundOn_ ? kMasterVolume : 0.0f);
}

void Audio::Start() {
    if (started_) return;
    started_ = true;
    // With the error code a missing folder gives an empty range instead of an exception, and the
    // run goes on without sounds.
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(Assets::Path("sounds"), ec)) {
        const auto ext = entry.path().extension();
        if (ext != ".wav" && ext != ".ogg") continue;  // the one-shots; the music loops
        auto sound = std::make_unique<SoundData>();
        std::string error;
        if (!(ext == ".ogg" ? LoadOgg(entry.path(), *sound, error) : LoadWav(entry.path(), *sound, error))) {
            Log::Warning("audio: " + error);
            continue;
        }
        // std::move is only a cast here, so the name can still be read for the key. Requests and
        // voices keep raw pointers to the SoundData, which stay valid when the map rehashes
        // because it owns each one through a pointer.
        sounds_[sound->name] = std::move(sound);
    }
    std::string error;
    deviceOpen_ = device_->open(kRate, error);
    if (!deviceOpen_ && !error.empty()) Log::Info("audio: " + error);
    // the output file runs from the start of the run: silence until now
    uint64_t now = uint64_t(std::llround(Time::time() * kRate));
    std::fill(block_.begin(), block_.end(), int16_t(0));
    // Only the file gets this silence, not the device. Starting at 2 s of game time writes 88200
    // zero samples, 20 full blocks.
    while (mixed_ < now) {
        size_t n = size_t(std::min<uint64_t>(block_.size(), now - mixed_));
        out_.write(block_.data(), n);
        mixed_ += n;
    }
    readSettings();
}

void Audio::Finish() {
    if (finished_) return;
    finished_ = true;
    if (deviceOpen_) device_->close();
    deviceOpen_ = false;
    out_.close();
}

const SoundData* Audio::find(const std::string& name) {
    auto it = sounds_.find(name);
    if (it != sounds_.end()) return it->second.get();
    if (!missing_[name]) {
        missing_[name] = true;
        Log::Warning("audio: no sound '" + name + "' in " + Assets::Path("sounds").string());
    }
    return nullptr;
}

void Audio::Play(const std::string& name, float volume, float pitch) {
    if (Audio* a = Engine::TryGet<Audio>()) a->play(name, volume, pitch);
}

float Audio::vary(float spread) {
    // 53 bits of one draw, the same on every standard library
    double u = double(vary_() >> 11) * (1.0 / 9007199254740992.0);
    // With spread 0.1, u = 0 gives 0.9, u = 0.5 gives 1.0 and u = 0.75 gives 1.05.
    return float(1.0 + spread * (2.0 * u - 1.0));
}

void Audio::SetMusic(const std::string& name) {
    // Only the name is stored; EndFrame makes the change, so this also works while music is off.
    if (Audio* a = Engine::TryGet<Audio>()) a->musicName_ = name.empty() ? kDefaultMusic : name;
}

bool Audio::Has(const std::string& name) const { return sounds_.count(name) != 0; }

float Audio::Vary(float spread) {
    Audio* a = Engine::TryGet<Audio>();
    return a ? a->vary(spread) : 1.0f;
}

void Audio::PlayVaried(const std::string& name, float volume, float pitch, float spread, float pitchDraw) {
    Audio* a = Engine::TryGet<Audio>();
    if (!a) return;
    // The draws stand in separate statements because their order decides which one becomes volume.
    // They are made before play() can refuse the sound, so muting does not shift the random
    // stream.
    float level = a->vary(spread);
    float tone = pitchDraw > 0 ? pitchDraw : a->vary(spread);
    a->play(name, volume * level, pitch * tone);
}

void Audio::play(const std::string& name, float volume, float pitch) {
    if (!started_ || finished_ || !soundOn_) return;
    if (!mixer_.accepts({volume, pitch})) return;  // not traced: it would never be heard
    const SoundData* s = find(name);
    if (!s || pendingCount_ >= pending_.size()) return;
    // A sound already queued in this step keeps its first volume and pitch; the repeat is not
    // traced either.
    for (size_t i = 0; i < pendingCount_; ++i)
        if (pending_[i].sound == s) return;  // both hands opening the door: one door
    pending_[pendingCount_++] = {s, volume, pitch};
    Trace::Emit("sound", {{"name", name}});
}

void Audio::mixUpTo(uint64_t sample) {
    while (mixed_ < sample) {
        size_t n = size_t(std::min<uint64_t>(block_.size(), sample - mixed_));
        mixer_.mix(block_.data(), n);
        if (deviceOpen_) device_->submit(block_.data(), n);
        out_.write(block_.data(), n);
        mixed_ += n;
    }
}

void Audio::EndFrame() {
    if (!started_ || finished_) return;
    readSettings();
    // the step's samples come from the voices that were already playing; what was asked
    // for during the step starts at its end, the time of its trace line
    mixUpTo(uint64_t(std::llround(Time::time() * kRate)));
    for (size_t i = 0; i < pendingCount_; ++i) {
        const Request& r = pending_[i];
        mixer_.play(*r.sound, {r.volume, r.pitch, false, 0.0f});
    }
    pendingCount_ = 0;
    bool wantMusic = musicOn_ && soundOn_;
    // The conditional yields a temporary string, whose life the reference extends to the end of
    // the function.
    const std::string& loop = sounds_.count(musicName_) ? musicName_ : std::string(kDefaultMusic);
    if (wantMusic && mixer_.playing(music_) && playingMusic_ != loop) {
        mixer_.stop(music_, kMusicFade);  // another scene's loop: the old one fades out
        // Clearing the handle lets the next test start the new loop in this same step, so the two
        // cross-fade while the mixer finishes the old voice.
        music_ = {};
    }
    if (wantMusic && !mixer_.playing(music_)) {
        playingMusic_ = loop;
        if (auto it = sounds_.find(loop); it != sounds_.end())
            music_ = mixer_.play(*it->second, {kMusicVolume, 1.0f, true, kMusicFade});
    } else if (!wantMusic && mixer_.playing(music_)) {
        mixer_.stop(music_, 0.3f);
        // Without the handle, switching music back on during the fade starts a fresh voice.
        music_ = {};
    }
    // The limit is 11025 samples. Flushing affects the device alone; the output file keeps every
    // sample.
    if (deviceOpen_ && device_->queued() > size_t(kMaxLatency * kRate)) device_->flush();
}

ServiceSpec services::Audio() { return ServiceOf<::hw::Audio>("Audio"); }

}  // namespace hw
