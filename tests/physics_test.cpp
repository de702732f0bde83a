// The physics: ray casts (layers, distance, nearest, rotated and scaled volumes,
// colliders carried by re-parenting, inactive objects), trigger and collision contacts
// (once per begin, both sides, handles dying during dispatch), and dynamic bodies.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/io/SceneFile.h"
#include "engine/physics/Physics.h"
#include "engine/scene/TypeRegistry.h"

using namespace hw;

namespace {

// Exercises ray casts, contacts and rigid bodies against a real engine that the fixture builds
// anew for each test. Tests place objects with Box or Mover, advance with Steps, then read hits
// through Cast and HitName or contacts through the ContactLog behaviours they attached. Casts see
// moved nodes and changed sizes at once, whereas contacts and body motion need a step. This list
// is global so that what a behaviour heard can still be read after its object is destroyed, and a
// test that reads it clears it first.
std::vector<std::string> journal;  // "label:other" for every trigger contact heard

// Records every contact its object hears; can destroy an object when it hears one.
struct ContactLog : Behaviour {
    // Tells two logs on the same object apart in the journal.
    std::string label;
    std::vector<std::string> triggers;  // names of the other colliders' objects
    std::vector<std::string> collisions;
    // Copies of the collisions, since the one handed to the callback is a reference and the tests
    // read it after the step.
    std::vector<Collision> records;
    // Destroyed at the first trigger contact heard. It may be this behaviour's own object.
    SceneObject* destroyOnContact = nullptr;
    void OnTriggerEnter(Collider& other) override {
        triggers.push_back(other.sceneObject().name());
        journal.push_back(label + ":" + other.sceneObject().name());
        // The contact is recorded before this line because the call may destroy this very
        // behaviour. For the same reason exchange clears the field before the call starts, and no
        // member is touched afterwards.
        if (destroyOnContact) TheWorld().DestroyImmediate(std::exchange(destroyOnContact, nullptr));
    }
    void OnCollisionEnter(Collision& c) override {
        collisions.push_back(c.collider->sceneObject().name());
        records.push_back(c);
    }
};
HW_TYPE(ContactLog, Behaviour) {}

class PhysicsTest : public ::testing::Test {
protected:
    PhysicsTest() : engine(Options()) {}
    // Static because it runs while the fixture is still being constructed, to supply the engine's
    // argument. ContactLog is therefore registered before the engine exists.
    static EngineOptions Options() {
        EngineOptions o = HallwayEngineOptions();
        RegisterType_ContactLog();
        o.loadBuildList = false;
        return o;
    }
    World& world() { return engine.world(); }

    // Gives a solid collider without a body, so the object is static unless a test adds a
    // Rigidbody. With the default size its faces lie 0.5 from pos, the figure behind most
    // distances below.
    SceneObject* Box(const std::string& name, vec3 pos, vec3 size = vec3(1), Node* parent = nullptr) {
        SceneObject* o = world().CreateObject(name, parent);
        o->node().setPosition(pos);
        o->AddComponent<BoxCollider>()->size = size;
        return o;
    }
    // a kinematic body with a trigger volume, as the game's player has
    SceneObject* Mover(const std::string& name, vec3 pos) {
        SceneObject* o = Box(name, pos);
        o->GetComponent<BoxCollider>()->isTrigger = true;
        o->AddComponent<Rigidbody>()->isKinematic = true;
        return o;
    }
    // One step is 0.02 s, so 50 of them make one second of physics.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) engine.Step(0.02f);
    }
    static bool Cast(vec3 from, vec3 dir, RaycastHit& hit, float maxDistance = Physics::kInfinity,
                     LayerMask mask = LayerMask::DefaultRaycast()) {
        return Physics::Raycast(Ray{from, dir}, hit, maxDistance, mask);
    }
    // Turns a miss into an empty name, so hit and miss can be checked by one comparison and the
    // hit is not read when there was none.
    static std::string HitName(vec3 from, vec3 dir, float maxDistance = Physics::kInfinity,
                               LayerMask mask = LayerMask::DefaultRaycast()) {
        RaycastHit hit;
        return Cast(from, dir, hit, maxDistance, mask) ? hit.sceneObject().name() : "";
    }

