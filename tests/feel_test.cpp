// Sound and haptics: the mixer's voices on their own, and through the real executable the
// run's mixed output (--audio-out) against its trace: what is heard when, silence between
// sounds with the music off, the stored sound setting, and the haptic lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/Autoplay.h"
#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Signals.h"
#include "engine/audio/Audio.h"
#include "engine/audio/Haptics.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/Ogg.h"
#include "engine/audio/Wav.h"
#include "engine/components/Camera.h"
#include "engine/components/MeshRenderer.h"
#include "engine/components/MeshText.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/Assets.h"
#include "engine/io/Settings.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Wiring.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Ui.h"
#include "game/characters/Student.h"
#include "game/characters/Teacher.h"
#include "game/run/FeedbackOverlay.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace hw;

namespace {

// ---- the mixer

SoundData Ramp(size_t n, int rate = 44100) {
    SoundData s;
    s.rate = rate;
    for (size_t i = 0; i < n; ++i) s.samples.push_back(0.5f);
    return s;
}

size_t Heard(const std::vector<int16_t>& out) {
    size_t n = 0;
    for (auto v : out) n += v != 0;
    return n;
}

TEST(Mixer, VoicesEndByLengthAndPitchLoopsWrapAndStopsFade) {
    SoundData s = Ramp(1000);
    struct Case {
        const char* what;
        float pitch;
        int sourceRate;
        size_t heard;
    };
    for (Case c : {Case{"as recorded", 1.0f, 44100, 1000}, Case{"an octave up", 2.0f, 44100, 500},
                   Case{"an octave down", 0.5f, 44100, 2000}, Case{"recorded at half the rate", 1.0f, 22050, 2000}}) {
        SCOPED_TRACE(c.what);
        Mixer m(44100, 4);
        s.rate = c.sourceRate;
        m.play(s, {1.0f, c.pitch});
        std::vector<int16_t> out(5000);
        m.mix(out.data(), out.size());
        EXPECT_EQ(Heard(out), c.heard);
        EXPECT_EQ(m.activeVoices(), 0);
    }
    s.rate = 44100;
    Mixer m(44100, 4);
    VoiceId loop = m.play(s, {1.0f, 1.0f, true});
    std::vector<int16_t> out(5000);
    m.mix(out.data(), out.size());
    EXPECT_EQ(Heard(out), out.size());  // a loop reads across its end into its start
    EXPECT_NEAR(out[999], out[1000], 1);
    m.stop(loop, 0.01f);
    m.mix(out.data(), out.size());
    EXPECT_FALSE(m.playing(loop));
    EXPECT_GT(Heard(out), 400u);  // 10 ms of fade, not a cut
    EXPECT_LT(Heard(out), 460u);
    for (size_t i = 1; i < 441; ++i) EXPECT_LE(out[i], out[i - 1]) << i;
}

TEST(Mixer, APoolFullOfVoicesStealsTheOldestOneShotKeepsTheLoopAndStaleHandlesReadAsStopped) {
    SoundData s = Ramp(44100);
    Mixer m(44100, 3);
    VoiceId music = m.play(s, {0.1f, 1.0f, true});
    VoiceId first = m.play(s, {0.1f});
    VoiceId second = m.play(s, {0.1f});
    VoiceId third = m.play(s, {0.1f});  // the pool is full: the oldest one-shot goes
    EXPECT_TRUE(m.playing(music));
    EXPECT_FALSE(m.playing(first));
    EXPECT_TRUE(m.playing(second) && m.playing(third));
    EXPECT_EQ(m.steals(), 1u);
    EXPECT_EQ(first.slot, third.slot);  // the same slot, a new generation
    m.stop(first);                      // a stale handle: nothing happens to the new voice
    EXPECT_TRUE(m.playing(third));
    m.setMasterVolume(0);
    std::vector<int16_t> out(1000);
    m.mix(out.data(), out.size());
    EXPECT_EQ(Heard(out), 0u);
}

// Unheard steps are skipped, not mixed: the voices still end, loop and fade out on the
// sample mixing would end them at (give or take one), so a later listener finds the same voices.
TEST(Mixer, SkippingUnheardSamplesEndsLoopsAndFadesVoicesAsMixingDoes) {
    SoundData s = Ramp(1000);
    for (float pitch : {1.0f, 2.0f, 0.7f}) {
        SCOPED_TRACE(pitch);
        Mixer mixed(44100, 4), skipped(44100, 4);
        VoiceId a = mixed.play(s, {1.0f, pitch}), b = skipped.play(s, {1.0f, pitch});
        VoiceId la = mixed.play(s, {1.0f, 1.0f, true, 0.5f}), lb = skipped.play(s, {1.0f, 1.0f, true, 0.5f});
        std::vector<int16_t> out(1);
        size_t ends = 0, endsSkipped = 0;
        for (size_t t = 1; t <= 3000; ++t) {
            mixed.mix(out.data(), 1);
            skipped.skip(1);
            if (!ends && !mixed.playing(a)) ends = t;
            if (!endsSkipped && !skipped.playing(b)) endsSkipped = t;
        }
        EXPECT_GT(ends, 0u);
        EXPECT_NEAR(double(ends), double(endsSkipped), 1.0);
        EXPECT_TRUE(mixed.playing(la) && skipped.playing(lb));  // the loop wraps
        skipped.skip(100000);                                   // a long stall at once
        EXPECT_TRUE(skipped.playing(lb));
        skipped.stop(lb, 0.01f);
        skipped.skip(430);
        EXPECT_TRUE(skipped.playing(lb));  // 441 samples of fade
        skipped.skip(20);
        EXPECT_FALSE(skipped.playing(lb));
        EXPECT_EQ(skipped.activeVoices(), 0);
    }
}

// Headless runs play into a device that plays nothing: nothing is mixed for it, and it is
// given nothing; a device that plays is given every sample of every step.
TEST(Mixer, TheAudioServiceMixesOnlyForADeviceThatPlays) {
    struct Counting : AudioDevice {
        bool plays_;
        size_t* given;
        Counting(bool p, size_t* g) : plays_(p), given(g) {}
        bool open(int, std::string&) override { return true; }
        void submit(const int16_t*, size_t n) override { *given += n; }
        const char* name() const override { return "counting"; }
        bool plays() const override { return plays_; }
    };
    for (bool plays : {false, true}) {
        SCOPED_TRACE(plays);
        size_t given = 0;
        Time::Reset();
        Audio audio;
        audio.setDevice(std::make_unique<Counting>(plays, &given));
        audio.Start();
        for (int i = 0; i < 30; ++i) {
            Time::BeginFrame(1.0f / 60);
            audio.EndFrame();
        }
        EXPECT_EQ(given, plays ? size_t(std::llround(Time::time() * Audio::kRate)) : 0u);
        EXPECT_EQ(audio.musicPlaying(), audio.soundCount() > 0 && audio.soundOn());
    }
    Time::Reset();
}

// A full-scale ramp from -1 to +1: every level a pile-up can reach, in order.
SoundData FullScaleRamp(size_t n) {
    SoundData s;
    for (size_t i = 0; i < n; ++i) s.samples.push_back(-1.0f + 2.0f * float(i) / float(n - 1));
    return s;
}

TEST(Mixer, TheLimiterKeepsEveryPileUpUnderFullScaleAndQuietOutputAsItWas) {
    SoundData ramp = FullScaleRamp(4001);
    struct Case {
        const char* what;
        int voices;
        float volume, master;
    };
    for (Case c :
         {Case{"one voice, the game's master volume", 1, 1.0f, 0.9f}, Case{"five sounds at once", 5, 1.0f, 0.9f},
          Case{"the loudest pile-up: every voice and the master at their largest", 24, Mixer::kMaxGain,
               Mixer::kMaxGain}}) {
        SCOPED_TRACE(c.what);
        Mixer m(44100, 24);
        for (int k = 0; k < c.voices; ++k) ASSERT_TRUE(m.play(ramp, {c.volume}));
        m.setMasterVolume(c.master);
        std::vector<int16_t> out(ramp.samples.size());
        m.mix(out.data(), out.size());
        int heldBelowFullScale = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            float x = 0;  // the sum as the voices give it, before the master stage
            for (int k = 0; k < c.voices; ++k) x += ramp.samples[i] * c.volume;
            x *= c.master;
            if (std::abs(x) <= 0.5f) {
                ASSERT_EQ(out[i], int16_t(std::lrint(x * 32767.0f))) << i;  // below -6 dBFS: untouched
            } else if (std::abs(x) <= 8.0f) {
                ASSERT_LT(std::abs(int(out[i])), 32767) << "clipped at " << i << ", sum " << x;
                ++heldBelowFullScale;
            }
            if (i > 0) { ASSERT_GE(out[i], out[i - 1]) << "the curve turned back at " << i; }
        }
        EXPECT_GT(heldBelowFullScale, 0);
    }
    // past any sum: the curve ends at full scale, never beyond it, and stays smooth at the knee
    for (float x : {0.5f, 0.75f, 1.0f, 4.0f, 1e6f, 3e38f, INFINITY}) {
        EXPECT_LE(Mixer::Limit(x), 1.0f) << x;
        EXPECT_EQ(Mixer::Limit(-x), -Mixer::Limit(x)) << x;
    }
    EXPECT_NEAR((Mixer::Limit(0.5f + 1e-3f) - 0.5f) / 1e-3f, 1.0f, 1e-3f);  // as steep as the line
}

