// The reach's timing, shared by the player and the stand-alone reach rig: the hand flies
// out in 0.33 s, holds until 0.4 s and flies home in 0.65 s, while the arm thickens
// from its rest X/Y scale and thins back on the same timeline.
#pragma once
#include "engine/scene/Node.h"
#include "engine/tween/Tween.h"

namespace hw::reach {

inline constexpr float kHandOut = 0.33f;
inline constexpr float kHandBackDelay = 0.4f;
inline constexpr float kHandBack = 0.65f;
inline constexpr float kArmThick = 0.0088f;
inline constexpr float kArmRest = 0.0053f;

// The hand's flight to `to` (world) and back to `home` (local), then the arm's X and Y
// scale tweens, in that order.
inline void StartReachTweens(Node& hand, Node& arm, vec3 to, vec3 home) {
    tween::Move(hand, to, kHandOut);
    tween::MoveLocal(hand, home, kHandBack).SetDelay(kHandBackDelay);
    tween::ScaleX(arm, kArmThick, kHandOut);
    tween::ScaleX(arm, kArmRest, kHandBack).SetDelay(kHandBackDelay);
    tween::ScaleY(arm, kArmThick, kHandOut);
    tween::ScaleY(arm, kArmRest, kHandBack).SetDelay(kHandBackDelay);
}

}  // namespace hw::reach
