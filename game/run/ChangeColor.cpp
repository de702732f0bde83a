// The colour flash on a shared material slot and its restore 2.5 s later.
#include "game/run/ChangeColor.h"

#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void ChangeColor::ColorChange(SkinnedMesh* mesh, int32_t index) {
    SkinnedMesh& m = *Ref<SkinnedMesh>(mesh);
    SetSlotColor(m, index, color);
    StartRoutine(DefaultColorRotine(&m, index));
}

Routine ChangeColor::DefaultColorRotine(Ref<SkinnedMesh> mesh, int32_t index) {
    co_await Wait{2.5f};
    if (!mesh) co_return;  // the character went away meanwhile: nothing left to restore
    SetSlotColor(*mesh, index, defaultColor);
}

void ChangeColor::SetSlotColor(SkinnedMesh& mesh, int32_t index, Color c) {
    auto& slots = mesh.sharedMaterials();
    if (index < 0 || size_t(index) >= slots.size() || !slots[size_t(index)]) {
        Log::Error("ChangeColor: '" + mesh.sceneObject().name() + "' has no material in slot " + std::to_string(index));
        return;
    }
    slots[size_t(index)]->color = c;  // shared: every mesh using this material changes
}

struct ChangeColorFields {
    static void Fill(TypeBuilder<ChangeColor>& t) {
        t.field("color", &ChangeColor::color).field("defaultColor", &ChangeColor::defaultColor);
    }
};

HW_TYPE(ChangeColor, Behaviour) { ChangeColorFields::Fill(t); }

}  // namespace hw