TEST(Mixer, ANonFiniteVolumeOrPitchIsRefusedAndTheMixNeverTurnsNaN) {
    SoundData s = Ramp(44100);
    auto withMusic = [&](Mixer& m) { return m.play(s, {0.1f, 1.0f, true}); };
    Mixer reference(44100, 3);
    withMusic(reference);
    std::vector<int16_t> expected(2000);
    reference.mix(expected.data(), expected.size());
    struct Case {
        const char* what;
        VoiceDef def;
    };
    for (Case c : {Case{"volume NaN", {NAN}}, Case{"volume +inf", {INFINITY}}, Case{"volume -inf", {-INFINITY}},
                   Case{"pitch NaN", {1.0f, NAN}}, Case{"a loop at pitch +inf", {1.0f, INFINITY, true}},
                   Case{"a fade-in of NaN", {1.0f, 1.0f, false, NAN}}}) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Mixer m(44100, 3);
        VoiceId music = withMusic(m);
        EXPECT_FALSE(m.play(s, c.def));
        EXPECT_FALSE(m.play(s, c.def));
        EXPECT_EQ(log.count("is not played"), 1);  // logged once
        EXPECT_EQ(m.activeVoices(), 1);
        m.setVolume(music, NAN);
        m.setMasterVolume(NAN);
        std::vector<int16_t> out(expected.size());
        m.mix(out.data(), out.size());
        EXPECT_EQ(out, expected);
        // a pool full of voices, each stolen in turn: the music is still heard after
        for (int k = 0; k < 6; ++k) m.play(s, {Mixer::kMaxGain});
        m.mix(out.data(), out.size());
        m.stopAll(0.001f);
        m.mix(out.data(), out.size());
        EXPECT_EQ(m.activeVoices(), 0);
        VoiceId again = withMusic(m);
        m.mix(out.data(), out.size());
        EXPECT_TRUE(m.playing(again));
        EXPECT_EQ(out.back(), expected.back());
    }
    // a sound made in code that holds NaN is silence, not a silenced mix
    SoundData bad = Ramp(100);
    bad.samples[50] = NAN;
    Mixer m(44100, 3);
    withMusic(m);
    m.play(bad, {1.0f});
    std::vector<int16_t> out(expected.size());
    m.mix(out.data(), out.size());
    EXPECT_EQ(out[50], expected[50]);
    EXPECT_EQ(out.back(), expected.back());
}

TEST(Mixer, TheAudioServiceQueuesNoSoundWithANonFiniteVolumeOrPitch) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    Engine e{o};
    Audio& audio = Engine::Get<Audio>();
    audio.setMusicAllowed(false);
    audio.Start();
    ASSERT_GT(audio.soundCount(), 0u);
    LogCapture log;
    Audio::Play("button", NAN);
    Audio::Play("door", 1.0f, INFINITY);
    e.Step(1 / 60.f);
    EXPECT_EQ(audio.mixer().activeVoices(), 0);
    EXPECT_EQ(log.count("is not played"), 1);
    Audio::Play("button");
    e.Step(1 / 60.f);
    EXPECT_EQ(audio.mixer().activeVoices(), 1);
}

TEST(Mixer, ParseWavRefusesWhatItCannotPlay) {
    SoundData s;
    std::string error;
    EXPECT_FALSE(ParseWav({'R', 'I', 'F', 'F'}, s, error));
    EXPECT_NE(error.find("RIFF"), std::string::npos);
    // every sound of the game loads, starts and ends at zero and peaks at -1 dBFS or lower
    int count = 0;
    for (auto& e : fs::directory_iterator(Assets::Path("sounds"))) {
        if (e.path().extension() != ".wav") continue;
        ++count;
        SCOPED_TRACE(e.path().string());
        ASSERT_TRUE(LoadWav(e.path(), s, error)) << error;
        float peak = 0;
        for (float v : s.samples) peak = std::max(peak, std::abs(v));
        EXPECT_LE(20 * std::log10(peak), -1.0);
        if (s.name != "music") { EXPECT_TRUE(s.samples.front() == 0 && s.samples.back() == 0); }
    }
    EXPECT_EQ(count, 17);
}

// ---- through the executable

struct RunOut {
    int code = -1;
    std::vector<json> lines;
    std::vector<int16_t> samples;
    int rate = 0;
    std::vector<json> of(const std::string& kind) const {
        std::vector<json> out;
        for (auto& l : lines)
            if (l["ev"] == kind) out.push_back(l);
        return out;
    }
};

