// The components the renderer draws: shared materials, blend shapes and the face they
// drive, gradients, path followers, particle effects (with their fx trace lines), the
// light, mesh texts, and the draws the render collection makes of them.
#include <gtest/gtest.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/components/Light.h"
#include "engine/components/MeshText.h"
#include "engine/components/ParticleEffect.h"
#include "engine/components/PathFollower.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Log.h"
#include "engine/io/SceneFile.h"

using namespace hw;

namespace {

// Gives every test its own Engine and World, so objects built in one test aren't found in the
// next. Tests describe objects as JSON, step time with Run and read back what the renderer would
// be handed through Frame, so no window or pixels are involved.
class ComponentsTest : public ::testing::Test {
protected:
    ComponentsTest() { Log::SetEcho(false); }
    // Takes the inside of the "objects" array, so several objects can be passed separated by
    // commas. The ASSERT needs a function returning void, and on failure it leaves only Build: the
    // calling test carries on.
    void Build(const std::string& objects) {
        std::string err;
        ASSERT_TRUE(BuildScene(w, nlohmann::json::parse(R"({"objects": [)" + objects + "]}"), "components test", err))
            << err;
    }
    SceneObject& Obj(const char* name) {
        SceneObject* o = w.Find(name);
        if (!o) ADD_FAILURE() << "no object " << name;
        return *o;
    }
    // Steps whole frames of 1/60 s. Adding 0.5 before the cast rounds to the nearest count, so 0.6
    // s gives 36 steps even if the float product lands just under 36.
    void Run(float seconds) {
        for (int i = 0, n = int(seconds * 60 + 0.5f); i < n; ++i) e.Step(1 / 60.f);
    }
    // Collects without stepping, so a test can change a component and see the effect at the same
    // moment in time.
    RenderFrame Frame() {
        RenderFrame f;
        e.CollectFrame(f);
        return f;
    }
    // Static because it runs in the initializer of e, before the fixture is fully constructed.
    static EngineOptions Opts() {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        return o;
    }
    // Must stay declared above w: members are initialized in declaration order, and w binds to the
    // world inside e.
    Engine e{Opts()};
    World& w = e.world();
};

// "A" appears twice on purpose, at 1 and 6, to pin down which one a lookup by name returns.
const char* kFace = R"({"name": "StudentFace", "blendShapes": ["U", "A", "Eyebrow-Left", "Eyebrow-Right",
                        "Eyebrow-Left-2", "Eyebrow-Right-2", "A"]})";

}  // namespace

// ---------------------------------------------------------------- materials

