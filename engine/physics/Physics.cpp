// The physics service on Bullet: a collision world that mirrors every live collider,
// dynamic bodies integrated by Bullet, ray casts, and the begin-contact bookkeeping.
//
// Sections: mirrors (what each Bullet object stands for) · sync (colliders and bodies
// follow their nodes) · step (bodies, contacts, dispatch) · ray casts · service face
#include "engine/physics/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <deque>
#include <map>

#include "engine/app/EngineServices.h"
#include "engine/core/Time.h"
#include "engine/physics/PhysicsAccess.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Updating.h"
#include "engine/scene/World.h"

namespace hw {

ServiceSpec services::Physics() { return ServiceOf<::hw::Physics>("Physics"); }

namespace {

// ---------------------------------------------------------------- mirrors

btVector3 Bt(vec3 v) { return {v.x, v.y, v.z}; }
vec3 Hw(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion Bt(quat q) { return {q.x, q.y, q.z, q.w}; }
quat Hw(const btQuaternion& q) { return quat(q.w(), q.x(), q.y(), q.z()); }

enum class BodyKind : uint8_t { None, Kinematic, Dynamic };

struct BodyEntry;
struct ColliderEntry;

// What a Bullet collision object stands for; its user pointer points here.
struct Owner {
    bool isTrigger = false;
    BodyKind bodyKind = BodyKind::None;
    const Rigidbody* body = nullptr;    // the attached body (a body's own volumes never meet)
    ColliderEntry* collider = nullptr;  // a collider with an object of its own
    BodyEntry* dynamicBody = nullptr;   // a dynamic body's compound of parts
    bool operator==(const Owner&) const = default;
};

// Which pairs the collision world looks at, and so which pairs can raise contacts.
bool PairWanted(const Owner& a, const Owner& b) {
    if (a.body && a.body == b.body) return false;
    if (a.isTrigger || b.isTrigger) return a.bodyKind != BodyKind::None || b.bodyKind != BodyKind::None;
    return a.bodyKind == BodyKind::Dynamic || b.bodyKind == BodyKind::Dynamic;
}

const Owner& OwnerOf(const btCollisionObject* o) { return *static_cast<const Owner*>(o->getUserPointer()); }

struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        return PairWanted(OwnerOf(a), OwnerOf(b));
    }
};

// Decides pairs by the rule above alone: Bullet's own test would also skip pairs of two
// resting objects, and the volumes that only follow their nodes rest on purpose (so
// Bullet does not refresh their bounds every step; the sync does when they move).
struct Dispatcher : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        return PairWanted(OwnerOf(a), OwnerOf(b));
    }
};

// The authored fields a collider's shape is built from.
struct ShapeFields {
    ColliderShape kind{};
    bool isTrigger = false;
    vec3 center{0.0f}, size{0.0f};
    float radius = 0, height = 0;
    int direction = 0;
    bool operator==(const ShapeFields&) const = default;

    static ShapeFields Of(const Collider& c) {
        ShapeFields f;
        f.kind = c.shape();
        f.isTrigger = c.isTrigger;
        f.center = c.center;
        switch (f.kind) {
            case ColliderShape::Box:
                f.size = static_cast<const BoxCollider&>(c).size;
                break;
            case ColliderShape::Sphere:
                f.radius = static_cast<const SphereCollider&>(c).radius;
                break;
            case ColliderShape::Capsule: {
                auto& k = static_cast<const CapsuleCollider&>(c);
                f.radius = k.radius;
                f.height = k.height;
                f.direction = k.direction;
                break;
            }
        }
        return f;
    }
};

bool Near(float a, float b) { return std::abs(a - b) <= 1e-5f * std::max({1.0f, std::abs(a), std::abs(b)}); }
bool Near(vec3 a, vec3 b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }

// Same dimensions (not placement): the shape can stay as it is.
bool SameDimensions(const ColliderGeometry& a, const ColliderGeometry& b) {
    return a.kind == b.kind && a.axis == b.axis && Near(a.halfExtents, b.halfExtents) && Near(a.radius, b.radius) &&
           Near(a.halfLength, b.halfLength);
}

