// Clips and clip players: clip files and their errors, sampling, playing at once,
// cross-fade weights over time, continuing a clip that is playing, end events, the
// pose blend, the trace line, authored players and the state-machine animator.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/Registration.h"
#include "engine/anim/Animator.h"
#include "engine/anim/ClipPlayer.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/io/Assets.h"
#include "engine/io/SceneFile.h"

using namespace hw;
namespace fs = std::filesystem;

namespace {

// Length of one frame in seconds. Expected times are frame counts times this value: 18 frames make
// 0.3 s and 30 frames make 0.5 s. The sums build up rounding, so most times are compared with a
// tolerance.
constexpr float kDt = 1 / 60.f;

// Builds a clip from JSON text without touching the asset folder. A refused clip is a non-fatal
// failure that prints the parser's message, and the test then goes on with the clip as it stands.
// Text that is not JSON at all throws from json::parse instead.
ClipRef MakeClip(const std::string& name, const std::string& text) {
    auto c = std::make_shared<Clip>();
    std::string err;
    EXPECT_TRUE(ParseClip(nlohmann::json::parse(text), name, *c, err)) << err;
    return c;
}

// a clip that moves the player's own node along x from `x0` to `x1`
ClipRef MoveClip(const std::string& name, float length, bool looping, float x0 = 0, float x1 = 1) {
    // The length and the time of the last key pass through the same conversion, so both come out
    // as the same digits. The last key therefore sits exactly at the clip's end and is not refused
    // as lying beyond the length.
    auto n = [](float v) { return nlohmann::json(v).dump(); };
    // Two keys give a straight ramp, so x tells the clip time: with length 2 and the default 0 to
    // 1, x is 0.5 at 1 s.
    return MakeClip(name, "{\"length\": " + n(length) + ", \"looping\": " + (looping ? "true" : "false") +
                              ", \"tracks\": [{\"path\": \"\", \"position\": [[0, [" + n(x0) + ", 0, 0]], [" +
                              n(length) + ", [" + n(x1) + ", 0, 0]]]}]}");
}

// Takes the options the game registers and turns loadBuildList off, because each test supplies its
// own objects or scene text.
EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

// A scratch assets folder with the clips a test writes.
class ScratchAssets {
public:
    // Keeps the old root before replacing it, so the destructor can put it back. The process id in
    // the folder name keeps test programs running side by side apart. The cache is cleared after
    // the switch, or a clip of the same name loaded from the old root could be returned.
    ScratchAssets() : saved_(Assets::Root()) {
        dir_ = fs::temp_directory_path() / ("hw-clips-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "clips");
        Assets::SetRoot(dir_);
        ClearClipCache();
    }
    // Puts the old root back and then clears the cache, so that a clip such as "idle" from the
    // scratch folder is not handed to a later test. The folder goes last, when the root no longer
    // points at it.
    ~ScratchAssets() {
        Assets::SetRoot(saved_);
        ClearClipCache();
        fs::remove_all(dir_);
    }
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before the test asks for the clip. The name is given without folder or extension, as
    // for LoadClip.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / "clips" / (name + ".json")) << text;
    }

private:
    fs::path saved_, dir_;
};

// googletest makes a new fixture object for each test, so each one begins with its own engine and
// world and no clip states carried over.
class ClipPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetEcho(false); }
    // The component belongs to the scene object, so the reference holds until that object is
    // destroyed.
    ClipPlayer& MakePlayer(const char* name = "girl") {
        SceneObject* o = w.CreateObject(name);
        return *o->AddComponent<ClipPlayer>();
    }
    // Steps the whole engine and not just the player, so time, fades, end events and node
    // placement advance together as they do in the game.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(kDt);
    }
    // Must stay above w: members are initialised in the order they are declared, and w is bound to
    // this engine's world.
    Engine engine{Opts()};
    World& w = engine.world();
};

}  // namespace

