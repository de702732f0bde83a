// Faces drawn on shapes: eyes, brows, mouth and cheeks as small curved patches laid on
// the +Z side of a MeshDraw's unit shape, built on the CPU in world space each frame
// (a few thousand vertices at most). The patch's fragment shader cuts the actual
// feature out of it (an ellipse eye that closes, an arched brow, a mouth that smiles
// and opens), so the face responds continuously to the four weights.
#pragma once
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/app/RenderFrame.h"

namespace hw {

enum class FaceFeature : uint8_t { Eye = 0, Brow = 1, Mouth = 2, Cheek = 3 };

struct FaceVertex {
    glm::vec3 position;  // world
    glm::vec2 uv;        // -1..1 across the feature's patch
    glm::vec4 params;    // feature kind, weight a, weight b, side (-1 left, +1 right)
    glm::vec4 color;
};

// Where a feature sits: centre and half-size in face units (a head of radius 0.5).
struct FacePatch {
    FaceFeature feature;
    glm::vec2 center, halfSize;
    float side;
};

// The patches of one face with its weights applied (brows rise with browsUp).
std::vector<FacePatch> FacePatches(const MeshDraw& mesh);

// A point on the front (+Z) surface of the unit shape, face units relative to the face
// centre; lifted slightly off the surface so the feature never sinks into it.
glm::vec3 FaceSurfacePoint(ShapeKind shape, glm::vec2 p);

// coarse: one quad per feature instead of a curved grid, for faces small on screen.
void AppendFace(const MeshDraw& mesh, std::vector<FaceVertex>& vertices, std::vector<uint32_t>& indices,
                bool coarse = false);

}  // namespace hw
