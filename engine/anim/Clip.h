// Animation clips: keyframe tracks of position, rotation and scale on nodes named by a
// path below the clip player's node, loaded and cached from assets/clips/NAME.json.
// A clip is immutable once loaded and shared (ClipRef) by every player that uses it.
//
// File format (assets/clips/NAME.json):
//   {
//     "length": 1.0,                 // seconds, >= 0 (required)
//     "looping": false,              // optional, default false
//     "tracks": [                    // at least one
//       {
//         "path": "Arm/Hand",        // "" (or absent) = the player's own node
//         "position": [[0, [0, 0, 0]], [0.5, [0, 1, 0]]],   // [time, [x, y, z]]
//         "rotation": [[0, [0, 90, 0]], [1, [0, 180, 0]]],  // [time, Euler degrees] or
//                                                         // [time, [x, y, z, w]] quaternion
//         "scale":    [[0, [1, 1, 1]]]
//       }
//     ]
//   }
// Each channel is optional but a track needs at least one key; key times rise
// (equal times allowed: a step) and lie in [0, length]. Values between keys are
// interpolated linearly; before the first key the first value holds, after the last
// the last. Euler rotation keys interpolate each angle linearly (as authored, so a key
// pair 0 -> 350 turns the long way) and then build the rotation; quaternion keys
// interpolate along the shortest arc. One track's rotation keys are all Euler or all
// quaternions.
// Errors name the file, the JSON path and what was expected, e.g.
//   "clips/wave.json: /tracks/0/position/1: expects [time, [x, y, z]], got the integer 3".
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"

namespace hw {

template <class T>
struct ClipKey {
    float time;
    T value;
};

struct ClipTrack {
    std::string path;  // "" = the player's own node
    std::vector<ClipKey<vec3>> position;
    std::vector<ClipKey<vec3>> eulerRotation;  // degrees; used when quatRotation is empty
    std::vector<ClipKey<quat>> quatRotation;
    std::vector<ClipKey<vec3>> scale;

    bool hasPosition() const { return !position.empty(); }
    bool hasRotation() const { return !eulerRotation.empty() || !quatRotation.empty(); }
    bool hasScale() const { return !scale.empty(); }
    vec3 samplePosition(float t) const;
    quat sampleRotation(float t) const;
    vec3 sampleScale(float t) const;
};

// EulerToQuat(degrees) to within rounding, cheaper (the clips' Euler rotation tracks).
quat EulerToUnitQuat(vec3 degrees);

struct Clip {
    std::string name;
    float length = 0;
    bool looping = false;
    std::vector<ClipTrack> tracks;

    // the time at which the pose is read for a state time (wrapped when looping,
    // held at the ends otherwise)
    float sampleTime(float stateTime) const;
};
using ClipRef = std::shared_ptr<const Clip>;

// Builds a clip from parsed JSON; false with "where: what" on error (`where` names the
// JSON path; the caller adds the file). Nothing is kept on failure.
bool ParseClip(const nlohmann::json& j, const std::string& name, Clip& out, std::string& error);
// Loads (and caches) assets/clips/NAME.json; nullptr with a message naming the file.
ClipRef LoadClip(const std::string& name, std::string& error);
// Forgets every cached clip (tests that write clips of their own).
void ClearClipCache();

// Authored clip fields: a JSON string names the clip (assets/clips/NAME.json); null = none.
template <>
struct Codec<ClipRef> {
    static void decode(const nlohmann::json& j, ClipRef& v, LoadContext&);
    static nlohmann::json encode(const ClipRef& v);
    static const char* kind() { return "clip"; }
};

}  // namespace hw
