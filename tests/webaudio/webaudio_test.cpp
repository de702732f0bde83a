// A page with nothing but the browser's audio and vibration devices, driven from the
// test through these exported calls (tests/webaudio/run.mjs).
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/Mixer.h"
#include "engine/audio/Wav.h"
#include "platform/web/WebAudioDevice.h"
#include "platform/web/WebHaptics.h"

namespace {
hw::WebAudioDevice device;
std::string lastError;
hw::Mixer mixer(44100);
hw::SoundData clap;
std::vector<int16_t> mixed;
}  // namespace

extern "C" {

// 1 when the device opened; otherwise the reason is in wa_error().
EMSCRIPTEN_KEEPALIVE int wa_open(int rate) {
    lastError.clear();
    return device.open(rate, lastError) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* wa_error() { return lastError.c_str(); }

// `seconds` of a sine at `hz`, half scale, handed over in steps of 1/60 s as the audio
// service does.
EMSCRIPTEN_KEEPALIVE void wa_tone(int rate, double seconds, double hz) {
    const size_t total = size_t(std::lround(seconds * rate)), step = size_t(rate / 60);
    std::vector<int16_t> block(step);
    for (size_t at = 0; at < total; at += step) {
        const size_t n = std::min(step, total - at);
        for (size_t i = 0; i < n; ++i)
            block[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * hz * double(at + i) / rate)));
        device.submit(block.data(), n);
    }
}

EMSCRIPTEN_KEEPALIVE double wa_queued() { return double(device.queued()); }
EMSCRIPTEN_KEEPALIVE void wa_flush() { device.flush(); }
EMSCRIPTEN_KEEPALIVE void wa_close() { device.close(); }

// One of the game's sounds (embedded at /sounds/clap.wav) into the game's mixer.
EMSCRIPTEN_KEEPALIVE int wa_play_clap() {
    if (clap.samples.empty() && !hw::LoadWav("/sounds/clap.wav", clap, lastError)) return 0;
    mixer.play(clap, {});
    return 1;
}

// One step of the audio service: `count` mixed samples to the device, and the backlog
// dropped above a quarter of a second.
EMSCRIPTEN_KEEPALIVE void wa_mix_step(int count) {
    mixed.resize(size_t(count));
    mixer.mix(mixed.data(), mixed.size());
    device.submit(mixed.data(), mixed.size());
    if (device.queued() > 44100 / 4) device.flush();
}

EMSCRIPTEN_KEEPALIVE int wa_vibrate_available() { return hw::WebHaptics::Available() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void wa_vibrate() {
    hw::WebHaptics h;
    h.vibrate(hw::HapticPattern{30, 20, 30});
}
}

int main() { return 0; }
