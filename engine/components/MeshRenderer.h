// Renderers draw a lit procedural shape (box, sphere, capsule, cylinder, plane, rounded
// box) at their node's world placement, offset by `center` and sized by `size` in the
// node's space. The shape takes the colour of the material in slot `colorSlot` of its
// shared material list. A disabled renderer (or an inactive object) draws nothing.
#pragma once
#include <vector>

#include "engine/components/EnumCodec.h"
#include "engine/components/Material.h"
#include "engine/scene/Component.h"

namespace hw {

class Renderer : public Behaviour {
public:
    ShapeKind shape = ShapeKind::Box;
    vec3 center{0.0f};
    vec3 size{1.0f};
    int colorSlot = 0;

    // The shared list: slots by index. Changing a material here changes every user.
    std::vector<MaterialRef>& sharedMaterials() { return materials_; }
    const std::vector<MaterialRef>& sharedMaterials() const { return materials_; }
    MaterialRef sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
    void setSharedMaterials(std::vector<MaterialRef> m) { materials_ = std::move(m); }
    std::vector<MaterialRef> materialList() const { return materials_; }
    // The colour the shape is drawn with (white when the slot is empty).
    Color drawColor() const;
    // The draw of this renderer (shape, world matrix, colour); faces are filled by SkinnedMesh.
    virtual void FillDraw(MeshDraw& out) const;

private:
    std::vector<MaterialRef> materials_;
    friend struct RendererFields;
};

class MeshRenderer : public Renderer {};

}  // namespace hw
