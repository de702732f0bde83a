// A character's renderer: a shape with a face, driven by the named blend shapes of a
// shared mesh. Weights are per renderer, 0 (not applied) to 100 (fully applied).
// The shared mesh is authored by name like materials:
//   "mesh": {"name": "StudentFace", "blendShapes": ["U", "A", "Eyebrow-Left", ...]}
//   "mesh": "StudentFace"            (a mesh of that name already loaded)
// The face the renderer draws reads the weights through the names: "A", "U" and names
// with "mouth"/"jaw" open the mouth, "smile" lifts its corners, "brow" raises the
// eyebrows, "blink"/"eye" (not "eyebrow") closes the eyes.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/components/MeshRenderer.h"

namespace hw {

struct SharedMesh {
    std::string name;
    std::vector<std::string> blendShapes;
    int blendShapeCount() const { return int(blendShapes.size()); }
    std::string GetBlendShapeName(int index) const;         // "" out of range
    int GetBlendShapeIndex(const std::string& name) const;  // exact, case-sensitive; -1 when absent
};
using SharedMeshRef = std::shared_ptr<SharedMesh>;

template <>
struct Codec<SharedMeshRef> {
    static void decode(const nlohmann::json& j, SharedMeshRef& v, LoadContext&);
    static nlohmann::json encode(const SharedMeshRef& v);
    static const char* kind() { return "mesh"; }
};

class SkinnedMesh : public Renderer {
public:
    SkinnedMesh() { shape = ShapeKind::Capsule; }
    bool face = true;  // draw a face on the front (+Z)
    Color faceColor{0.15f, 0.1f, 0.1f, 1.0f};

    SharedMeshRef sharedMesh() const { return mesh_; }
    void setSharedMesh(SharedMeshRef m);
    int blendShapeCount() const { return mesh_ ? mesh_->blendShapeCount() : 0; }
    // Index out of range (e.g. -1 from a failed lookup): reads 0, writes are ignored,
    // each with one warning in the log per renderer.
    float GetBlendShapeWeight(int index) const;
    void SetBlendShapeWeight(int index, float weight);
    // all weights at once (authored "blendShapeWeights"; missing ones read 0)
    std::vector<float> blendShapeWeights() const;
    void setBlendShapeWeights(std::vector<float> w);

    void FillDraw(MeshDraw& out) const override;

private:
    void warnIndex(int index) const;
    SharedMeshRef mesh_;
    std::vector<float> weights_;
    mutable bool warned_ = false;
    friend struct SkinnedMeshFields;
};

}  // namespace hw
