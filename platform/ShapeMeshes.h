// The renderer's procedural unit shapes, built once on the CPU and uploaded by
// GlRenderer. Sizes follow MeshDraw: box/rounded box span -0.5..0.5, sphere radius 0.5,
// capsule/cylinder radius 0.5 and height 2 along Y, plane 1x1 in XZ facing +Y.
// Triangles wind counter-clockwise seen from outside (right-hand rule on the outward
// normal); with the left-handed projection that is clockwise on screen, so the
// renderer sets glFrontFace(GL_CW).
#pragma once
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/app/RenderFrame.h"

namespace hw {

struct ShapeVertex {
    glm::vec3 position;
    glm::vec3 normal;
};

struct ShapeMesh {
    std::vector<ShapeVertex> vertices;
    std::vector<uint16_t> indices;
};

// The rounded box keeps its corner radius in world units whatever the scale: each
// vertex stores the corner centre it belongs to (components in -0.5..0.5) as
// `position` and the direction from it as `normal`; the vertex shader places it at
// corner * (scale - 2r) + normal * r in scaled space. RoundedBoxPoint does the same on
// the CPU (tests, picking).
constexpr float kRoundedBoxRadiusFraction = 0.25f;  // of the smallest side
glm::vec3 RoundedBoxPoint(const ShapeVertex& v, glm::vec3 scale);

// Two levels of detail: the renderer draws shapes that are small on screen (far down
// the corridor) with the coarse one; the eye cannot tell, the rasteriser can.
enum class ShapeDetail : uint8_t { High, Low };
// A shape that covers less than this many pixels of radius is drawn coarse.
constexpr float kLowDetailPixels = 28.0f;

ShapeMesh BuildShapeMesh(ShapeKind kind, ShapeDetail detail = ShapeDetail::High);

}  // namespace hw
