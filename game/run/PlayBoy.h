// The boy at the end of the corridor: rests in his idle clip and, when the level ends,
// kisses (hearts) or is sad, as the player's popularity decides. A scene-local singleton;
// the player walks up to his winPos or failPos.
#pragma once
#include "engine/anim/ClipPlayer.h"
#include "engine/components/ParticleEffect.h"
#include "engine/scene/Node.h"
#include "kit/framework/Singleton.h"

namespace hw {

class PlayBoy : public LocalSingleton<PlayBoy> {
public:
    Ref<ParticleEffect> heartFx;  // played with the kiss
    Ref<ParticleEffect> sadFx;    // played with the sad reaction
    ClipRef muck;                 // the kiss
    ClipRef idle;                 // authored as "ıdle" (dotless i): his resting clip
    ClipRef sad;
    Ref<Node> winPos;         // where the player walks to above 60 popularity
    Ref<Node> failPos;        // where she walks to below 60
    Ref<ClipPlayer> playboy;  // the clip player on his own object, found at start

    void Start() override;
    void PlayBoyAnim(bool isMuck);

private:
    friend struct PlayBoyFields;
};

}  // namespace hw
