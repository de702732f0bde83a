#include "game/characters/FaceShapes.h"

namespace hw {

int BlendShapeIndexByName(const SkinnedMesh& faceMeshRenderer, const std::string& bsName) {
    SharedMeshRef mesh = faceMeshRenderer.sharedMesh();
    if (!mesh) return -1;
    for (int i = 0; i < mesh->blendShapeCount(); ++i)  // the count is read again at every pass
        if (mesh->GetBlendShapeName(i) == bsName) return i;
    return -1;
}

}  // namespace hw
