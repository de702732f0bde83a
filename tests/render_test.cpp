// The renderer and the desktop platform layer: unit shapes, text layout, face patches
// and UI geometry on the CPU; then real frames drawn with GLES 3.0 (Mesa under Xvfb,
// or SDL's offscreen driver) and checked pixel by pixel, including the demo corridor
// written to /tmp/render_demo.png. GL cases skip when no context can be made.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Log.h"

#include "platform/FaceFeatures.h"
#include "platform/Font.h"
#include "platform/Frustum.h"
#include "platform/GlRenderer.h"
#include "platform/Screenshot.h"
#include "platform/ShapeMeshes.h"
#include "platform/TextBatch.h"
#include "platform/Window.h"

namespace hw {
namespace {

// ============================================================================
// CPU side
// ============================================================================

TEST(RenderShapes, UnitShapesHaveTheirSizesAndWindOutward) {
    // Expected corners of the unit shape's bounding box. Capsule and cylinder are two units tall
    // and one wide, so a Y scale of s gives them a height of 2s. The plane has no thickness, and
    // both its Y limits are 0.
    struct Case {
        ShapeKind kind;
        glm::vec3 lo, hi;
    };
    const Case cases[] = {
        {ShapeKind::Box, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {ShapeKind::RoundedBox, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {ShapeKind::Sphere, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {ShapeKind::Capsule, {-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}},
        {ShapeKind::Cylinder, {-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}},
        {ShapeKind::Plane, {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, 0.5f}},
    };
    for (const Case& c : cases)
        for (ShapeDetail detail : {ShapeDetail::High, ShapeDetail::Low}) {
            // The two traces put the shape and detail numbers into a failure message, which
            // otherwise could not tell the twelve passes of this loop apart.
            SCOPED_TRACE(int(c.kind));
            SCOPED_TRACE(int(detail));
            const ShapeMesh m = BuildShapeMesh(c.kind, detail);
            ASSERT_GE(m.indices.size(), 6u);
            // A rounded box stores vertices that only become points once a scale is known, so it
            // goes through RoundedBoxPoint with a scale of 1. The other shapes carry finished
            // positions.
            auto point = [&](uint16_t i) {
                return c.kind == ShapeKind::RoundedBox ? RoundedBoxPoint(m.vertices[i], glm::vec3(1.0f))
                                                       : m.vertices[i].position;
            };
            // The limits start inside out, so the first triangle replaces both. They are gathered
            // through the index list, which means a vertex that no triangle uses cannot hide a
            // mesh that is too small.
            glm::vec3 lo(1e9f), hi(-1e9f);
            int inward = 0;
            for (size_t t = 0; t < m.indices.size(); t += 3) {
                const glm::vec3 a = point(m.indices[t]), b = point(m.indices[t + 1]), d = point(m.indices[t + 2]);
                lo = glm::min(lo, glm::min(a, glm::min(b, d)));
                hi = glm::max(hi, glm::max(a, glm::max(b, d)));
                // convex shapes around the origin: the winding normal points away from it
                const glm::vec3 n = glm::cross(b - a, d - a);
                // For a closed shape the triangle's centroid serves as the outward direction. The
                // plane runs through the origin, so its centroids lie in the plane and the dot
                // product would be 0; it is measured against +Y instead.
                const glm::vec3 out = c.kind == ShapeKind::Plane ? glm::vec3(0, 1, 0) : (a + b + d) / 3.0f;
                // Zero counts as inward too, so a triangle without area fails like one wound the
                // wrong way. The count is checked once after the loop to give one message per mesh
                // rather than one per triangle.
                if (glm::dot(n, out) <= 0.0f) ++inward;
            }
            EXPECT_EQ(inward, 0);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(lo[k], c.lo[k], 1e-4f);
                EXPECT_NEAR(hi[k], c.hi[k], 1e-4f);
            }
        }
}

// Stretches the unit box to 4 x 1 x 1. If the corners stretched with it they would become
// ellipsoids, and the distance to the inner box would no longer be r on all sides.
TEST(RenderShapes, RoundedBoxKeepsItsCornerRadiusWhenStretched) {
    const ShapeMesh m = BuildShapeMesh(ShapeKind::RoundedBox);
    const glm::vec3 scale(4.0f, 1.0f, 1.0f);
    const float r = kRoundedBoxRadiusFraction * 1.0f;  // of the smallest side, in world units
    float maxX = 0.0f;
    for (const ShapeVertex& v : m.vertices) {
        // RoundedBoxPoint answers in the unit shape's own space but needs the scale to do so.
        // Multiplying by the same scale afterwards brings the point into world units; two
        // different scales here would distort the corners.
        const glm::vec3 world = RoundedBoxPoint(v, scale) * scale;
        maxX = std::max(maxX, world.x);
        // every point lies within r of the inner box that the corner spheres sit on
        const glm::vec3 inner = glm::clamp(world, -(0.5f * scale - r), 0.5f * scale - r);
        // With a half size of (2, 0.5, 0.5) the inner box reaches (2 - r, 0.5 - r, 0.5 - r).
        // Clamping finds the nearest point on or in it, so points on flat sides, edges and corners
        // all have to come out at distance r.
        EXPECT_NEAR(glm::length(world - inner), r, 1e-4f);
    }
    // Half of the stretched side of 4: the rounding must not shorten the box.
    EXPECT_NEAR(maxX, 2.0f, 1e-4f);
}

// Compares whole code point lists. A valid sequence joins the payload bits of its bytes: C3 A9
// gives 3 << 6 | 0x29 = 0xE9. In the malformed cases one U+FFFD stands for each bad byte, so
// decoding resumes at the very next byte and ordinary text after the damage survives.
TEST(RenderText, DecodesUtf8AndReplacesMalformedBytes) {
    struct Case {
        std::string in;
        std::vector<uint32_t> out;
    };
    // A hex escape in a C++ literal swallows as many hex digits as follow it. The character after
    // \xFF therefore has to be something like 'z'; a letter from a to f would become part of the
    // escape.
    const Case cases[] = {
        {"Hi!", {'H', 'i', '!'}},
        {"\xC3\xA9", {0xE9}},                        // é
        {"\xE2\x99\xA5", {0x2665}},                  // ♥
        {"\xF0\x9F\x98\x80", {0x1F600}},             // emoji, 4 bytes
        {"a\xFFz", {'a', 0xFFFD, 'z'}},              // stray byte
        {"\xE2\x99", {0xFFFD, 0xFFFD}},              // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},              // overlong '/'
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a lone surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.in;
}

class RenderFont : public ::testing::Test {
protected:
    // Loads the regular and the bold face. A fatal failure in SetUp keeps the test body from
    // running, so the tests below can rely on a loaded font.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(font.load(DefaultFontPath(false), DefaultFontPath(true), error)) << error;
    }
    // Left edge of the leftmost glyph box. A layout without quads returns the huge starting value,
    // which fails the comparisons below instead of passing as 0.
    static float minX(const TextLayout& l) {
        float v = 1e9f;
        for (const GlyphQuad& q : l.quads) v = std::min(v, q.p0.x);
        return v;
    }
    static float maxX(const TextLayout& l) {
        float v = -1e9f;
        for (const GlyphQuad& q : l.quads) v = std::max(v, q.p1.x);
        return v;
    }
    // An ordinary member, so gtest's new fixture object for each test brings a new atlas with it.
    // The dirty row checks rely on no earlier test having filled it.
    FontAtlas font;
};

TEST_F(RenderFont, LaysOutAlignedWrappedBlocks) {
    // Four wide letters against four narrow ones show that each glyph advances by its own width; a
    // fixed advance would make both lines equal.
    const TextLayout wide = font.layout("WWWW", false, TextAlign::Left);
    const TextLayout narrow = font.layout("iiii", false, TextAlign::Left);
    EXPECT_GT(wide.width, 2.0f * narrow.width);
    EXPECT_GT(font.layout("PLAY", true, TextAlign::Left).width, font.layout("PLAY", false, TextAlign::Left).width);

    // glyph boxes carry the distance-field padding, so compare with some slack
    const float pad = 2.0f * FontAtlas::kPadding / FontAtlas::kBasePixels;
    // The alignment decides which part of the line sits on x = 0: its left end, its right end or
    // its middle. For the centred line the two edges must cancel out, hence the sum near 0.
    const TextLayout left = font.layout("Hallway", false, TextAlign::Left);
    const TextLayout right = font.layout("Hallway", false, TextAlign::Right);
    const TextLayout centre = font.layout("Hallway", false, TextAlign::Center);
    EXPECT_NEAR(minX(left), 0.0f, pad);
    EXPECT_NEAR(maxX(right), 0.0f, pad);
    EXPECT_NEAR(minX(centre) + maxX(centre), 0.0f, pad);
    EXPECT_NEAR(maxX(left) - minX(left), left.width, pad);

    const TextLayout two = font.layout("one\ntwo", false, TextAlign::Center);
    EXPECT_EQ(two.lines, 2);
    // The wrap width is in the same unit as the layout, where 1 is the font size. The sentence
    // consists of short words, so breaking at the spaces is enough to stay within 3.
    const TextLayout wrapped = font.layout("say hi to all of us in the hall", false, TextAlign::Left, 3.0f);
    EXPECT_GT(wrapped.lines, 2);
    EXPECT_LE(wrapped.width, 3.0f);
    // the block is centred vertically: glyphs above and below y = 0
    float top = -1e9f, bottom = 1e9f;
    for (const GlyphQuad& q : wrapped.quads) {
        top = std::max(top, q.p1.y);
        bottom = std::min(bottom, q.p0.y);
    }
    // The half unit of slack allows for the first and last lines holding different letters, whose
    // boxes need not reach equally far from the middle.
    EXPECT_NEAR(top + bottom, 0.0f, 0.5f);
    // The sum above would also be near 0 if all lines lay on top of each other. This check demands
    // that the glyphs really reach up to about half the block's height.
    EXPECT_GT(top, 0.5f * wrapped.height - pad - 0.5f);
}

TEST_F(RenderFont, EveryVisibleCharacterGetsItsOwnAtlasCell) {
    // Five bytes but three characters: the heart takes three bytes and must come out as a single
    // quad.
    const TextLayout a = font.layout("AB\xE2\x99\xA5", false, TextAlign::Left);  // AB♥
    ASSERT_EQ(a.quads.size(), 3u);
    // Compares each pair once by its first texture corner; two characters sharing a cell would
    // show the same picture.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = i + 1; j < 3; ++j) EXPECT_NE(a.quads[i].uv0, a.quads[j].uv0);
    EXPECT_TRUE(font.layout("   ", false, TextAlign::Left).quads.empty());  // spaces advance only
    int first = 0, rows = 0;
    // Taking the dirty rows also resets them. The first call reports what the glyphs above wrote
    // into the atlas, and the second, with nothing drawn in between, must report no rows.
    font.takeDirtyRows(first, rows);
    EXPECT_GT(rows, 0);
    font.takeDirtyRows(first, rows);
    EXPECT_EQ(rows, 0);
}

TEST(RenderFace, PatchesLieOnTheFrontAndFollowTheWeights) {
    for (ShapeKind kind :
         {ShapeKind::Sphere, ShapeKind::Capsule, ShapeKind::Cylinder, ShapeKind::Box, ShapeKind::RoundedBox}) {
        MeshDraw m;
        m.shape = kind;
        m.face = true;
        std::vector<FaceVertex> vertices;
        std::vector<uint32_t> indices;
        // AppendFace adds to the vectors it is given, so both are created afresh for each shape.
        // Otherwise vertices of the previous shape would be checked again under the wrong name.
        AppendFace(m, vertices, indices);
        ASSERT_FALSE(vertices.empty());
        for (const FaceVertex& v : vertices) {
            // The shapes reach z = 0.5 at most, and +Z is the side that carries the face. A limit
            // of 0.3 rejects patches that slide round to the side or end up inside the shape.
            EXPECT_GT(v.position.z, 0.3f) << int(kind);  // identity world: local == world
            EXPECT_LE(std::abs(v.position.x), 0.5f);
        }
    }
    // Height of the first brow patch for a given weight. Without any brow it returns 0 for both
    // weights, and the comparison below then fails, as it should.
    auto browY = [](float up) {
        MeshDraw m;
        m.browsUp = up;
        for (const FacePatch& p : FacePatches(m))
            if (p.feature == FaceFeature::Brow) return p.center.y;
        return 0.0f;
    };
    EXPECT_GT(browY(1.0f), browY(0.0f) + 0.03f);
}

TEST(RenderCulling, KeepsWhatTheCameraCanSee) {
    // camera at the origin looking along +Z, 60 degrees tall, portrait
    const Frustum f(glm::perspectiveLH_NO(glm::radians(60.0f), 540.0f / 960.0f, 0.3f, 100.0f));
    struct Case {
        glm::vec3 center;
        float radius;
        bool visible;
    };
    // At z = 10 the view reaches 10 * tan(30°) = 5.77 up and 5.77 * 540 / 960 = 3.25 to the side.
    // A centre at x = 8 lies about 4.5 from the slanted side plane, so a radius of 0.5 stays
    // outside while 5 reaches in. At the near plane, a centre at z = -2 needs a radius above 2.3.
    const Case cases[] = {
        {{0, 0, 10}, 0.5f, true},   {{0, 0, -2}, 0.5f, false},  // behind the camera
        {{0, 0, -2}, 2.5f, true},                               // ... but big enough to reach in front
        {{0, 0, 101}, 0.5f, false},                             // past the far plane
        {{8, 0, 10}, 0.5f, false},                              // right of the narrow portrait view
        {{8, 0, 10}, 5.0f, true},   {{0, 7, 10}, 0.5f, false},  // above
        {{0, 5, 10}, 0.5f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.sphereVisible(c.center, c.radius), c.visible)
            << c.center.x << "," << c.center.y << "," << c.center.z;

    MeshDraw capsule;  // a tall thin capsule: its radius follows the largest scale
    capsule.shape = ShapeKind::Capsule;
    // The centre at y = 7.5 is above the view's edge of 5.77, but the capsule extends 2 units down
    // to 5.5 and so shows its lower end. A bounding radius taken from the 0.2 width would cull it.
    capsule.world = glm::scale(glm::translate(glm::mat4(1.0f), {0, 7.5f, 10}), {0.2f, 2.0f, 0.2f});
    EXPECT_TRUE(f.meshVisible(capsule));

    MeshDraw head;
    head.shape = ShapeKind::Sphere;
    // A face looks along its shape's +Z. The half turn points it at the camera in the origin; the
    // unrotated head below points the same way as the camera's view and shows its back.
    head.world = glm::rotate(glm::translate(glm::mat4(1.0f), {0, 0, 5}), glm::radians(180.0f), {0, 1, 0});
    EXPECT_TRUE(FaceTowardsCamera(head, {0, 0, 0}));
    head.world = glm::translate(glm::mat4(1.0f), {0, 0, 5});  // looking away, the back of the head
    EXPECT_FALSE(FaceTowardsCamera(head, {0, 0, 0}));
}

TEST(RenderUiGeometry, RectsScaleAndRotateAboutTheirCentre) {
    // No font is loaded here: a rectangle must not depend on one.
    FontAtlas font;
    UiBatch batch;
    UiDraw d;
    d.center = {100, 200};
    d.size = {40, 20};
    d.scale = {2, 2};
    d.rotation = 3.14159265f / 2;
    AppendUi(d, font, batch);
    ASSERT_EQ(batch.vertices.size(), 4u);
    // bottom-left corner (-20,-10) scaled to (-40,-20), turned a quarter left: (20,-40)
    EXPECT_NEAR(batch.vertices[0].position.x, 120.0f, 1e-3f);
    EXPECT_NEAR(batch.vertices[0].position.y, 160.0f, 1e-3f);
    EXPECT_EQ(batch.vertices[0].local, glm::vec2(-20, -10));  // the shader cuts in unscaled pixels

    d.fill = 0.0f;  // nothing left to draw
    // AppendUi adds to the batch, so without this call the four vertices of the first rectangle
    // would still be there and the check for emptiness would fail.
    batch.clear();
    AppendUi(d, font, batch);
    EXPECT_TRUE(batch.vertices.empty());
}

TEST(RenderUiGeometry, TextsAlignOnTheirRectEdges) {
    FontAtlas font;
    std::string error;
    ASSERT_TRUE(font.load(DefaultFontPath(false), DefaultFontPath(true), error)) << error;
    // Glyph padding converted to pixels at font size 32. Layout measures are multiples of the font
    // size, which is why the same expression without the 32 appears in the layout test.
    const float pad = 2.0f * 32.0f * FontAtlas::kPadding / FontAtlas::kBasePixels;
    struct Case {
        TextAlign align;
        // The rect is 200 wide around x = 250, so its edges are at 150 and 350. NAN compares
        // unequal even to itself, so the checks below have to use isnan to recognise it.
        float expectLeft, expectRight;  // NAN: not checked
    };
    for (const Case c :
         {Case{TextAlign::Left, 150.0f, NAN}, Case{TextAlign::Right, NAN, 350.0f}, Case{TextAlign::Center, NAN, NAN}}) {
        UiDraw d;
        d.kind = UiDraw::Kind::Text;
        d.text = "Hi";
        d.fontSize = 32;
        d.center = {250, 100};
        d.size = {200, 50};
        d.align = c.align;
        UiBatch batch;
        AppendUi(d, font, batch);
        ASSERT_FALSE(batch.vertices.empty());
        float lo = 1e9f, hi = -1e9f, bottom = 1e9f, top = -1e9f;
        for (const UiVertex& v : batch.vertices) {
            lo = std::min(lo, v.position.x);
            hi = std::max(hi, v.position.x);
            bottom = std::min(bottom, v.position.y);
            top = std::max(top, v.position.y);
        }
        if (!std::isnan(c.expectLeft)) { EXPECT_NEAR(lo, c.expectLeft, pad); }
        if (!std::isnan(c.expectRight)) { EXPECT_NEAR(hi, c.expectRight, pad); }
        // The centred text is tested by its sum of edges, 2 * 250 = 500. Comparing sums doubles
        // any shift: the vertical check below, with its slack of 12, accepts 6 pixels off the
        // middle.
        if (c.align == TextAlign::Center) { EXPECT_NEAR(lo + hi, 500.0f, pad); }
        EXPECT_NEAR(bottom + top, 200.0f, 12.0f);  // vertically centred (glyphs sit above the descent)
    }
}

TEST(RenderWindow, FrameLimiterWaitsOutTheFramePeriod) {
    // A lower bound only: sleeping can overrun, never come short.
    FrameLimiter limiter(50.0);
    // The first wait stays outside the measurement, since its length depends on when the limiter
    // was created. Timing starts right after a finished wait, so three full periods of 1 / 50 s
    // follow, 0.06 s together.
    limiter.wait();
    const uint64_t start = SDL_GetPerformanceCounter();
    double reported = 0.0;
    // wait() returns seconds. Its sum is checked beside an independent SDL clock, so a limiter
    // that reports a full period without sleeping is caught, as is one that sleeps and reports too
    // little.
    for (int i = 0; i < 3; ++i) reported += limiter.wait();
    const double elapsed = double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());
    EXPECT_GE(elapsed, 0.06 - 1e-4);
    EXPECT_GE(reported, 0.06 - 1e-4);
}

TEST(RenderScreenshot, RejectsPixelsThatDoNotMatchTheSize) {
    std::string error;
    // A 4 x 4 picture with four bytes per pixel needs 64 bytes, and 10 are given. The second call
    // passes the right 64, so that its failure can only come from the path.
    EXPECT_FALSE(SavePng("/tmp/hw_render_bad.png", std::vector<uint8_t>(10), 4, 4, &error));
    EXPECT_NE(error.find("4x4"), std::string::npos);
    EXPECT_FALSE(SavePng("/nonexistent-dir/x.png", std::vector<uint8_t>(64), 4, 4, &error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos);
}

// ============================================================================
// GL: one hidden window and renderer for the suite
// ============================================================================

constexpr int kW = 540, kH = 960;

// Owns the window and renderer that a whole suite shares, and the read-back helpers. A test builds
// a RenderFrame, hands it to render(), then asks at() or find() about the pixels. The pointers are
// static and shared with RenderGlFace too, which is a suite of its own and so runs the inherited
// set-up and tear-down again.
class RenderGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WindowDef def;
        def.hidden = true;
        def.width = kW;
        def.height = kH;
        window = new Window(def);
        if (!window->ok()) {
            // Only notes the reason. The renderer stays null in this case, and SetUp skips the
            // tests before any of them can use it.
            skipReason = window->error();
            return;
        }
        renderer = new GlRenderer(*window);
        if (!renderer->ok()) rendererError = renderer->error();
    }
    static void TearDownTestSuite() {
        // The renderer goes first because it was built on the window and its GL objects belong to
        // the window's context. Deleting a null renderer, left by a window that failed, does
        // nothing.
        delete renderer;
        delete window;
        renderer = nullptr;
        window = nullptr;
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << "no GL context: " << skipReason;
        // with a context, a renderer that cannot start (a shader that fails) is a fault
        ASSERT_TRUE(rendererError.empty()) << rendererError;
    }

    // Draws and reads back; pixel (x, y) with y counted from the bottom like the UI.
    void render(const RenderFrame& f) {
        // Draws before reading, and replaces the pixels of the previous frame. Anything a test
        // wants to compare between two frames has to be taken with find() before it calls render()
        // again.
        renderer->draw(f);
        int w = 0, h = 0;
        ASSERT_TRUE(renderer->readPixels(pixels, w, h));
        ASSERT_EQ(w, f.width);
        ASSERT_EQ(h, f.height);
        width = w;
        height = h;
    }
    // The buffer holds the top row first, so y is flipped: in a 540 x 960 frame (10, 10) is row
    // 949 and starts at byte (949 * 540 + 10) * 4. x and y must lie inside the frame that was read
    // last.
    glm::ivec4 at(int x, int yFromBottom) const {
        const uint8_t* p = &pixels[(size_t(height - 1 - yFromBottom) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Compares red, green and blue, each within tol steps of 255, and ignores alpha. The float
    // colour is rounded first: (1, 0.6, 0.26) becomes (255, 153, 66).
    static bool near(glm::ivec4 a, glm::vec4 c, int tol) {
        const glm::ivec4 b(glm::round(c * 255.0f));
        return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
    }
    // Where pixels of a colour class are: count and mean position (y from the bottom).
    struct Blob {
        int count = 0;
        glm::vec2 mean{0.0f};
        // Reversed starting limits, so the first pixel found sets both. With no match they stay
        // like this and the mean stays 0, so tests check count before trusting the rest.
        int minY = 1 << 30, maxY = -1;
    };
    template <class Pred>
    Blob find(Pred pred, glm::ivec4 box = {0, 0, 1 << 30, 1 << 30}) const {
        Blob b;
        // The box is left, bottom, right, top, with right and top exclusive. Clamping it to the
        // frame lets the default box mean the whole picture and keeps at() within its buffer.
        for (int y = std::max(0, box.y); y < std::min(height, box.w); ++y)
            for (int x = std::max(0, box.x); x < std::min(width, box.z); ++x)
                if (pred(at(x, y))) {
                    b.count++;
                    b.mean += glm::vec2(x, y);
                    b.minY = std::min(b.minY, y);
                    b.maxY = std::max(b.maxY, y);
                }
        // The sum of positions becomes a mean here; an empty blob must skip the division by zero.
        if (b.count) b.mean /= float(b.count);
        return b;
    }

    static RenderFrame emptyFrame() {
        RenderFrame f;
        f.width = kW;
        f.height = kH;
        f.view = glm::mat4(1.0f);  // camera at the origin looking along +Z
        f.clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
        return f;
    }
    static MeshDraw shape(ShapeKind k, glm::vec3 pos, glm::vec3 scale, glm::vec4 color, float yawDeg = 0.0f) {
        MeshDraw m;
        m.shape = k;
        // Read from the right: the shape is scaled in its own axes, turned about Y, then moved.
        // Scaling last would also stretch the position and skew a turned shape.
        m.world = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), pos), glm::radians(yawDeg), {0, 1, 0}), scale);
        m.color = color;
        return m;
    }

    static inline Window* window = nullptr;
    static inline GlRenderer* renderer = nullptr;
    static inline std::string skipReason;
    static inline std::string rendererError;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

// The three colour classes accept shades of one pure colour, from 101 up to 255 in its own
// channel, so a side that the lighting darkens still counts. The low limits on the other channels
// keep the classes from overlapping.
bool Reddish(glm::ivec4 p) { return p.x > 100 && p.y < 60 && p.z < 60; }
bool Greenish(glm::ivec4 p) { return p.y > 100 && p.x < 60 && p.z < 60; }
bool Bluish(glm::ivec4 p) { return p.z > 100 && p.x < 60 && p.y < 60; }

TEST_F(RenderGl, PlusXIsRightAndPlusYIsUpWithoutMirroring) {
    RenderFrame f = emptyFrame();
    // Three spheres, one per direction, told apart by colour. A mirrored picture would swap red
    // and blue, and one turned upside down would put green in the lower half.
    f.meshes.push_back(shape(ShapeKind::Sphere, {2, 0, 10}, glm::vec3(1), {1, 0, 0, 1}));
    f.meshes.push_back(shape(ShapeKind::Sphere, {-2, 0, 10}, glm::vec3(1), {0, 0, 1, 1}));
    f.meshes.push_back(shape(ShapeKind::Sphere, {0, 3, 10}, glm::vec3(1), {0, 1, 0, 1}));
    render(f);
    const Blob red = find(Reddish), blue = find(Bluish), green = find(Greenish);
    ASSERT_GT(red.count, 100);
    ASSERT_GT(blue.count, 100);
    ASSERT_GT(green.count, 100);
    EXPECT_GT(red.mean.x, kW * 0.5f + 50);
    EXPECT_LT(blue.mean.x, kW * 0.5f - 50);
    EXPECT_GT(green.mean.y, kH * 0.5f + 50);
    EXPECT_NEAR(green.mean.x, kW * 0.5f, 3.0f);
}

TEST_F(RenderGl, MirroredAndRotatedShapesStayVisible) {
    // A negative scale flips the winding; the renderer must not cull the shape away.
    for (ShapeKind k : {ShapeKind::Box, ShapeKind::RoundedBox, ShapeKind::Capsule, ShapeKind::Cylinder}) {
        RenderFrame f = emptyFrame();
        f.meshes.push_back(shape(k, {0, 0, 8}, {1, 1, 1}, {1, 0, 0, 1}, 30.0f));
        render(f);
        const int plain = find(Reddish).count;
        // The scale applies before the turn, and these shapes are symmetric in X, so mirroring
        // maps them onto themselves. The outline stays the same and the pixel count must agree
        // within 5 %; only the order of the triangle corners differs.
        f.meshes[0] = shape(k, {0, 0, 8}, {-1, 1, 1}, {1, 0, 0, 1}, 30.0f);
        render(f);
        const int mirrored = find(Reddish).count;
        EXPECT_GT(plain, 2000) << int(k);
        EXPECT_NEAR(mirrored, plain, plain * 0.05) << int(k);
    }
}

// A big head facing the camera (its +Z turned towards -Z).
class RenderGlFace : public RenderGl {
protected:
    // Renders the head with the given weights and returns the dark pixels within the box. White
    // background and light skin leave the features as the dark part; the usual black background
    // would itself be counted.
    Blob facePixels(float mouthOpen, float smile, float browsUp, float eyesClosed, glm::ivec4 box) {
        RenderFrame f = emptyFrame();
        f.clearColor = {1, 1, 1, 1};
        MeshDraw head = shape(ShapeKind::Sphere, {0, 0, 3}, glm::vec3(2.2f), {1.0f, 0.85f, 0.7f, 1}, 180.0f);
        head.face = true;
        head.mouthOpen = mouthOpen;
        head.smile = smile;
        head.browsUp = browsUp;
        head.eyesClosed = eyesClosed;
        head.faceColor = {0.1f, 0.05f, 0.05f, 1};
        f.meshes.push_back(head);
        render(f);
        return find([](glm::ivec4 p) { return p.x < 140 && p.y < 90 && p.z < 90; }, box);
    }
};

TEST_F(RenderGlFace, FeaturesRespondToTheWeights) {
    // The image areas are split by height: mouth up to y = 440, eyes from 460 to 600, brows from
    // 540 up. The last two overlap, which is why the brow check compares the highest dark pixel
    // and not the count.
    const glm::ivec4 mouthBox{0, 0, kW, kH / 2 - 40};
    const glm::ivec4 eyeBox{0, kH / 2 - 20, kW, kH / 2 + 120};
    const glm::ivec4 browBox{0, kH / 2 + 60, kW, kH};
    const Blob closedMouth = facePixels(0, 0, 0, 0, mouthBox);
    const Blob openMouth = facePixels(1, 0, 0, 0, mouthBox);
    ASSERT_GT(closedMouth.count, 200);
    EXPECT_GT(openMouth.count, closedMouth.count * 2);
    EXPECT_LT(openMouth.minY, closedMouth.minY - 20);  // the jaw drops

    const Blob openEyes = facePixels(0, 0, 0, 0, eyeBox);
    const Blob closedEyes = facePixels(0, 0, 0, 1, eyeBox);
    ASSERT_GT(openEyes.count, 500);
    // Closed eyes may still leave a thin dark line, so the test asks for less than half the pixels
    // rather than none.
    EXPECT_LT(closedEyes.count, openEyes.count / 2);

    const Blob calm = facePixels(0, 0, 0, 0, browBox);
    const Blob raised = facePixels(0, 0, 1, 0, browBox);
    ASSERT_GT(calm.count, 200);
    EXPECT_GT(raised.maxY, calm.maxY + 15);

    // a smile lifts the corners above the middle of the mouth
    const Blob smiling = facePixels(0, 1, 0, 0, mouthBox);
    // The box stops at x = 200, which leaves just the left end of the mouth. Its mean height is
    // compared with that of the whole mouth in the same pose.
    const Blob corners = facePixels(0, 1, 0, 0, {0, 0, kW / 2 - 70, kH / 2 - 40});
    ASSERT_GT(corners.count, 20);
    EXPECT_GT(corners.mean.y, smiling.mean.y);
}

TEST_F(RenderGl, ParticlesFaceTheCameraInTheirShapes) {
    RenderFrame f = emptyFrame();
    const SpriteKind kinds[] = {SpriteKind::Disc, SpriteKind::Heart, SpriteKind::Star, SpriteKind::Spark,
                                SpriteKind::Tear};
    std::vector<int> counts;
    for (SpriteKind k : kinds) {
        // One particle at a time: the frame is reused, and the last sprite would otherwise be
        // counted along with the new one.
        f.particles.clear();
        ParticleDraw p;
        p.position = {0, 0, 5};
        p.size = 2.0f;
        p.color = {1, 0, 0, 1};
        p.sprite = k;
        f.particles.push_back(p);
        render(f);
        const Blob b = find(Reddish);
        EXPECT_GT(b.count, 5000) << int(k);
        EXPECT_NEAR(b.mean.x, kW * 0.5f, 30.0f) << int(k);
        counts.push_back(b.count);
    }
    // five different cut-outs, not one shape five times
    std::sort(counts.begin(), counts.end());
    // After sorting it is enough to compare neighbours. If each gap exceeds 200 pixels, no two of
    // the five counts can be close.
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i] - counts[i - 1], 200);
}

TEST_F(RenderGl, UiFillsCutTheRectFromTheirStartSide) {
    struct Case {
        uint8_t method;
        float fill;
    };
    for (const Case c : {Case{0, 0.25f}, Case{0, 0.6f}, Case{1, 0.3f}, Case{2, 0.75f}, Case{2, 0.5f}}) {
        SCOPED_TRACE(int(c.method));
        SCOPED_TRACE(c.fill);
        RenderFrame f = emptyFrame();
        UiDraw d;
        d.center = {270, 480};
        d.size = {400, 400};
        d.color = {0, 1, 0, 1};
        d.fill = c.fill;
        d.fillMethod = c.method;
        f.ui.push_back(d);
        render(f);
        const Blob b = find(Greenish);
        // The share of green pixels in the 400 x 400 rect must equal the fill, whichever way it is
        // cut. The checks after it establish where the cut lies.
        EXPECT_NEAR(b.count / (400.0 * 400.0), c.fill, 0.01);
        if (c.method == 0) {
            // The rect spans x from 70 to 470. A fill of 0.25 covers 70 to 170, whose middle is 70
            // + 200 * 0.25 = 120. Method 1 does the same upwards from y = 280.
            EXPECT_NEAR(b.mean.x, 70 + 200 * c.fill, 2);
        } else if (c.method == 1) {
            EXPECT_NEAR(b.mean.y, 280 + 200 * c.fill, 2);
        } else if (c.fill == 0.5f) {  // the sweep starts at the bottom, turns clockwise
            // A clockwise sweep from the bottom passes the left side first. Half of it covers x
            // from 70 to 270, with its middle at 170.
            EXPECT_NEAR(b.mean.x, 170, 2);
        } else {  // three quarters: bottom-left, top-left, top-right
            // The quarter still missing is the bottom right one. It must hold no green at all,
            // while the top right one must be full to within 1 % of its 40000 pixels.
            EXPECT_EQ(find(Greenish, {270, 280, 470, 480}).count, 0);
            EXPECT_NEAR(find(Greenish, {270, 480, 470, 680}).count, 200 * 200, 400);
        }
    }
}

TEST_F(RenderGl, WorldQuadsAndTextsFaceACameraThatLooksAtThem) {
    RenderFrame f = emptyFrame();
    WorldQuadDraw q;
    q.world = glm::scale(glm::translate(glm::mat4(1.0f), {0, 1.5f, 6}), {3, 1, 1});
    q.color = {0, 1, 0, 1};
    q.fill = 0.5f;  // from its left, which is the viewer's left
    f.worldQuads.push_back(q);
    WorldTextDraw t;
    // L is neither left-right nor top-bottom symmetric, so a mirrored text shows up in the pixels.
    t.text = "L";
    t.world = glm::translate(glm::mat4(1.0f), {0, -1.5f, 6});
    t.height = 2.0f;
    t.color = {1, 0, 0, 1};
    f.worldTexts.push_back(t);
    render(f);
    const Blob green = find(Greenish);
    ASSERT_GT(green.count, 1000);
    EXPECT_LT(green.mean.x, kW * 0.5f - 40);
    EXPECT_GT(green.mean.y, kH * 0.5f);
    // an unmirrored L: the upright stroke is left of the letter's middle
    const Blob letter = find(Reddish);
    ASSERT_GT(letter.count, 1000);
    EXPECT_LT(letter.mean.y, kH * 0.5f);
    int stroke = 0, best = 0;
    // Counts the red pixels column by column with a box one pixel wide. The column with the most
    // belongs to the upright stroke; on a tie the leftmost one is kept.
    for (int x = 0; x < kW; ++x) {
        const int n = find(Reddish, {x, 0, x + 1, kH}).count;
        if (n > best) best = n, stroke = x;
    }
    EXPECT_LT(stroke, letter.mean.x - 10);
}

TEST_F(RenderGl, FollowsTheFrameSizeAndPresentsToAVisibleWindow) {
    RenderFrame f = emptyFrame();
    f.clearColor = {0, 0, 1, 1};
    f.width = 300;
    f.height = 200;
    render(f);
    // The top right corner pixel is the one that would be wrong if the drawing area had kept its
    // former size. The second render grows the frame again to test the other direction.
    EXPECT_TRUE(near(at(299, 199), f.clearColor, 1));
    f.width = kW;
    f.height = kH;
    render(f);
    EXPECT_TRUE(near(at(kW - 1, kH - 1), f.clearColor, 1));

    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display for a visible window";
    WindowDef def;
    def.width = 270;  // half the frame: the copy to the window is scaled
    def.height = 480;
    Window visible(def);
    ASSERT_TRUE(visible.ok()) << visible.error();
    // Starts capturing before the renderer exists and is read after the inner block has destroyed
    // it, so GL errors from start-up and clean-up count as well as those from drawing.
    LogCapture log;
    {
        GlRenderer onScreen(visible);
        ASSERT_TRUE(onScreen.ok()) << onScreen.error();
        for (int i = 0; i < 3; ++i) onScreen.draw(f);
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(onScreen.readPixels(rgba, w, h));
        // Reading back gives the frame's own 540 pixels, not the 270 of the window it is shown in.
        EXPECT_EQ(w, kW);
    }
    EXPECT_EQ(log.count("GL error"), 0);
    render(f);  // the suite's renderer carries on in its own context
    EXPECT_TRUE(near(at(10, 10), f.clearColor, 1));
}

// ---- the demo corridor ----

glm::mat4 CameraView(glm::vec3 pos, float pitchDeg) {
    // Places the camera in the world like any object, then inverts that to map the world into
    // camera space. A positive pitch looks down: at 16 degrees the +Z direction turns to about (0,
    // -0.28, 0.96).
    const glm::mat4 camera = glm::rotate(glm::translate(glm::mat4(1.0f), pos), glm::radians(pitchDeg), {1, 0, 0});
    return glm::inverse(camera);
}

// A classmate: body, head with a face, hair, arms; faces the camera (yaw 180).
void AddStudent(RenderFrame& f, glm::vec3 at, glm::vec4 shirt, glm::vec4 hair, float smile, float open, float brows) {
    // Adds one body part and returns a reference into f.meshes. The next push_back may move the
    // vector's storage, so the reference holds only until another part is placed; the head, which
    // needs more fields, therefore comes last.
    auto place = [&](ShapeKind k, glm::vec3 local, glm::vec3 scale, glm::vec4 color) -> MeshDraw& {
        MeshDraw m;
        m.shape = k;
        // The half turn applies to the local offsets as well: local +X ends up at the student's
        // world -X, and local +Z points to the camera.
        const glm::mat4 root = glm::rotate(glm::translate(glm::mat4(1.0f), at), glm::radians(180.0f), {0, 1, 0});
        m.world = glm::scale(glm::translate(root, local), scale);
        m.color = color;
        f.meshes.push_back(m);
        return f.meshes.back();
    };
    const glm::vec4 skin{1.0f, 0.84f, 0.72f, 1.0f};
    place(ShapeKind::Capsule, {0, 0.62f, 0}, {0.62f, 0.42f, 0.5f}, shirt);
    place(ShapeKind::Capsule, {-0.38f, 0.7f, 0}, {0.16f, 0.25f, 0.16f}, skin);
    place(ShapeKind::Capsule, {0.38f, 0.7f, 0}, {0.16f, 0.25f, 0.16f}, skin);
    // The hair sphere is larger than the head but sits further back. Its front reaches local z =
    // 0.31 and the head's 0.35, so the face stays clear, while on top the hair ends at 1.86 above
    // the head's 1.78.
    place(ShapeKind::Sphere, {0, 1.5f, -0.05f}, glm::vec3(0.72f), hair);  // hair behind the head
    MeshDraw& head = place(ShapeKind::Sphere, {0, 1.45f, 0.02f}, glm::vec3(0.66f), skin);
    head.face = true;
    head.smile = smile;
    head.mouthOpen = open;
    head.browsUp = brows;
    head.faceColor = {0.22f, 0.12f, 0.12f, 1.0f};
}

RenderFrame DemoCorridor() {
    RenderFrame f;
    f.width = kW;
    f.height = kH;
    f.cameraPosition = {0, 3.2f, -4.5f};
    f.view = CameraView(f.cameraPosition, 16.0f);
    f.clearColor = {0.98f, 0.86f, 0.88f, 1};
    f.lightDirection = {0.35f, -1.0f, 0.45f};
    auto add = [&](ShapeKind k, glm::vec3 pos, glm::vec3 scale, glm::vec4 color) {
        MeshDraw m;
        m.shape = k;
        m.world = glm::scale(glm::translate(glm::mat4(1.0f), pos), scale);
        m.color = color;
        f.meshes.push_back(m);
    };
    add(ShapeKind::Plane, {0, 0, 20}, {6.0f, 1, 60}, {0.93f, 0.80f, 0.66f, 1});          // floor
    // The walls are 0.4 thick around x = 3.2, so their inner sides stand at 3.0, exactly on the
    // edge of the 6 wide floor.
    add(ShapeKind::Box, {-3.2f, 1.8f, 20}, {0.4f, 3.6f, 60}, {0.76f, 0.86f, 0.96f, 1});  // walls
    add(ShapeKind::Box, {3.2f, 1.8f, 20}, {0.4f, 3.6f, 60}, {0.76f, 0.86f, 0.96f, 1});
    add(ShapeKind::Box, {0, 1.8f, 36}, {6.0f, 3.6f, 0.4f}, {1.0f, 0.95f, 0.78f, 1});              // end wall
    add(ShapeKind::RoundedBox, {0, 1.1f, 35.75f}, {1.4f, 2.2f, 0.2f}, {0.62f, 0.45f, 0.38f, 1});  // its door
    // Raised by 0.01, because at the floor's own height the two planes would have equal depth and
    // flicker through each other.
    add(ShapeKind::Plane, {0, 0.01f, 18}, {1.8f, 1, 36}, {1.0f, 0.72f, 0.7f, 1});                 // a runner
    for (int i = 0; i < 10; ++i) {  // lockers and a runner down the middle
        const glm::vec4 locker = i % 2 ? glm::vec4(0.55f, 0.82f, 0.74f, 1) : glm::vec4(1.0f, 0.66f, 0.6f, 1);
        // Lockers are 1.9 long at a spacing of 2.2, which leaves gaps of 0.3. The right row starts
        // 1.1 later, half a spacing, so the two sides alternate. At 0.5 deep around x = 2.75 their
        // backs touch the walls.
        add(ShapeKind::RoundedBox, {-2.75f, 1.0f, 1.0f + 2.2f * float(i)}, {0.5f, 2.0f, 1.9f}, locker);
        add(ShapeKind::RoundedBox, {2.75f, 1.0f, 2.1f + 2.2f * float(i)}, {0.5f, 2.0f, 1.9f}, locker);
    }
    AddStudent(f, {-1.25f, 0, 2.6f}, {0.98f, 0.55f, 0.62f, 1}, {0.35f, 0.22f, 0.16f, 1}, 1.0f, 0.6f, 0.6f);
    AddStudent(f, {1.3f, 0, 5.5f}, {0.5f, 0.68f, 0.98f, 1}, {0.15f, 0.12f, 0.12f, 1}, 0.1f, 0.0f, 0.0f);
    AddStudent(f, {0.0f, 0, 14.0f}, {0.62f, 0.84f, 0.5f, 1}, {0.9f, 0.68f, 0.3f, 1}, 0.7f, 0.1f, 0.2f);
    for (int i = 0; i < 9; ++i) {  // hearts over the happy classmate
        ParticleDraw p;
        // Steps of 0.7 radians carry nine particles almost once round a flat ellipse, and each
        // sits 0.12 higher than the last. The top one is at 2.3 + 8 * 0.12 = 3.26, just under the
        // floating text.
        const float a = float(i) * 0.7f;
        p.position = {-1.25f + 0.7f * std::cos(a), 2.3f + 0.12f * float(i), 2.4f + 0.3f * std::sin(a)};
        p.size = 0.22f + 0.03f * float(i % 3);
        p.rotation = 0.3f * std::sin(a);
        p.color = i % 3 ? glm::vec4(1.0f, 0.3f, 0.45f, 0.95f) : glm::vec4(1.0f, 0.55f, 0.7f, 0.9f);
        p.sprite = i == 4 ? SpriteKind::Star : SpriteKind::Heart;
        f.particles.push_back(p);
    }
    WorldTextDraw t;
    t.text = "+10";
    t.world = glm::translate(glm::mat4(1.0f), {-1.25f, 3.35f, 2.6f});
    t.height = 0.45f;
    t.color = {1.0f, 0.42f, 0.55f, 1};
    f.worldTexts.push_back(t);

    auto rect = [&](glm::vec2 c, glm::vec2 s, glm::vec4 color, bool rounded, float fill = 1.0f,
                    std::string sprite = {}) {
        UiDraw d;
        d.center = c;
        d.size = s;
        d.color = color;
        d.rounded = rounded;
        d.fill = fill;
        d.sprite = std::move(sprite);
        f.ui.push_back(d);
    };
    auto text = [&](glm::vec2 c, glm::vec2 s, const char* str, float px, glm::vec4 color, bool bold) {
        UiDraw d;
        d.kind = UiDraw::Kind::Text;
        d.center = c;
        d.size = s;
        d.text = str;
        d.fontSize = px;
        d.color = color;
        d.bold = bold;
        f.ui.push_back(d);
    };
    // List order is drawing order: first the translucent track, then the same rect again, opaque
    // and cut to 60 %. Swapped, the track would tint the fill and the colour check in the test
    // below would fail. The labels follow their backgrounds for the same reason.
    rect({270, 900}, {340, 34}, {0.25f, 0.2f, 0.32f, 0.45f}, true);  // popularity bar
    rect({270, 900}, {340, 34}, {1.0f, 0.42f, 0.58f, 1.0f}, true, 0.6f);
    rect({62, 900}, {64, 64}, {1.0f, 0.34f, 0.5f, 1.0f}, false, 1.0f, "heart");
    rect({478, 900}, {60, 60}, {1.0f, 0.82f, 0.25f, 1.0f}, false, 1.0f, "star");
    text({270, 850}, {400, 40}, "Level 1", 34, {0.3f, 0.22f, 0.35f, 1}, true);
    rect({270, 120}, {250, 92}, {1.0f, 0.6f, 0.26f, 1.0f}, true);  // PLAY button
    text({270, 120}, {250, 92}, "PLAY", 50, {1, 1, 1, 1}, true);
    rect({470, 120}, {60, 60}, {1, 1, 1, 0.85f}, false, 0.7f, "circle");
    rect({470, 120}, {60, 60}, {1.0f, 0.42f, 0.58f, 1.0f}, false, 0.7f, "circle");
    // Adjusts the two circles just added, addressed from the end of the list: the pink one on top
    // gets the radial cut at 0.7, the white one beneath is filled completely. Nothing may be added
    // between those rects and these two lines.
    f.ui.back().fillMethod = 2;
    f.ui[f.ui.size() - 2].fill = 1.0f;
    text({270, 60}, {500, 30}, "Tap to high-five!", 24, {0.35f, 0.25f, 0.4f, 1}, false);
    return f;
}

TEST_F(RenderGl, DemoCorridorLooksRightAndIsSaved) {
    const RenderFrame f = DemoCorridor();
    {  // the picture for people to look at gets 4x multisampling even on llvmpipe
        GlRendererDef def;
        def.samples = 4;
        // A second renderer on the suite's window, destroyed at the end of the block. Its frame is
        // read straight into the fixture's pixels, width and height, so at() and find() below
        // examine the smoothed picture.
        GlRenderer smooth(*window, def);
        ASSERT_TRUE(smooth.ok()) << smooth.error();
        smooth.draw(f);
        ASSERT_TRUE(smooth.readPixels(pixels, width, height));
    }
    const std::string path = "/tmp/render_demo.png";
    std::string error;
    ASSERT_TRUE(SavePng(path, pixels, width, height, &error)) << error;

    // the PNG on disk holds exactly the frame
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes the loader return RGBA whatever the file holds; n receives the
    // file's own channel count and is not used.
    stbi_uc* png = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // PNG loses nothing, so the bytes can be compared exactly, with no tolerance.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), png));
    stbi_image_free(png);

    // the button's colour fills the button (left of its label), white text in its middle
    const glm::vec4 button{1.0f, 0.6f, 0.26f, 1.0f};
    // The button covers x from 145 to 395. These points lie 20 pixels inside each end, on its
    // middle line, where neither the rounded corners nor the label reach.
    for (glm::ivec2 p : {glm::ivec2(165, 120), glm::ivec2(375, 120)})
        EXPECT_TRUE(near(at(p.x, p.y), button, 3)) << p.x << "," << p.y;
    const Blob label = find([](glm::ivec4 p) { return p.x > 245 && p.y > 245 && p.z > 245; }, {170, 95, 370, 145});
    EXPECT_GT(label.count, 800);
    EXPECT_NEAR(label.mean.x, 270, 12);

    // the popularity bar is filled over 60 % of its width
    const glm::vec4 fillColor{1.0f, 0.42f, 0.58f, 1.0f};
    int filled = 0;
    // Walks along the middle of the bar, where the rounding takes nothing off its ends. The bar
    // runs from 100 to 440, and 60 % of 340 is 204 matching pixels; the slack of 0.01 is about 3
    // pixels.
    for (int x = 100; x < 440; ++x) filled += near(at(x, 900), fillColor, 3) ? 1 : 0;
    EXPECT_NEAR(filled / 340.0, 0.6, 0.01);

    // the happy classmate stands left, the blue one right; hearts float over the left one
    const glm::ivec4 bodies{0, 360, kW, 560};  // below the hearts, above the carpet's near end
    // The limits are set around the unlit shirt colours, (250, 140, 158) for pink and (128, 173,
    // 250) for blue, with room for shading. The walls are as blue as the second shirt, but their
    // unlit red of 194 is above its limit of 150.
    const Blob pinkShirt =
        find([](glm::ivec4 p) { return p.x > 180 && p.y > 90 && p.y < 165 && p.z > 100 && p.z < 190; }, bodies);
    const Blob blueShirt = find([](glm::ivec4 p) { return p.z > 200 && p.x < 150 && p.y > 120 && p.y < 200; }, bodies);
    ASSERT_GT(pinkShirt.count, 300);
    ASSERT_GT(blueShirt.count, 300);
    EXPECT_LT(pinkShirt.mean.x, kW / 2);
    EXPECT_GT(blueShirt.mean.x, kW / 2);
}

// ---- the window's events ----

TEST_F(RenderGl, FirstFingerIsAlsoThePointerAndTouchMiceAreIgnored) {
    std::vector<PlatformEvent> drain;
    window->pollEvents(drain);  // whatever the window system said so far

    // SDL gives finger positions as fractions of the window and mouse positions in pixels, both
    // from the top left. SDL_PushEvent copies the event into the queue, so the local variable may
    // go out of scope.
    auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    };
    auto mouse = [](Uint32 type, Uint32 which, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    };
    // Finger 7 lands first and so acts as the pointer until it lifts. Finger 8 reports its own
    // events alone, even though it is still down when finger 7 leaves.
    finger(SDL_FINGERDOWN, 7, 0.25f, 0.25f);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID, 135, 240);  // SDL's copy of the touch
    finger(SDL_FINGERDOWN, 8, 0.75f, 0.5f);                   // a second finger
    finger(SDL_FINGERUP, 7, 0.25f, 0.25f);
    finger(SDL_FINGERUP, 8, 0.75f, 0.5f);
    mouse(SDL_MOUSEBUTTONDOWN, 0, 100, 200);  // a real mouse
    mouse(SDL_MOUSEBUTTONUP, 0, 100, 200);

    std::vector<PlatformEvent> got;
    window->pollEvents(got);
    // Removes events that the window system can add at any moment, along with pointer moves. What
    // remains must match the expected list in number and order.
    std::erase_if(got, [](const PlatformEvent& e) {
        return e.type == PlatformEvent::FocusGained || e.type == PlatformEvent::FocusLost ||
               e.type == PlatformEvent::Resized || e.type == PlatformEvent::PointerMove;
    });
    using T = PlatformEvent;
    // Pointer events carry the id of the finger behind them, and -1 for a real mouse. Each finger
    // event precedes the pointer event made from it.
    const std::vector<std::pair<T::Type, int64_t>> expected = {
        {T::FingerDown, 7}, {T::PointerDown, 7}, {T::FingerDown, 8},   {T::FingerUp, 7},
        {T::PointerUp, 7},  {T::FingerUp, 8},    {T::PointerDown, -1}, {T::PointerUp, -1}};
    // Has to be fatal: the loop and the position checks below index into both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, expected[i].first) << i;
        EXPECT_EQ(got[i].fingerId, expected[i].second) << i;
    }
    const int w = window->width(), h = window->height();
    EXPECT_NEAR(got[0].x, 0.25f * float(w), 0.5f);
    // The y axis is flipped using the last pixel row: with a height of 960, a touch a quarter of
    // the way down gives 959 - 240 = 719. Entry 6 is the real mouse press, and its y of 200
    // becomes 759.
    EXPECT_NEAR(got[0].y, float(h - 1) - 0.25f * float(h), 0.5f);  // bottom-left origin
    EXPECT_NEAR(got[6].x, 100.0f, 0.5f);
    EXPECT_NEAR(got[6].y, float(h - 1 - 200), 0.5f);
}