TEST_F(ComponentsTest, SharedMaterialChangeShowsOnEveryUser) {
    // Desk names "Shirt" without a colour, so it can only get one from the material defined under
    // Teacher.
    Build(R"({"name": "Teacher", "position": [1, 0, 0], "components": [{"type": "SkinnedMesh", "colorSlot": 1,
                "materials": ["Skin", {"name": "Shirt", "color": "#cc4444"}]}]},
             {"name": "Desk", "components": [{"type": "MeshRenderer", "shape": "roundedBox", "materials": ["Shirt"]}]},
             {"name": "Ball", "components": [{"type": "MeshRenderer", "shape": "sphere",
                "materials": [{"color": [0, 0, 1]}]}]})");
    auto* teacher = Obj("Teacher").GetComponent<SkinnedMesh>();
    auto* desk = Obj("Desk").GetComponent<MeshRenderer>();
    ASSERT_EQ(teacher->sharedMaterials().size(), 2u);
    ASSERT_EQ(teacher->sharedMaterials()[1], desk->sharedMaterials()[0]);  // one material, two users

    teacher->sharedMaterials()[1]->color = Color(0, 1, 0, 1);
    RenderFrame f = Frame();
    ASSERT_EQ(f.meshes.size(), 3u);
    // Teacher has two materials but makes one draw, coloured from the slot that colorSlot picks:
    // 1, the shirt, not 0, the skin.
    EXPECT_EQ(f.meshes[0].color, Color(0, 1, 0, 1));
    EXPECT_EQ(f.meshes[1].color, Color(0, 1, 0, 1));
    EXPECT_EQ(f.meshes[1].shape, ShapeKind::RoundedBox);
    EXPECT_EQ(f.meshes[2].color, Color(0, 0, 1, 1));  // an unnamed material is its own
    // Column 3 of the world matrix holds the translation.
    EXPECT_EQ(f.meshes[0].world[3], vec4(1, 0, 0, 1));

    // a disabled renderer or an inactive object draws nothing
    desk->setEnabled(false);
    Obj("Ball").SetActive(false);
    EXPECT_EQ(Frame().meshes.size(), 1u);

    // a material lives while a renderer holds it: a new load starts from the authored colour
    w.DestroyImmediate(&Obj("Teacher"));
    // Both users have to go before the lookup below, since either one alone would keep the
    // material alive.
    w.DestroyImmediate(&Obj("Desk"));
    // Shows that the lookup by name doesn't itself keep a material alive.
    EXPECT_FALSE(Materials::Find("Shirt"));
    Build(
        R"({"name": "Again", "components": [{"type": "MeshRenderer", "materials": [{"name": "Shirt", "color": "#cc4444"}]}]})");
    // Red tells the two cases apart: the authored #cc4444 gives 204/255 = 0.8, while a leftover of
    // the green set above would give 0.
    EXPECT_NEAR(Obj("Again").GetComponent<MeshRenderer>()->drawColor().x, 0xcc / 255.0f, 1e-6);
}

// ---------------------------------------------------------------- blend shapes

TEST_F(ComponentsTest, BlendShapesByExactNameAndTheFaceTheyDrive) {
    // Student defines the mesh inline and Other refers to it by name; both must end up with the
    // same mesh object.
    Build(std::string(R"({"name": "Student", "components": [{"type": "SkinnedMesh", "mesh": )") + kFace + "}]}," +
          R"({"name": "Other", "components": [{"type": "SkinnedMesh", "mesh": "StudentFace"}]})");
    auto* head = Obj("Student").GetComponent<SkinnedMesh>();
    ASSERT_EQ(head->sharedMesh(), Obj("Other").GetComponent<SkinnedMesh>()->sharedMesh());
    const SharedMesh& mesh = *head->sharedMesh();
    EXPECT_EQ(mesh.blendShapeCount(), 7);
    struct Case {
        const char* name;
        int index;
    };
    // The duplicate "A" resolves to its first index, 1. Case and a trailing space both count, and
    // the empty name matches nothing.
    for (Case c : {Case{"U", 0}, Case{"A", 1}, Case{"Eyebrow-Right-2", 5}, Case{"a", -1}, Case{"eyebrow-left", -1},
                   Case{"Eyebrow-Left ", -1}, Case{"", -1}})
        EXPECT_EQ(mesh.GetBlendShapeIndex(c.name), c.index) << c.name;
    EXPECT_EQ(mesh.GetBlendShapeName(2), "Eyebrow-Left");
    // 7 is one past the last index and yields an empty name.
    EXPECT_EQ(mesh.GetBlendShapeName(7), "");

    RenderFrame f = Frame();
    EXPECT_TRUE(f.meshes[0].face);
    EXPECT_EQ(f.meshes[0].shape, ShapeKind::Capsule);
    EXPECT_EQ(f.meshes[0].mouthOpen, 0.0f);
    head->SetBlendShapeWeight(mesh.GetBlendShapeIndex("A"), 100);
    // Weights run to 100 while the frame's face values run to 1, so 50 becomes 0.5.
    // Eyebrow-Right-2 stays at 0, so browsUp isn't an average of the pair, which would give 0.25.
    head->SetBlendShapeWeight(mesh.GetBlendShapeIndex("Eyebrow-Left-2"), 50);
    EXPECT_EQ(head->GetBlendShapeWeight(1), 100.0f);
    EXPECT_EQ(Obj("Other").GetComponent<SkinnedMesh>()->GetBlendShapeWeight(1), 0.0f);  // weights are per renderer
    f = Frame();
    EXPECT_FLOAT_EQ(f.meshes[0].mouthOpen, 1.0f);
    EXPECT_FLOAT_EQ(f.meshes[0].browsUp, 0.5f);
    EXPECT_EQ(f.meshes[1].mouthOpen, 0.0f);

    // the index a failed lookup gives: reads 0, writes nothing, warns once
    LogCapture logs;
    head->SetBlendShapeWeight(-1, 40);
    EXPECT_EQ(head->GetBlendShapeWeight(-1), 0.0f);
    EXPECT_EQ(logs.count("out of range"), 1);
    // The rejected write of 40 left no trace: the only weights set are 100 at index 1 and 50 at
    // index 4.
    EXPECT_EQ(head->blendShapeWeights(), (std::vector<float>{0, 100, 0, 0, 50, 0, 0}));
}