    Engine engine{HallwayEngineOptions()};
};

void ExpectNear(vec3 a, vec3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// ---------------------------------------------------------------- ray casts

TEST_F(PhysicsTest, RaycastReturnsTheNearestHitWithinTheDistance) {
    // Created out of distance order, so neither the nearest hit nor the sorted list below can come
    // from creation order.
    Box("far", {0, 0, 15});
    Box("near", {0, 0, 5});
    Box("middle", {0, 0, 10});
    RaycastHit hit;
    ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.sceneObject().name(), "near");
    EXPECT_EQ(hit.node, &hit.collider->node());
    EXPECT_EQ(hit.rigidbody, nullptr);
    // The box is centred at z 5 with half size 0.5, so its near face is at 4.5. The limits 4.4 and
    // 4.6 below fall on either side of it.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    ExpectNear(hit.point, {0, 0, 4.5f});
    ExpectNear(hit.normal, {0, 0, -1});
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 4.4f), "");
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 4.6f), "near");
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, -1}), "");
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 0}), "") << "a ray without direction hits nothing";
    // an unnormalised direction still measures distance in world units
    ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 7}, hit));
    // The direction has length 7. Measured in multiples of it, the distance would come out as
    // about 0.64.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);

    // The full list comes back sorted from nearest to farthest.
    auto all = Physics::RaycastAll(Ray{{0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].sceneObject().name(), "near");
    EXPECT_EQ(all[1].sceneObject().name(), "middle");
    EXPECT_EQ(all[2].sceneObject().name(), "far");
    EXPECT_NEAR(all[2].distance, 14.5f, 1e-3f);
}

TEST_F(PhysicsTest, RaycastHonoursTheLayerMask) {
    // The nearest box is on the layer that the default mask leaves out, so a cast that ignored the
    // mask would name it.
    Box("ignored", {0, 0, 3})->setLayer(LayerMask::kIgnoreRaycast);
    Box("five", {0, 0, 6})->setLayer(5);
    Box("plain", {0, 0, 9});
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "five") << "the default mask skips the ignore-raycast layer";
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, LayerMask::Everything()), "ignored");
    // Bit 0 finds the plain box because a new object starts on layer 0. An empty mask finds
    // nothing.
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, LayerMask{1 << 0}), "plain");
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, LayerMask{0}), "");
    // There is no step between this change and the cast.
    TheWorld().Find("five")->setLayer(0);  // layers are read at the cast
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, LayerMask{1 << 0}), "five");
}

