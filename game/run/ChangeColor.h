// Flashes one material slot of a character's mesh to `color` for 2.5 s, then restores
// `defaultColor` (not whatever the material had before). The material is shared, so
// every mesh using it flashes too. A scene-local singleton.
#pragma once
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Math.h"
#include "engine/routine/Routine.h"
#include "kit/framework/Singleton.h"

namespace hw {

class ChangeColor : public LocalSingleton<ChangeColor> {
public:
    Color color{1.0f};
    Color defaultColor{1.0f};

    void ColorChange(SkinnedMesh* mesh, int32_t index);

private:
    friend struct ChangeColorFields;
    Routine DefaultColorRotine(Ref<SkinnedMesh> mesh, int32_t index);
    static void SetSlotColor(SkinnedMesh& mesh, int32_t index, Color c);
};

}  // namespace hw
