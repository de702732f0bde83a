// Holds the two hand nodes for scenes that reference them; no operation reads them.
#pragma once
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

namespace hw {

class HandTransformManager : public Behaviour {
public:
    Ref<Node> handLeft;
    Ref<Node> handRight;
};

}  // namespace hw