// ---------------------------------------------------------------- gradients

TEST_F(ComponentsTest, GradientEvaluatesColourAndAlphaKeys) {
    Build(R"({"name": "G", "components": [{"type": "ParticleEffect", "colorOverLife": {
        "colorKeys": [{"color": "#00ff00", "time": 1}, {"color": "#ff0000", "time": 0}, {"color": [0, 0, 1], "time": 0.5}],
        "alphaKeys": [{"alpha": 1, "time": 0.2}, {"alpha": 0, "time": 1}]}}]})");
    const Gradient& g = Obj("G").GetComponent<ParticleEffect>()->colorOverLife;  // keys sorted on load
    struct Case {
        float t;
        Color c;
    };
    // Colour and alpha are interpolated separately, each between its own keys. At 0.25 the colour
    // is halfway from red at 0 to blue at 0.5, while alpha has gone 0.05 of the 0.8 between its
    // keys, giving 0.9375. Times outside the keys hold the nearest end key, so alpha is still 1 at
    // 0, before its first key at 0.2.
    for (Case c : {Case{-1, {1, 0, 0, 1}}, Case{0, {1, 0, 0, 1}}, Case{0.25f, {0.5f, 0, 0.5f, 1 - 0.05f / 0.8f}},
                   Case{0.5f, {0, 0, 1, 1 - 0.3f / 0.8f}}, Case{0.75f, {0, 0.5f, 0.5f, 1 - 0.55f / 0.8f}},
                   Case{1, {0, 1, 0, 0}}, Case{2, {0, 1, 0, 0}}}) {
        Color got = g.Evaluate(c.t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.c[i], 1e-5) << "t=" << c.t << " channel " << i;
    }
    Gradient fixed = g;
    fixed.fixed = true;
    // At 0.3 the next colour key is blue at 0.5 and the next alpha key is 0 at 1, hence blue with
    // zero alpha.
    EXPECT_EQ(fixed.Evaluate(0.3f), Color(0, 0, 1, 0));  // the key at or after t
    // With no keys at all, the result is Color(1).
    EXPECT_EQ(Gradient{}.Evaluate(0.4f), Color(1));
    std::string err;
    // Calls BuildScene directly because Build asserts success. A colour key without a colour must
    // fail the load, with an error that names the field.
    EXPECT_FALSE(BuildScene(w, nlohmann::json::parse(R"({"objects": [{"name": "B", "components": [
        {"type": "ParticleEffect", "colorOverLife": {"colorKeys": [{"time": 0}]}}]}]})"),
                            "t", err));
    EXPECT_NE(err.find("colorOverLife"), std::string::npos) << err;
}

// ---------------------------------------------------------------- paths

