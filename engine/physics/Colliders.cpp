// Colliders and bodies as components: their registration, the registries the physics
// service walks, and the geometry of each volume in world space (bounds, containment).
#include <algorithm>

#include "engine/physics/PhysicsAccess.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

HW_TYPE_AS(Collider, "Collider", "Component") {
    t.field("enabled", &Collider::enabled).field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
}
HW_TYPE(BoxCollider, Collider) { t.field("size", &BoxCollider::size); }
HW_TYPE(SphereCollider, Collider) { t.field("radius", &SphereCollider::radius); }
HW_TYPE(CapsuleCollider, Collider) {
    t.field("radius", &CapsuleCollider::radius).field("height", &CapsuleCollider::height);
    t.field("direction", &CapsuleCollider::direction);
}
HW_TYPE(Rigidbody, Component) {
    t.field("mass", &Rigidbody::mass).field("useGravity", &Rigidbody::useGravity);
    t.field("isKinematic", &Rigidbody::isKinematic).field("freezeRotation", &Rigidbody::freezeRotation);
    t.field("drag", &Rigidbody::drag).field("angularDrag", &Rigidbody::angularDrag);
    t.field("velocity", &Rigidbody::velocity).field("angularVelocity", &Rigidbody::angularVelocity);
}

// ---------------------------------------------------------------- registries

std::vector<Collider*>& PhysicsAccess::colliders() {
    // Built on first use, so a collider constructed by another file's static initialiser already
    // finds the list ready.
    static std::vector<Collider*> all;
    return all;
}
std::vector<Rigidbody*>& PhysicsAccess::bodies() {
    static std::vector<Rigidbody*> all;
    return all;
}

namespace {
// O(1) removal that keeps every other entry's index right
template <class T>
void Unregister(std::vector<T*>& list, T* item) {
    // The last entry moves into the hole and takes over its index: removing B from A, B, C, D
    // leaves A, D, C. The list therefore does not stay in creation order. An item that is itself
    // last is written over itself and then popped.
    uint32_t i = PhysicsAccess::index(*item);
    T* last = list.back();
    list[i] = last;
    PhysicsAccess::index(*last) = i;
    list.pop_back();
}
}  // namespace

Collider::Collider() {
    static uint64_t made = 0;
    // Serials start at 1 and are not reused, unlike registryIndex_, which changes when another
    // collider is removed. Contact pairs are keyed by them.
    serial_ = ++made;
    auto& list = PhysicsAccess::colliders();
    registryIndex_ = uint32_t(list.size());
    list.push_back(this);
}

Collider::~Collider() {
    // The physics' mirror points back at this collider, so it has to go too. The derived part is
    // already destroyed here, so nothing on this path may call shape(), which is pure virtual.
    PhysicsAccess::ColliderDestroyed(*this);
    Unregister(PhysicsAccess::colliders(), this);
}

Rigidbody::Rigidbody() {
    auto& list = PhysicsAccess::bodies();
    registryIndex_ = uint32_t(list.size());
    list.push_back(this);
    // A new version makes the next sync classify each live collider again, even one that has not
    // moved, so it can find this body.
    ++PhysicsAccess::bodiesVersion;
}

Rigidbody::~Rigidbody() {
    PhysicsAccess::RigidbodyDestroyed(*this);
    Unregister(PhysicsAccess::bodies(), this);
    ++PhysicsAccess::bodiesVersion;
}

// ---------------------------------------------------------------- bodies

void Rigidbody::AddForce(vec3 force, ForceMode mode) {
    // The floor keeps the impulse division finite for a zero mass. Force and Acceleration add up
    // until the next step hands them to Bullet and clears them, while Impulse and VelocityChange
    // alter velocity at once. With mass 2, an impulse of 6 adds 3 to the velocity, and an
    // acceleration of 3 is stored as a force of 6.
    float m = std::max(mass, 1e-6f);
    switch (mode) {
        case ForceMode::Force:
            pendingForce_ += force;
            break;
        case ForceMode::Acceleration:
            pendingForce_ += force * m;
            break;
        case ForceMode::Impulse:
            velocity += force / m;
            break;
        case ForceMode::VelocityChange:
            velocity += force;
            break;
    }
}

vec3 Rigidbody::position() const { return node().position(); }

// ---------------------------------------------------------------- geometry

bool Bounds::Contains(vec3 p) const {
    vec3 d = glm::abs(p - center);
    return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
}

