// A trigger volume that asks any classmate touching it for a high five, wherever the
// player is. No tag is tested.
#pragma once
#include <cstdint>

#include "engine/scene/Component.h"

namespace hw {

class TrigerrController : public Behaviour {
public:
    void OnTriggerEnter(Collider& other) override;

private:
    int32_t index = 0;  // not authored; nothing reads it
};

}  // namespace hw