// ---- clip files
TEST(ClipFile, ErrorsNameTheJsonPathAndWhatWasExpected) {
    // A correct track shared by several cases, so that the field under test is the one thing wrong
    // in their text and the error can be about nothing else.
    const std::string track = R"({"position": [[0, [0, 0, 0]]]})";
    struct Case {
        std::string text, where, what;
    };
    // The paths count from 0 and name the offending key: a scale key at 0.2 after one at 0.5 is
    // reported at scale/1, while a first key at 1.5 in a clip of length 1 is reported at scale/0.
    // The spelling "positon" is part of its case, which expects unknown fields to be refused.
    const Case cases[] = {
        {"[]", "/", "expects a clip (an object)"},
        {R"({"length": -1, "tracks": [)" + track + "]}", "/length", "0 seconds or more"},
        {R"({"tracks": [)" + track + "]}", "/length", "missing"},
        {R"({"length": 1})", "/tracks", "missing"},
        {R"({"length": 1, "tracks": []})", "/tracks", "at least one track"},
        {R"({"length": 1, "looping": "yes", "tracks": [)" + track + "]}", "/looping", "expects a bool"},
        {R"({"length": 1, "tracks": [{"path": "Arm"}]})", "/tracks/0", "at least one key"},
        {R"({"length": 1, "tracks": [{"positon": []}]})", "/tracks/0", "unexpected field \"positon\""},
        {R"({"length": 1, "tracks": [{"position": [[0, [1, 2]]]}]})", "/tracks/0/position/0", "[time, [x, y, z]]"},
        {R"({"length": 1, "tracks": [{"scale": [[0.5, [1, 1, 1]], [0.2, [1, 1, 1]]]}]})", "/tracks/0/scale/1",
         "rising order"},
        {R"({"length": 1, "tracks": [{"scale": [[1.5, [1, 1, 1]]]}]})", "/tracks/0/scale/0",
         "within the clip's length"},
        {R"({"length": 1, "tracks": [{"rotation": [[0, [0, 0, 0]], [1, [0, 0, 0, 1]]]}]})", "/tracks/0/rotation/1",
         "same form"},
        {R"({"length": 1, "tracks": [{"rotation": [[0, [0, 0, 0, 0]]]}]})", "/tracks/0/rotation/0",
         "non-zero quaternion"},
        {R"({"length": 1, "tracks": [{"path": 3, "scale": [[0, [1, 1, 1]]]}]})", "/tracks/0/path", "a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Clip clip;
        // A marker to detect partial writes: a parser that filled the clip before finishing its
        // checks would replace this name.
        clip.name = "untouched";
        std::string err;
        EXPECT_FALSE(ParseClip(nlohmann::json::parse(c.text), "x", clip, err));
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this requires the message to begin with the JSON path and a colon.
        EXPECT_EQ(err.rfind(c.where + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.what), std::string::npos) << err;
        EXPECT_EQ(clip.name, "untouched");  // nothing kept on failure
    }
}

TEST(ClipFile, LoadsAndCachesFromAssetsAndRefusesPathsInNames) {
    // Must live as long as the loads below, because the assets root points at its folder until it
    // is destroyed.
    ScratchAssets assets;
    assets.write(
        "wave",
        R"({"length": 0.5, "looping": true, "tracks": [{"path": "Arm/Hand", "rotation": [[0, [0, 0, 0]], [0.5, [0, 90, 0]]]}]})");
    assets.write("bad", R"({"length": "long", "tracks": []})");
    std::string err;
    ClipRef wave = LoadClip("wave", err);
    ASSERT_TRUE(wave) << err;
    EXPECT_EQ(wave->name, "wave");
    EXPECT_TRUE(wave->looping);
    EXPECT_EQ(wave->tracks[0].path, "Arm/Hand");
    // Compares the pointers, so the second load has to return the cached object itself and not an
    // equal copy read again.
    EXPECT_EQ(LoadClip("wave", err), wave);
    EXPECT_FALSE(LoadClip("bad", err));
    // A content error carries the file first and then the JSON path inside it, so the author of a
    // clip can find the spot from the message alone.
    EXPECT_EQ(err.rfind("clips/bad.json: /length: expects a number", 0), 0u) << err;
    EXPECT_FALSE(LoadClip("missing", err));
    EXPECT_NE(err.find("clips/missing.json"), std::string::npos) << err;
    // The message checked here differs from the one for a missing file, which shows that the name
    // itself was refused rather than looked up and not found.
    for (const char* name : {"../wave", "a/b", "", "..\\x"}) {
        EXPECT_FALSE(LoadClip(name, err));
        EXPECT_NE(err.find("not a plain name"), std::string::npos) << name;
    }
}

TEST(ClipSample, LinearBetweenKeysHeldAtTheEndsWrappedWhenLooping) {
    ClipRef c = MakeClip("c", R"({"length": 2, "tracks": [
        {"position": [[0.5, [0, 0, 0]], [1.5, [4, 0, 0]], [1.5, [10, 0, 0]]],
         "rotation": [[0, [0, 0, 0]], [1, [0, 350, 0]]]},
        {"path": "q", "rotation": [[0, [0, 0, 0, 1]], [1, [0, 1, 0, 0]]]}]})");
    // The position track has keys at 0.5 and 1.5, so time 0 lies before the first key and holds
    // its value. Time 1 is half-way from x 0 to x 4 and gives 2. Of the two keys at 1.5 the later
    // one wins from that time on.
    const ClipTrack& t = c->tracks[0];
    EXPECT_EQ(t.samplePosition(0), vec3(0));
    EXPECT_EQ(t.samplePosition(1), vec3(2, 0, 0));
    EXPECT_EQ(t.samplePosition(1.5f), vec3(10, 0, 0));  // two keys at one time: a step
    EXPECT_EQ(t.samplePosition(2), vec3(10, 0, 0));
    // Euler keys turn each angle as authored (the long way round here)
    EXPECT_NEAR(glm::abs(glm::dot(t.sampleRotation(0.5f), EulerToQuat({0, 175, 0}))), 1, 1e-5);
    // quaternion keys along the shortest arc: half of 180 degrees about Y
    EXPECT_NEAR(glm::abs(glm::dot(c->tracks[1].sampleRotation(0.5f), EulerToQuat({0, 90, 0}))), 1, 1e-5);
    // The text has no "looping" field and the clip counts as not looping, so times outside 0 to 2
    // are held at the nearer end.
    EXPECT_EQ(c->sampleTime(3), 2);
    EXPECT_EQ(c->sampleTime(-1), 0);
    ClipRef loop = MoveClip("loop", 1, true);
    // A looping clip of length 1 wraps 2.25 to 0.25 after two full rounds.
    EXPECT_NEAR(loop->sampleTime(2.25f), 0.25f, 1e-6);
}