TEST_F(ComponentsTest, PathFollowerMovesWhileEnabledAndStopsWhereItStands) {
    // The followers name no path and use the one on their parent. Its points are relative to
    // Route, so x starts at 10. The legs are 4 and 3 long.
    Build(R"({"name": "Route", "position": [10, 0, 0], "components": [{"type": "Path",
                "points": [[0, 0, 0], [0, 0, 4], [3, 0, 4]]}],
              "children": [{"name": "Walker", "components": [{"type": "PathFollower", "speed": 2}]},
                           {"name": "Bouncer", "components": [{"type": "PathFollower", "speed": 2, "loop": "pingPong"}]},
                           {"name": "Once", "components": [{"type": "PathFollower", "speed": 2, "loop": "once"}]}]})");
    Node& walker = Obj("Walker").node();
    auto* follower = Obj("Walker").GetComponent<PathFollower>();
    EXPECT_FLOAT_EQ(Obj("Route").GetComponent<Path>()->Length(), 7.0f);
    Run(1.0f);
    EXPECT_NEAR(walker.position().x, 10, 1e-4);
    EXPECT_NEAR(walker.position().z, 2, 1e-4);
    EXPECT_NEAR(walker.forward().z, 1, 1e-4);  // facing along the path
    Run(1.5f);                                 // 5 units: round the corner, 1 along +X
    EXPECT_NEAR(walker.position().x, 11, 1e-3);
    EXPECT_NEAR(walker.position().z, 4, 1e-3);
    EXPECT_NEAR(walker.forward().x, 1, 1e-4);

    follower->setEnabled(false);
    const vec3 stopped = walker.position();
    Run(1.0f);
    EXPECT_EQ(walker.position(), stopped);
    follower->setEnabled(true);
    Run(0.5f);  // resumes from where it stood
    EXPECT_NEAR(walker.position().x, 12, 1e-3);
    // Walker stood at 6 units; 2 more make 8, which wraps on the 7-unit path to 1.
    Run(1.0f);  // past the end: back to the start and on
    EXPECT_NEAR(walker.position().z, 1, 1e-3);
    EXPECT_NEAR(walker.position().x, 10, 1e-3);

    // Bouncer and Once kept moving while Walker was disabled, so they have had 5 s, or 10 units.
    // The last leg is 3 long, which puts Bouncer right at the corner.
    Node& bouncer = Obj("Bouncer").node();
    EXPECT_NEAR(bouncer.position().x, 10, 1e-3);  // 10 units: 7 out, 3 back along the last leg
    EXPECT_NEAR(bouncer.position().z, 4, 1e-3);
    EXPECT_NEAR(bouncer.forward().x, -1, 1e-4);  // facing the way it goes
    EXPECT_TRUE(Obj("Bouncer").GetComponent<PathFollower>()->reversed());
    // Once stays at the end point, 10 + 3, instead of wrapping or turning.
    EXPECT_NEAR(Obj("Once").node().position().x, 13, 1e-3);
    EXPECT_TRUE(Obj("Once").GetComponent<PathFollower>()->finished());
}

// ---------------------------------------------------------------- particles

