// The browser's audio output: a Web Audio AudioContext playing the mixed 16-bit mono
// samples through a ScriptProcessorNode that reads a ring buffer on the page's side.
// The context is made at the mixer's rate where the browser allows it; otherwise it
// runs at the browser's own rate and the node resamples (linear) as it reads. Browsers
// keep a new context suspended until the person touches, clicks or presses a key: the
// device listens for the first such gesture and resumes the context then, dropping what
// queued up while it was silent. A browser without Web Audio gets no device (open()
// returns false with the reason) and the game plays silently.
//
// The node's callback runs on the page's main thread, the same thread that submits, so
// the ring needs no shared memory (an AudioWorklet would need a SharedArrayBuffer, and
// with it a cross-origin isolated page, or a message per step).
//
// The page's harness reads window.hallwayAudio: {ctx, node, written, read, consumed,
// underruns}: samples given and read at the mixer's rate, output frames at the context's;
// nothing is read while the context is suspended.
#pragma once
#ifdef __EMSCRIPTEN__
#include <cstddef>
#include <cstdint>

#include "engine/audio/AudioDevice.h"

namespace hw {

class WebAudioDevice : public AudioDevice {
public:
    // The ring holds 2^16 samples (1.5 s at 44.1 kHz): more than the audio service lets
    // queue before it flushes, so nothing given is overwritten in a normal run.
    static constexpr int kRingSamples = 1 << 16;
    // Frames per node callback: 2048 (46 ms at 44.1 kHz) rides out a janky main thread.
    static constexpr int kNodeFrames = 2048;

    ~WebAudioDevice() override { close(); }
    bool open(int rate, std::string& error) override;
    void submit(const int16_t* samples, size_t count) override;
    size_t queued() const override;
    void flush() override;
    void close() override;
    const char* name() const override { return "webaudio"; }

private:
    bool open_ = false;
};

// Once the first frame is shown: the browser's vibration as the haptics device and the
// Web Audio device as the audio service's output, and the audio service started (a
// no-op when it already runs).
void InstallWebAudioAndHaptics();

}  // namespace hw
#endif
