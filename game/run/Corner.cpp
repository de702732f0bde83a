// The corner turns the level platform round its own pivot on every contact with the
// player; the player stays outside the platform and keeps walking straight.
#include "game/run/Corner.h"

#include "engine/components/EnumWords.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Checks.h"
#include "engine/tween/Tween.h"
#include "game/run/Player.h"

namespace hw {

// Authored as "Right" / "Left" (or the stored numbers 0 / 1).
constexpr EnumWords<Corner::CornerDirection, 2> kCornerDirectionWords{
    {{"Right", Corner::CornerDirection::Right}, {"Left", Corner::CornerDirection::Left}}};
HW_ENUM_WORDS_CODEC(Corner::CornerDirection, kCornerDirectionWords)

void Corner::OnTriggerEnter(Collider& other) {
    if (!other.sceneObject().CompareTag("Player")) return;
    levelPlatform->setParent(&node(), true);
    float y = node().localEulerAngles().y;
    float turn = cornerDirection == CornerDirection::Left ? 90.0f : -90.0f;
    tween::Rotate(node(), vec3(0.0f, y + turn, 0.0f), 0.3f);
}

struct CornerFields {
    // the turn rotates the platform about the corner, with the player standing still
    static void Check(const Corner& k, CheckContext& c) {
        const SceneObject& o = k.sceneObject();
        c.ownTrigger(o, "the corner needs a trigger volume on its own object to meet the player");
        const Node* platform = k.levelPlatform.get();
        if (!platform) return;
        if (o.node().isChildOf(platform)) c.problem(o, "the corner stands inside the platform it turns");
        for (Player* p : c.all<Player>())
            if (p->node().isChildOf(platform)) c.problem(o, "the player stands inside the platform it turns");
    }

    static void Fill(TypeBuilder<Corner>& t) {
        t.check(&Check);
        t.field("cornerDirection", &Corner::cornerDirection);
        t.field("levelPlatform", &Corner::levelPlatform).required();
    }
};

HW_TYPE(Corner, Behaviour) { CornerFields::Fill(t); }

}  // namespace hw