void Bounds::Encapsulate(const Bounds& o) {
    // Both corners are computed before center is written, because min() and max() read it. Boxes
    // of half size 1 centred at 0 and 3 on an axis span -1 to 4, giving centre 1.5 and extent 2.5.
    // A default Bounds is a point at the origin, so growing one also takes in the origin.
    vec3 lo = glm::min(min(), o.min()), hi = glm::max(max(), o.max());
    center = (lo + hi) * 0.5f;
    extents = (hi - lo) * 0.5f;
}

// Turns the authored fields into the world-space volume that the sync, the ray casts and bounds()
// share. The casts below rely on shape() matching the object's real class.
ColliderGeometry PhysicsAccess::Geometry(const Collider& c) {
    const Node& n = c.node();
    vec3 s = glm::abs(n.lossyScale());
    ColliderGeometry g;
    g.kind = c.shape();
    g.center = n.TransformPoint(c.center);
    g.rotation = n.rotation();
    switch (g.kind) {
        case ColliderShape::Box:
            g.halfExtents = glm::abs(static_cast<const BoxCollider&>(c).size) * 0.5f * s;
            break;
        case ColliderShape::Sphere:
            g.radius = std::abs(static_cast<const SphereCollider&>(c).radius) * std::max({s.x, s.y, s.z});
            break;
        case ColliderShape::Capsule: {
            auto& cap = static_cast<const CapsuleCollider&>(c);
            // Clamped because the axis indexes vectors here and in the ray and bounds code.
            g.axis = std::clamp(cap.direction, 0, 2);
            // The remainders pick the two cross axes: for axis 1 they are 2 and 0.
            float across = std::max(s[(g.axis + 1) % 3], s[(g.axis + 2) % 3]);
            g.radius = std::abs(cap.radius) * across;
            // Height includes the caps, so the radius comes off to leave half the straight part:
            // height 2 and radius 0.5 at scale 1 give 0.5. A height below the diameter gives 0,
            // which is a sphere.
            g.halfLength = std::max(0.0f, std::abs(cap.height) * s[g.axis] * 0.5f - g.radius);
            break;
        }
    }
    return g;
}

bool PhysicsAccess::Contains(const ColliderGeometry& g, vec3 p) {
    // Undoing the rotation lets each volume be tested along its own axes. Points exactly on the
    // surface count as inside.
    vec3 local = glm::inverse(g.rotation) * (p - g.center);
    switch (g.kind) {
        case ColliderShape::Box: {
            vec3 d = glm::abs(local);
            return d.x <= g.halfExtents.x && d.y <= g.halfExtents.y && d.z <= g.halfExtents.z;
        }
        case ColliderShape::Sphere:
            return glm::dot(local, local) <= g.radius * g.radius;
        case ColliderShape::Capsule: {
            vec3 onAxis(0.0f);
            // This is the point of the capsule's inner segment nearest to p. With halfLength 0.5,
            // a local height of 0.8 clamps to 0.5 and only the remaining 0.3 counts against the
            // radius.
            onAxis[g.axis] = std::clamp(local[g.axis], -g.halfLength, g.halfLength);
            vec3 d = local - onAxis;
            return glm::dot(d, d) <= g.radius * g.radius;
        }
    }
    return false;
}

namespace {

// Ray against a box centred at the origin (slabs); t of entry and the face's normal.
bool RayBox(vec3 o, vec3 d, vec3 h, float& t, vec3& n) {
    // The ray is inside the box while it is between all three pairs of faces: from the latest
    // entry, tNear, to the earliest exit, tFar. If the entry comes after the exit, it misses.
    float tNear = -1e30f, tFar = 1e30f;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these faces never crosses them, so its origin must already lie between
        // them; this also avoids dividing by zero.
        if (std::abs(d[i]) < 1e-12f) {
            if (std::abs(o[i]) > h[i]) return false;
            continue;
        }
        // With h = 1, an origin at -3 moving by +1 gives 2 and 4 and enters the -h face. From +3
        // moving by -1 the order is 4 and 2, so the swap makes it the +h face.
        float t1 = (-h[i] - o[i]) / d[i], t2 = (h[i] - o[i]) / d[i];
        float sign = -1.0f;  // entering through the -h face
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1.0f;
        }
        if (t1 > tNear) {
            tNear = t1;
            n = vec3(0.0f);
            n[i] = sign;
        }
        tFar = std::min(tFar, t2);
        if (tNear > tFar) return false;
    }
    // A negative entry means the box is behind the origin or holds it; neither is a hit.
    if (tNear < 0.0f) return false;
    t = tNear;
    return true;
}