TEST_F(ComponentsTest, ParticleEffectPlaysStopsAndTraces) {
    // Zero spread and gravity make the heart particles' motion exact, and zero rate leaves the
    // burst as their only source.
    Build(R"({"name": "Boy", "children": [{"name": "HeartFx", "position": [0, 1, 0], "components": [
                {"type": "ParticleEffect", "burst": 5, "rate": 0, "duration": 0.5, "lifetime": 1, "speed": 1,
                 "spread": 0, "gravity": 0, "sprite": "heart", "size": 0.2, "endSize": 0}]}]},
             {"name": "Rain", "components": [{"type": "ParticleEffect", "looping": true, "rate": 30, "lifetime": 0.5}]})");
    std::vector<TraceLine> lines;
    // Added before Play so the first line is caught. The lambda holds a reference to lines, so the
    // sink has to be removed before lines goes out of scope.
    int sink = Trace::AddSink([&](const TraceLine& l) {
        if (l["ev"] == "fx") lines.push_back(l);
    });
    auto* fx = Obj("HeartFx").GetComponent<ParticleEffect>();
    EXPECT_FALSE(fx->IsPlaying());
    fx->Play();
    EXPECT_TRUE(fx->IsPlaying());
    // The burst is born inside Play, before any step.
    EXPECT_EQ(fx->particleCount(), 5);
    Obj("HeartFx").node().setPosition(vec3(5, 0, 0));  // particles stay in the world where they were born
    Run(0.5f);
    RenderFrame f = Frame();
    ASSERT_EQ(f.particles.size(), 5u);
    EXPECT_NEAR(f.particles[0].position.x, 0, 1e-4);
    EXPECT_NEAR(f.particles[0].position.y, 1.5f, 1e-3);  // straight up at 1 unit/s
    EXPECT_NEAR(f.particles[0].size, 0.1f, 1e-3);        // half way from 0.2 to 0
    EXPECT_EQ(f.particles[0].sprite, SpriteKind::Heart);
    // A one-shot counts as playing while its particles live, here 1 s against a duration of 0.5.
    EXPECT_TRUE(fx->IsPlaying());
    Run(0.6f);  // the one-shot's last particle is gone
    EXPECT_EQ(fx->particleCount(), 0);
    EXPECT_FALSE(fx->IsPlaying());

    auto* rain = Obj("Rain").GetComponent<ParticleEffect>();
    rain->Play();
    Run(2.0f);
    EXPECT_TRUE(rain->IsPlaying());             // looping: still going after its duration
    // 30 × 0.5 = 15, with a margin for births and deaths falling on frame edges.
    EXPECT_NEAR(rain->particleCount(), 15, 2);  // 30/s living 0.5 s
    rain->Stop();
    // Stop ends playing at once, even though particles are still alive.
    EXPECT_FALSE(rain->IsPlaying());
    Run(0.6f);
    EXPECT_EQ(rain->particleCount(), 0);  // no new ones; the live ones faded out
    Trace::RemoveSink(sink);

    // Two plays and one stop: the one-shot running out by itself writes no line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["effect"], "HeartFx");
    EXPECT_EQ(lines[0]["object"], "Boy");
    EXPECT_EQ(lines[0]["action"], "play");
    EXPECT_EQ(lines[1]["object"], "Rain");  // a root effect names itself
    EXPECT_EQ(lines[2]["action"], "stop");
}

// ---------------------------------------------------------------- light and mesh text

TEST_F(ComponentsTest, CollectTakesTheFirstActiveLightAndMeshTexts) {
    // The disabled red light comes first, so picking it by mistake would show in lightColor.
    Build(R"({"name": "Off", "components": [{"type": "Light", "enabled": false, "color": [1, 0, 0]}]},
             {"name": "Sun", "rotation": [90, 0, 0], "components": [{"type": "Light", "color": [1, 1, 1], "intensity": 0.5,
                "ambient": [0.2, 0.2, 0.2, 1]}]},
             {"name": "Points", "position": [0, 1, 2], "components": [{"type": "MeshText", "text": "+10", "size": 0.5,
                "color": "#ffcc00", "alignment": "left"}]})");
    RenderFrame f = Frame();
    EXPECT_NEAR(f.lightDirection.y, -1, 1e-5);  // pitched 90 degrees down
    // Intensity scales the colour but not its alpha, and the ambient below is passed on unscaled.
    EXPECT_EQ(f.lightColor, Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(f.ambient, Color(0.2f, 0.2f, 0.2f, 1));
    ASSERT_EQ(f.worldTexts.size(), 1u);
    EXPECT_EQ(f.worldTexts[0].text, "+10");
    EXPECT_EQ(f.worldTexts[0].height, 0.5f);
    EXPECT_EQ(f.worldTexts[0].align, TextAlign::Left);
    EXPECT_EQ(f.worldTexts[0].world[3], vec4(0, 1, 2, 1));
    Obj("Points").GetComponent<MeshText>()->setEnabled(false);
    EXPECT_TRUE(Frame().worldTexts.empty());
}