std::unique_ptr<btCollisionShape> MakeShape(const ColliderGeometry& g) {
    constexpr float kMin = 1e-4f;
    switch (g.kind) {
        case ColliderShape::Box: {
            vec3 h = glm::max(g.halfExtents, vec3(kMin));
            auto box = std::make_unique<btBoxShape>(Bt(h));
            // the margin lies inside the box; thin boxes get a thinner one
            box->setMargin(std::min(0.04f, 0.2f * std::min({h.x, h.y, h.z})));
            return box;
        }
        case ColliderShape::Sphere:
            return std::make_unique<btSphereShape>(std::max(g.radius, kMin));
        case ColliderShape::Capsule: {
            float r = std::max(g.radius, kMin), len = 2.0f * g.halfLength;
            if (g.axis == 0) return std::make_unique<btCapsuleShapeX>(r, len);
            if (g.axis == 2) return std::make_unique<btCapsuleShapeZ>(r, len);
            return std::make_unique<btCapsuleShape>(r, len);
        }
    }
    return nullptr;
}

struct ColliderEntry {
    Collider* collider = nullptr;
    Owner owner;
    ShapeFields fields;
    ColliderGeometry geometry;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // when it stands on its own
    BodyEntry* partOf = nullptr;                // when it is a volume of a dynamic body
    vec3 partOffset{0.0f};                      // its centre in the body's frame
    uint64_t nodeVersion = UINT64_MAX;
    uint64_t bodiesVersion = UINT64_MAX;
    // the attached body as last looked up, and the scene tree's version then: the
    // search up the parents runs again only once the tree has changed
    Rigidbody* attached = nullptr;
    uint64_t attachedAt = UINT64_MAX;
    bool inWorld = false;
};

struct BodyEntry {
    Rigidbody* rb = nullptr;
    Owner owner;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<ColliderEntry*> parts;  // compound child i is parts[i]
    bool partsDirty = true;
    float builtMass = -1;
    vec3 velocityBeforeStep{0.0f};  // what a contact of this step reports
    uint64_t nodeVersion = UINT64_MAX;
    bool inWorld = false;
};

using PairKey = std::pair<uint64_t, uint64_t>;  // the colliders' creation serials, older first

struct Contact {
    Ref<Collider> a, b;  // a is the older collider
    bool trigger = false;
    vec3 point{0.0f};
    vec3 normalOnA{0.0f};                   // from b towards a
    vec3 velocityA{0.0f}, velocityB{0.0f};  // of their bodies, before the step
};

constexpr float kTouchSlop = 1e-3f;  // a pair begins touching at this separation or less

}  // namespace

struct Physics::Impl {
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;

    std::vector<std::unique_ptr<ColliderEntry>> colliders;
    std::vector<std::unique_ptr<BodyEntry>> bodies;
    std::vector<std::unique_ptr<btCollisionShape>> retired;  // freed once no compound can hold them
    // the pairs touching after the last step, sorted by key; `now` is the next step's,
    // built in place (both keep their capacity: a steady step allocates nothing)
    using Touching = std::vector<std::pair<PairKey, Contact>>;
    Touching touching, now;
    bool isTouching(const PairKey& key) const {
        auto it = std::lower_bound(touching.begin(), touching.end(), key,
                                   [](const auto& e, const PairKey& k) { return e.first < k; });
        return it != touching.end() && it->first == key;
    }
    uint64_t bodiesSeen = UINT64_MAX;
    int rayBatches = 0;        // open Physics::RayBatch scopes
    bool batchSynced = false;  // the open batch's first ray has synced

    Impl() {
        world.setGravity({0, 0, 0});  // each body gets its own gravity every step
        world.setForceUpdateAllAabbs(false);
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    }
    ~Impl();

    // sync
    void sync();
    void syncBodies();
    void syncCollider(Collider& c);
    void classify(ColliderEntry& e);
    void reshape(ColliderEntry& e, const ColliderGeometry& g);
    void placeStandalone(ColliderEntry& e);
    void placePart(ColliderEntry& e, BodyEntry& host);
    void detach(ColliderEntry& e);
    void rebuild(BodyEntry& b);
    void placeBody(BodyEntry& b);
    BodyEntry* createBody(Rigidbody& rb);
    void destroyBody(BodyEntry* b);
    void dropCollider(ColliderEntry* e);

    // step
    void step(float dt);
    void pushState(BodyEntry& b);
    void writeBack(BodyEntry& b);
    void collectBegins(std::vector<Contact>& begins);
    std::vector<Contact> beginsSpare;  // the begins buffer between steps (keeps its capacity)
    void dispatch(const std::vector<Contact>& begins);

