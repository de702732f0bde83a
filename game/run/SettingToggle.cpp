/*
 * Loads one stored bool into the toggle on the same object at Awake, then writes each change back
 * through a listener that is removed in OnDestroy.
 */
#include "game/run/SettingToggle.h"

#include "engine/audio/Haptics.h"
#include "engine/io/Settings.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Toggle.h"
#include "kit/ui/SwitchToggle.h"

namespace hw {

void SettingToggle::Awake() {
    if (needsHaptics && !Haptics::HasDevice()) {
        // This return leaves toggle_ null, which OnDestroy tests for.
        sceneObject().SetActive(false);
        return;
    }
    toggle_ = sceneObject().GetComponent<Toggle>();
    if (!toggle_) return;
    bool on = Settings::GetBool(key, defaultValue);
    if (on != toggle_->isOn()) {
        toggle_->SetIsOnWithoutNotify(on);
        if (auto* look = sceneObject().GetComponent<SwitchToggle>()) look->OnSwitch(on);
    }
    // The listener captures its own copy of the key, so changing the field later does not redirect
    // the writes.
    std::string k = key;
    listener_ = toggle_->onValueChanged.Add(*this, [k](bool v) { Settings::SetBool(k, v); });
}

void SettingToggle::OnDestroy() {
    if (toggle_) toggle_->onValueChanged.Remove(listener_);
}

HW_TYPE(SettingToggle, Behaviour) {
    t.field("key", &SettingToggle::key).field("defaultValue", &SettingToggle::defaultValue);
    t.field("needsHaptics", &SettingToggle::needsHaptics);
}

}  // namespace hw