TEST_F(PhysicsTest, RaycastHitsTriggersSpheresAndCapsulesButNotFromInside) {
    SceneObject* trigger = Box("trigger", {0, 0, 4});
    trigger->GetComponent<BoxCollider>()->isTrigger = true;
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "trigger");
    EXPECT_EQ(HitName({0, 0, 4}, {0, 0, 1}), "") << "a ray starting inside a volume does not hit it";

    SceneObject* ball = world().CreateObject("ball");
    ball->node().setPosition({5, 0, 0});
    // The largest axis gives a radius of 0.5 * 3 = 1.5, so the surface is met at x 5 - 1.5 = 3.5,
    // although the scale along the ray's own axis is 1.
    ball->node().setLocalScale({1, 3, 2});  // the radius takes the largest axis
    ball->AddComponent<SphereCollider>()->radius = 0.5f;
    RaycastHit hit;
    ASSERT_TRUE(Cast({0, 0, 0}, {1, 0, 0}, hit));
    EXPECT_NEAR(hit.distance, 3.5f, 1e-4f);
    ExpectNear(hit.normal, {-1, 0, 0}, 1e-4f);

    SceneObject* pill = world().CreateObject("pill");
    pill->node().setPosition({0, 10, 0});
    auto* cap = pill->AddComponent<CapsuleCollider>();
    cap->radius = 0.5f;
    // The height includes the round ends: 4 long about z 0, the pill starts at z -2, which is 8
    // from a ray starting at z -10.
    cap->height = 4.0f;
    cap->direction = 2;  // lying along Z
    ASSERT_TRUE(Cast({0, 10, -10}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 8.0f, 1e-4f);
    // The straight part reaches 4 / 2 - 0.5 = 1.5 either side of the middle, so z 1.2 is still on
    // it. The side is at y 10 - 0.5 = 9.5, which is 4.5 above the start.
    ASSERT_TRUE(Cast({0, 5, 1.2f}, {0, 1, 0}, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f) << "the straight part of the capsule";
}

TEST_F(PhysicsTest, RaycastAgainstARotatedScaledBoxWithAnOffsetCentre) {
    SceneObject* o = Box("box", {2, 0, 10});
    auto* box = o->GetComponent<BoxCollider>();
    box->center = {0.25f, 0, 0};
    o->node().setLocalScale({4, 1, 1});
    o->node().setEulerAngles({0, 90, 0});  // the long local X now lies along world Z
    // The offset of 0.25 becomes 1 under the scale of 4, and the turn puts it along Z. The centre
    // is computed here so that the distances below need not assume which way a positive turn goes.
    vec3 c = o->node().TransformPoint(box->center);
    EXPECT_NEAR(std::abs(c.z - 10), 1.0f, 1e-4f) << "the centre offset is scaled and turned with the node";
    RaycastHit hit;
    ASSERT_TRUE(Cast({2, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, c.z - 2.0f, 1e-4f) << "half extent along world Z is 4 * 0.5";
    ASSERT_TRUE(Cast({-10, 0, c.z}, {1, 0, 0}, hit));
    // From x -10 to the near side at 2 - 0.5 = 1.5 is 11.5. The scale of 4 must not show on this
    // axis.
    EXPECT_NEAR(hit.distance, 11.5f, 1e-4f) << "half extent along world X is 0.5";

    // a cube turned 45 degrees meets the ray with its edge
    SceneObject* diamond = Box("diamond", {0, 20, 10});
    diamond->node().setEulerAngles({0, 45, 0});
    ASSERT_TRUE(Cast({0, 20, 0}, {0, 0, 1}, hit));
    // The edge stands half a diagonal of the unit square in front of the centre, about 0.707, so
    // the hit is at about 9.293. The bounds are axis aligned in world space and grow by the same
    // turn.
    EXPECT_NEAR(hit.distance, 10.0f - std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(diamond->GetComponent<BoxCollider>()->bounds().extents.x, std::sqrt(0.5f), 1e-5f);
}

TEST_F(PhysicsTest, CollidersFollowTheirNodesIncludingReparenting) {
    // a platform carrying a wall; a corner at the origin takes the platform and turns
    SceneObject* platform = world().CreateObject("platform");
    Box("wall", {0, 0, 10}, vec3(1), &platform->node());
    SceneObject* corner = world().CreateObject("corner");
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "wall");

    platform->node().setParent(&corner->node(), true);
    // The wall is now two levels below the corner and is not touched itself, so its collider has
    // to follow a change made to a grandparent.
    corner->node().setEulerAngles({0, 90, 0});
    vec3 wallNow = TheWorld().Find("wall")->node().position();
    EXPECT_NEAR(std::abs(wallNow.x), 10.0f, 1e-4f);
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "") << "no step needed: the cast syncs moved colliders";
    EXPECT_EQ(HitName({0, 0, 0}, glm::normalize(wallNow)), "wall");

    // size fields changed by code take effect at the next cast
    auto* box = TheWorld().Find("wall")->GetComponent<BoxCollider>();
    RaycastHit hit;
    ASSERT_TRUE(Cast({0, 0, 0}, glm::normalize(wallNow), hit));
    EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
    // The half size grows from 0.5 to 1.5, which brings the near face from 9.5 to 8.5.
    box->size = vec3(3);
    ASSERT_TRUE(Cast({0, 0, 0}, glm::normalize(wallNow), hit));
    EXPECT_NEAR(hit.distance, 8.5f, 1e-4f);
}

TEST_F(PhysicsTest, InactiveDisabledAndDestroyedCollidersAreNotHit) {
    SceneObject* parent = world().CreateObject("parent");
    SceneObject* target = Box("target", {0, 0, 5}, vec3(1), &parent->node());
    auto* box = target->GetComponent<BoxCollider>();
    struct Case {
        const char* what;
        // Called with true it takes the collider out of play, with false it puts it back.
        std::function<void(bool)> set;
    };
    Case cases[] = {
        {"object inactive", [&](bool off) { target->SetActive(!off); }},
        {"parent inactive", [&](bool off) { parent->SetActive(!off); }},
        {"collider disabled", [&](bool off) { box->enabled = !off; }},
    };
    // Each way is undone before the next is tried, so a miss can be blamed on one cause alone.
    for (auto& c : cases) {
        c.set(true);
        EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "") << c.what;
        c.set(false);
        EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "target") << c.what << ", back on";
    }
    world().DestroyImmediate(target);
    EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "");
    // Destroying the object must also drop its collider from the physics. The parent that remains
    // has none.
    EXPECT_EQ(engine.Get<Physics>().colliderCount(), 0u);
}

