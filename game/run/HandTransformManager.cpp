// Registration of the hand-reference holder.
#include "game/run/HandTransformManager.h"

#include "engine/scene/TypeRegistry.h"

namespace hw {

HW_TYPE(HandTransformManager, Behaviour) {
    t.field("handLeft", &HandTransformManager::handLeft).field("handRight", &HandTransformManager::handRight);
}

}  // namespace hw
