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
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/Autoplay.h"
#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Signals.h"
#include "engine/audio/Audio.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/Wav.h"
#include "engine/core/Log.h"
#include "engine/io/Assets.h"
#include "engine/io/Settings.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Ui.h"
#include "run/PopularBarController.h"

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
    EXPECT_EQ(count, 16);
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
    for (const char* n : {"button", "door", "whoosh", "slap", "tick", "bell", "fall", "panel"})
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

TEST(Feedback, APlusTenFliesToTheBarTheBarTurnsGoldAboveTheThresholdAndThePanelNamesTheEnding) {
    Log::SetEcho(false);
    Settings::Close();
    Engine e{HallwayEngineOptions()};
    ASSERT_TRUE(e.world().LoadSceneNow("Level1"));
    Autoplayer player;
    e.beginFrame.AddUnowned([&] { player.Step(e); });
    float points = 0;
    int sub = Signals().AddUnowned([&](const Signal& s) {
        if (s.kind == "popularity") points = s.value;
    });
    auto* bar = e.world().FindObjectOfType<PopularBarController>();
    ASSERT_TRUE(bar);
    vec4 below = bar->barFill->color();
    // the first high five: a "+10" appears and closes in on the bar's fill
    int frames = 0;
    while (points == 0 && frames++ < 60 * 30) e.Step(1 / 60.f);
    ASSERT_GT(points, 0);
    RenderFrame f;
    e.CollectFrame(f);
    Drawn first = FindText(f, "+10");
    ASSERT_TRUE(first.found);
    Rect fill;
    ASSERT_TRUE(Ui::ScreenRectOf(bar->barFill->sceneObject(), fill));
    for (int i = 0; i < 36; ++i) e.Step(1 / 60.f);
    e.CollectFrame(f);
    Drawn later = FindText(f, "+10");
    ASSERT_TRUE(later.found);
    vec2 goal(fill.min.x + fill.size().x * points / 100.0f, fill.center().y);
    EXPECT_LT(glm::length(later.at - goal), 0.5f * glm::length(first.at - goal));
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

}  // namespace feedback