TEST_F(PhysicsTest, CollidersLoadFromSceneFiles) {
    std::string err;
    auto doc = nlohmann::json::parse(R"({"objects": [
        {"name": "Door", "position": [0, 0, 6],
         "components": [{"type": "BoxCollider", "isTrigger": true, "center": [0, 0, -1], "size": [2, 2, 2]}]}]})");
    ASSERT_TRUE(BuildScene(world(), doc, "scene T", err)) << err;
    RaycastHit hit;
    ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_TRUE(hit.collider->isTrigger);
    // The centre is at z 6 - 1 = 5 and the half size is 1, so the near face is at 4.
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
}

// ---------------------------------------------------------------- contacts

TEST_F(PhysicsTest, TriggerEnterIsRaisedOncePerBeginOnBothSides) {
    // Two unit boxes overlap while their centres are less than 1 apart, so the player starts well
    // clear of the door.
    SceneObject* player = Mover("player", {0, 0, -3});
    SceneObject* door = Box("door", {0, 0, 0});
    door->GetComponent<BoxCollider>()->isTrigger = true;
    auto* playerLog = player->AddComponent<ContactLog>();
    auto* doorLog = door->AddComponent<ContactLog>();

    Steps(2);
    EXPECT_TRUE(playerLog->triggers.empty());
    // walk through the door: one contact for the whole overlap
    for (float z = -3; z <= 3; z += 0.25f) {
        player->node().setPosition({0, 0, z});
        Steps(1);
    }
    // The walk spends several steps inside the overlap, from about z -1 to 1, and still gives one
    // entry on each side.
    EXPECT_EQ(playerLog->triggers, std::vector<std::string>{"door"});
    EXPECT_EQ(doorLog->triggers, std::vector<std::string>{"player"});
    // separated, then back in: a new begin
    player->node().setPosition({0, 0, 0.2f});
    Steps(3);
    EXPECT_EQ(playerLog->triggers.size(), 2u);
    EXPECT_EQ(doorLog->triggers.size(), 2u);
    // A pair counts once here although both of its sides were told.
    EXPECT_EQ(engine.Get<Physics>().touchingPairCount(), 1u);
    // deactivating ends the contact; coming back while overlapping begins it again
    door->SetActive(false);
    // The step while the door is inactive is what lets the physics see the contact end. Without it
    // there would be no new begin to report.
    Steps(1);
    door->SetActive(true);
    Steps(1);
    EXPECT_EQ(playerLog->triggers.size(), 3u);
}

