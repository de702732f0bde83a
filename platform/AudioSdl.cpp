#include "platform/AudioSdl.h"

#include <SDL.h>
#include <dlfcn.h>

#include "engine/core/Log.h"

namespace hw {
namespace {

// ALSA's library writes its own lines to stderr while SDL probes it (eight of them on a
// machine without a sound card), before SDL reports the failure in one line of its own,
// which the log keeps. Its lines go nowhere instead.
extern "C" void QuietAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// SDL loads the same libasound.so.2 later and finds the handler in place. Without ALSA
// there is nothing to quiet.
void QuietAlsa() {
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa) return true;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(QuietAlsaMessage);
        return true;  // the library stays loaded: SDL uses it
    }();
    (void)done;
}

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
    QuietAlsa();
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
