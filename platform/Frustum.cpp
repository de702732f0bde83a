// Frustum planes from the clip matrix (each plane is row 3 plus or minus row 0..2).
#include "platform/Frustum.h"

#include <algorithm>
#include <cmath>

#include "platform/FaceFeatures.h"

namespace hw {

// Culls by bounding sphere rather than by vertex. The constructor scales its six inward planes to
// unit normals, which lets sphereVisible compare true distances with a radius, and meshVisible
// hands it a unit shape's sphere grown by the longest world axis. FaceTowardsCamera uses no
// planes, only the angle between a face's front and the direction to the camera.
Frustum::Frustum(const glm::mat4& m) {
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r3 = row(3);
    for (int i = 0; i < 3; ++i) {
        planes_[2 * size_t(i)] = r3 + row(i);
        planes_[2 * size_t(i) + 1] = r3 - row(i);
    }
    for (glm::vec4& p : planes_) {
        const float len = glm::length(glm::vec3(p));
        if (len > 0.0f) p /= len;
    }
}

// Errs towards visible: a sphere just beyond a frustum corner may lie wholly behind no single
// plane and still passes.
bool Frustum::sphereVisible(glm::vec3 c, float r) const {
    for (const glm::vec4& p : planes_)
        if (glm::dot(glm::vec3(p), c) + p.w < -r) return false;
    return true;
}

float UnitShapeRadius(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::Sphere:
            return 0.5f;
        case ShapeKind::Capsule:
        case ShapeKind::Cylinder:
            return 1.1181f;  // sqrt(0.5^2 + 1^2)
        case ShapeKind::Plane:
            return 0.7072f;
        default:
            return 0.8661f;  // half the cube's diagonal
    }
}

bool Frustum::meshVisible(const MeshDraw& m) const {
    const float scale = std::max(
        {glm::length(glm::vec3(m.world[0])), glm::length(glm::vec3(m.world[1])), glm::length(glm::vec3(m.world[2]))});
    return sphereVisible(glm::vec3(m.world[3]), UnitShapeRadius(m.shape) * scale);
}

bool FaceTowardsCamera(const MeshDraw& m, glm::vec3 cameraPosition) {
    const glm::vec3 center(m.world * glm::vec4(FaceSurfacePoint(m.shape, {0.0f, 0.0f}), 1.0f));
    const glm::vec3 front = m.shape == ShapeKind::Plane ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    // The inverse transpose keeps the normal perpendicular under uneven scale. The limit of -0.35
    // is the cosine of about 110 degrees.
    const glm::vec3 normal = glm::transpose(glm::inverse(glm::mat3(m.world))) * front;
    const glm::vec3 toCamera = cameraPosition - center;
    const float n = glm::length(normal) * glm::length(toCamera);
    // generous: at a grazing angle the outer eye and cheek still show
    return n <= 0.0f || glm::dot(normal, toCamera) > -0.35f * n;
}

}  // namespace hw
