// The slap effect, moved to where the slap lands and played there.
#include "game/run/ParticleManager.h"

#include "engine/scene/TypeRegistry.h"

namespace hw {

void ParticleManager::PlayFX(vec3 target) {
    slapFX->node().setPosition(target);
    slapFX->Play();
}

HW_TYPE(ParticleManager, Behaviour) { t.field("slapFX", &ParticleManager::slapFX).required(); }

}  // namespace hw
