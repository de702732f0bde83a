// The OpenGL ES 3.0 backend: draws a RenderFrame into its own (multisampled) framebuffer
// - lit shapes instanced per kind and level of detail after a frustum cull, faces,
// world quads and texts, particles, then the UI in order - resolves it for readPixels
// and, with a visible window, copies it there and swaps. Owns every GL object it makes
// in its window's context (made current as needed); destroy it before the window.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/RenderFrame.h"
#include "platform/FaceFeatures.h"
#include "platform/Font.h"
#include "platform/TextBatch.h"

namespace hw {

class Window;

struct GlRendererDef {
    // Multisampling: 0 or 1 = off; -1 = 4 on a GPU, off on a software rasteriser
    // (llvmpipe), where 4x would about double the cost of a frame.
    int samples = -1;
    // each face from the first candidate that checks as a font (FontSearchPath)
    std::vector<std::string> fontsRegular = FontSearchPath(false);
    std::vector<std::string> fontsBold = FontSearchPath(true);
    bool present = true;  // copy to the window and swap after each draw
    // Distance fog towards the frame's clear colour: the share fogged at distance d is
    // 1 - exp(-(d * fogDensity)^2); 0 turns it off.
    float fogDensity = 0.008f;
};

// What the last draw() cost, for the app's debug overlay and the benchmark.
struct RenderStats {
    int drawCalls = 0;
    int meshes = 0;
    int triangles = 0;
};

class GlRenderer : public RenderBackend {
public:
    // window may be null: then frames are only kept for readPixels (a context made
    // elsewhere must be current).
    explicit GlRenderer(Window* window, const GlRendererDef& def = {});
    explicit GlRenderer(Window& window, const GlRendererDef& def = {}) : GlRenderer(&window, def) {}
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // No usable font on the path: the content is at fault, not the machine's GL.
    bool fontMissing() const { return fontMissing_; }

    void draw(const RenderFrame& frame) override;
    bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
    // Waits until the GPU has finished the last draw (timing, tests).
    void finish();
    const RenderStats& stats() const { return stats_; }

    struct Gl;  // GL object names and per-frame scratch, opaque: keeps GL headers out of here

private:
    bool init(const GlRendererDef& def);
    bool ensureTargets(int width, int height);
    void collectMeshes(const RenderFrame& frame, bool transparent);
    void drawMeshes(const RenderFrame& frame, bool transparent);
    void drawBucket(int bucket, uint32_t first, uint32_t count);
    void drawFaces(const RenderFrame& frame);
    // onTop: the draws of canvases drawn over the scene, without the depth test
    void drawWorldQuads(const RenderFrame& frame, bool onTop);
    void drawWorldTexts(const RenderFrame& frame, bool onTop);
    void drawParticles(const RenderFrame& frame);
    void drawUi(const RenderFrame& frame);
    void uploadAtlas();
    void present();

    Window* window_ = nullptr;
    std::unique_ptr<Gl> gl_;
    FontAtlas font_;
    bool ok_ = false;
    bool fontMissing_ = false;
    bool present_ = true;
    float fogDensity_ = 0.008f;
    std::string error_;
    int width_ = 0, height_ = 0;  // of the last frame drawn
    bool haveFrame_ = false;
    bool reportedGlError_ = false;
    bool drewFirstFrame_ = false;
    RenderStats stats_;
};

}  // namespace hw
