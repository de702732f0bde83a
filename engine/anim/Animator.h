// A small state-machine animator: named bool and trigger parameters, and an authored
// table that maps them to clips on a ClipPlayer (on the same object unless `player` is
// set). Every frame, just before the clip players, it picks the clip to show:
//   - a trigger that is set and has a row plays that row's clip once (the trigger is
//     consumed); when its state's time reaches the clip's length minus the fade of the
//     state it returns to, the animator goes back to the bool rows;
//   - otherwise the first bool row whose parameter equals its value, else `defaultClip`.
// A change of the chosen clip cross-fades to it with the row's fade (0: at once).
//
// Authored:
//   "player":      the clip player (a reference; default: the one on this object)
//   "defaultClip": shown when no row matches ("defaultFade": its fade, 0.2)
//   "states":      [{"param": "running", "value": true, "clip": "run", "fade": 0.2}, ...]
//   "triggers":    [{"trigger": "jump", "clip": "jump", "fade": 0.1}, ...]
//   "bools":       ["running", ...] the bool parameters it declares (all start false;
//                  SetBool also makes new ones)
#pragma once
#include <string>
#include <vector>

#include "engine/anim/ClipPlayer.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"

namespace hw {

struct AnimatorState {
    std::string param;
    bool value = true;
    ClipRef clip;
    float fade = 0.2f;
};
struct AnimatorTrigger {
    std::string trigger;
    ClipRef clip;
    float fade = 0.1f;
};

class Animator : public Component {
public:
    Animator();
    ~Animator() override;

    // authored
    Ref<ClipPlayer> player;
    ClipRef defaultClip;
    float defaultFade = 0.2f;  // the fade into defaultClip
    std::vector<AnimatorState> states;
    std::vector<AnimatorTrigger> triggers;
    std::vector<std::string> bools;

    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;  // false for an unknown parameter
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    bool GetTrigger(const std::string& name) const;

    // the clip the animator shows now (nullptr before its first frame or with no match)
    const ClipRef& currentClip() const { return shown_; }
    // The animator's step (the clip service calls it once per frame).
    void Advance();

private:
    ClipPlayer* resolvePlayer();
    const AnimatorState* matchingState() const;
    bool startTrigger(ClipPlayer& p);
    void show(ClipPlayer& p, const ClipRef& clip, float fade);

    std::vector<std::pair<std::string, bool>> values_;
    std::vector<std::string> pendingTriggers_;
    ClipRef shown_;
    ClipRef oneShot_;  // a trigger's clip while it plays
    size_t registryIndex_ = 0;
    friend struct AnimatorRegistry;
};

template <>
struct Codec<AnimatorState> {
    static void decode(const nlohmann::json& j, AnimatorState& v, LoadContext& ctx);
    static nlohmann::json encode(const AnimatorState& v);
    static const char* kind() { return "animatorState"; }
};
template <>
struct Codec<AnimatorTrigger> {
    static void decode(const nlohmann::json& j, AnimatorTrigger& v, LoadContext& ctx);
    static nlohmann::json encode(const AnimatorTrigger& v);
    static const char* kind() { return "animatorTrigger"; }
};

}  // namespace hw
