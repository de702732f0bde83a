// Math on glm in the engine's conventions: left-handed, Y up, +Z forward, +X right;
// Euler angles in degrees applied Z, then X, then Y (q = Ry * Rx * Rz), read back in [0, 360).
#pragma once
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace hw {

using vec2 = glm::vec2;
using vec3 = glm::vec3;
using vec4 = glm::vec4;
using quat = glm::quat;
using mat4 = glm::mat4;
using Color = glm::vec4;  // RGBA, 0..1

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

quat EulerToQuat(vec3 degrees);
vec3 QuatToEuler(quat q);  // each angle in [0, 360)
quat LookRotation(vec3 forward, vec3 up = {0, 1, 0});
float Repeat(float t, float length);     // t wrapped into [0, length)
float DeltaAngle(float from, float to);  // shortest difference, within [-180, 180]
float WrapAngle360(float a);             // into [0, 360)
// Treats a and b as equal when |a - b| < max(1e-6 * max(|a|, |b|), 8 * FLT_MIN-ish epsilon).
bool Approximately(float a, float b);
float Clamp01(float v);
float Lerp(float a, float b, float t);
vec3 ToVec3(quat q);
mat4 TRS(vec3 t, quat r, vec3 s);

// One bit per layer, 32 layers. Layer 2 is the ignore-raycast layer.
struct LayerMask {
    int value = ~0;
    static constexpr int kIgnoreRaycast = 2;
    static LayerMask Everything() { return {~0}; }
    static LayerMask DefaultRaycast() { return {~(1 << kIgnoreRaycast)}; }
    bool contains(int layer) const { return layer >= 0 && layer < 32 && ((unsigned(value) >> layer) & 1u); }
};

}  // namespace hw
