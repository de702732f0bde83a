/*
 * Passes named vibration patterns to the one installed device, and traces each pulse that gets
 * past the switches and the repeat check, device or not.
 */
#include "engine/audio/Haptics.h"

#include <string>

#include "engine/app/Trace.h"
#include "engine/core/Time.h"
#include "engine/io/Settings.h"

namespace hw {
namespace {
// Built on first use, so SetDevice works even during static initialization.
std::unique_ptr<HapticsDevice>& device() {
    static std::unique_ptr<HapticsDevice> d;
    return d;
}
bool enabled = true;
std::string lastName;
uint64_t lastFrame = ~0ull;
}  // namespace

void Haptics::SetDevice(std::unique_ptr<HapticsDevice> d) { device() = std::move(d); }
void Haptics::SetEnabled(bool on) { enabled = on; }
bool Haptics::HasDevice() { return device() != nullptr; }

void Haptics::Pulse(std::string_view name, const HapticPattern& pattern) {
    if (!enabled || !Settings::GetBool("haptics", true)) return;
    // both hands falling: one pattern
    if (lastFrame == Time::frameCount() && lastName == name) return;
    // Only the latest name is remembered: "tap", "hit", "tap" in one frame gives three pulses.
    lastFrame = Time::frameCount();
    lastName = name;
    if (Trace::Enabled()) {
        TraceLine ms = TraceLine::array();
        for (int i = 0; i < pattern.count; ++i) ms.push_back(pattern.steps[i]);
        Trace::Emit("haptic", {{"name", std::string(name)}, {"ms", ms}});
    }
    if (device()) device()->vibrate(pattern);
}

}  // namespace hw
