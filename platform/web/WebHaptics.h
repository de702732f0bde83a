// The browser's vibration (navigator.vibrate) as the haptics device. Browsers without
// it (Safari, desktop pages without a motor) take the pattern and feel nothing; a
// browser that refuses (no gesture yet) is not asked again for that pulse.
#pragma once
#ifdef __EMSCRIPTEN__
#include "engine/audio/Haptics.h"

namespace hw {

class WebHaptics : public HapticsDevice {
public:
    void vibrate(const HapticPattern& pattern) override;
    // Whether the page has navigator.vibrate at all.
    static bool Available();
};

}  // namespace hw
#endif