    // rays
    Collider* colliderOf(const btCollisionObject* o, int childIndex) const;
    static vec3 velocityBeforeStep(const Collider& c);
    bool raycast(const Ray& ray, float maxDistance, LayerMask mask, std::vector<RaycastHit>& out, bool nearestOnly);
};

namespace {
Physics::Impl* g_impl = nullptr;  // the running engine's physics
}

Physics::Impl::~Impl() {
    for (auto& b : bodies) {
        if (b->inWorld) world.removeRigidBody(b->body.get());
        PhysicsAccess::entry(*b->rb) = nullptr;
    }
    for (auto& e : colliders) {
        if (e->inWorld) world.removeCollisionObject(e->object.get());
        PhysicsAccess::entry(*e->collider) = nullptr;
    }
}

// ---------------------------------------------------------------- sync

void Physics::Impl::sync() {
    syncBodies();
    for (Collider* c : PhysicsAccess::colliders()) syncCollider(*c);
    for (auto& b : bodies) {
        if (b->partsDirty || b->builtMass != b->rb->mass) rebuild(*b);
        placeBody(*b);
    }
    retired.clear();
}

namespace {
bool ObjectLive(const SceneObject& o) { return o.activeInHierarchy() && !o.isLoading(); }
}  // namespace

// A dynamic body exists for every non-kinematic Rigidbody on a live object.
void Physics::Impl::syncBodies() {
    bool changed = bodiesSeen != PhysicsAccess::bodiesVersion;
    for (Rigidbody* rb : PhysicsAccess::bodies()) {
        auto* entry = static_cast<BodyEntry*>(PhysicsAccess::entry(*rb));
        bool wanted = rb->isDynamic() && !rb->retired() && ObjectLive(rb->sceneObject());
        if (wanted && !entry) {
            createBody(*rb);
            changed = true;
        }
        if (!wanted && entry) {
            destroyBody(entry);
            changed = true;
        }
    }
    // colliders find their bodies again on the next look
    if (changed) ++PhysicsAccess::bodiesVersion;
    bodiesSeen = PhysicsAccess::bodiesVersion;
}

void Physics::Impl::syncCollider(Collider& c) {
    auto* e = static_cast<ColliderEntry*>(PhysicsAccess::entry(c));
    if (!c.isLive()) {
        if (e) detach(*e);
        return;
    }
    if (!e) {
        colliders.push_back(std::make_unique<ColliderEntry>());
        e = colliders.back().get();
        e->collider = &c;
        PhysicsAccess::entry(c) = e;
    }
    uint64_t version = c.node().worldVersion();
    ShapeFields fields = ShapeFields::Of(c);
    bool moved = version != e->nodeVersion, refit = !(fields == e->fields);
    if (!moved && !refit && e->bodiesVersion == PhysicsAccess::bodiesVersion && (e->inWorld || e->partOf)) return;
    e->fields = fields;
    classify(*e);
    e->nodeVersion = version;
    ColliderGeometry g = PhysicsAccess::Geometry(c);
    if (!e->shape || !SameDimensions(g, e->geometry)) reshape(*e, g);
    e->geometry = g;
    if (e->owner.dynamicBody) placePart(*e, *e->owner.dynamicBody);
    else placeStandalone(*e);
}

// Decides what the collider is to the collision world: a standalone volume (static,
// or following a kinematic body, or a trigger of any body) or a dynamic body's part.
void Physics::Impl::classify(ColliderEntry& e) {
    Collider& c = *e.collider;
    Owner o;
    o.isTrigger = c.isTrigger;
    const uint64_t tree = c.sceneObject().world().treeVersion();
    if (e.attachedAt != tree) {
        e.attached = c.attachedRigidbody();
        e.attachedAt = tree;
    }
    o.body = e.attached;
    if (o.body) o.bodyKind = o.body->isKinematic ? BodyKind::Kinematic : BodyKind::Dynamic;
    auto* host = o.body ? static_cast<BodyEntry*>(PhysicsAccess::entry(*const_cast<Rigidbody*>(o.body))) : nullptr;
    if (host && !c.isTrigger && &o.body->sceneObject() == &c.sceneObject()) o.dynamicBody = host;
    else o.collider = &e;
    e.bodiesVersion = PhysicsAccess::bodiesVersion;
    if (o == e.owner) return;
    detach(e);  // the pair filter and the flags change: enter the world anew
    e.owner = o;
}

