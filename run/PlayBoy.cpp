// The boy's resting clip and his reaction at the level end.
#include "run/PlayBoy.h"

namespace hw {

// The clip player is looked up here, so PlayBoyAnim relies on Start having run.
void PlayBoy::Start() {
    playboy = sceneObject().GetComponent<ClipPlayer>();
    playboy->Play(idle);
}

// The player calls this when her walk-up tween completes: true gives the hearts and the kiss,
// false the sad pair. The effect and its clip are started in one call, so they begin together.
void PlayBoy::PlayBoyAnim(bool isMuck) {
    ClipRef clip;
    if (isMuck) {
        heartFx->Play();
        clip = muck;
    } else {
        sadFx->Play();
        clip = sad;
    }
    playboy->Play(clip);
}

struct PlayBoyFields {
    static void Fill(TypeBuilder<PlayBoy>& t) {
        t.field("heartFx", &PlayBoy::heartFx).field("sadFx", &PlayBoy::sadFx);
        t.field("muck", &PlayBoy::muck);
        t.field("\xC4\xB1" "dle", &PlayBoy::idle);  // "ıdle", dotless i
        t.field("sad", &PlayBoy::sad);
        t.field("winPos", &PlayBoy::winPos).field("failPos", &PlayBoy::failPos);
        t.field("playboy", &PlayBoy::playboy);
        t.op("PlayBoyAnim", &PlayBoy::PlayBoyAnim);
    }
};

HW_TYPE(PlayBoy, Behaviour) { PlayBoyFields::Fill(t); }

}  // namespace hw
