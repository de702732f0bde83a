// What one frame shows, as plain data: the engine fills it from the loaded scenes,
// a renderer backend draws it. Nothing here points into the scene, so a renderer can
// keep a frame after the scene moved on, and the headless runner can skip drawing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace hw {

enum class ShapeKind : uint8_t { Box, Sphere, Capsule, Cylinder, Plane, RoundedBox };

// A lit procedural shape. Unit shapes: box/rounded box span -0.5..0.5 on each axis,
// sphere has radius 0.5, capsule and cylinder have radius 0.5 and height 2 along Y
// (capsule: half-spheres included), plane is 1x1 in XZ facing +Y.
struct MeshDraw {
    ShapeKind shape = ShapeKind::Box;
    glm::mat4 world{1.0f};  // left-handed, Y up (see DESIGN.md)
    glm::vec4 color{1.0f};  // linear RGBA 0..1
    // A face: blend shapes already resolved to features the renderer draws on the
    // front (+Z) of the shape. 0..1 each.
    bool face = false;
    float mouthOpen = 0.0f;  // jaw down / "A"
    float smile = 0.0f;      // corners up
    float browsUp = 0.0f;    // eyebrows raised
    float eyesClosed = 0.0f;
    glm::vec4 faceColor{0.15f, 0.1f, 0.1f, 1.0f};
};

enum class SpriteKind : uint8_t { Disc, Heart, Star, Spark, Tear };

// A camera-facing particle.
struct ParticleDraw {
    glm::vec3 position{0.0f};
    float size = 0.1f;      // world units
    float rotation = 0.0f;  // radians, in screen plane
    glm::vec4 color{1.0f};
    SpriteKind sprite = SpriteKind::Disc;
};

enum class TextAlign : uint8_t { Left, Center, Right };

// A text label placed in the world (mesh text, world-space canvas text).
struct WorldTextDraw {
    std::string text;
    glm::mat4 world{1.0f};  // text lies in the local XY plane, reading along +X, up +Y
    float height = 0.2f;    // world units per line
    glm::vec4 color{1.0f};
    TextAlign align = TextAlign::Center;
    bool onTop = false;  // drawn over the scene, after it (a canvas with drawOnTop)
};

// A flat image placed in the world (world-space canvas images: balloons, bars over
// characters). The quad spans -0.5..0.5 in the local XY plane, facing -Z (towards a
// camera that looks along +Z at it); fill and sprite mean what they mean for UiDraw.
struct WorldQuadDraw {
    glm::mat4 world{1.0f};
    glm::vec4 color{1.0f};
    float fill = 1.0f;
    uint8_t fillMethod = 0;  // 0 horizontal, 1 vertical, 2 radial
    bool rounded = false;
    std::string sprite;
    bool onTop = false;  // drawn over the scene, after it (a canvas with drawOnTop)
};

// An on-screen element, already laid out in window pixels, origin bottom-left.
struct UiDraw {
    enum class Kind : uint8_t { Rect, Text } kind = Kind::Rect;
    // Rect: the element's rectangle before rotation/scale, in pixels
    glm::vec2 center{0.0f};
    glm::vec2 size{0.0f};
    glm::vec2 scale{1.0f};  // world scale of the element (tweened panels)
    float rotation = 0.0f;  // radians
    glm::vec4 color{1.0f};
    // Image fill: 0..1 and direction; 1 = whole rect
    float fill = 1.0f;
    uint8_t fillMethod = 0;  // 0 horizontal (from left), 1 vertical (from bottom), 2 radial
    bool rounded = false;    // rounded corners (buttons, panels)
    std::string sprite;      // optional named sprite ("star", "heart", "circle"); empty = plain
    // Text
    std::string text;
    float fontSize = 32.0f;  // pixels
    TextAlign align = TextAlign::Center;
    bool bold = false;
};

struct RenderFrame {
    int width = 540, height = 960;  // pixels
    glm::mat4 view{1.0f};           // world -> camera (camera looks along +Z)
    float fovY = 60.0f;             // degrees
    float nearPlane = 0.3f, farPlane = 1000.0f;
    glm::vec3 cameraPosition{0.0f};
    glm::vec4 clearColor{0.55f, 0.75f, 0.95f, 1.0f};
    glm::vec3 lightDirection{0.3f, -1.0f, 0.4f};  // direction the light travels
    glm::vec4 lightColor{1.0f, 0.98f, 0.92f, 1.0f};
    glm::vec4 ambient{0.45f, 0.45f, 0.5f, 1.0f};
    std::vector<MeshDraw> meshes;
    std::vector<ParticleDraw> particles;
    std::vector<WorldTextDraw> worldTexts;
    std::vector<UiDraw> ui;                 // drawn in order, back to front
    std::vector<WorldQuadDraw> worldQuads;  // world-canvas images, in canvas order

    // The storage of the last frame's long texts, handed to this frame's copies: once the
    // texts on screen have been seen, collecting them allocates nothing.
    std::vector<std::string> spareTexts;
    std::string copyText(const std::string& text) {
        if (text.size() <= std::string().capacity() || spareTexts.empty()) return text;
        std::string s = std::move(spareTexts.back());
        spareTexts.pop_back();
        s.assign(text);
        return s;
    }
};

// A backend that shows frames (a window, an offscreen buffer, or nothing).
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual void draw(const RenderFrame& frame) = 0;
    // Reads back the last drawn frame as RGBA8, top row first; false when unavailable.
    virtual bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height) = 0;
};

}  // namespace hw