TEST_F(PhysicsTest, TriggerContactsNeedABodyOnOneSide) {
    // static volumes overlapping each other raise nothing, whatever is a trigger
    SceneObject* a = Box("a", {0, 0, 0});
    SceneObject* b = Box("b", {0.5f, 0, 0});
    a->GetComponent<BoxCollider>()->isTrigger = true;
    auto* log = a->AddComponent<ContactLog>();
    Steps(3);
    EXPECT_TRUE(log->triggers.empty());
    // a kinematic body on either side is enough, a trigger on either side as well
    b->AddComponent<Rigidbody>()->isKinematic = true;
    // The boxes were overlapping before the body was added. The pair still counts as a begin once
    // it qualifies.
    Steps(1);
    EXPECT_EQ(log->triggers, std::vector<std::string>{"b"});
    // two plain colliders of kinematic/static objects never raise anything
    a->GetComponent<BoxCollider>()->isTrigger = false;
    // The boxes still overlap, but with no trigger and no dynamic body the pair raises neither
    // kind of contact.
    Steps(3);
    EXPECT_TRUE(log->collisions.empty());
    EXPECT_EQ(log->triggers.size(), 1u);
}

// The body is on the parent and the volume on the child, so one contact is heard on both objects.
TEST_F(PhysicsTest, TriggerOnAChildReachesTheBodyObjectAndTheChild) {
    SceneObject* player = world().CreateObject("player");
    player->AddComponent<Rigidbody>()->isKinematic = true;
    auto* bodyLog = player->AddComponent<ContactLog>();
    SceneObject* feet = Box("feet", {0, 0, 0}, vec3(1), &player->node());
    feet->GetComponent<BoxCollider>()->isTrigger = true;
    auto* feetLog = feet->AddComponent<ContactLog>();
    Box("student", {0, 0, 0.5f});
    Steps(1);
    EXPECT_EQ(bodyLog->triggers, std::vector<std::string>{"student"});
    EXPECT_EQ(feetLog->triggers, std::vector<std::string>{"student"});
    // a body's own volumes never meet each other
    SceneObject* hand = Box("hand", {0, 0, 0}, vec3(1), &player->node());
    hand->GetComponent<BoxCollider>()->isTrigger = true;
    Steps(1);
    // The hand also overlaps the feet. Had that pair been reported, the count would be higher than
    // one entry for each volume that met the student.
    EXPECT_EQ(bodyLog->triggers.size(), 2u) << "only the new hand-student contact";
}

TEST_F(PhysicsTest, ContactsSkipWhatDiedDuringDispatch) {
    // the player touches two volumes in one step; the first one's contact destroys the
    // second volume's object at once, so the second contact is never delivered
    SceneObject* player = Mover("player", {0, 0, 0});
    auto* log = player->AddComponent<ContactLog>();
    SceneObject* first = Box("first", {0, 0, 0.3f});
    SceneObject* second = Box("second", {0, 0, -0.3f});
    // The test rests on the pair with first being dispatched before the pair with second. Both are
    // found in the same step, so second is already dead when its turn comes.
    first->AddComponent<ContactLog>()->destroyOnContact = second;
    Steps(1);
    EXPECT_EQ(log->triggers, std::vector<std::string>{"first"});
    // Further steps must not bring the dropped contact back.
    Steps(2);
    EXPECT_EQ(log->triggers.size(), 1u);

    // a behaviour that destroys its own object: the object's later behaviours are skipped
    journal.clear();
    SceneObject* self = Mover("self", {10, 0, 0});
    auto* killer = self->AddComponent<ContactLog>();
    killer->label = "killer";
    killer->destroyOnContact = self;
    // Added after the killer, so it is next in line on the same object when that object dies.
    self->AddComponent<ContactLog>()->label = "after";
    Box("other", {10, 0, 0.2f});
    Steps(1);
    EXPECT_EQ(TheWorld().Find("self"), nullptr);
    // The journal is asked because the two logs went with their object, and their own lists cannot
    // be read any more.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "killer:other"), journal.end());
    EXPECT_EQ(std::find(journal.begin(), journal.end(), "after:other"), journal.end());
}

