// A trigger at a bend of the corridor: when the player touches it, the level platform
// is hung on the corner and the corner turns 90 degrees, so the level swings round her
// while she keeps walking straight. Every contact turns it again.
#pragma once
#include <cstdint>

#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

namespace hw {

class Corner : public Behaviour {
public:
    enum class CornerDirection : int32_t { Right = 0, Left = 1 };

    CornerDirection cornerDirection = CornerDirection::Right;
    Ref<Node> levelPlatform;  // holds the level's geometry and characters

    void OnTriggerEnter(Collider& other) override;

private:
    friend struct CornerFields;
};

HW_ENUM_CODEC(Corner::CornerDirection);

}  // namespace hw
