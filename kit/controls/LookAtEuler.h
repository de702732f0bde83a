// Turns its node to face away from the main camera (looking along camera -> node),
// keeping the node's own roll.
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class LookAtEuler : public Behaviour {
public:
    Ref<Node> _target;  // the main camera's node, taken when the behaviour starts

    void Start() override;
    void Update() override;
};

}  // namespace hw
