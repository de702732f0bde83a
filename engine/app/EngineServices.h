// The engine's services, each as an entry for the frame order an application hands to
// its Engine (EngineOptions::services). The engine keeps no list of its own: the
// application writes the one frame order of every layer's services.
#pragma once
#include "engine/app/Engine.h"

namespace hw::services {
ServiceSpec Input();             // samples the pointer and keys (engine/input)
ServiceSpec UiPointer();         // routes the pointer to the UI (engine/ui)
ServiceSpec Physics();           // the fixed step and contacts (engine/physics)
ServiceSpec Tweens();            // tweens, after routines (engine/tween)
ServiceSpec Clips();             // clip players (engine/anim)
ServiceSpec SceneMotion();       // path followers and particle effects (engine/components)
ServiceSpec Cameras();           // camera placement for the frame (engine/components)
ServiceSpec RenderCollection();  // what the frame draws (engine/components)
ServiceSpec Audio();             // the mixer, after every service that asks for sounds (engine/audio)
}  // namespace hw::services
