#include "render/AudioSdl.h"

#include <SDL.h>

#include "engine/core/Log.h"

namespace hw {
namespace {

SDL_AudioDeviceID openDefault(int rate) {
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // no changes allowed: SDL converts
}

}  // namespace

bool SdlAudioDevice::open(int rate, std::string& error) {
    close();
    std::string reason;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) reason = SDL_GetError();
    else if (!(device_ = openDefault(rate))) reason = SDL_GetError();
    if (!device_) {
        Log::Info("audio: no audio device (" + reason + "); playing into SDL's dummy driver");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) device_ = openDefault(rate);
        dummy_ = device_ != 0;
        if (!device_) {
            error = std::string("SDL's dummy audio driver: ") + SDL_GetError();
            return false;
        }
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioDevice::submit(const int16_t* samples, size_t count) {
    if (device_ && count) SDL_QueueAudio(device_, samples, Uint32(count * sizeof(int16_t)));
}

size_t SdlAudioDevice::queued() const { return device_ ? SDL_GetQueuedAudioSize(device_) / sizeof(int16_t) : 0; }

void SdlAudioDevice::flush() {
    if (device_) SDL_ClearQueuedAudio(device_);
}

void SdlAudioDevice::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
}

}  // namespace hw