TEST_F(PhysicsTest, CollisionEnterWhenADynamicBodyLands) {
    // The top face is at y -0.5 + 0.5 = 0, so a ball of radius 0.5 rests with its centre at 0.5.
    SceneObject* ground = Box("ground", {0, -0.5f, 0}, {20, 1, 20});
    auto* groundLog = ground->AddComponent<ContactLog>();
    SceneObject* ball = world().CreateObject("ball");
    ball->node().setPosition({0, 2, 0});
    ball->AddComponent<SphereCollider>()->radius = 0.5f;
    auto* rb = ball->AddComponent<Rigidbody>();
    auto* ballLog = ball->AddComponent<ContactLog>();

    Steps(100);  // falls 1.5 m in about 0.55 s, then rests
    // The 100 steps are 2 s, most of them spent at rest, yet lying on the ground adds no further
    // entries.
    EXPECT_EQ(ballLog->collisions, std::vector<std::string>{"ground"});
    EXPECT_EQ(groundLog->collisions, std::vector<std::string>{"ball"});
    EXPECT_TRUE(ballLog->triggers.empty());
    EXPECT_NEAR(ball->node().position().y, 0.5f, 0.05f) << "resting on the ground";
    EXPECT_NEAR(rb->velocity.y, 0.0f, 0.05f);
    const Collision& c = ballLog->records[0];
    // Each side gets the collision from its own view: thisCollider is the listener's, rigidbody
    // belongs to the other side and is null for static ground, and the normal is flipped between
    // the two records.
    EXPECT_EQ(c.thisCollider, ball->GetComponent<Collider>());
    EXPECT_EQ(c.rigidbody, nullptr);
    EXPECT_GT(c.normal.y, 0.9f) << "from the ground towards the ball";
    // It is the other side's velocity minus the listener's. The ball lands at about 5.4 m/s
    // downwards, so the value is positive, and 2 leaves a wide margin.
    EXPECT_GT(c.relativeVelocity.y, 2.0f) << "the ground rises towards the falling ball";
    EXPECT_LT(groundLog->records[0].normal.y, -0.9f);
}

