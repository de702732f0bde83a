// Bounces its node for ever between its authored local Y and the absolute local Y 2.24,
// 0.5 s each way (in-sine).
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class BounceAnimation : public Behaviour {
public:
    void Start() override;
};

}  // namespace hw