void Physics::Impl::reshape(ColliderEntry& e, const ColliderGeometry& g) {
    if (e.shape) retired.push_back(std::move(e.shape));
    e.shape = MakeShape(g);
    if (e.inWorld) {  // a shape change means a new broadphase entry
        world.removeCollisionObject(e.object.get());
        e.inWorld = false;
    }
    if (e.object) e.object->setCollisionShape(e.shape.get());
    if (e.partOf) e.partOf->partsDirty = true;
}

void Physics::Impl::placeStandalone(ColliderEntry& e) {
    if (!e.object) {
        e.object = std::make_unique<btCollisionObject>();
        e.object->setCollisionShape(e.shape.get());
        e.object->forceActivationState(ISLAND_SLEEPING);
    }
    e.object->setUserPointer(&e.owner);
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (e.owner.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    e.object->setCollisionFlags(flags);
    e.object->setWorldTransform(btTransform(Bt(e.geometry.rotation), Bt(e.geometry.center)));
    if (!e.inWorld) {
        world.addCollisionObject(e.object.get());
        e.inWorld = true;
    } else {
        world.updateSingleAabb(e.object.get());
    }
}

void Physics::Impl::placePart(ColliderEntry& e, BodyEntry& host) {
    const Node& n = host.rb->node();
    vec3 offset = glm::inverse(n.rotation()) * (e.geometry.center - n.position());
    if (e.partOf != &host) {
        host.parts.push_back(&e);
        e.partOf = &host;
        host.partsDirty = true;
    } else if (!Near(offset, e.partOffset)) {
        host.partsDirty = true;
    }
    e.partOffset = offset;
}

void Physics::Impl::detach(ColliderEntry& e) {
    if (e.partOf) {
        std::erase(e.partOf->parts, &e);
        e.partOf->partsDirty = true;
        e.partOf = nullptr;
    }
    if (e.inWorld) {
        world.removeCollisionObject(e.object.get());
        e.inWorld = false;
    }
    e.nodeVersion = UINT64_MAX;  // placed afresh when it comes back
}

BodyEntry* Physics::Impl::createBody(Rigidbody& rb) {
    bodies.push_back(std::make_unique<BodyEntry>());
    BodyEntry* b = bodies.back().get();
    b->rb = &rb;
    b->owner.bodyKind = BodyKind::Dynamic;
    b->owner.body = &rb;
    b->owner.dynamicBody = b;
    b->compound = std::make_unique<btCompoundShape>();
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, b->compound.get());
    b->body = std::make_unique<btRigidBody>(info);
    b->body->setUserPointer(&b->owner);
    b->body->setActivationState(DISABLE_DEACTIVATION);  // code may set a velocity at any time
    b->body->setFlags(b->body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    PhysicsAccess::entry(rb) = b;
    return b;
}

void Physics::Impl::destroyBody(BodyEntry* b) {
    if (b->inWorld) world.removeRigidBody(b->body.get());
    for (ColliderEntry* p : b->parts) {
        p->partOf = nullptr;
        p->nodeVersion = UINT64_MAX;
    }
    PhysicsAccess::entry(*b->rb) = nullptr;
    std::erase_if(bodies, [b](auto& x) { return x.get() == b; });
}

void Physics::Impl::dropCollider(ColliderEntry* e) {
    detach(*e);
    if (e->shape) retired.push_back(std::move(e->shape));
    std::erase_if(colliders, [e](auto& x) { return x.get() == e; });
}

// Rebuilds a dynamic body's compound from its parts and its mass.
void Physics::Impl::rebuild(BodyEntry& b) {
    if (b.inWorld) world.removeRigidBody(b.body.get());
    b.compound = std::make_unique<btCompoundShape>();
    for (ColliderEntry* p : b.parts) {
        btTransform local(btQuaternion::getIdentity(), Bt(p->partOffset));
        b.compound->addChildShape(local, p->shape.get());
    }
    float mass = std::max(b.rb->mass, 1e-4f);
    btVector3 inertia(mass / 6.0f, mass / 6.0f, mass / 6.0f);  // a unit cube when it has no volume
    if (!b.parts.empty()) b.compound->calculateLocalInertia(mass, inertia);
    b.body->setCollisionShape(b.compound.get());
    b.body->setMassProps(mass, inertia);
    b.body->updateInertiaTensor();
    world.addRigidBody(b.body.get());
    b.inWorld = true;
    b.partsDirty = false;
    b.builtMass = b.rb->mass;
    b.nodeVersion = UINT64_MAX;
}

// A node moved by code (not by the last write-back) takes its body along.
void Physics::Impl::placeBody(BodyEntry& b) {
    const Node& n = b.rb->node();
    uint64_t version = n.worldVersion();
    if (version == b.nodeVersion) return;
    b.body->setWorldTransform(btTransform(Bt(n.rotation()), Bt(n.position())));
    b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
    world.updateSingleAabb(b.body.get());
    b.nodeVersion = version;
}

// ---------------------------------------------------------------- step

void Physics::Impl::step(float dt) {
    sync();
    for (auto& b : bodies) pushState(*b);
    world.stepSimulation(dt, 0);
    for (auto& b : bodies) writeBack(*b);
    std::vector<Contact> begins;
    begins.swap(beginsSpare);  // a step inside a contact's callback would get a fresh one
    collectBegins(begins);
    dispatch(begins);
    begins.clear();
    beginsSpare.swap(begins);
}

void Physics::Impl::pushState(BodyEntry& b) {
    Rigidbody& rb = *b.rb;
    btRigidBody& body = *b.body;
    body.setLinearVelocity(Bt(rb.velocity));
    b.velocityBeforeStep = rb.velocity;
    body.setAngularVelocity(Bt(rb.freezeRotation ? vec3(0.0f) : rb.angularVelocity));
    body.setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
    body.setDamping(std::clamp(rb.drag, 0.0f, 1.0f), std::clamp(rb.angularDrag, 0.0f, 1.0f));
    body.setGravity(rb.useGravity ? Bt(Physics::gravity) : btVector3(0, 0, 0));
    body.clearForces();
    body.applyCentralForce(Bt(rb.pendingForce()));
    rb.clearPendingForce();
}

void Physics::Impl::writeBack(BodyEntry& b) {
    Rigidbody& rb = *b.rb;
    const btTransform& t = b.body->getWorldTransform();
    rb.node().setPosition(Hw(t.getOrigin()));
    if (!rb.freezeRotation) rb.node().setRotation(Hw(t.getRotation()));
    rb.velocity = Hw(b.body->getLinearVelocity());
    rb.angularVelocity = Hw(b.body->getAngularVelocity());
    b.nodeVersion = rb.node().worldVersion();
}

Collider* Physics::Impl::colliderOf(const btCollisionObject* o, int childIndex) const {
    const Owner& owner = OwnerOf(o);
    if (owner.collider) return owner.collider->collider;
    auto& parts = owner.dynamicBody->parts;
    if (parts.empty()) return nullptr;
    return parts[size_t(childIndex) < parts.size() ? size_t(childIndex) : 0]->collider;
}

// The pairs touching after this step; returns those that were not touching before.
// A pair begins at a separation of kTouchSlop or less and stays touching while Bullet
// keeps any contact point for it, so a resting body does not flicker in and out.
void Physics::Impl::collectBegins(std::vector<Contact>& begins) {
    now.clear();
    begins.clear();
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            Collider* ca = colliderOf(m->getBody0(), pt.m_index0);
            Collider* cb = colliderOf(m->getBody1(), pt.m_index1);
            if (!ca || !cb || ca == cb) continue;
            vec3 normal = Hw(pt.m_normalWorldOnB);  // from body1 towards body0
            if (PhysicsAccess::serial(*ca) > PhysicsAccess::serial(*cb)) {
                std::swap(ca, cb);
                normal = -normal;
            }
            PairKey key{PhysicsAccess::serial(*ca), PhysicsAccess::serial(*cb)};
            if (pt.getDistance() > kTouchSlop && !isTouching(key)) continue;
            Contact c;
            c.a = ca;
            c.b = cb;
            c.trigger = ca->isTrigger || cb->isTrigger;
            c.point = (Hw(pt.getPositionWorldOnA()) + Hw(pt.getPositionWorldOnB())) * 0.5f;
            c.normalOnA = normal;
            now.emplace_back(key, c);
        }
    }
    // by pair, the first point found of each pair standing for it (an insertion sort:
    // stable, in place, and the pairs of a step are few)
    for (size_t i = 1; i < now.size(); ++i)
        for (size_t j = i; j > 0 && now[j].first < now[j - 1].first; --j) std::swap(now[j], now[j - 1]);
    now.erase(std::unique(now.begin(), now.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
              now.end());
    for (auto& [key, c] : now)
        if (!isTouching(key)) {  // the bodies' velocities only for the pairs that begin
            c.velocityA = velocityBeforeStep(*c.a);
            c.velocityB = velocityBeforeStep(*c.b);
            begins.push_back(c);
        }
    touching.swap(now);
}