// The clips' Euler tracks turn into quaternions through EulerToUnitQuat: the rotation
// EulerToQuat gives to within 1e-6 rad, over every key of the game's clips and a sweep
// of all three angles together (so the order of the axes is checked, not only each axis).
TEST(ClipSample, EulerTracksGiveTheRotationsOfEulerToQuat) {
    auto angle = [](quat a, quat b) {
        if (glm::dot(a, b) < 0) b = -b;
        return 2.0 * std::atan2(double(glm::length(a - b)), double(glm::length(a + b)));
    };
    std::vector<vec3> angles;
    for (int i = 0; i < 2000; ++i)
        angles.push_back({std::fmod(i * 37.7f, 720.0f) - 360.0f, std::fmod(i * 91.3f, 720.0f) - 360.0f,
                          std::fmod(i * 13.1f, 720.0f) - 360.0f});
    size_t keys = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Assets::Path("clips"))) {
        std::string err;
        ClipRef c = LoadClip(entry.path().stem().string(), err);
        ASSERT_TRUE(c) << err;
        for (const ClipTrack& t : c->tracks)
            for (const auto& k : t.eulerRotation) angles.push_back(k.value), ++keys;
    }
    EXPECT_GT(keys, 100u);  // the game's clips were read
    double worst = 0;
    for (vec3 e : angles) {
        quat fast = EulerToUnitQuat(e);
        worst = std::max(worst, angle(fast, EulerToQuat(e)));
        EXPECT_NEAR(glm::length(fast), 1.0f, 1e-6f) << e.x << " " << e.y << " " << e.z;
    }
    EXPECT_LT(worst, 1e-6);
}

