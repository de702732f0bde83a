// Plays the level's slap effect at a world position. A scene-local singleton the slap
// reactions reach through Instance().
#pragma once
#include "engine/components/ParticleEffect.h"
#include "engine/core/Math.h"
#include "kit/framework/Singleton.h"

namespace hw {

class ParticleManager : public LocalSingleton<ParticleManager> {
public:
    Ref<ParticleEffect> slapFX;

    void PlayFX(vec3 target);
};

}  // namespace hw
