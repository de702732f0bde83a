// What a frame costs the GLES renderer: a corridor-like frame of N lit shapes (a third
// of them heads with faces), particles, world texts and a UI, drawn and finished
// (glFinish) so the GPU work is inside the timing. Under Xvfb this is Mesa llvmpipe.
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./render_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include <sys/resource.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/scene/Wiring.h"
#include "platform/GlRenderer.h"
#include "platform/Window.h"

namespace {

// Times whole frames on a renderer behind a hidden window. BM_DrawFrame draws one synthetic
// RenderFrame, built once by Frame(), again and again, while BM_Level1Frame steps an engine and
// collects a new frame in each iteration. Both get the window and renderer from Context(), which
// sets them up on first use and keeps them for the rest of the process. A failed setup is kept as
// text, and the benchmarks turn it into a skip instead of a crash.
struct Gl {
    std::unique_ptr<hw::Window> window;
    std::unique_ptr<hw::GlRenderer> renderer;
    std::string error;
};

// There are two slots, one for samples of 0 or 1 and one for more. The first multisample count
// asked for stays: after Context(4), a Context(8) would return the 4-sample renderer.
Gl& Context(int samples) {
    static Gl gl[2];
    Gl& g = gl[samples > 1 ? 1 : 0];
    // A slot that failed is not tried again, so later callers get the same error at once.
    if (g.window || !g.error.empty()) return g;
    hw::WindowDef def;
    def.hidden = true;
    g.window = std::make_unique<hw::Window>(def);
    if (!g.window->ok()) {
        g.error = g.window->error();
        return g;
    }
    hw::GlRendererDef rd;
    rd.samples = samples;
    g.renderer = std::make_unique<hw::GlRenderer>(*g.window, rd);
    if (!g.renderer->ok()) g.error = g.renderer->error();
    return g;
}

hw::RenderFrame Frame(int meshes) {
    hw::RenderFrame f;
    f.cameraPosition = {0, 3, -4};
    // The view is the inverse of the camera's own placement, which is moved to its position and
    // then pitched 15 degrees about x.
    f.view =
        glm::inverse(glm::rotate(glm::translate(glm::mat4(1.0f), f.cameraPosition), glm::radians(15.0f), {1, 0, 0}));
    const hw::ShapeKind kinds[] = {hw::ShapeKind::Capsule, hw::ShapeKind::Sphere,   hw::ShapeKind::RoundedBox,
                                   hw::ShapeKind::Box,     hw::ShapeKind::Cylinder, hw::ShapeKind::Plane};
    for (int i = 0; i < meshes; ++i) {
        hw::MeshDraw m;
        m.shape = kinds[i % 6];
        // Six shapes make a row, and rows are 0.8 apart. Mesh 13 is a Sphere in row 2, at z = 1 +
        // 2 * 0.8 = 2.6 and x = 1 - 2.5 = -1.5.
        const float z = 1.0f + float(i / 6) * 0.8f;
        const float x = float(i % 6) - 2.5f;
        m.world = glm::scale(
            glm::rotate(glm::translate(glm::mat4(1.0f), {x, 0.5f + 0.3f * float(i % 3), z}), float(i), {0, 1, 0}),
            glm::vec3(0.6f));
        m.color = {0.5f + 0.5f * std::sin(float(i)), 0.7f, 0.8f, 1.0f};
        m.face = m.shape == hw::ShapeKind::Sphere || m.shape == hw::ShapeKind::Capsule;
        m.smile = 0.5f;
        f.meshes.push_back(m);
    }
    for (int i = 0; i < 60; ++i) {
        hw::ParticleDraw p;
        p.position = {std::sin(float(i)) * 2.0f, 2.0f + 0.05f * float(i), 3.0f + float(i % 10)};
        p.size = 0.3f;
        p.color = {1, 0.4f, 0.5f, 0.9f};
        p.sprite = hw::SpriteKind(i % 5);
        f.particles.push_back(p);
    }
    for (int i = 0; i < 5; ++i) {
        hw::WorldTextDraw t;
        t.text = "+" + std::to_string(10 * i);
        t.world = glm::translate(glm::mat4(1.0f), {float(i) - 2.0f, 2.5f, 4.0f + float(i)});
        f.worldTexts.push_back(t);
    }
    for (int i = 0; i < 12; ++i) {
        hw::UiDraw d;
        d.center = {270, 80.0f * float(i) + 40};
        d.size = {300, 50};
        d.rounded = true;
        d.color = {1, 0.6f, 0.3f, 0.9f};
        d.fill = 0.2f + 0.06f * float(i);
        f.ui.push_back(d);
        // The same UiDraw is changed and pushed again, so the label keeps its box's center and
        // size. The 12 rounds give 24 entries.
        d.kind = hw::UiDraw::Kind::Text;
        d.text = "Label " + std::to_string(i);
        d.color = {1, 1, 1, 1};
        f.ui.push_back(d);
    }
    return f;
}

void BM_DrawFrame(benchmark::State& state) {
    Gl& gl = Context(int(state.range(1)));
    if (!gl.error.empty()) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    const hw::RenderFrame frame = Frame(int(state.range(0)));
    gl.renderer->draw(frame);  // warm: buffers grow to size, glyphs rasterised
    gl.renderer->finish();
    for (auto _ : state) {
        gl.renderer->draw(frame);
        gl.renderer->finish();
    }
    state.counters["meshes"] = double(gl.renderer->stats().meshes);
    state.counters["drawCalls"] = double(gl.renderer->stats().drawCalls);
    state.counters["triangles"] = double(gl.renderer->stats().triangles);
}
// {meshes, samples}
BENCHMARK(BM_DrawFrame)
    ->Args({0, 0})
    ->Args({100, 0})
    ->Args({300, 0})
    ->Args({1000, 0})
    ->Args({300, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame of Level1 as the game plays it: the frame's update, the frame collected and
// drawn. CPU time is the main thread's; peak_rss_mb is the whole process's high-water mark.
void BM_Level1Frame(benchmark::State& state) {
    Gl& gl = Context(0);
    if (!gl.error.empty()) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    hw::Log::SetEcho(false);
    hw::EngineOptions o = hw::HallwayEngineOptions();
    hw::Engine e(o);
    if (!e.world().LoadSceneNow("Level1")) {
        state.SkipWithError("Level1 did not load");
        return;
    }
    e.Step(1 / 60.f);
    // Nobody taps here, so play is started by invoking ButtonPlay on the object that holds the
    // UIManager.
    e.world().ForEachObject([](hw::SceneObject& s) {
        if (s.GetComponentByName("UIManager")) hw::InvokeOperation(s, "UIManager", "ButtonPlay", nullptr);
    });
    hw::RenderFrame frame;
    for (int i = 0; i < 120; ++i) e.Step(1 / 60.f);  // walking, classmates in view
    for (auto _ : state) {
        e.Step(1 / 60.f);
        e.CollectFrame(frame);
        gl.renderer->draw(frame);
        gl.renderer->finish();
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in kilobytes, so dividing by 1024 yields megabytes.
    state.counters["peak_rss_mb"] = double(ru.ru_maxrss) / 1024.0;
    state.counters["meshes"] = double(frame.meshes.size());
}
// A fixed count makes every run cover the same stretch of the level: 600 steps of 1/60 s are 10 s
// of game time, after the 2 s of warm-up.
BENCHMARK(BM_Level1Frame)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