class Feel : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("hw-feel-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    RunOut Play(const std::string& args, const json& script = nullptr) {
        std::string cmd = std::string(HALLWAY_BINARY) + " --headless --data-dir " + (dir / "data").string() +
                          " --trace " + (dir / "trace.jsonl").string() + " --audio-out " + (dir / "out.wav").string() +
                          " " + args;
        if (!script.is_null()) {
            std::ofstream(dir / "script.json") << script.dump();
            cmd += " --script " + (dir / "script.json").string();
        }
        RunOut r;
        r.code = std::system((cmd + " > /dev/null 2>&1").c_str());
        std::ifstream trace(dir / "trace.jsonl");
        for (std::string line; std::getline(trace, line);) r.lines.push_back(json::parse(line));
        SoundData wav;
        std::string error;
        std::ifstream in(dir / "out.wav", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (ParseWav(bytes, wav, error)) {
            r.rate = wav.rate;
            for (float v : wav.samples) r.samples.push_back(int16_t(std::lrint(v * 32768.0f)));
        }
        return r;
    }
};

// The loudest 10 ms window (in dBFS) that starts within `within` seconds after t.
double LoudestAfter(const RunOut& r, double t, double within) {
    size_t win = size_t(r.rate / 100), from = size_t(t * r.rate), to = size_t((t + within) * r.rate);
    double best = -200;
    for (size_t a = from; a <= to && a + win <= r.samples.size(); a += win / 10) {
        double sum = 0;
        for (size_t i = a; i < a + win; ++i) sum += double(r.samples[i]) * r.samples[i];
        double rms = std::sqrt(sum / double(win)) / 32768.0;
        best = std::max(best, rms > 0 ? 20 * std::log10(rms) : -200.0);
    }
    return best;
}

double T(const json& l) { return l["t"].get<double>(); }

json SlapScript() {
    // Level2: Play, then a slap on a classmate after the door; the bell rings, the last
    // classmate ends the run with her own slap and the fall
    return json::array({{{"t", 1.0}, {"action", "tap"}, {"target", {{"ref", "UIManager.buttonPlay"}}}},
                        {{"t", 14.5}, {"target", {{"tag", "Student"}, {"index", 9}}}, {"when", "reachable"}}});
}