// ---- playing
TEST_F(ClipPlayerTest, PlayAtOnceStopsEveryOtherStateAndContinuesAPlayingClip) {
    ClipPlayer& p = MakePlayer();
    ClipRef walk = MoveClip("walk", 1, true), idle = MoveClip("idle", 2, true), muck = MoveClip("muck", 1, false);
    ClipState* w1 = p.Play(walk);
    EXPECT_EQ(w1->weight(), 1);
    Frames(18);
    EXPECT_NEAR(w1->time, 0.3f, 1e-4);
    EXPECT_EQ(p.Play(walk), w1);  // already playing: continues from its time
    EXPECT_NEAR(w1->time, 0.3f, 1e-4);
    // Six frames are 0.1 s of a 0.5 s fade, so idle stands at weight 0.2 and walk at 0.8. Both are
    // then running when muck is played, and the loop below proves that Play stops each of them.
    ClipState* i = p.CrossFade(idle, 0.5f);
    Frames(6);
    ClipState* m = p.Play(muck, 2.2f);
    EXPECT_EQ(m->speed, 2.2f);
    EXPECT_EQ(p.current(), m);
    for (ClipState* s : {w1, i}) {
        EXPECT_EQ(s->weight(), 0);
        EXPECT_EQ(s->time, 0);
    }
    // a stopped state starts again from 0 and keeps its pointer
    Frames(3);
    EXPECT_EQ(p.Play(walk), w1);
    EXPECT_EQ(w1->time, 0);
    // A null clip gives no state and must leave the playing one alone, so callers may pass a clip
    // that was not assigned.
    EXPECT_EQ(p.Play(ClipRef()), nullptr);
    EXPECT_EQ(p.current(), w1);
}

TEST_F(ClipPlayerTest, CrossFadeMovesWeightsAtOneOverFadePerSecond) {
    ClipPlayer& p = MakePlayer();
    ClipRef a = MoveClip("a", 5, true), b = MoveClip("b", 5, true);
    ClipState* sa = p.Play(a);
    Frames(30);
    ClipState* sb = p.CrossFade(b, 0.5f);
    // Checks each frame and not just the end, so a fade with another curve would fail. At k = 15
    // the fade has run 0.25 s of 0.5 s and both weights are 0.5.
    for (int k = 1; k <= 15; ++k) {
        engine.Step(kDt);
        ASSERT_NEAR(sb->weight(), k * kDt / 0.5f, 1e-4);
        ASSERT_NEAR(sa->weight(), 1 - k * kDt / 0.5f, 1e-4);
    }
    EXPECT_TRUE(sa->isFadingOut());
    EXPECT_NEAR(sb->time, 0.25f, 1e-4);  // the incoming clip runs from its first fade frame
    // back to a, which is at half weight: it needs half the fade, continuing from its time
    float aTime = sa->time;
    // The weight moves at 1 / 0.5 = 2 per second. As a is already at 0.5, it needs 0.25 s, which
    // is the 15 frames run below, and not the full fade.
    ClipState* again = p.CrossFade(a, 0.5f);
    EXPECT_EQ(again, sa);
    EXPECT_FLOAT_EQ(again->time, aTime);  // what GameManager.PlayAnim-style callers read back
    EXPECT_NEAR(aTime, 0.75f, 1e-4);
    Frames(15);
    // Compared exactly: the fade has to land on 1 and 0 and not merely come close, since reaching
    // 0 is what stops the outgoing state.
    EXPECT_EQ(sa->weight(), 1);
    EXPECT_EQ(sb->weight(), 0);
    EXPECT_EQ(sb->time, 0);  // faded out: stopped
    EXPECT_NEAR(sa->time, 1.0f, 1e-4);
}

