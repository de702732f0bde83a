// Registration of the process-wide side flag.
#include "game/run/ClickMouse.h"

#include "engine/scene/TypeRegistry.h"

namespace hw {

HW_TYPE(ClickMouse, Behaviour) { t.staticField("playerRightOrLeft", &ClickMouse::playerRightOrLeft); }

}  // namespace hw
