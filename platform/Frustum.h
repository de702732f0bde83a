// View-frustum tests the renderer uses to skip what the camera cannot see: shapes
// (bounding spheres of the unit shapes under their world matrix) and faces turned away.
#pragma once
#include <array>

#include <glm/glm.hpp>

#include "engine/app/RenderFrame.h"

namespace hw {

class Frustum {
public:
    // From a projection * view matrix whose clip depth runs -1..1.
    explicit Frustum(const glm::mat4& viewProj);
    bool sphereVisible(glm::vec3 center, float radius) const;
    bool meshVisible(const MeshDraw& m) const;

private:
    std::array<glm::vec4, 6> planes_;  // xyz inward normal, w offset
};

// Radius of the sphere around the unit shape's centre that holds all of it.
float UnitShapeRadius(ShapeKind kind);

// False when a face's front points away from the camera (a head seen from behind).
bool FaceTowardsCamera(const MeshDraw& m, glm::vec3 cameraPosition);

}  // namespace hw