TEST_F(ClipPlayerTest, EndEventOncePerPlayOnlyForTheCurrentNonLoopingState) {
    ClipPlayer& p = MakePlayer();
    ClipRef reach = MoveClip("reach", 0.5f, false), idle = MoveClip("idle", 1, true);
    int ends = 0, replaced = 0;
    ClipState* s = p.CrossFade(reach, 0.3f);
    s->OnEndUnowned([&] { ++replaced; });
    s->OnEndUnowned([&] { ++ends; });  // a new end event replaces the previous one
    // 29 frames are about 0.483 s, one frame short of the clip's 0.5 s end.
    Frames(29);
    EXPECT_EQ(ends, 0);
    engine.Step(kDt);  // time reaches 0.5
    EXPECT_EQ(ends, 1);
    // The state's time keeps counting past the clip's length while the pose is held, so a missing
    // "already raised" rule would show as 60 more events.
    Frames(60);
    EXPECT_EQ(ends, 1);  // held at its last pose, no repeat
    EXPECT_EQ(replaced, 0);
    s->time = 0;  // setting the time back re-arms it
    Frames(30);
    EXPECT_EQ(ends, 2);
    // playing it again while it holds past its end: continues there, and ends once more
    EXPECT_EQ(p.CrossFade(reach, 0.3f), s);
    EXPECT_GT(s->time, 0.5f);
    engine.Step(kDt);
    EXPECT_EQ(ends, 3);
    Frames(10);
    EXPECT_EQ(ends, 3);

    // looping clips never raise it
    int loops = 0;
    // The 150 frames below cover 2.5 rounds of this 1 s clip, so its end is passed twice.
    ClipState* l = p.Play(idle);
    l->OnEndUnowned([&] { ++loops; });
    Frames(150);
    EXPECT_EQ(loops, 0);

    // a state that fades out as its time passes the end stays quiet
    ClipState* r = p.Play(reach);
    r->time = 0;
    // 24 frames bring reach to 0.4 s. The next 12 frames bring it to 0.6 s, past its end, while
    // only 0.2 s of the 0.3 s fade is over, so it still has weight but is no longer the current
    // state.
    Frames(24);
    p.CrossFade(idle, 0.3f);
    Frames(12);  // reach's time passes 0.5 during the fade
    EXPECT_GT(r->time, 0.5f);
    EXPECT_EQ(ends, 3);
}

TEST_F(ClipPlayerTest, AnEndCallbackMayCrossFadeToTheNextClip) {
    ClipPlayer& p = MakePlayer();
    ClipRef penad = MoveClip("rightPenad", 0.2f, false), idle = MoveClip("idle", 1, true);
    ClipState* s = p.CrossFade(penad, 0.3f);
    // Runs during the engine's step, so the set of playing states changes while the player is
    // being advanced. The clip's end at 0.2 s also comes before its own 0.3 s fade-in is complete,
    // at weight 2/3.
    s->OnEndUnowned([&] { p.CrossFade(idle, 0.3f); });
    Frames(12);
    ASSERT_EQ(p.current()->clip(), idle);
    // 18 frames are the full 0.3 s of the second fade, after which the finished clip is at 0 and
    // idle at 1.
    Frames(18);
    EXPECT_EQ(p.state(penad)->weight(), 0);
    EXPECT_EQ(p.state(idle)->weight(), 1);
}