TEST_F(Feel, ASlapIsHeardAtItsTapAndWithoutMusicTheGapsAreSilent) {
    RunOut r = Play("--set currLevel=2 --seconds 26 --no-music", SlapScript());
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.rate, 44100);
    ASSERT_EQ(r.samples.size(), size_t(26 * 44100));
    json tap;
    for (auto& l : r.of("tap"))
        if (l["hit"] != "PlayButton") tap = l;
    ASSERT_FALSE(tap.is_null());
    EXPECT_GT(LoudestAfter(r, T(tap), 0.05), -40.0);  // the reach's whoosh, at the tap
    EXPECT_LT(LoudestAfter(r, T(tap) - 0.1, 0.05), -90.0);
    auto sounds = r.of("sound");
    std::vector<std::string> names;
    for (auto& s : sounds) names.push_back(s["name"]);
    for (const char* n : {"button", "door", "whoosh", "slap", "tick", "bell", "fall", "panel_failed"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    for (auto& s : sounds) {
        SCOPED_TRACE(s.dump());
        EXPECT_GT(LoudestAfter(r, T(s), 0.05), -40.0);
    }
    // with the music off, every sample outside the sounds' own lengths is zero
    std::vector<bool> covered(r.samples.size(), false);
    for (auto& s : sounds) {
        SoundData d;
        std::string error;
        ASSERT_TRUE(LoadWav(Assets::Path("sounds/" + s["name"].get<std::string>() + ".wav"), d, error));
        // the trace's times are whole milliseconds: half of one either side
        size_t from = size_t(std::llround(T(s) * r.rate)) - 23, n = size_t(double(d.samples.size()) / 0.94) + 46;
        for (size_t i = from; i < std::min(r.samples.size(), from + n); ++i) covered[i] = true;
    }
    size_t loudOutside = 0, silentSpan = 0;
    for (size_t i = 0; i < r.samples.size(); ++i) {
        if (!covered[i]) {
            loudOutside += r.samples[i] != 0;
            ++silentSpan;
        }
    }
    EXPECT_EQ(loudOutside, 0u);
    EXPECT_GT(silentSpan, size_t(10 * 44100));
}

TEST_F(Feel, TheMixedOutputIsTheSameOnEveryRunAndHoldsTheMusic) {
    RunOut a = Play("--set currLevel=2 --seconds 18", SlapScript());
    std::ifstream fa(dir / "out.wav", std::ios::binary);
    std::string bytesA((std::istreambuf_iterator<char>(fa)), std::istreambuf_iterator<char>());
    RunOut b = Play("--seconds 18", SlapScript());  // the stored level is 2 already
    std::ifstream fb(dir / "out.wav", std::ios::binary);
    std::string bytesB((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(bytesA.size(), 44 + 2 * size_t(18 * 44100));
    EXPECT_TRUE(bytesA == bytesB);
    EXPECT_GT(LoudestAfter(a, 5.0, 1.0), -40.0);  // the music between the sounds
}

TEST_F(Feel, TheSoundSettingMutesIsStoredAndTheShowcaseSwitchTogglesIt) {
    RunOut muted = Play("--set currLevel=2 --set sound=false --seconds 18", SlapScript());
    ASSERT_EQ(muted.code, 0);
    EXPECT_EQ(Heard(muted.samples), 0u);
    EXPECT_TRUE(muted.of("sound").empty());
    RunOut stillMuted = Play("--seconds 18", SlapScript());  // nothing given: the stored setting holds
    EXPECT_EQ(Heard(stillMuted.samples), 0u);
    // the showcase's switch shows the stored setting (off) and a tap on it stores "on"
    json tap = json::array({{{"t", 0.5}, {"action", "tap"}, {"target", {{"name", "Switch"}}}}});
    RunOut kit = Play("--scene KitUI --seconds 1.5", tap);
    ASSERT_EQ(kit.code, 0);
    auto toggles = kit.of("toggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0]["isOn"], true);
    bool stored = false;
    for (auto& s : kit.of("setting")) stored |= s["key"] == "sound" && s["value"] == 1;
    EXPECT_TRUE(stored);
    EXPECT_LT(LoudestAfter(kit, 0, T(toggles[0]) - 0.011), -90.0);  // off until the press
    EXPECT_GT(LoudestAfter(kit, T(toggles[0]), 0.9), -40.0);        // then the music fades in
    RunOut heard = Play("--set currLevel=2 --seconds 18", SlapScript());
    EXPECT_GT(Heard(heard.samples), 44100u);
}

TEST_F(Feel, HighFivesBuzzShortSlapsBuzzHarderTheFailHasItsPattern) {
    RunOut slap = Play("--set currLevel=2 --seconds 23", SlapScript());
    RunOut five = Play("--set currLevel=1 --autoplay --seconds 6");
    ASSERT_EQ(slap.code, 0);
    ASSERT_EQ(five.code, 0);
    auto feel = [](const RunOut& r, const std::string& name) {
        std::vector<json> out;
        for (auto& l : r.of("haptic"))
            if (l["name"] == name) out.push_back(l);
        return out;
    };
    auto taps = feel(five, "tap");
    ASSERT_EQ(taps.size(), five.of("popularity").size());  // one per high five
    ASSERT_FALSE(taps.empty());
    auto hits = feel(slap, "hit");
    ASSERT_EQ(hits.size(), 2u);  // her slap, and the classmate's slap that ends the run
    EXPECT_GT(hits[0]["ms"][0].get<int>(), taps[0]["ms"][0].get<int>());
    auto fail = feel(slap, "fail");
    ASSERT_EQ(fail.size(), 1u);  // both hands fall: one pattern
    EXPECT_GE(fail[0]["ms"].size(), 3u);
}

// ---- what a sound is made of, measured on the mixed output

// A second-order filter (the audio EQ cookbook's high-pass and band-pass).
struct Biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad HighPass(double hz, double rate) {
        double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * M_SQRT1_2), c = std::cos(w), a0 = 1 + alpha;
        return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    static Biquad BandPass(double hz, double q, double rate) {
        double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
        return {alpha / a0, 0, -alpha / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    double operator()(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

std::vector<double> Window(const std::vector<int16_t>& s, int rate, double from, double seconds) {
    std::vector<double> out;
    for (size_t i = size_t(from * rate); i < std::min(s.size(), size_t((from + seconds) * rate)); ++i)
        out.push_back(s[i] / 32768.0);
    return out;
}
std::vector<double> Minus(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] - (i < b.size() ? b[i] : 0.0);
    return out;
}
double Energy(const std::vector<double>& x) {
    double e = 0;
    for (double v : x) e += v * v;
    return e;
}
double Db(const std::vector<double>& x) { return 10 * std::log10(Energy(x) / double(x.size()) + 1e-20); }
// The share of the energy above `hz` (a fourth-order high-pass).
double ShareAbove(const std::vector<double>& x, double hz, int rate) {
    Biquad a = Biquad::HighPass(hz, rate), b = Biquad::HighPass(hz, rate);
    std::vector<double> high;
    for (double v : x) high.push_back(b(a(v)));
    return Energy(high) / Energy(x);
}
// Octave band levels (125 Hz .. 8 kHz) relative to the loudest band, in dB.
std::vector<double> Bands(const std::vector<double>& x, int rate) {
    std::vector<double> out;
    for (double hz = 125; hz <= 8000; hz *= 2) {
        Biquad f = Biquad::BandPass(hz, 1.4, rate);
        std::vector<double> band;
        for (double v : x) band.push_back(f(v));
        out.push_back(Db(band));
    }
    double top = *std::max_element(out.begin(), out.end());
    for (double& v : out) v = std::max(v - top, -40.0);
    return out;
}
double Distance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(d / double(a.size()));
}
// The strongest frequency between lo and hi (Goertzel, 2 Hz apart, under a Hann window).
double PeakHz(const std::vector<double>& x, double lo, double hi, int rate) {
    double best = 0, bestPower = -1;
    for (double f = lo; f <= hi; f += 2) {
        double c = 2 * std::cos(2 * M_PI * f / rate), s1 = 0, s2 = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(x.size() - 1));
            double s0 = x[i] * w + c * s1 - s2;
            s2 = s1, s1 = s0;
        }
        double p = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}
// The music: one Ogg Vorbis loop per level scene (music for Level1 and every other scene),
// decoded whole, seamless, and carrying in the mid range: most of its energy above 250 Hz,
// where a phone's speaker gives it. A file that is not Ogg Vorbis is one message.
TEST(Mixer, TheMusicLoopsAreOggOnePerLevelSceneSeamlessAndInTheMidRange) {
    SoundData s;
    std::string error;
    EXPECT_FALSE(ParseOgg({'O', 'g', 'g', 'S', 0, 0}, s, error));
    EXPECT_NE(error.find("Ogg Vorbis"), std::string::npos);
    std::vector<std::vector<float>> loops;
    for (const char* name : {"music", "music_Level2", "music_Level3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(LoadOgg(Assets::Path(std::string("sounds/") + name + ".ogg"), s, error)) << error;
        EXPECT_EQ(s.name, name);
        EXPECT_GT(s.samples.size(), size_t(10 * s.rate));
        std::vector<double> x(s.samples.begin(), s.samples.end());
        EXPECT_GT(ShareAbove(x, 250, s.rate), 0.6);
        // the seam: no larger a step than the loop takes inside itself
        double inside = 0;
        for (size_t i = 1; i < x.size(); ++i) inside = std::max(inside, std::abs(x[i] - x[i - 1]));
        EXPECT_LE(std::abs(x.front() - x.back()), inside);
        loops.push_back(s.samples);
    }
    EXPECT_NE(loops[0].size(), loops[1].size());  // another tempo
    EXPECT_NE(loops[1].size(), loops[2].size());
    EXPECT_FALSE(fs::exists(Assets::Path("sounds/music.wav")));
}

const json* FirstSound(const RunOut& r, const std::string& name) {
    for (auto& l : r.lines)
        if (l["ev"] == "sound" && l["name"] == name) return &l;
    return nullptr;
}

json TapPlayThen(const json& target) {
    return json::array({{{"t", 1.0}, {"action", "tap"}, {"target", {{"ref", "UIManager.buttonPlay"}}}},
                        {{"after", 0.2}, {"target", target}, {"when", "reachable"}}});
}

// Each of the three slaps, with and without the music: in the 300 ms after its onset most
// of its energy is above 300 Hz (what a phone's speaker gives) and it is at least 10 dB
// above the music there (the music alone: the run with it less the run without); the
// book classmate's slap after a high five brings the popularity buzzer, which is quieter.
TEST_F(Feel, EverySlapIsBrightWellAboveTheMusicAndLouderThanItsBuzzer) {
    struct Case {
        const char* sound;
        const char* args;
        json script;
        bool buzzer;  // popularity above 0 when slapped: the buzzer follows
    };
    json book = TapPlayThen({{"component", "StudentHand"}, {"index", 0}});
    book.push_back({{"after", 0.2}, {"target", {{"tag", "Sexy"}, {"index", 0}}}, {"when", "reachable"}});
    for (const Case& c : {Case{"slap", "--set currLevel=2 --seconds 17", SlapScript(), false},
                          Case{"slap_teacher", "--seconds 14", TapPlayThen({{"tag", "Teacher"}, {"index", 0}}), false},
                          Case{"slap_book", "--seconds 5", book, true}}) {
        SCOPED_TRACE(c.sound);
        fs::remove_all(dir / "data");
        RunOut with = Play(c.args, c.script);
        fs::remove_all(dir / "data");
        RunOut without = Play(std::string(c.args) + " --no-music", c.script);
        ASSERT_EQ(with.code, 0);
        const json* slap = FirstSound(without, c.sound);
        ASSERT_TRUE(slap);
        auto effect = Window(without.samples, without.rate, T(*slap), 0.3);
        auto music = Minus(Window(with.samples, with.rate, T(*slap), 0.3), effect);
        EXPECT_GT(ShareAbove(effect, 300, without.rate), 0.75);
        EXPECT_GT(Db(effect) - Db(music), 10.0) << "the slap " << Db(effect) << " dB, the music " << Db(music);
        const json* buzz = FirstSound(without, "pop_down");
        ASSERT_EQ(buzz != nullptr, c.buzzer);
        if (buzz) {
            EXPECT_NEAR(T(*buzz), T(*slap) + 0.3, 0.02);
            EXPECT_GT(Db(effect), Db(Window(without.samples, without.rate, T(*buzz), 0.3)) + 2.0);
        }
    }
}

// The complete panel after the kiss, after the sad ending and the failed panel each have
// a sting of their own, told apart by their octave spectra; the happy one only after a kiss.
TEST_F(Feel, EachEndingHasItsOwnStingAndTheHappyChimeFollowsOnlyTheKiss) {
    struct Case {
        const char* ending;
        const char* args;
        json script;
        const char* sting;
    };
    json play = json::array({{{"t", 1.0}, {"action", "tap"}, {"target", {{"ref", "UIManager.buttonPlay"}}}}});
    std::vector<std::vector<double>> spectra;
    for (const Case& c : {Case{"kiss", "--autoplay", nullptr, "panel"}, Case{"sad", "", play, "panel_ending"},
                          Case{"failed", "--set currLevel=2", SlapScript(), "panel_failed"}}) {
        SCOPED_TRACE(c.ending);
        fs::remove_all(dir / "data");
        RunOut r = Play(std::string(c.args) + " --seconds 26 --no-music", c.script);
        ASSERT_EQ(r.code, 0);
        auto panels = r.of("panel");
        ASSERT_EQ(panels.size(), 1u);
        const json* sting = FirstSound(r, c.sting);
        ASSERT_TRUE(sting);
        EXPECT_NEAR(T(*sting), T(panels[0]), 0.02);
        EXPECT_EQ(FirstSound(r, "kiss") != nullptr, c.ending == std::string("kiss"));
        if (c.ending != std::string("kiss")) { EXPECT_FALSE(FirstSound(r, "panel")); }
        // (the autoplayer presses Next half a second after the panel)
        spectra.push_back(Bands(Window(r.samples, r.rate, T(*sting), 0.45), r.rate));
    }
    for (size_t a = 0; a < spectra.size(); ++a)
        for (size_t b = a + 1; b < spectra.size(); ++b)
            EXPECT_GT(Distance(spectra[a], spectra[b]), 4.0) << a << " " << b;
}

// A level's high fives: each clap with its chime at a slightly different pitch (the chime's
// top note, 2093 Hz as recorded, within 6 % and not all alike), and the same seed the same bytes.
TEST_F(Feel, RepeatedClapsDifferSlightlyInPitchAndTheSameSeedGivesTheSameBytes) {
    std::string bytes[2];
    std::vector<double> pitches;
    for (std::string& out : bytes) {
        fs::remove_all(dir / "data");
        RunOut r = Play("--autoplay --seconds 16 --no-music --seed 3");
        ASSERT_EQ(r.code, 0);
        std::ifstream f(dir / "out.wav", std::ios::binary);
        out.assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!pitches.empty()) continue;
        for (auto& s : r.of("sound"))
            if (s["name"] == "clap")
                pitches.push_back(PeakHz(Window(r.samples, r.rate, T(s) + 0.17, 0.13), 1900, 2300, r.rate));
    }
    EXPECT_TRUE(bytes[0] == bytes[1]);
    ASSERT_GE(pitches.size(), 5u);
    auto [lo, hi] = std::minmax_element(pitches.begin(), pitches.end());
    EXPECT_GT(*hi - *lo, 20.0);
    EXPECT_GT(*lo, 2093 * 0.94);
    EXPECT_LT(*hi, 2093 * 1.06);
}

// Level2's bell sends a classmate to end the run: the failed panel says she was late.
TEST_F(Feel, TheFailedPanelSaysWhyTheRunEnded) {
    RunOut r = Play("--set currLevel=2 --seconds 26 --no-music --watch FailReason:Text.text", SlapScript());
    ASSERT_EQ(r.code, 0);
    auto panels = r.of("panel");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["name"], "failed");
    auto lines = r.of("watch");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["value"], "Late for class!");
    EXPECT_NEAR(T(lines.back()), T(panels[0]), 1e-9);
}

// The complete panel lights one to three stars from the points the bar held at the end:
// 1 up to 60 (the sad ending), 2 above 60 (a kiss), 3 from 90.
TEST_F(Feel, TheCompletePanelsStarsFollowThePointsAtTheEnd) {
    json seven = json::array({{{"t", 1.0}, {"action", "tap"}, {"target", {{"ref", "UIManager.buttonPlay"}}}}});
    for (int i = 0; i < 7; ++i)
        seven.push_back(
            {{"after", 0.3}, {"target", {{"component", "StudentHand"}, {"index", 0}}}, {"when", "reachable"}});
    struct Case {
        const char* what;
        const char* args;
        json script;
        double points;
        int stars;
    };
    for (const Case& c :
         {Case{"no high five", "", json::array({seven[0]}), 0, 1}, Case{"seven high fives", "", seven, 70, 2},
          Case{"every high five", "--autoplay", nullptr, 100, 3}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "data");
        RunOut r = Play(std::string(c.args) +
                            " --until panel --no-music --watch Star1:Image.color --watch Star2:Image.color"
                            " --watch Star3:Image.color --seconds 40",
                        c.script);
        ASSERT_EQ(r.code, 0);
        auto pops = r.of("popularity");
        EXPECT_NEAR(pops.empty() ? 0.0 : pops.back()["points"].get<double>(), c.points, 0.01);
        ASSERT_EQ(r.of("panel").size(), 1u);
        EXPECT_EQ(r.of("panel")[0]["name"], "complete");
        std::map<std::string, json> last;
        for (auto& w : r.of("watch")) last[w["object"]] = w["value"];
        int lit = 0;
        for (auto& [star, colour] : last) lit += colour[2].get<double>() < 0.5;  // gold, not the pale grey
        EXPECT_EQ(lit, c.stars);
        EXPECT_EQ(last["Star1"][2].get<double>() < 0.5, true);
    }
}

// The level HUD's sound button, tapped during the run: the toggle and the stored setting
// in the trace, no reach, and the next run starts muted with the button off.
TEST_F(Feel, TheHudSoundButtonStoresTheSettingAndItsTapIsNoReach) {
    json script = json::array({{{"t", 1.0}, {"action", "tap"}, {"target", {{"ref", "UIManager.buttonPlay"}}}},
                               {{"t", 3.0}, {"action", "tap"}, {"target", {{"name", "SoundButton"}}}}});
    RunOut r = Play("--seconds 5", script);
    ASSERT_EQ(r.code, 0);
    auto toggles = r.of("toggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0]["object"], "SoundButton");
    EXPECT_EQ(toggles[0]["isOn"], false);
    bool stored = false;
    for (auto& s : r.of("setting")) stored |= s["key"] == "sound" && s["value"] == 0;
    EXPECT_TRUE(stored);
    for (auto& c : r.of("clip")) EXPECT_NE(c["clip"].get<std::string>().rfind("hand_reach_", 0), 0u) << c.dump();
    EXPECT_LT(LoudestAfter(r, T(toggles[0]) + 0.35, 1.0), -90.0);                  // muted (the music fades out)
    RunOut again = Play("--seconds 2.5 --watch SoundButton:Toggle.isOn", script);  // before its tap
    EXPECT_TRUE(again.of("sound").empty());
    ASSERT_FALSE(again.of("watch").empty());
    EXPECT_EQ(again.of("watch")[0]["value"], false);
}

// The tutorial hand on the first level of a fresh install: at Play, then at a raised hand
// until the first tap. A run whose first tap was a slap shows it again next time; once a
// high five has been made (stored) it never shows again; not on another first level.
TEST_F(Feel, TheTutorialHandShowsOnAFreshInstallUntilTheFirstHighFive) {
    auto steps = [](const RunOut& r) {
        std::vector<std::string> out;
        for (auto& l : r.of("tutorial")) out.push_back(l["step"]);
        return out;
    };
    using Steps = std::vector<std::string>;
    json slap = TapPlayThen({{"tag", "Sexy"}, {"index", 0}});
    RunOut first = Play("--seconds 5", slap);
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(steps(first), (Steps{"play", "hand", "off"}));
    const json* tap = nullptr;
    for (auto& l : first.lines)
        if (l["ev"] == "tap" && l["hit"] != "PlayButton" && !tap) tap = &l;
    ASSERT_TRUE(tap);
    EXPECT_EQ(T(first.of("tutorial")[2]), T(*tap));                              // gone at the first tap
    EXPECT_NEAR(T(first.of("tutorial")[0]), T(first.of("scene").back()), 0.05);  // from the level's start
    RunOut again = Play("--seconds 5", TapPlayThen({{"component", "StudentHand"}, {"index", 0}}));
    EXPECT_EQ(steps(again), (Steps{"play", "hand", "off"}));  // a slap taught nothing
    bool stored = false;
    for (auto& s : again.of("setting")) stored |= s["key"] == "tutorialDone" && s["value"] == 1;
    EXPECT_TRUE(stored);
    RunOut after = Play("--seconds 5", TapPlayThen({{"component", "StudentHand"}, {"index", 0}}));
    EXPECT_TRUE(steps(after).empty());
    fs::remove_all(dir / "data");
    RunOut level2 = Play("--set currLevel=2 --seconds 3");
    EXPECT_TRUE(steps(level2).empty());
}

TEST_F(Feel, AnAudioOutFileThatCannotBeWrittenIsOneMessage) {
    std::string cmd = std::string(HALLWAY_BINARY) + " --headless --seconds 1 --data-dir " + (dir / "data").string() +
                      " --audio-out " + (dir / "no" / "such" / "dir" / "out.wav").string() + " 2> " +
                      (dir / "err.txt").string();
    int code = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(code), 2);
    std::ifstream err(dir / "err.txt");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("--audio-out"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace

// ---- what the player reads, in process: the overlay of a real level played by the autoplayer

namespace feedback {

struct Drawn {
    bool found = false;
    vec2 at{0.0f};
};
Drawn FindText(const RenderFrame& f, const std::string& text) {
    for (auto& d : f.ui)
        if (d.kind == UiDraw::Kind::Text && d.text == text) return {true, d.center};
    return {};
}

TEST(Feedback, APlusTenLeavesTheTapLandsAsTheBarChangesTheBarTurnsGoldAndThePanelNamesTheEnding) {
    Log::SetEcho(false);
    Settings::Close();
    Engine e{HallwayEngineOptions()};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    Autoplayer player;
    e.beginFrame.AddUnowned([&] { player.Step(e); });
    float points = 0;
    int asked = 0;
    vec2 tap{-1.0f};
    int sub = Signals().AddUnowned([&](const Signal& s) {
        if (s.kind == "popularity") points = s.value;
        if (s.kind == "popularity_due" && !asked++) tap = Input::PointerPosition();
    });
    auto* bar = e.world().FindObjectOfType<PopularBarController>();
    ASSERT_TRUE(bar);
    vec4 below = bar->barFill->color();
    // the first high five: a "+10" shows at the tap on its frame...
    int frames = 0;
    while (!asked && frames++ < 60 * 30) e.Step(1 / 60.f);
    ASSERT_EQ(points, 0);
    RenderFrame f;
    e.CollectFrame(f);
    Drawn first = FindText(f, "+10");
    ASSERT_TRUE(first.found);
    EXPECT_LT(glm::length(first.at - tap), 0.1f * float(f.width));
    // ...and is on the bar's fill on the frame the bar changes
    while (points == 0 && frames++ < 60 * 30) e.Step(1 / 60.f);
    ASSERT_GT(points, 0);
    e.CollectFrame(f);
    Rect fill;
    ASSERT_TRUE(Ui::ScreenRectOf(bar->barFill->sceneObject(), fill));
    Drawn landed = FindText(f, "+10");
    ASSERT_TRUE(landed.found);
    vec2 goal(fill.min.x + fill.size().x * points / 100.0f, fill.center().y);
    EXPECT_LT(glm::length(landed.at - goal), 2.0f);
    EXPECT_EQ(bar->barFill->color(), below);
    // above the kiss threshold the fill is another colour
    while (points <= 60.5f && frames++ < 60 * 60) e.Step(1 / 60.f);
    ASSERT_GT(points, 60.5f);
    e.Step(1 / 60.f);
    EXPECT_NE(bar->barFill->color(), below);
    // the complete panel says which ending it was
    SceneObject* line = e.world().Find("EndingLine");
    ASSERT_TRUE(line);
    while (line->GetComponent<Text>()->text().empty() && frames++ < 60 * 60) e.Step(1 / 60.f);
    EXPECT_EQ(line->GetComponent<Text>()->text(), "He kissed you!");
    Signals().Remove(sub);
}

// A slap with the bar at 0 still shows its "-10"; when it lands, a burst about a fifth of
// the screen wide shows on screen and the picture shakes for a moment, while the camera's
// node stays put (the shake is in the drawn view only).
TEST(Feedback, ASlapShowsItsMinusTenAtZeroABurstOnScreenAndShakesOnlyThePicture) {
    Log::SetEcho(false);
    Settings::Close();
    Engine e{HallwayEngineOptions()};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    for (int i = 0; i < 30; ++i) e.Step(1 / 60.f);
    auto* student = e.world().FindObjectOfType<Student>();
    Camera* cam = Camera::main();
    ASSERT_TRUE(student && cam);
    student->PlaySlap();
    e.Step(1 / 60.f);
    RenderFrame f;
    e.CollectFrame(f);
    EXPECT_TRUE(FindText(f, "-10").found);
    auto burst = [](const RenderFrame& frame) -> const UiDraw* {
        for (auto& d : frame.ui)
            if (d.sprite == "star" && d.scale.x > 0.5f && d.size.x > 0.15f * float(frame.width) && d.color.w > 0)
                return &d;
        return nullptr;
    };
    EXPECT_FALSE(burst(f));
    EXPECT_EQ(f.view, cam->viewMatrix());
    for (int i = 0; i < 24; ++i) e.Step(1 / 60.f);  // the slap lands at 0.3 s
    vec3 camAt = cam->node().position();
    quat camTurn = cam->node().rotation();
    e.CollectFrame(f);
    const UiDraw* b = burst(f);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->center.x > 0 && b->center.x < float(f.width) && b->center.y > 0 && b->center.y < float(f.height));
    EXPECT_NE(f.view, cam->viewMatrix());
    EXPECT_EQ(cam->node().position(), camAt);
    EXPECT_EQ(cam->node().rotation(), camTurn);
    for (int i = 0; i < 40; ++i) e.Step(1 / 60.f);
    e.CollectFrame(f);
    EXPECT_FALSE(burst(f));
    EXPECT_EQ(f.view, cam->viewMatrix());
}

// A fail sequence the levels do not wire today still says what happened: the teacher's,
// and a classmate's with no bell that rang.
TEST(Feedback, EachFailSequenceGivesTheFailedPanelItsOwnReason) {
    Log::SetEcho(false);
    struct Case {
        const char* component;
        const char* call;
        const char* reason;
    };
    for (Case c : {Case{"Teacher", "FailAnimCoroutine", "The teacher caught you!"},
                   Case{"Student", "PlayFail", "A classmate stopped you!"}}) {
        SCOPED_TRACE(c.component);
        Settings::Close();
        Engine e{HallwayEngineOptions()};
        ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
        e.Step(1 / 60.f);
        Behaviour* who = c.component == std::string("Teacher")
                             ? static_cast<Behaviour*>(e.world().FindObjectOfType<Teacher>())
                             : e.world().FindObjectOfType<Student>();
        ASSERT_TRUE(who);
        ASSERT_TRUE(InvokeOperation(who->sceneObject(), c.component, c.call, nullptr));
        for (int i = 0; i < 60 * 8; ++i) e.Step(1 / 60.f);
        SceneObject* line = e.world().Find("FailReason");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->GetComponent<Text>()->text(), c.reason);
    }
}

// The HUD's sound button: a tap on it flips and stores the setting and never reaches the
// game, even with a classmate right behind it (with the button gone, the same tap slaps
// her). The vibration button shows only where there is a haptics device; off, a pulse is
// neither traced nor felt.
struct CountingHaptics : HapticsDevice {
    int* count;
    explicit CountingHaptics(int* c) : count(c) {}
    void vibrate(const HapticPattern&) override { ++*count; }
};

TEST(Feedback, TheHudButtonsStoreTheirSettingsAndATapOnThemNeverReachesTheGame) {
    Log::SetEcho(false);
    test::TempDir data("hw-hud");
    int felt = 0;
    Haptics::SetDevice(std::make_unique<CountingHaptics>(&felt));
    EngineOptions o = HallwayEngineOptions();
    o.dataDir = data.path.string();
    Engine e{o};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    int reaches = 0;
    int sub = Signals().AddUnowned([&](const Signal& s) {
        if (s.kind == "clip" && s.name.substr(0, 11) == "hand_reach_") ++reaches;
    });
    auto tapAt = [&](vec2 at) {
        Input::QueueTap(at);
        for (int i = 0; i < 3; ++i) e.Step(1 / 60.f);
    };
    auto middleOf = [](SceneObject& o) {
        Rect r;
        EXPECT_TRUE(Ui::ScreenRectOf(o, r));
        return r.center();
    };
    for (int i = 0; i < 60; ++i) e.Step(1 / 60.f);  // Play pops up
    tapAt(middleOf(*e.world().Find("PlayButton")));
    ASSERT_TRUE(Player::isPlay);
    for (int i = 0; i < 30; ++i) e.Step(1 / 60.f);
    SceneObject* sound = e.world().Find("SoundButton");
    SceneObject* buzz = e.world().Find("HapticsButton");
    ASSERT_TRUE(sound && buzz);
    EXPECT_TRUE(buzz->activeInHierarchy());
    // a classmate 4 m behind the sound button
    vec2 at = middleOf(*sound);
    auto* student = e.world().FindObjectOfType<Student>();
    Camera* cam = Camera::main();
    Ray ray = cam->ScreenPointToRay(at);
    student->node().setPosition(ray.origin + ray.direction * 4.0f - vec3(0, 1.0f, 0));
    e.Step(1 / 60.f);
    tapAt(at);
    EXPECT_EQ(reaches, 0);
    EXPECT_FALSE(Settings::GetBool("sound", true));
    EXPECT_FALSE(sound->GetComponent<Toggle>()->isOn());
    tapAt(middleOf(*buzz));
    EXPECT_EQ(reaches, 0);
    EXPECT_FALSE(Settings::GetBool("haptics", true));
    Haptics::Pulse("tap", {15});
    EXPECT_EQ(felt, 0);
    // the stored settings survive the process (read back from the file)
    Settings::Close();
    Settings::Open(data.path.string());
    EXPECT_FALSE(Settings::GetBool("sound", true));
    EXPECT_FALSE(Settings::GetBool("haptics", true));
    // without the button in the way, the same tap is the classmate's
    sound->SetActive(false);
    e.Step(1 / 60.f);
    tapAt(at);
    EXPECT_EQ(reaches, 1);
    Signals().Remove(sub);
    Settings::SetBool("haptics", true);
    Haptics::SetDevice(nullptr);
}

// Where there is no haptics device (the desktop), the vibration button does not show.
TEST(Feedback, TheVibrationButtonShowsOnlyWhereThereIsAHapticsDevice) {
    Log::SetEcho(false);
    Settings::Close();
    Haptics::SetDevice(nullptr);
    Engine e{HallwayEngineOptions()};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    e.Step(1 / 60.f);
    SceneObject* buzz = e.world().Find("HapticsButton");
    EXPECT_TRUE(!buzz || !buzz->activeInHierarchy());
    SceneObject* sound = e.world().Find("SoundButton");
    ASSERT_TRUE(sound && sound->activeInHierarchy());
    Rect r;
    ASSERT_TRUE(Ui::ScreenRectOf(*sound, r));
    EXPECT_GE(r.size().x / float(e.screenWidth()) * 540.0f, 60.0f);  // a phone's touch target
}

// The HUD reads cleanly over the corridor: "POPULARITY" (its text's extent at its size)
// stays left of the threshold mark and the backings are opaque, in every level.
TEST(Feedback, TheHudLabelClearsTheMarkAndItsBackingsAreOpaque) {
    Log::SetEcho(false);
    for (const char* level : {"Level1", "Level2", "Level3"}) {
        SCOPED_TRACE(level);
        Settings::Close();
        Engine e{HallwayEngineOptions()};
        ASSERT_TRUE(e.world().LoadSceneNow(level));
        e.Step(1 / 60.f);
        SceneObject* label = nullptr;
        for (Text* t : e.world().FindObjectsOfType<Text>())
            if (t->text() == "POPULARITY") label = &t->sceneObject();
        SceneObject* mark = e.world().Find("Mark60");
        ASSERT_TRUE(label && mark);
        Rect l, m;
        ASSERT_TRUE(Ui::ScreenRectOf(*label, l) && Ui::ScreenRectOf(*mark, m));
        // bold capitals are at most 0.75 of their size wide each
        float textHalf = 0.5f * 0.75f * 10 * label->GetComponent<Text>()->fontSize() * float(e.screenWidth()) / 1080.0f;
        EXPECT_LT(l.center().x + textHalf, m.min.x);
        for (const char* backing : {"PopularBar", "LevelLabel", "BellBack"}) {
            SceneObject* o = e.world().Find(backing);
            if (!o && std::string(backing) == "BellBack") continue;  // Level2's bell only
            ASSERT_TRUE(o) << backing;
            EXPECT_GE(o->GetComponent<Image>()->color().w, 0.99f) << backing;
        }
    }
}

// A shown "HIGH 5!" balloon whose classmate is on screen is drawn over the scenery (its
// bubble and its text); once the classmate has gone off screen it is not.
TEST(Feedback, ABalloonWhoseClassmateIsOnScreenIsDrawnOverTheScenery) {
    Log::SetEcho(false);
    Settings::Close();
    Engine e{HallwayEngineOptions()};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    Autoplayer player;
    e.beginFrame.AddUnowned([&] { player.Step(e); });
    auto shown = [&]() -> Student* {
        for (Student* s : e.world().FindObjectsOfType<Student>())
            if (s->balloon && s->balloon->sceneObject().activeInHierarchy()) return s;
        return nullptr;
    };
    int frames = 0;
    while (!shown() && frames++ < 60 * 30) e.Step(1 / 60.f);
    for (int i = 0; i < 30; ++i) e.Step(1 / 60.f);  // grown
    ASSERT_TRUE(shown());
    RenderFrame f;
    e.CollectFrame(f);
    int onTop = 0, texts = 0;
    for (auto& t : f.worldTexts)
        if (t.text == "HIGH 5!") ++texts, onTop += t.onTop;
    ASSERT_GT(texts, 0);
    EXPECT_EQ(onTop, texts);
    size_t topQuads = 0;
    for (auto& q : f.worldQuads) topQuads += q.onTop;
    EXPECT_GE(topQuads, size_t(2 * texts));  // a bubble and a heart each
    // a classmate off screen: behind the camera
    Student* s = shown();
    Camera* cam = Camera::main();
    s->node().setPosition(cam->node().position() - cam->node().forward() * 5.0f);
    e.Step(1 / 60.f);
    e.CollectFrame(f);
    auto* canvas = s->balloon->sceneObject().GetComponent<Canvas>();
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(canvas->drawOnTop);
}

// The bar at the top shows the run's way to the boy: nothing before Play, then a dot that
// only moves on, from 0 to nearly all the way when the boy reacts, drawn above the HUD.
TEST(Feedback, TheRunsProgressGoesFromPlayToTheBoy) {
    Log::SetEcho(false);
    Settings::Close();
    Engine e{HallwayEngineOptions()};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    Autoplayer player;
    e.beginFrame.AddUnowned([&] { player.Step(e); });
    bool reacted = false;
    int sub = Signals().AddUnowned(
        [&](const Signal& s) { reacted = reacted || (s.kind == "clip" && s.object == "Boy" && s.name == "boy_kiss"); });
    auto& overlay = Engine::Get<FeedbackOverlay>();
    e.Step(1 / 60.f);
    EXPECT_LT(overlay.progress(), 0);
    float last = -1;
    int frames = 0;
    while (!reacted && frames++ < 60 * 40) {
        e.Step(1 / 60.f);
        EXPECT_GE(overlay.progress(), last);
        last = overlay.progress();
    }
    ASSERT_TRUE(reacted);
    EXPECT_GT(last, 0.85f);
    RenderFrame f;
    e.CollectFrame(f);
    bool dot = false;
    for (auto& d : f.ui) dot = dot || (d.sprite == "circle" && d.center.y > 0.97f * float(f.height));
    EXPECT_TRUE(dot);
    Signals().Remove(sub);
}

// The corners' end walls and the walls across from the turns are dressed (a window, a
// poster with the way, a notice board), with pictures only: nothing a tap or her contact
// box could hit, and nothing that runs (so nothing draws from the game's random stream).
TEST(Feedback, TheCornersAreDressedWithPropsThatHaveNoColliderAndNoBehaviour) {
    Log::SetEcho(false);
    struct Case {
        const char* level;
        std::vector<const char*> props;
    };
    for (const Case& c :
         {Case{"Level2", {"BendA", "NoticeBend"}}, Case{"Level3", {"BendA", "PosterBend", "BendB", "NoticeBend"}}}) {
        SCOPED_TRACE(c.level);
        Settings::Close();
        Engine e{HallwayEngineOptions()};
        ASSERT_TRUE(e.world().LoadSceneNow(c.level));
        for (const char* name : c.props) {
            std::vector<SceneObject*> found = e.world().FindAllByName(name);
            ASSERT_FALSE(found.empty()) << name;
            for (SceneObject* o : found) {
                EXPECT_TRUE(o->GetComponentsInChildren<Collider>(true).empty()) << name;
                size_t meshes = o->GetComponentsInChildren<MeshRenderer>(true).size();
                EXPECT_GE(meshes, 2u) << name;
                EXPECT_EQ(o->GetComponentsInChildren<Behaviour>(true).size(),
                          meshes + o->GetComponentsInChildren<MeshText>(true).size())
                    << name;
            }
        }
    }
}

// Each level scene plays its own loop, and a scene without one the default; a change of
// scene fades from one to the other.
TEST(Feedback, EachLevelScenePlaysItsOwnMusicLoop) {
    Log::SetEcho(false);
    Settings::Close();
    Engine e{HallwayEngineOptions()};
    Audio& audio = Engine::Get<Audio>();
    struct Case {
        const char* scene;
        const char* loop;
    };
    bool started = false;
    for (Case c : {Case{"Level2", "music_Level2"}, Case{"Level3", "music_Level3"}, Case{"Level1", "music"},
                   Case{"KitUI", "music"}, Case{"Level2", "music_Level2"}}) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(e.world().LoadSceneNow(c.scene));
        e.Step(1 / 60.f);
        if (!started) audio.Start(), started = true;
        e.Step(1 / 60.f);
        EXPECT_TRUE(audio.musicPlaying());
        EXPECT_EQ(audio.musicLoop(), c.loop);
    }
}

}  // namespace feedback
