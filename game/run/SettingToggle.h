// A toggle that shows and stores a bool setting (the showcase's sound switch and the
// level HUD's sound button: key "sound"; the HUD's vibration button: key "haptics", shown
// only where there is a haptics device). At creation the toggle takes the stored value without notifying anyone (a
// sliding switch on the same object is moved to match); every change the player makes
// is stored at once.
#pragma once
#include <string>

#include "engine/scene/Component.h"

namespace hw {

class Toggle;

class SettingToggle : public Behaviour {
public:
    std::string key = "sound";
    bool defaultValue = true;
    bool needsHaptics = false;  // shown only where the platform can vibrate

    void Awake() override;
    void OnDestroy() override;

private:
    Ref<Toggle> toggle_;
    int listener_ = 0;
};

}  // namespace hw
