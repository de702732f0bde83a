// Haptics: short vibrations a phone gives under the finger. A pattern is on/off times in
// milliseconds (on, off, on, ...), as the browser's vibration call takes them. Every
// pulse is traced as a `haptic` line; the device plays it where there is one (the web
// build's vibration, a phone's motor). The desktop has none and does nothing. With the
// stored setting "haptics" off, a pulse is neither traced nor felt.
#pragma once
#include <initializer_list>
#include <memory>
#include <string_view>

namespace hw {

struct HapticPattern {
    static constexpr int kMaxSteps = 8;
    int steps[kMaxSteps] = {};
    int count = 0;
    HapticPattern(std::initializer_list<int> ms) {
        for (int v : ms)
            if (count < kMaxSteps) steps[count++] = v;
    }
};

class HapticsDevice {
public:
    virtual ~HapticsDevice() = default;
    virtual void vibrate(const HapticPattern& pattern) = 0;
};

class Haptics {
public:
    // The names a player feels: "tap" (a high five), "hit" (a slap), "fail" (the fall).
    static void Pulse(std::string_view name, const HapticPattern& pattern);
    static void SetDevice(std::unique_ptr<HapticsDevice> device);  // nullptr: none
    static void SetEnabled(bool on);                               // off: neither traced nor felt
    static bool HasDevice();
    // The stored setting "haptics" (on by default) turns pulses off the same way.
};

}  // namespace hw