TEST_F(PhysicsTest, ADynamicBodyIsMadeOfItsOwnVolumes) {
    Box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject* cart = world().CreateObject("cart");
    cart->node().setPosition({0, 3, 0});
    auto* rb = cart->AddComponent<Rigidbody>();
    // Keeps the cart upright, so the lower box stays below and the angles can be compared with
    // zero at the end.
    rb->freezeRotation = true;
    auto* upper = cart->AddComponent<BoxCollider>();
    auto* lower = cart->AddComponent<BoxCollider>();
    lower->center = {0, -1, 0};
    auto* log = cart->AddComponent<ContactLog>();

    RaycastHit hit;
    ASSERT_TRUE(Cast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, upper);
    EXPECT_EQ(hit.rigidbody, rb);
    // The lower box spans y 1.5 to 2.5 and the upper one 2.5 to 3.5, so a ray at 1.8 can meet just
    // the lower.
    ASSERT_TRUE(Cast({0, 1.8f, -5}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider, lower) << "the compound's child maps back to its collider";

    Steps(150);
    // One record, because of the two volumes just the lower one reaches the ground. The assert
    // guards the index that follows.
    ASSERT_EQ(log->records.size(), 1u);
    EXPECT_EQ(log->records[0].thisCollider, lower);
    // The underside of the lower box is 1 + 0.5 below the cart's origin.
    EXPECT_NEAR(cart->node().position().y, 1.5f, 0.05f) << "the lower box rests on the ground";
    ExpectNear(cart->node().eulerAngles(), {0, 0, 0}, 1e-3f);
}

TEST_F(PhysicsTest, BodiesFallWithGravityAndKeepTheirVelocity) {
    SceneObject* o = world().CreateObject("stone");
    // None of the three objects has a collider. A body falls and drifts without one.
    auto* rb = o->AddComponent<Rigidbody>();
    SceneObject* p = world().CreateObject("puck");
    auto* puck = p->AddComponent<Rigidbody>();
    puck->useGravity = false;
    puck->velocity = {1, 0, 2};
    SceneObject* k = world().CreateObject("lift");
    auto* lift = k->AddComponent<Rigidbody>();
    lift->isKinematic = true;

    // Velocity is updated before position, so the stone drops 9.81 * 0.0004 * 1275, about 5.003 m,
    // where the exact formula gives 4.905. The tolerance of 1e-3 tells the two apart.
    Steps(50);  // one second of fixed steps
    EXPECT_NEAR(rb->velocity.y, -9.81f, 1e-3f);
    // semi-implicit Euler: y = -g dt^2 (1 + 2 + ... + n)
    EXPECT_NEAR(o->node().position().y, -9.81f * 0.02f * 0.02f * (50 * 51 / 2), 1e-3f);
    ExpectNear(p->node().position(), {1, 0, 2});
    ExpectNear(k->node().position(), {0, 0, 0});  // a kinematic body moves only with its node

    // code may set the velocity and move the node between steps
    rb->velocity = {0, 5, 0};
    o->node().setPosition({3, 0, 0});
    Steps(1);
    EXPECT_NEAR(rb->velocity.y, 5 - 9.81f * 0.02f, 1e-4f);
    EXPECT_NEAR(o->node().position().x, 3.0f, 1e-5f);
    EXPECT_NEAR(o->node().position().y, (5 - 9.81f * 0.02f) * 0.02f, 1e-4f);

    // forces and impulses
    puck->velocity = vec3(0);
    puck->mass = 2;
    // A plain force is divided by the mass and lasts one step: 100 / 2 * 0.02 = 1 m/s along z. The
    // velocity change next to it ignores the mass and adds its 1 m/s along x in full.
    puck->AddForce({0, 0, 100});  // 50 m/s^2 for one step
    puck->AddForce({1, 0, 0}, ForceMode::VelocityChange);
    Steps(1);
    ExpectNear(puck->velocity, {1, 0, 1});
    Physics::gravity = {0, -1, 0};
    Steps(1);
    // The stone has by now had two steps under 9.81 and one under 1, so a new gravity value counts
    // from the next step on.
    EXPECT_NEAR(rb->velocity.y, 5 - 2 * 9.81f * 0.02f - 0.02f, 1e-4f);
    // Gravity is static and outlives this engine, so it is put back for the tests that run later
    // in the same process.
    Physics::gravity = {0, -9.81f, 0};
}

TEST_F(PhysicsTest, BodiesChangingKindOrGoingAwayKeepTheWorldConsistent) {
    Box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject* crate = Box("crate", {0, 5, 0});
    auto* rb = crate->AddComponent<Rigidbody>();
    auto* log = crate->AddComponent<ContactLog>();
    Steps(10);
    // After 0.2 s the crate is still in the air, about 0.2 m lower, so the holds below are tested
    // away from the ground.
    float y = crate->node().position().y;
    EXPECT_LT(y, 5.0f);
    rb->isKinematic = true;  // held where it is: its node alone moves it now
    Steps(10);
    // Compared exactly: a held body must not drift at all.
    EXPECT_EQ(crate->node().position().y, y);
    RaycastHit hit;
    ASSERT_TRUE(Cast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, crate->GetComponent<Collider>());
    EXPECT_EQ(hit.rigidbody, rb);
    rb->isKinematic = false;
    crate->SetActive(false);  // an inactive body neither moves nor collides
    Steps(10);
    EXPECT_EQ(crate->node().position().y, y);
    crate->SetActive(true);
    // The 3 s are ample for the remaining drop of about 4.3 m. Landing at all shows that the body
    // came back as a dynamic one.
    Steps(150);
    EXPECT_NEAR(crate->node().position().y, 0.5f, 0.05f);
    // One entry for the whole story: changing kind and being switched off and on raised no
    // collisions of their own.
    EXPECT_EQ(log->collisions, std::vector<std::string>{"ground"});

    // the body goes, the collider stays as a static one; then the collider goes too
    world().DestroyImmediate(rb);
    Steps(2);
    ASSERT_TRUE(Cast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.rigidbody, nullptr);
    EXPECT_EQ(hit.sceneObject().name(), "crate");
    world().DestroyImmediate(crate->GetComponent<Collider>());
    Steps(2);
    ASSERT_TRUE(Cast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.sceneObject().name(), "ground");
    // The crate was resting on the ground, and that pair has to go with its collider.
    EXPECT_EQ(engine.Get<Physics>().touchingPairCount(), 0u);
}

}  // namespace