// A real click from the X server (xdotool) arrives as the pointer, y counted from the bottom.
TEST_F(RenderGl, RealMouseClicksArriveAsThePointer) {
    if (!std::getenv("DISPLAY") || std::system("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs an X display and xdotool";
    WindowDef def;
    def.title = "hallway render test";
    Window visible(def);
    ASSERT_TRUE(visible.ok()) << visible.error();
    SDL_SysWMinfo info;
    // SDL requires the caller to fill in the version before SDL_GetWindowWMInfo; the call fails
    // without it.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(visible.nativeWindow()), &info) ||
        info.subsystem != SDL_SYSWM_X11)
        GTEST_SKIP() << "not an X11 window";
    std::vector<PlatformEvent> got;
    for (int i = 0; i < 20; ++i, SDL_Delay(10)) visible.pollEvents(got);  // let it map
    // Positions are relative to the window with this X11 id, so it does not matter where the
    // window manager put it. "click 1" presses and releases the left button.
    const std::string click = "xdotool mousemove --window " + std::to_string(info.info.x11.window) + " 100 200 click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    auto has = [&](PlatformEvent::Type t) {
        return std::any_of(got.begin(), got.end(), [&](const PlatformEvent& e) { return e.type == t; });
    };
    // The click travels through the X server and arrives some time after xdotool has ended. Polls
    // every 10 ms, for roughly two seconds at most, and stops as soon as the release is seen.
    for (int i = 0; i < 200 && !has(PlatformEvent::PointerUp); ++i, SDL_Delay(10)) visible.pollEvents(got);
    std::erase_if(got, [](const PlatformEvent& e) {
        return e.type != PlatformEvent::PointerDown && e.type != PlatformEvent::PointerUp;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, PlatformEvent::PointerDown);
    EXPECT_EQ(got[1].type, PlatformEvent::PointerUp);
    EXPECT_FLOAT_EQ(got[0].x, 100.0f);
    EXPECT_FLOAT_EQ(got[0].y, float(visible.height() - 1 - 200));
}

TEST_F(RenderGl, EscapeAndCloseQuitOncePerPoll) {
    std::vector<PlatformEvent> drain;
    // Empties the queue first, so that a quit request left from earlier cannot be counted here.
    window->pollEvents(drain);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&key);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::vector<PlatformEvent> got;
    window->pollEvents(got);
    // Escape and the window's close request both turn into Quit. With both waiting in the same
    // poll, the caller must still see a single one.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](auto& e) { return e.type == PlatformEvent::Quit; }), 1);
}

}  // namespace
}  // namespace hw