vec3 Physics::Impl::velocityBeforeStep(const Collider& c) {
    Rigidbody* rb = c.attachedRigidbody();
    auto* b = rb ? static_cast<BodyEntry*>(PhysicsAccess::entry(*rb)) : nullptr;
    return b ? b->velocityBeforeStep : vec3(0.0f);
}

namespace {

// Calls every behaviour of `self`'s object (and of its body's object) with the contact,
// re-checking both colliders and each behaviour before each call.
void Deliver(const Contact& c, const Ref<Collider>& self, const Ref<Collider>& other, vec3 normalOnSelf,
             vec3 relativeVelocity) {
    if (!self || !other || !self->isLive() || !other->isLive()) return;
    SceneObject* receivers[2] = {&self->sceneObject(), nullptr};
    if (Rigidbody* rb = self->attachedRigidbody(); rb && &rb->sceneObject() != receivers[0])
        receivers[1] = &rb->sceneObject();
    // the behaviours to call, in a buffer kept per depth of delivery (a callback may
    // deliver again): a steady game's contacts allocate nothing
    static thread_local std::deque<std::vector<Ref<Behaviour>>> buffers;  // growing keeps references
    static thread_local size_t depth = 0;
    if (buffers.size() <= depth) buffers.resize(depth + 1);
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { buffers[--depth].clear(); }
    } inside;
    std::vector<Ref<Behaviour>>& targets = buffers[depth - 1];
    for (SceneObject* o : receivers)
        if (o)
            for (auto& comp : o->components())
                if (comp->isBehaviour()) targets.push_back(static_cast<Behaviour*>(comp.get()));
    for (auto& t : targets) {
        if (!self || !other) return;
        if (!t || !t->sceneObject().activeInHierarchy()) continue;
        Updating running(t.get());
        if (c.trigger) {
            t->OnTriggerEnter(*other);
            continue;
        }
        Collision col;
        col.collider = other.get();
        col.rigidbody = other->attachedRigidbody();
        col.thisCollider = self.get();
        col.point = c.point;
        col.normal = normalOnSelf;
        col.relativeVelocity = relativeVelocity;
        t->OnCollisionEnter(col);
    }
}

}  // namespace

