// The desktop's audio output: SDL2's queued audio (16-bit mono), fed once per step by the
// audio service. A machine without a sound card gets SDL's dummy driver, which plays
// nothing at the right pace, and one info line "no audio device" in the log.
#pragma once
#include <cstdint>

#include "engine/audio/AudioDevice.h"

namespace hw {

class SdlAudioDevice : public AudioDevice {
public:
    ~SdlAudioDevice() override { close(); }
    bool open(int rate, std::string& error) override;
    void submit(const int16_t* samples, size_t count) override;
    size_t queued() const override;
    void flush() override;
    void close() override;
    const char* name() const override { return dummy_ ? "sdl-dummy" : "sdl"; }

private:
    uint32_t device_ = 0;
    bool dummy_ = false;
};

}  // namespace hw
