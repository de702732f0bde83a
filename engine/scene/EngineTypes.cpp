#include "engine/scene/EngineTypes.h"

#include "engine/scene/TypeRegistry.h"

namespace hw {

// Bases before what derives from them; each described beside its class.
// one type a line, in registration order
// clang-format off
#define HW_ENGINE_TYPES(X) \
    X(Component) \
    X(Behaviour) /* scene/World */ \
    X(Collider) \
    X(BoxCollider) \
    X(SphereCollider) \
    X(CapsuleCollider) \
    X(Rigidbody) \
    X(ClipPlayer) \
    X(Animator) /* anim */ \
    X(Camera) \
    X(Light) \
    X(MeshText) \
    X(Path) \
    X(PathFollower) \
    X(ParticleEffect) \
    X(Renderer) \
    X(MeshRenderer) \
    X(SkinnedMesh) /* components */ \
    X(Canvas) \
    X(RectNode) \
    X(Image) \
    X(Text) \
    X(Button) \
    X(Toggle) /* ui */
// clang-format on

HW_DECLARE_TYPES(HW_ENGINE_TYPES)

void RegisterEngineTypes() { HW_CALL_TYPES(HW_ENGINE_TYPES) }

}  // namespace hw
