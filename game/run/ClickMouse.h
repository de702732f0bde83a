// A process-wide flag kept for scenes that carry this behaviour; nothing reads or
// writes it after start-up.
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class ClickMouse : public Behaviour {
public:
    static inline bool playerRightOrLeft = true;
};

}  // namespace hw