TEST_F(ClipPlayerTest, PoseBlendsWeightedStatesAndLeavesTheRestToTheRestPlacement) {
    SceneObject* girl = w.CreateObject("girl");
    SceneObject* arm = w.CreateObject("Arm", &girl->node());
    SceneObject* hand = w.CreateObject("Hand", &arm->node());
    SceneObject* other = w.CreateObject("Other", &girl->node());
    // Set before the player is added and before any clip plays, so this is the rest placement that
    // the blend falls back on. The values differ from each clip's keys to make its share visible.
    hand->node().setLocalPosition({0, 5, 0});
    other->node().setLocalPosition({7, 7, 7});
    auto* p = girl->AddComponent<ClipPlayer>();
    ClipRef hold = MakeClip("hold", R"({"length": 1, "tracks": [
        {"path": "Arm/Hand", "position": [[0, [2, 0, 0]]], "rotation": [[0, [0, 90, 0]]]}]})");
    ClipRef lift = MakeClip("lift", R"({"length": 1, "tracks": [
        {"path": "Arm/Hand", "position": [[0, [0, 0, 4]]], "scale": [[0, [3, 3, 3]]], "rotation": [[0, [0, 0, 0]]]}]})");
    // fading in from nothing: the rest placement fills the remaining weight
    p->CrossFade(hold, 0.5f);
    // 15 frames give hold weight 0.5 and leave 0.5 to the rest: half of (2, 0, 0) plus half of (0,
    // 5, 0) is (1, 2.5, 0).
    Frames(15);
    EXPECT_NEAR(glm::distance(hand->node().localPosition(), vec3(1, 2.5f, 0)), 0, 1e-4);
    Frames(15);
    EXPECT_NEAR(glm::distance(hand->node().localPosition(), vec3(2, 0, 0)), 0, 1e-4);
    // half-way through a cross-fade: weighted average, rotations blended
    p->CrossFade(lift, 0.5f);
    // Both clips are at 0.5: positions (2, 0, 0) and (0, 0, 4) average to (1, 0, 2), and 90 and 0
    // degrees blend to 45. Hold has no scale track, so the rest scale 1 takes its share: 0.5 * 3 +
    // 0.5 * 1 = 2.
    Frames(15);
    Node& h = hand->node();
    EXPECT_NEAR(glm::distance(h.localPosition(), vec3(1, 0, 2)), 0, 1e-4);
    EXPECT_NEAR(glm::distance(h.localScale(), vec3(2, 2, 2)), 0, 1e-4);  // scale: lift and rest
    EXPECT_NEAR(glm::abs(glm::dot(h.localRotation(), EulerToQuat({0, 45, 0}))), 1, 1e-4);
    EXPECT_EQ(other->node().localPosition(), vec3(7, 7, 7));  // not animated: left alone
    // Arm appears in the track paths merely as a step on the way to Hand, so it must not be moved
    // itself.
    EXPECT_EQ(arm->node().localPosition(), vec3(0));
}

TEST_F(ClipPlayerTest, TraceLineOnEveryPlayAndCrossFade) {
    std::vector<TraceLine> lines;
    int sink = Trace::AddSink([&](const TraceLine& l) {
        if (l["ev"] == "clip") lines.push_back(l);
    });
    ClipPlayer& p = MakePlayer("PlayBoy");
    ClipRef walk = MoveClip("walk", 1, true);
    p.Play(walk, 2.2f);
    // Walk is already playing at full weight, so this changes nothing to be seen, yet it must
    // still write a line. No speed is given, so the state keeps 2.2.
    p.CrossFade(walk, 0.35f);
    // Removed before the first ASSERT, which may leave the test early: the sink writes to a local
    // vector and must not outlive it.
    Trace::RemoveSink(sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["object"], "PlayBoy");
    EXPECT_EQ(lines[0]["clip"], "walk");
    EXPECT_EQ(lines[0]["fade"], 0.0);
    EXPECT_NEAR(lines[0]["speed"].get<double>(), 2.2, 1e-6);
    EXPECT_NEAR(lines[1]["fade"].get<double>(), 0.35, 1e-6);
    EXPECT_NEAR(lines[1]["speed"].get<double>(), 2.2, 1e-6);  // left as it was
}

TEST_F(ClipPlayerTest, InactiveAndDestroyedPlayersHoldStill) {
    ClipPlayer& p = MakePlayer();
    ClipState* s = p.Play(MoveClip("walk", 1, true));
    p.sceneObject().SetActive(false);
    Frames(10);
    // Ten frames pass while the object is inactive and the time stays at exactly 0; it then starts
    // to run after reactivation without another Play.
    EXPECT_EQ(s->time, 0);
    p.sceneObject().SetActive(true);
    Frames(10);
    EXPECT_GT(s->time, 0);
    // From here on p and s must not be used. The two frames after it check that the engine steps
    // on without the destroyed player.
    w.DestroyImmediate(&p.sceneObject());
    Frames(2);
}

