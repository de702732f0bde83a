#include "app/Registration.h"

#include "app/Script.h"
#include "engine/app/EngineServices.h"
#include "examples/showcases/ShowcaseTypes.h"
#include "game/run/FeedbackOverlay.h"
#include "game/run/GameTypes.h"
#include "game/run/SoundCues.h"

namespace hw {

void RegisterAppTypes() {
    RegisterGameTypes();
    RegisterShowcaseTypes();  // the kit's showcase scenes play in the executable too
}

FrameOrder HallwayFrameOrder() {
    return {
        services::Input(),             // the pointer and keys, sampled once for the frame
        TapTracerService(),            // traces each press as sampled, so windowed and headless agree
        services::UiPointer(),         // the pointer reaches the UI before anything else sees it
        services::Physics(),           // fixed step: after the behaviours' FixedUpdate
        services::Tweens(),            // late phase, after the routines
        services::Clips(),             // after the tweens: a clip poses over a tweened node
        services::SceneMotion(),       // path followers and particle effects
        services::Cameras(),           // the view of the frame, from the main camera
        services::RenderCollection(),  // what the frame draws
        SoundCuesService(),            // sounds and haptics for what the frame did
        FeedbackOverlayService(),      // the +10s and the balloon's face, over the collected frame
        services::Audio(),             // last: mixes what the frame asked for
    };
}

EngineOptions HallwayEngineOptions() {
    RegisterAppTypes();
    EngineOptions o;
    o.services = HallwayFrameOrder();
    return o;
}

}  // namespace hw
