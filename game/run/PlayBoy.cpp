// The boy's resting clip and his reaction at the level end.
#include "game/run/PlayBoy.h"

#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// Looks the clip player up on his own object, replacing whatever the playboy field held, and must
// run before PlayBoyAnim, which uses it.
void PlayBoy::Start() {
    playboy = sceneObject().GetComponent<ClipPlayer>();
    playboy->Play(idle);
}

// The player calls this when her walk-up tween completes: true from LevelWon, false from
// LevelLost. Effect and clip are chosen together so that they match.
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

// ---- authored structure

struct PlayBoyFields {
    static void Check(const PlayBoy& b, CheckContext& c) {
        const SceneObject& o = b.sceneObject();
        // Player::OnTriggerEnter compares this very tag before it calls LevelEnd, so with another
        // tag touching him would not end the level.
        if (o.tag() != "PlayBoy")
            c.problem(o, "the boy's object must be tagged \"PlayBoy\" (the player's contact looks for it)");
        c.ownTrigger(o, "the boy needs a trigger collider on his own object");
        c.own<ClipPlayer>(o, "the boy");
        c.clipsMove(o, {b.muck, b.idle, b.sad}, o.node(), "the boy's clips");
    }

    static void Fill(TypeBuilder<PlayBoy>& t) {
        t.check(&Check);
        t.field("heartFx", &PlayBoy::heartFx).required().field("sadFx", &PlayBoy::sadFx).required();
        t.field("muck", &PlayBoy::muck).required();
        // The literal is split because a hex escape takes every hex digit after it: the d of "dle"
        // would otherwise be read as part of \xB1.
        t.field(
             "\xC4\xB1"
             "dle",
             &PlayBoy::idle)
            .required();  // "ıdle", dotless i
        t.field("sad", &PlayBoy::sad).required();
        t.field("winPos", &PlayBoy::winPos).required().field("failPos", &PlayBoy::failPos).required();
        // Not required, because Start fills it in.
        t.field("playboy", &PlayBoy::playboy);
        t.op("PlayBoyAnim", &PlayBoy::PlayBoyAnim);
    }
};

HW_TYPE(PlayBoy, Behaviour) { PlayBoyFields::Fill(t); }

}  // namespace hw
