// Where the mixed sound goes. The audio service mixes every simulation step on the main
// thread and hands the step's samples to one device: the platform layer's (SDL2 on the
// desktop, Web Audio in a browser) or the null device of headless runs. A device only
// plays what it is given, in order; it never calls back into the game.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace hw {

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opens the output for 16-bit mono at `rate` samples per second. false: no sound
    // (error says why); the game plays on silently.
    virtual bool open(int rate, std::string& error) = 0;
    // The samples of one step, in order. Called on the main thread, once per step.
    virtual void submit(const int16_t* samples, size_t count) = 0;
    // Samples given but not yet heard (to keep the latency bounded); 0 when unknown.
    virtual size_t queued() const { return 0; }
    // Drops what is queued (after a stall, so sound does not lag behind the picture).
    virtual void flush() {}
    virtual void close() {}
    virtual const char* name() const = 0;
    // false: what it is given is heard by nobody, so the audio service need not mix it.
    virtual bool plays() const { return true; }
};

// Headless runs: plays nothing, so nothing is mixed for it.
class NullAudioDevice : public AudioDevice {
public:
    bool open(int, std::string&) override { return true; }
    void submit(const int16_t*, size_t) override {}
    const char* name() const override { return "null"; }
    bool plays() const override { return false; }
};

}  // namespace hw