void Physics::Impl::dispatch(const std::vector<Contact>& begins) {
    for (const Contact& c : begins) {
        Deliver(c, c.a, c.b, c.normalOnA, c.velocityB - c.velocityA);
        Deliver(c, c.b, c.a, -c.normalOnA, c.velocityA - c.velocityB);
    }
}

// ---------------------------------------------------------------- ray casts

namespace {

struct RayCandidate {
    Collider* collider;
    float distance;
    vec3 normal;
};

// Walks the broadphase along the ray and measures each collider on the mask's layers
// exactly against its own volume (Bullet's convex ray test is approximate, millimetres
// on curved volumes, and slower). Volumes that hold the ray's origin are not hit.
struct RayCollector : btBroadphaseRayCallback {
    LayerMask mask;
    vec3 origin, dir;
    float reach;
    std::vector<RayCandidate>& hits;  // a buffer the caller keeps, cleared

    RayCollector(LayerMask m, vec3 o, vec3 d, float r, std::vector<RayCandidate>& out)
        : mask(m), origin(o), dir(d), reach(r), hits(out) {
        hits.clear();
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] = d[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / d[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0;
        }
        m_lambda_max = r;
    }

    bool process(const btBroadphaseProxy* proxy) override {
        const Owner& owner = OwnerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (owner.collider) {
            measure(*owner.collider->collider);
        } else if (mask.contains(owner.dynamicBody->rb->sceneObject().layer())) {
            for (ColliderEntry* part : owner.dynamicBody->parts) measure(*part->collider);
        }
        return true;
    }

