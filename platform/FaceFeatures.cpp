// Face patches: placement per shape, and their curved grids in world space.
#include "platform/FaceFeatures.h"

#include <algorithm>
#include <cmath>

namespace hw {

namespace {

constexpr int kPatchSegments = 3;  // grid per patch, enough to follow a head's curve
constexpr float kLift = 0.012f;    // off the surface, unit-shape units

// Height of the face centre on each unit shape: a sphere's middle, the upper
// half-sphere of a capsule, the upper part of a cylinder or box.
float FaceCenterY(ShapeKind shape) {
    switch (shape) {
        case ShapeKind::Capsule:
            return 0.55f;
        case ShapeKind::Cylinder:
            return 0.55f;
        case ShapeKind::Box:
        case ShapeKind::RoundedBox:
            return 0.08f;
        default:
            return 0.0f;
    }
}

float SphereFront(float x, float y) { return std::sqrt(std::max(0.0f, 0.25f - x * x - y * y)); }

}  // namespace

glm::vec3 FaceSurfacePoint(ShapeKind shape, glm::vec2 p) {
    const float y = p.y + FaceCenterY(shape);
    switch (shape) {
        case ShapeKind::Sphere:
            return {p.x, y, SphereFront(p.x, y) + kLift};
        case ShapeKind::Capsule:
            return {p.x, y, SphereFront(p.x, std::max(0.0f, std::abs(y) - 0.5f)) + kLift};
        case ShapeKind::Cylinder:
            return {p.x, y, SphereFront(p.x, 0.0f) + kLift};
        case ShapeKind::Plane:
            return {p.x, kLift, y};  // lies on the top, looking up
        default:
            return {p.x, y, 0.5f + kLift};
    }
}

std::vector<FacePatch> FacePatches(const MeshDraw& m) {
    const float up = std::clamp(m.browsUp, 0.0f, 1.0f);
    std::vector<FacePatch> patches;
    for (float side : {-1.0f, 1.0f}) {
        patches.push_back({FaceFeature::Cheek, {0.265f * side, -0.065f}, {0.075f, 0.048f}, side});
        patches.push_back({FaceFeature::Eye, {0.165f * side, 0.06f}, {0.072f, 0.095f}, side});
        patches.push_back({FaceFeature::Brow, {0.17f * side, 0.205f + 0.065f * up}, {0.1f, 0.05f}, side});
    }
    patches.push_back({FaceFeature::Mouth, {0.0f, -0.15f}, {0.15f, 0.13f}, 0.0f});
    return patches;
}

namespace {

glm::vec4 PatchParams(const FacePatch& p, const MeshDraw& m) {
    auto w = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    switch (p.feature) {
        case FaceFeature::Eye:
            return {0.0f, w(m.eyesClosed), 0.0f, p.side};
        case FaceFeature::Brow:
            return {1.0f, w(m.browsUp), 0.0f, p.side};
        case FaceFeature::Mouth:
            return {2.0f, w(m.smile), w(m.mouthOpen), p.side};
        case FaceFeature::Cheek:
            return {3.0f, w(m.smile), 0.0f, p.side};
    }
    return {};
}

glm::vec4 PatchColor(const FacePatch& p, const MeshDraw& m) {
    if (p.feature == FaceFeature::Cheek) return {1.0f, 0.45f, 0.5f, m.color.w};
    return {glm::vec3(m.faceColor), m.faceColor.w * m.color.w};
}

}  // namespace

void AppendFace(const MeshDraw& m, std::vector<FaceVertex>& vertices, std::vector<uint32_t>& indices, bool coarse) {
    const int segments = coarse ? 1 : kPatchSegments, n = segments + 1;
    for (const FacePatch& p : FacePatches(m)) {
        const auto first = uint32_t(vertices.size());
        const glm::vec4 params = PatchParams(p, m), color = PatchColor(p, m);
        // A flat coarse patch would cut into a curved front at its middle: raise it by
        // how far its corners' plane sags below the surface there.
        float raise = 0.0f;
        if (coarse) {
            float corners = 0.0f;
            for (glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(1, 1)})
                corners += FaceSurfacePoint(m.shape, p.center + c * p.halfSize).z;
            raise = std::max(0.0f, FaceSurfacePoint(m.shape, p.center).z - 0.25f * corners);
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const glm::vec2 uv(2.0f * float(j) / float(segments) - 1.0f, 2.0f * float(i) / float(segments) - 1.0f);
                glm::vec3 local = FaceSurfacePoint(m.shape, p.center + uv * p.halfSize);
                local.z += raise;
                vertices.push_back({glm::vec3(m.world * glm::vec4(local, 1.0f)), uv, params, color});
            }
        for (int i = 0; i + 1 < n; ++i)
            for (int j = 0; j + 1 < n; ++j) {
                const uint32_t a = first + uint32_t(i * n + j), b = a + 1, c = a + uint32_t(n), d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
}

}  // namespace hw
