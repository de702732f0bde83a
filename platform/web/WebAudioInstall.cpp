// The browser's sound and vibration handed to the game once its first frame is shown.
#ifdef __EMSCRIPTEN__
#include <memory>

#include "engine/app/Engine.h"
#include "engine/audio/Audio.h"
#include "engine/audio/Haptics.h"
#include "platform/web/WebAudioDevice.h"
#include "platform/web/WebHaptics.h"

namespace hw {

void InstallWebAudioAndHaptics() {
    Haptics::SetDevice(WebHaptics::Available() ? std::make_unique<WebHaptics>() : nullptr);
    Audio& audio = Engine::Get<Audio>();
    if (audio.started()) return;
    audio.setDevice(std::make_unique<WebAudioDevice>());
    audio.Start();
}

}  // namespace hw
#endif
