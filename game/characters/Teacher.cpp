// The teacher: walking or reading from the start, the slap reaction that stops the
// path follower and resumes it, the fail sequence, the talk routine and the endless
// angry mouth on blend shape "A".
//
// Sections: start · slap · fail and talk · blend shapes · registration
#include "game/characters/Teacher.h"

#include "game/characters/FaceShapes.h"

#include "engine/components/Path.h"
#include "engine/components/PathFollower.h"
#include "engine/core/Random.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "game/run/ChangeColor.h"
#include "game/run/GameManager.h"
#include "game/run/ParticleManager.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"
#include "game/screens/UIManager.h"

namespace hw {

// ---------------------------------------------------------------- start

void Teacher::Awake() {
    GameManager* gm = GameManager::Instance();
    // Only the talk clips come from the catalogue; the others are authored on the teacher. The
    // list may stay empty, which TalkAnimCoroutine allows for.
    for (const ClipRef& c : isMale ? gm->maleTalk : gm->womanTalk) talks.push_back(c);
}

void Teacher::Start() {
    clipPlayer = sceneObject().GetComponent<ClipPlayer>();
    // isReadBook chooses the starting clip only. Whether slaps are ignored depends on readBook
    // being set.
    if (isReadBook) {
        clipPlayer->Play(readBook);
    } else if (ClipState* s = clipPlayer->Play(walk)) {
        s->speed = speed;
    }
    if (!head)
        if (Node* body = node().child(1)) head = body->sceneObject().GetComponent<SkinnedMesh>();
}

// The follower sits on the first child of the path object above the teacher. A
// teacher without one simply has nothing to stop and resume.
PathFollower* Teacher::Follower() const {
    // Searched afresh at each call. A missing path, child or follower gives null, and callers test
    // for it.
    Path* path = sceneObject().GetComponentInParent<Path>();
    Node* first = path ? path->node().child(0) : nullptr;
    return first ? first->sceneObject().GetComponent<PathFollower>() : nullptr;
}

// Takes child 1 even when another mesh is authored as head, because the flash needs that mesh's
// material slots. The child must exist.
SkinnedMesh* Teacher::BodyMesh() const { return node().child(1)->sceneObject().GetComponent<SkinnedMesh>(); }

// ---------------------------------------------------------------- slap

void Teacher::PlaySlap() {
    if (readBook) return;  // a reading teacher ignores slaps, whatever isReadBook says
    StartRoutine(AssSlapRoutine());
}

// Measured from the start: the follower stops at 0, the effect and slap clip come at 0.3, the
// player's fright at 0.6, the angry clip, turns and flash at 0.8. She walks at 1.8, the teacher
// resumes at 2.8, and her full speed returns at 3.3.
Routine Teacher::AssSlapRoutine() {
    // Stopped first, or the path would go on carrying the teacher while it reacts and turns.
    if (PathFollower* f = Follower()) f->setEnabled(false);
    PopularBarController::Instance()->BarAmount(-10.0f, 0.3f);
    Player::Instance()->walkSpeed = 0.75f;
    co_await Wait{0.3f};

    ParticleManager::Instance()->PlayFX(node().position() + vec3(-0.2f, 0.52f, -0.2f));
    clipPlayer->CrossFade(slap, 0.35f);
    co_await Wait{0.3f};

    Player::Instance()->PlayAfraid();
    co_await Wait{0.2f};

    if (ClipState* s = clipPlayer->Play(angry)) s->speed = 1.5f;
    tween::LookAt(node(), Player::Instance()->node().position(), 0.2f);
    tween::LookAt(*Player::Instance()->node().child(0), node().child(2)->position(), 0.5f);
    // 5 is the material slot to flash; the structure check asks for the same slot on the same
    // mesh.
    ChangeColor::Instance()->ColorChange(BodyMesh(), 5);
    co_await Wait{1.0f};

    Player::Instance()->WalkPlayer();
    co_await Wait{1.0f};

    tween::RotateLocal(*Player::Instance()->node().child(0), vec3(0.0f), 0.5f).OnComplete([] {
        Player::Instance()->walkSpeed = 2.8f;
    });
    // Looked up again rather than kept across the waits, in case the follower has gone meanwhile.
    if (PathFollower* f = Follower()) f->setEnabled(true);
    clipPlayer->Play(walk);
}

// ---------------------------------------------------------------- fail and talk

void Teacher::PlayFail() {
    // Ends tweens on the teacher's own node, such as a turn left from a slap. The fail sequence is
    // a separate operation, FailAnimCoroutine.
    tween::KillAll(node());
    isFail = true;
}

// Measured from the start: isFailing is set at 0, the flash, mouth, approach and levelEnd come at
// 0.35, the angry clip and failed screen at 1.25, the idle clip at 5.75.
Routine Teacher::FailAnimCoroutine() {
    Player::isFailing = true;
    co_await Wait{0.35f};

    ChangeColor::Instance()->ColorChange(BodyMesh(), 5);
    // Runs beside this sequence and has no end of its own, so the mouth keeps moving after the
    // idle clip has begun.
    StartRoutine(AngryTalk());
    vec3 player = Player::Instance()->node().position();
    tween::LookAt(node(), player, 0.5f);
    vec3 meet = player + vec3(0, 0, 3.1f);
    // Keeps the teacher's own height, so the move neither lifts nor sinks it. With the player at
    // (0.4, 0.1, 10) and the teacher at y 0, the target is (0.4, 0, 13.1).
    meet.y = node().position().y;
    tween::LookAt(node(), meet, 0.2f);
    tween::Move(node(), meet, 1.1f);
    Player::levelEnd = true;
    co_await Wait{0.9f};

    // The wait was 0.9 and the move takes 1.1, so the angry clip begins during the last 0.2 of the
    // approach.
    GameManager::Instance()->PlayAnim(clipPlayer, angry, 1.0f, 0.38f);
    tween::Rotate(Player::Instance()->node(), vec3(-5.58f, 0, 0), 0.38f).SetDelay(0.38f);
    Player::Instance()->PlayAfraid();
    UIManager::Instance()->LevelFailedFor(3.5f, "The teacher caught you!");
    co_await Wait{4.5f};

    GameManager::Instance()->PlayAnim(clipPlayer, idle, 1.0f, 0.5f);
}

Routine Teacher::TalkAnimCoroutine() {
    co_await Wait{0.6f};
    // An empty list has no valid index to draw. With 3 clips the draw below gives 0 to 2.
    if (talks.empty()) co_return;
    GameManager::Instance()->PlayAnim(clipPlayer, talks[size_t(Random::Range(0, int(talks.size())))], 1.0f, 0.45f);
}

// ---------------------------------------------------------------- blend shapes

Routine Teacher::AngryTalk() {
    co_await Wait{0.5f};
    MoveBSValueTo("A", 100.0f, 0.5f);
    co_await Wait{0.5f};
    // Each tween on "A" lasts as long as the wait after it, so one ends as the next begins. A pass
    // takes 1.0.
    for (;;) {
        MoveBSValueTo("A", float(Random::Range(0, 75)), 0.5f);  // 0 to 74
        co_await Wait{0.5f};
        MoveBSValueTo("A", float(Random::Range(0, 101)), 0.5f);  // 0 to 100
        co_await Wait{0.5f};
    }
}

void Teacher::MoveBSValueTo(const std::string& bsName, float value, float duration) {
    TweenBlendShapeByName(*this, bsName, value, duration);
}

int Teacher::GetBSIndexByName(const SkinnedMesh& faceMeshRenderer, const std::string& bsName) {
    return BlendShapeIndexByName(faceMeshRenderer, bsName);
}

// ---------------------------------------------------------------- registration

// ---- authored structure

struct TeacherFields {
    // Reports what the routines use without testing: the clip player, the mesh on child 1, the
    // look point on child 2.
    static void Check(const Teacher& t, CheckContext& c) {
        const SceneObject& o = t.sceneObject();
        c.own<ClipPlayer>(o, "the teacher");
        if (t.isReadBook && !t.readBook) c.problem(o, "Teacher.isReadBook is set but readBook names no clip");
        if (SkinnedMesh* m = c.childWith<SkinnedMesh>(o, 1, "the teacher's mesh")) {
            c.blendShapes(o, *m, {"A"}, "the teacher's mesh");
            c.materialSlot(o, *m, 5, "the teacher's mesh", "the colour flash");
        }
        c.child(o, 2, "the point the player looks at after a slap");
        c.taggedColliderBelow(o, "Teacher", "the teacher");
        // Only a teacher without readBook reacts to slaps, so only that one needs a path. A
        // template outside a scene is let off, since the path stands above it in the level.
        if (!t.readBook && c.inScene()) {  // a teacher that can be slapped stops and resumes its path
            // Takes the steps of Follower() one by one so that each gap gets its own message. It
            // also asks that the follower's node be the teacher or an ancestor: otherwise stopping
            // the follower would not stop the teacher.
            Path* path = o.GetComponentInParent<Path>();
            Node* first = path ? path->node().child(0) : nullptr;
            if (!path) c.problem(o, "a teacher that can be slapped needs a Path on itself or an ancestor");
            else if (!first || !first->sceneObject().GetComponent<PathFollower>())
                c.problem(o, "the first child of the teacher's path '" + path->sceneObject().name() +
                                 "' carries no PathFollower");
            else if (first != &o.node() && !o.node().isChildOf(first))
                c.problem(o, "the teacher is not moved by its path's follower '" + first->sceneObject().name() + "'");
        }
        c.clipsMove(o, {t.walk, t.angry, t.idle, t.slap, t.readBook}, o.node(), "teacher clips");
    }

    // readBook is not marked required, because leaving it empty is what lets a teacher be slapped.
    static void Fill(TypeBuilder<Teacher>& t) {
        t.check(&Check);
        t.field("walk", &Teacher::walk).required();
        t.field("angry", &Teacher::angry).required();
        t.field("idle", &Teacher::idle).required();
        t.field("readBook", &Teacher::readBook);
        t.field("slap", &Teacher::slap).required();
        t.field("speed", &Teacher::speed);
        t.field("rightDirection", &Teacher::rightDirection);
        t.field("isFail", &Teacher::isFail);
        t.field("head", &Teacher::head);
        t.field("isReadBook", &Teacher::isReadBook);
        t.field("isMale", &Teacher::isMale);
        t.op("PlaySlap", &Teacher::PlaySlap);
        t.op("PlayFail", &Teacher::PlayFail);
        t.op("FailAnimCoroutine", &Teacher::FailAnimCoroutine);
        t.op("TalkAnimCoroutine", &Teacher::TalkAnimCoroutine);
        t.op("AngryTalk", &Teacher::AngryTalk);
    }
};

HW_TYPE(Teacher, Behaviour) { TeacherFields::Fill(t); }

}  // namespace hw
