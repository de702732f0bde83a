// CPU side of the flat layers: UI rects/sprites/texts, world texts and world quads turned into
// vertex lists that GlRenderer uploads and draws in one call per layer, so the UI
// keeps its exact back-to-front order. Shapes are cut out in the fragment shader
// (rounded corners, circle, heart, star, fill amount), glyphs come from FontAtlas.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/app/RenderFrame.h"
#include "platform/Font.h"

namespace hw {

// What the UI fragment shader cuts out of a quad.
enum class UiShape : uint8_t { Rect = 0, RoundedRect = 1, Circle = 2, Heart = 3, Star = 4, Glyph = 5 };

struct UiVertex {
    glm::vec2 position;  // window pixels, bottom-left origin
    glm::vec2 local;     // shapes: pixels from the rect centre before scale/rotation; glyphs: atlas uv
    glm::vec4 color;
    glm::vec4 shape;  // UiShape, half width, half height, corner radius (pixels)
    glm::vec4 fill;   // amount 0..1, method (0 horizontal, 1 vertical, 2 radial), 0, 0
};

struct WorldTextVertex {
    glm::vec3 position;  // world
    glm::vec2 uv;
    glm::vec4 color;
};

// A world-canvas image: like a UI vertex, placed in the world.
struct WorldQuadVertex {
    glm::vec3 position;  // world
    glm::vec2 local;     // world units from the quad centre, in its plane
    glm::vec4 color;
    glm::vec4 shape;
    glm::vec4 fill;
};

struct WorldQuadBatch {
    std::vector<WorldQuadVertex> vertices;
    std::vector<uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

struct UiBatch {
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

struct WorldTextBatch {
    std::vector<WorldTextVertex> vertices;
    std::vector<uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

// Corner radius of a rounded rect: a fixed share of its shorter side.
constexpr float kUiCornerFraction = 0.3f;

UiShape UiShapeFor(const std::string& sprite, bool rounded);
void AppendUi(const UiDraw& d, FontAtlas& font, UiBatch& out);
// World texts use the bold face. They are laid out in the local XY plane (reading along +X), the block centred
// vertically on the origin and aligned on it horizontally.
void AppendWorldText(const WorldTextDraw& d, FontAtlas& font, WorldTextBatch& out);
void AppendWorldQuad(const WorldQuadDraw& d, WorldQuadBatch& out);

}  // namespace hw
