// An authored path: local points on its node (world placement follows the node), open
// or closed. A follower moves a node along it at a speed while the follower is enabled,
// facing along the path; disabling stops it where it stands, enabling resumes from there.
//   {"type": "Path", "points": [[0,0,0], [0,0,5], [3,0,5]], "closed": true}
//   {"type": "PathFollower", "speed": 1.2, "loop": "loop" | "pingPong" | "once"}
// A follower without an authored "path" uses the Path on its parent (or above it).
#pragma once
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"

namespace hw {

class Path : public Component {
public:
    std::vector<vec3> points;  // local to the path's node
    bool closed = false;

    int pointCount() const { return int(points.size()); }
    vec3 WorldPoint(int i) const;
    // Total length in world units (closed paths include the segment back to the start).
    float Length() const;
    // The world position and direction of travel at `distance` along the path, clamped
    // to [0, Length()] (a closed path wraps). False when the path has no points.
    bool Sample(float distance, vec3& position, vec3& direction) const;
};

enum class PathLoop : uint8_t { Loop, PingPong, Once };
HW_ENUM_CODEC(PathLoop);

class PathFollower : public Behaviour {
public:
    Ref<Path> path;      // empty: the Path on the parent or above
    float speed = 1.0f;  // world units per second, scaled time
    PathLoop loop = PathLoop::Loop;
    bool faceAlong = true;  // turn the node to look along the path
    float distance = 0.0f;  // how far along the path it stands (authored: the start)

    Path* resolvedPath() const;
    bool reversed() const { return backwards_; }
    bool finished() const { return finished_; }  // a "once" follower at the end
    // The service's side: advances by dt seconds and places the node.
    void Advance(float dt);

private:
    bool backwards_ = false;
    bool finished_ = false;
};

}  // namespace hw
