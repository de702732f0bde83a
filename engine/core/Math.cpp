/*
 * Rotation, angle and interpolation helpers on top of glm. Euler angles are in degrees, and
 * EulerToQuat and QuatToEuler share one axis order, so a change to one needs the other. Repeat is
 * the wrapping step beneath DeltaAngle.
 */
#include "engine/core/Math.h"

#include <algorithm>
#include <cfloat>

namespace hw {

quat EulerToQuat(vec3 d) {
    vec3 r = d * kDeg2Rad;
    quat qx = glm::angleAxis(r.x, vec3(1, 0, 0));
    quat qy = glm::angleAxis(r.y, vec3(0, 1, 0));
    quat qz = glm::angleAxis(r.z, vec3(0, 0, 1));
    // Applied right to left: z first, then x, then y.
    return glm::normalize(qy * qx * qz);
}

float WrapAngle360(float a) {
    float w = std::fmod(a, 360.0f);
    if (w < 0) w += 360.0f;
    // A tiny negative angle plus 360 can round to 360 itself.
    if (w >= 360.0f) w -= 360.0f;
    return w;
}

vec3 QuatToEuler(quat q) {
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));  // m[col][row]
    float r12 = m[2][1];
    float x, y, z;
    // Rounding can push the value past 1, where asin gives NaN.
    float sx = std::clamp(-r12, -1.0f, 1.0f);
    x = std::asin(sx);
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);  // R02, R22
        z = std::atan2(m[0][1], m[1][1]);  // R10, R11
    } else {
        // With x at ±90 degrees, y and z turn about the same axis, so y takes the whole turn.
        z = 0.0f;
        y = std::atan2(-m[0][2], m[0][0]);  // -R20, R00
    }
    vec3 e = vec3(x, y, z) * kRad2Deg;
    e = {WrapAngle360(e.x), WrapAngle360(e.y), WrapAngle360(e.z)};
    // values a hair below 360 read as 0, as they do everywhere else
    for (int i = 0; i < 3; ++i)
        if (e[i] > 359.9999f) e[i] = 0.0f;
    return e;
}

quat LookRotation(vec3 forward, vec3 up) {
    float len = glm::length(forward);
    if (len < 1e-12f) return quat(1, 0, 0, 0);
    vec3 f = forward / len;
    vec3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // looking straight along up: pick any right axis perpendicular to f
        r = glm::cross(std::abs(f.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 0, 1), f);
        r = glm::cross(f, r);
    }
    r = glm::normalize(r);
    vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

float Repeat(float t, float length) {
    if (length <= 0) return 0;
    // floor handles negatives: Repeat(-30, 360) gives 330.
    float r = t - std::floor(t / length) * length;
    return std::clamp(r, 0.0f, length);
}

float DeltaAngle(float from, float to) {
    float d = Repeat(to - from, 360.0f);
    // From 10 to 350 is 340, returned as -20.
    if (d > 180.0f) d -= 360.0f;
    return d;
}

bool Approximately(float a, float b) {
    // The small floor lets zero equal zero under the strict comparison.
    float bound = std::max(1e-6f * std::max(std::abs(a), std::abs(b)), FLT_MIN * 8.0f);
    return std::abs(b - a) < bound;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

mat4 TRS(vec3 t, quat r, vec3 s) {
    mat4 m = glm::mat4_cast(r);
    // Scaling the columns applies scale before rotation.
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = vec4(t, 1.0f);
    return m;
}

}  // namespace hw