    void measure(Collider& c) {
        if (!mask.contains(c.sceneObject().layer())) return;
        ColliderGeometry g = PhysicsAccess::Geometry(c);
        RayCandidate hit{&c, 0, vec3(0.0f)};
        if (PhysicsAccess::Contains(g, origin) ||
            !PhysicsAccess::RayEnter(g, origin, dir, reach, hit.distance, hit.normal))
            return;
        hits.push_back(hit);
    }
};

// How far a ray can usefully go: past the farthest corner of everything in the world.
float ReachOf(btBroadphaseInterface& bp, vec3 origin) {
    btVector3 lo, hi;
    bp.getBroadphaseAabb(lo, hi);
    vec3 far = glm::max(glm::abs(Hw(lo) - origin), glm::abs(Hw(hi) - origin));
    return glm::length(far) + 1.0f;
}

}  // namespace

bool Physics::Impl::raycast(const Ray& ray, float maxDistance, LayerMask mask, std::vector<RaycastHit>& out,
                            bool nearestOnly) {
    float len = glm::length(ray.direction);
    if (!(len > 0.0f) || !(maxDistance > 0.0f)) return false;
    if (!rayBatches || !batchSynced) {
        sync();
        batchSynced = rayBatches > 0;
    }
    vec3 dir = ray.direction / len;
    float reach = std::min(maxDistance, ReachOf(broadphase, ray.origin));
    static thread_local std::vector<RayCandidate> candidates;
    RayCollector cb(mask, ray.origin, dir, reach, candidates);
    broadphase.rayTest(Bt(ray.origin), Bt(ray.origin + dir * reach), cb);
    std::stable_sort(cb.hits.begin(), cb.hits.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
    if (nearestOnly && cb.hits.size() > 1) cb.hits.erase(cb.hits.begin() + 1, cb.hits.end());
    for (auto& h : cb.hits) {
        RaycastHit hit;
        hit.collider = h.collider;
        hit.node = &h.collider->node();
        hit.rigidbody = h.collider->attachedRigidbody();
        hit.distance = h.distance;
        hit.point = ray.origin + dir * h.distance;
        hit.normal = h.normal;
        out.push_back(hit);
    }
    return !out.empty();
}

// ---------------------------------------------------------------- service face

Physics::Physics() : impl_(std::make_unique<Impl>()) { g_impl = impl_.get(); }

Physics::~Physics() {
    if (g_impl == impl_.get()) g_impl = nullptr;
}

void Physics::FixedStep() { impl_->step(Time::fixedDeltaTime()); }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, LayerMask mask) {
    static thread_local std::vector<RaycastHit> hits;
    hits.clear();
    if (!Engine::Get<Physics>().impl_->raycast(ray, maxDistance, mask, hits, true)) return false;
    hit = hits.front();
    return true;
}

bool Physics::Raycast(vec3 origin, vec3 direction, RaycastHit& hit, float maxDistance, LayerMask mask) {
    return Raycast(Ray{origin, direction}, hit, maxDistance, mask);
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, LayerMask mask) {
    std::vector<RaycastHit> hits;
    Engine::Get<Physics>().impl_->raycast(ray, maxDistance, mask, hits, false);
    return hits;
}

void Physics::SyncTransforms() { Engine::Get<Physics>().impl_->sync(); }

Physics::RayBatch::RayBatch() {
    if (g_impl && g_impl->rayBatches++ == 0) g_impl->batchSynced = false;
}
Physics::RayBatch::~RayBatch() {
    if (g_impl && g_impl->rayBatches > 0) --g_impl->rayBatches;
}

size_t Physics::colliderCount() const {
    size_t n = 0;
    for (auto& e : impl_->colliders) n += e->inWorld || e->partOf;
    return n;
}

size_t Physics::touchingPairCount() const { return impl_->touching.size(); }

void PhysicsAccess::ColliderDestroyed(Collider& c) {
    if (auto* e = static_cast<ColliderEntry*>(c.entry_); e && g_impl) g_impl->dropCollider(e);
    c.entry_ = nullptr;
}

void PhysicsAccess::RigidbodyDestroyed(Rigidbody& r) {
    if (auto* b = static_cast<BodyEntry*>(r.entry_); b && g_impl) g_impl->destroyBody(b);
    r.entry_ = nullptr;
}

}  // namespace hw
