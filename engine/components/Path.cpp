// Paths in world space through their node, and the follower that walks one.
#include "engine/components/Path.h"

#include <algorithm>
#include <cmath>

#include "engine/components/EnumWords.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

constexpr EnumWords<PathLoop, 3> kPathLoopWords{
    {{"loop", PathLoop::Loop}, {"pingPong", PathLoop::PingPong}, {"once", PathLoop::Once}}};
HW_ENUM_WORDS_CODEC(PathLoop, kPathLoopWords)

HW_TYPE(Path, Component) { t.field("points", &Path::points).field("closed", &Path::closed); }
// The turn and finished flags are not registered; of the follower's progress only `distance` is a
// field.
HW_TYPE(PathFollower, Behaviour) {
    t.field("path", &PathFollower::path).field("speed", &PathFollower::speed).field("loop", &PathFollower::loop);
    t.field("faceAlong", &PathFollower::faceAlong).field("distance", &PathFollower::distance);
}

// ---- Path

vec3 Path::WorldPoint(int i) const { return node().TransformPoint(points[size_t(i)]); }

namespace {
// Four points make four segments when closed and three when open. Fewer than two points make none,
// even when closed.
int SegmentCount(const Path& p) {
    const int n = p.pointCount();
    if (n < 2) return 0;
    return p.closed ? n : n - 1;
}
}  // namespace

// Measured afresh on each call from world points, so the node's scale counts and moved points are
// picked up at once.
float Path::Length() const {
    float total = 0.0f;
    for (int s = 0; s < SegmentCount(*this); ++s)
        total += glm::length(WorldPoint((s + 1) % pointCount()) - WorldPoint(s));
    return total;
}

// Walks the segments, using up the distance. With points (0,0,0), (0,0,5), (3,0,5) on an unmoved
// node, distance 6.5 leaves 1.5 after the first segment, half of the second: position (1.5,0,5),
// direction +X. The outputs are untouched when it returns false.
bool Path::Sample(float distance, vec3& position, vec3& direction) const {
    const int segments = SegmentCount(*this);
    if (pointCount() == 0) return false;
    if (segments == 0) {
        position = WorldPoint(0);
        direction = node().forward();
        return true;
    }
    const float length = Length();
    float d = closed && length > 0.0f ? Repeat(distance, length) : std::clamp(distance, 0.0f, length);
    for (int s = 0; s < segments; ++s) {
        const vec3 a = WorldPoint(s), b = WorldPoint((s + 1) % pointCount());
        const float l = glm::length(b - a);
        // The last segment takes whatever is left, so a rounding error in the summed length cannot
        // run off the end; the min below holds the result at its end point.
        if (d <= l || s == segments - 1) {
            position = l > 0.0f ? a + (b - a) * std::min(d / l, 1.0f) : b;
            direction = l > 0.0f ? (b - a) / l : node().forward();
            return true;
        }
        d -= l;
    }
    return false;
}

// ---- PathFollower

Path* PathFollower::resolvedPath() const {
    if (Path* p = path.get()) return p;
    // The search starts at the parent, so a Path on the follower's own object is not found this
    // way. It is repeated on each call and follows a change of parent.
    const Node* parent = node().parent();
    return parent ? parent->sceneObject().GetComponentInParent<Path>() : nullptr;
}

void PathFollower::Advance(float dt) {
    Path* p = resolvedPath();
    if (!p || finished_) return;
    const float length = p->Length();
    const float step = speed * dt * (backwards_ ? -1.0f : 1.0f);
    distance += step;
    if (length > 0.0f) {
        // A closed path wraps whatever `loop` says. An open one set to Loop jumps from its end
        // back to its start.
        if (p->closed || loop == PathLoop::Loop) {
            if (distance > length || distance < 0.0f) distance = Repeat(distance, length);
        } else if (loop == PathLoop::Once) {
            if (distance >= length || distance < 0.0f) {
                distance = std::clamp(distance, 0.0f, length);
                // The node is still placed at the end below; from the next call on, Advance
                // returns early and leaves it alone.
                finished_ = true;
            }
        } else if (distance > length) {  // ping-pong: turn at the ends
            // The overshoot is reflected: on a path of length 10, a distance of 10.4 becomes 9.6,
            // and later steps are negative.
            distance = 2.0f * length - distance;
            backwards_ = true;
        } else if (distance < 0.0f) {
            distance = -distance;
            backwards_ = false;
        }
    }
    vec3 pos, dir;
    if (!p->Sample(distance, pos, dir)) return;
    node().setPosition(pos);
    // Sample gives the direction of increasing distance, so it is negated on the way back to face
    // the way the node moves.
    if (faceAlong && glm::dot(dir, dir) > 1e-12f) node().setRotation(LookRotation(backwards_ ? -dir : dir));
}

}  // namespace hw