// ---- authored players and the animator
TEST_F(ClipPlayerTest, AuthoredPlayerAndAnimatorFromASceneFile) {
    // Needed before the scene is built, because the scene refers to its clips by name. Each clip
    // holds the node at its own height, 0, 1 or 3, so the position tells which clip is shown.
    ScratchAssets assets;
    assets.write("idle", R"({"length": 1, "looping": true, "tracks": [{"position": [[0, [0, 0, 0]]]}]})");
    assets.write("run", R"({"length": 1, "looping": true, "tracks": [{"position": [[0, [0, 1, 0]]]}]})");
    assets.write("jump", R"({"length": 0.5, "tracks": [{"position": [[0, [0, 3, 0]]]}]})");
    std::string err;
    ASSERT_TRUE(BuildScene(w, nlohmann::json::parse(R"({"objects": [{"name": "Hero", "components": [
        {"type": "ClipPlayer", "clips": ["idle", "run", "jump"], "playOnStart": "idle"},
        {"type": "Animator", "defaultClip": "idle", "bools": ["running"],
         "states": [{"param": "running", "value": true, "clip": "run", "fade": 0.2}],
         "triggers": [{"trigger": "jump", "clip": "jump", "fade": 0.1}]}]}]})"),
                           "scene T", err))
        << err;
    SceneObject* hero = w.Find("Hero");
    auto* p = hero->GetComponent<ClipPlayer>();
    auto* a = hero->GetComponent<Animator>();
    ASSERT_TRUE(p && a);
    engine.Step(kDt);
    EXPECT_EQ(p->current()->name(), "idle");
    a->SetBool("running", true);
    // 12 frames are the 0.2 s fade of the table entry, so run is at full weight and the node
    // stands exactly at its height.
    Frames(12);
    EXPECT_EQ(p->current()->name(), "run");
    EXPECT_EQ(p->current()->weight(), 1);
    EXPECT_EQ(hero->node().localPosition(), vec3(0, 1, 0));
    a->SetTrigger("jump");
    engine.Step(kDt);
    EXPECT_EQ(p->current()->name(), "jump");
    EXPECT_FALSE(a->GetTrigger("jump"));  // used up
    Frames(30);                           // 0.5 s less the fade back: back to the table
    // The bool is still true, so the animator returns to run and not to its default clip.
    EXPECT_EQ(p->current()->name(), "run");
    a->SetBool("running", false);
    engine.Step(kDt);
    EXPECT_EQ(p->current()->name(), "idle");

    // an unknown clip in a scene fails the load naming the clip
    EXPECT_FALSE(BuildScene(w, nlohmann::json::parse(R"({"objects": [{"name": "B", "components": [
        {"type": "ClipPlayer", "playOnStart": "nope"}]}]})"),
                            "scene U", err));
    // The message has to name both the field that asked for the clip and the file that was looked
    // for; nothing wrote a file of that name to the scratch folder.
    EXPECT_NE(err.find("playOnStart"), std::string::npos) << err;
    EXPECT_NE(err.find("clips/nope.json"), std::string::npos) << err;
}

TEST_F(ClipPlayerTest, APathWithoutANodeIsReportedOnceAndBoundWhenTheNodeAppears) {
    LogCapture log;
    SceneObject* girl = w.CreateObject("girl");
    auto* p = girl->AddComponent<ClipPlayer>();
    p->Play(MakeClip("wave", R"({"length": 1, "tracks": [{"path": "Hand", "position": [[0, [0, 3, 0]]]}]})"));
    Frames(3);
    // The track fails to bind over three frames but is logged once, so a wrong path does not fill
    // the log.
    EXPECT_EQ(log.count("no node 'Hand'"), 1);
    // Created after the clip has started, so the player has to look for the node again. One more
    // frame must be enough to bind it and place it at full weight.
    SceneObject* hand = w.CreateObject("Hand", &girl->node());
    engine.Step(kDt);
    EXPECT_EQ(hand->node().localPosition(), vec3(0, 3, 0));
}
