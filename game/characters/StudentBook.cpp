// The book classmate: rests in bookIdle; a slap costs popularity, slows the player,
// and ends in the angry clip with a colour flash on material 1 of child 1's mesh.
#include "game/characters/StudentBook.h"

#include "engine/components/SkinnedMesh.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "game/run/ChangeColor.h"
#include "game/run/ParticleManager.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"

namespace hw {

// Finds its clip player only: it does not register itself, so the accessor's search
// registers whichever book classmate it finds first.
void StudentBook::Awake() { clipPlayer = sceneObject().GetComponent<ClipPlayer>(); }

void StudentBook::Start() { clipPlayer->Play(bookIdle); }

void StudentBook::PlaySlap() { StartRoutine(AssSlapRoutine()); }

Routine StudentBook::AssSlapRoutine() {
    PopularBarController::Instance()->BarAmount(-10.0f, 0.3f);
    Player::Instance()->walkSpeed = 0.75f;
    co_await Wait{0.3f};

    ParticleManager::Instance()->PlayFX(node().position() + vec3(-0.2f, 0.52f, -0.2f));
    clipPlayer->CrossFade(slap, 0.35f);
    co_await Wait{0.3f};

    Player::Instance()->PlayAfraid();
    co_await Wait{0.2f};

    if (ClipState* s = clipPlayer->Play(angry)) s->speed = 1.5f;
    Node& look = *Player::Instance()->node().child(0);
    tween::LookAt(node(), Player::Instance()->node().position(), 0.2f);
    tween::LookAt(look, node().child(2)->position(), 0.5f);
    ChangeColor::Instance()->ColorChange(node().child(1)->sceneObject().GetComponent<SkinnedMesh>(), 1);
    co_await Wait{1.0f};

    Player::Instance()->WalkPlayer();
    co_await Wait{1.0f};

    tween::RotateLocal(*Player::Instance()->node().child(0), vec3(0.0f), 0.5f).OnComplete([] {
        Player::Instance()->walkSpeed = 2.8f;
    });
}

// ---- authored structure

struct StudentBookFields {
    static void Check(const StudentBook& b, CheckContext& c) {
        const SceneObject& o = b.sceneObject();
        c.own<ClipPlayer>(o, "the book classmate");
        if (SkinnedMesh* m = c.childWith<SkinnedMesh>(o, 1, "the book classmate's mesh"))
            c.materialSlot(o, *m, 1, "the book classmate's mesh", "the flash");
        c.child(o, 2, "the point the player looks at after a slap");
        c.taggedColliderBelow(o, "Sexy", "the book classmate");
        c.clipsMove(o, {b.idle, b.book, b.slap, b.angry, b.bookIdle}, o.node(), "book classmate clips");
    }

    static void Fill(TypeBuilder<StudentBook>& t) {
        t.check(&Check);
        t.field("idle", &StudentBook::idle).required();
        t.field("book", &StudentBook::book).required();
        t.field("slap", &StudentBook::slap).required();
        t.field("angry", &StudentBook::angry).required();
        t.field("bookIdle", &StudentBook::bookIdle).required();
        t.op("PlaySlap", &StudentBook::PlaySlap);
    }
};

HW_TYPE(StudentBook, Behaviour) { StudentBookFields::Fill(t); }

}  // namespace hw