// Ray against a sphere at c; the nearer root.
bool RaySphere(vec3 o, vec3 d, vec3 c, float r, float& t, vec3& n) {
    vec3 m = o - c;
    // The quadratic's leading term is left out, so d must have unit length. From 3 units away,
    // straight at a sphere of radius 1, b is -3, cc is 8 and disc is 1, so the root is 2.
    float b = glm::dot(m, d), cc = glm::dot(m, m) - r * r;
    float disc = b * b - cc;
    if (disc < 0.0f) return false;
    float root = -b - std::sqrt(disc);
    if (root < 0.0f) return false;
    t = root;
    n = glm::normalize(o + d * t - c);
    return true;
}

// Ray against a capsule along `axis`, its straight part from -len to +len.
bool RayCapsule(vec3 o, vec3 d, int axis, float len, float r, float& t, vec3& n) {
    bool found = false;
    // the cylinder's side
    vec3 oc = o, dc = d;
    // Dropping the component along the axis leaves a circle in the cross plane. The shortened
    // direction is no longer of unit length, so this quadratic keeps its factor a.
    oc[axis] = 0.0f;
    dc[axis] = 0.0f;
    float a = glm::dot(dc, dc);
    if (a > 1e-12f) {
        float b = glm::dot(oc, dc), c = glm::dot(oc, oc) - r * r;
        float disc = b * b - a * c;
        if (disc >= 0.0f) {
            float root = (-b - std::sqrt(disc)) / a;
            // The root belongs to an endless cylinder; past the straight part, the half-spheres
            // decide instead.
            float along = o[axis] + d[axis] * root;
            if (root >= 0.0f && std::abs(along) <= len) {
                t = root;
                n = glm::normalize(oc + dc * root);
                found = true;
            }
        }
    }
    // the two half-spheres
    for (float end : {-len, len}) {
        vec3 c(0.0f);
        c[axis] = end;
        float ts;
        vec3 ns;
        // Whole spheres can be tested because the capsule is the union of them and the cylinder,
        // and the earliest entry wins. That holds only for an origin outside the capsule: from
        // inside, the far sphere could still report a hit.
        if (RaySphere(o, d, c, r, ts, ns) && (!found || ts < t)) {
            t = ts;
            n = ns;
            found = true;
        }
    }
    return found;
}

}  // namespace

bool PhysicsAccess::RayEnter(const ColliderGeometry& g, vec3 origin, vec3 dir, float maxDistance, float& distance,
                             vec3& normal) {
    quat inv = glm::inverse(g.rotation);
    // The direction must be of unit length; rotation keeps lengths, so t is also the world
    // distance. Callers rule out an origin inside the volume with Contains first.
    vec3 o = inv * (origin - g.center), d = inv * dir;
    float t = 0;
    vec3 n(0.0f);
    bool hit = false;
    switch (g.kind) {
        case ColliderShape::Box:
            hit = RayBox(o, d, g.halfExtents, t, n);
            break;
        case ColliderShape::Sphere:
            hit = RaySphere(o, d, vec3(0.0f), g.radius, t, n);
            break;
        case ColliderShape::Capsule:
            hit = RayCapsule(o, d, g.axis, g.halfLength, g.radius, t, n);
            break;
    }
    // A hit at exactly maxDistance counts. On a miss, distance and normal keep their old values.
    if (!hit || t > maxDistance) return false;
    distance = t;
    normal = g.rotation * n;
    return true;
}

vec3 Collider::worldCenter() const { return node().TransformPoint(center); }

Bounds Collider::bounds() const {
    ColliderGeometry g = PhysicsAccess::Geometry(*this);
    glm::mat3 r = glm::mat3_cast(g.rotation);
    glm::mat3 absR;
    // With absolute values, each local axis adds its full reach to every world axis: half extents
    // 2, 1, 1 turned 90 degrees about z become 1, 2, 1.
    for (int i = 0; i < 3; ++i) absR[i] = glm::abs(r[i]);
    Bounds b;
    b.center = g.center;
    switch (g.kind) {
        case ColliderShape::Box:
            b.extents = absR * g.halfExtents;
            break;
        case ColliderShape::Sphere:
            b.extents = vec3(g.radius);
            break;
        case ColliderShape::Capsule:
            // Column g.axis is the long axis in world space. It carries the straight half, and the
            // radius is added on every side because the caps are round.
            b.extents = absR[g.axis] * g.halfLength + vec3(g.radius);
            break;
    }
    return b;
}

Rigidbody* Collider::attachedRigidbody() const { return sceneObject().GetComponentInParent<Rigidbody>(); }

// (a collider destroyed during a callback is retired at once though its memory waits)
bool Collider::isLive() const {
    // When this turns false, the next sync takes the collider out of the collision world, and
    // contacts already collected for it are no longer delivered.
    return enabled && !retired() && sceneObject().activeInHierarchy() && !sceneObject().isLoading();
}

}  // namespace hw
