// Procedural unit shapes: a few lathes (sphere, capsule, cylinder), flat boxes and a
// rounded box whose corners keep their radius under scaling. Every builder emits
// triangles in any order; OrientOutward then makes them all wind the same way.
#include "platform/ShapeMeshes.h"

#include <algorithm>
#include <cmath>

namespace hw {

namespace {

constexpr float kPi = 3.14159265358979f;
// How finely curves are cut, per level of detail.
struct Tessellation {
    int slices;  // around Y for lathed shapes
    int sphereStacks;
    int capRings;       // per capsule half-sphere
    int roundSegments;  // per rounded-box edge
};
constexpr Tessellation kHigh{28, 14, 6, 3};
constexpr Tessellation kLow{12, 6, 3, 1};

// A point of a lathe profile: radius and height, and the profile normal.
struct ProfilePoint {
    float r, y, nr, ny;
};

glm::vec3 TrianglePoint(const ShapeMesh& m, uint16_t i, ShapeKind kind) {
    const ShapeVertex& v = m.vertices[i];
    return kind == ShapeKind::RoundedBox ? RoundedBoxPoint(v, glm::vec3(1.0f)) : v.position;
}

// Drops degenerate triangles (lathe poles, duplicated profile points) and makes the
// rest wind counter-clockwise around their normals.
void OrientOutward(ShapeMesh& m, ShapeKind kind) {
    std::vector<uint16_t> kept;
    kept.reserve(m.indices.size());
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        uint16_t a = m.indices[t], b = m.indices[t + 1], c = m.indices[t + 2];
        const glm::vec3 pa = TrianglePoint(m, a, kind), pb = TrianglePoint(m, b, kind), pc = TrianglePoint(m, c, kind);
        const glm::vec3 cr = glm::cross(pb - pa, pc - pa);
        if (glm::length(cr) < 1e-7f) continue;
        const glm::vec3 n = m.vertices[a].normal + m.vertices[b].normal + m.vertices[c].normal;
        if (glm::dot(cr, n) < 0.0f) std::swap(b, c);
        kept.insert(kept.end(), {a, b, c});
    }
    m.indices = std::move(kept);
}

void AddGridIndices(ShapeMesh& m, uint16_t first, int rows, int cols) {
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j + 1 < cols; ++j) {
            const auto a = uint16_t(first + i * cols + j), b = uint16_t(a + 1);
            const auto c = uint16_t(a + cols), d = uint16_t(c + 1);
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
}

ShapeMesh Lathe(const std::vector<ProfilePoint>& profile, int slices) {
    ShapeMesh m;
    for (const ProfilePoint& p : profile)
        for (int s = 0; s <= slices; ++s) {
            const float a = 2.0f * kPi * float(s) / float(slices);
            const float cx = std::cos(a), sz = std::sin(a);
            m.vertices.push_back({{p.r * cx, p.y, p.r * sz}, glm::normalize(glm::vec3(p.nr * cx, p.ny, p.nr * sz))});
        }
    AddGridIndices(m, 0, int(profile.size()), slices + 1);
    return m;
}

// Quarter circle from the bottom pole (-90 deg) to the equator (0), or from the
// equator to the top pole, around a centre at height cy.
void AddArc(std::vector<ProfilePoint>& out, float cy, float from, float to, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const float a = from + (to - from) * float(i) / float(steps);
        out.push_back({0.5f * std::cos(a), cy + 0.5f * std::sin(a), std::cos(a), std::sin(a)});
    }
}

ShapeMesh Sphere(const Tessellation& t) {
    std::vector<ProfilePoint> profile;
    AddArc(profile, 0.0f, -kPi / 2, kPi / 2, t.sphereStacks);
    return Lathe(profile, t.slices);
}

ShapeMesh Capsule(const Tessellation& t) {
    std::vector<ProfilePoint> profile;
    AddArc(profile, -0.5f, -kPi / 2, 0.0f, t.capRings);
    AddArc(profile, 0.5f, 0.0f, kPi / 2, t.capRings);
    return Lathe(profile, t.slices);
}

ShapeMesh Cylinder(const Tessellation& t) {
    // Points repeat at the rims with a new normal, so the edges stay sharp.
    return Lathe({{0.0f, -1.0f, 0.0f, -1.0f},
                  {0.5f, -1.0f, 0.0f, -1.0f},
                  {0.5f, -1.0f, 1.0f, 0.0f},
                  {0.5f, 1.0f, 1.0f, 0.0f},
                  {0.5f, 1.0f, 0.0f, 1.0f},
                  {0.0f, 1.0f, 0.0f, 1.0f}},
                 t.slices);
}

// The two axes spanning the face whose normal is axis `a`.
void FaceAxes(int a, int& b, int& c) {
    b = (a + 1) % 3;
    c = (a + 2) % 3;
}

ShapeMesh Box() {
    ShapeMesh m;
    for (int a = 0; a < 3; ++a)
        for (float sign : {-1.0f, 1.0f}) {
            int b, c;
            FaceAxes(a, b, c);
            glm::vec3 n(0.0f);
            n[a] = sign;
            const auto first = uint16_t(m.vertices.size());
            for (float u : {-0.5f, 0.5f})
                for (float v : {-0.5f, 0.5f}) {
                    glm::vec3 p = n * 0.5f;
                    p[b] = u;
                    p[c] = v;
                    m.vertices.push_back({p, n});
                }
            AddGridIndices(m, first, 2, 2);
        }
    return m;
}

ShapeMesh Plane() {
    ShapeMesh m;
    for (float x : {-0.5f, 0.5f})
        for (float z : {-0.5f, 0.5f}) m.vertices.push_back({{x, 0.0f, z}, {0.0f, 1.0f, 0.0f}});
    AddGridIndices(m, 0, 2, 2);
    return m;
}

// One axis of a rounded-box face: corner-centre coordinate and normal bend per grid
// line; the bend runs from 45 degrees at the cube edge to 0 where the flat part starts.
struct RoundLine {
    float corner, bend;
};

std::vector<RoundLine> RoundLines(int segments) {
    std::vector<RoundLine> lines;
    for (int t = 0; t <= segments; ++t)
        lines.push_back({-0.5f, -std::tan(kPi / 4 * (1.0f - float(t) / float(segments)))});
    for (int t = 0; t <= segments; ++t) lines.push_back({0.5f, std::tan(kPi / 4 * float(t) / float(segments))});
    return lines;
}

ShapeMesh RoundedBox(const Tessellation& t) {
    ShapeMesh m;
    const std::vector<RoundLine> lines = RoundLines(t.roundSegments);
    const int n = int(lines.size());
    for (int a = 0; a < 3; ++a)
        for (float sign : {-1.0f, 1.0f}) {
            int b, c;
            FaceAxes(a, b, c);
            const auto first = uint16_t(m.vertices.size());
            for (const RoundLine& u : lines)
                for (const RoundLine& v : lines) {
                    glm::vec3 corner(0.0f), dir(0.0f);
                    corner[a] = 0.5f * sign;
                    dir[a] = sign;
                    corner[b] = u.corner;
                    dir[b] = u.bend;
                    corner[c] = v.corner;
                    dir[c] = v.bend;
                    m.vertices.push_back({corner, glm::normalize(dir)});
                }
            AddGridIndices(m, first, n, n);
        }
    return m;
}

}  // namespace

glm::vec3 RoundedBoxPoint(const ShapeVertex& v, glm::vec3 scale) {
    const glm::vec3 s = glm::max(glm::abs(scale), glm::vec3(1e-6f));
    const float r = kRoundedBoxRadiusFraction * std::min({s.x, s.y, s.z});
    return (v.position * (s - 2.0f * r) + v.normal * r) / s;
}

ShapeMesh BuildShapeMesh(ShapeKind kind, ShapeDetail detail) {
    const Tessellation& t = detail == ShapeDetail::High ? kHigh : kLow;
    ShapeMesh m;
    switch (kind) {
        case ShapeKind::Box:
            m = Box();
            break;
        case ShapeKind::Sphere:
            m = Sphere(t);
            break;
        case ShapeKind::Capsule:
            m = Capsule(t);
            break;
        case ShapeKind::Cylinder:
            m = Cylinder(t);
            break;
        case ShapeKind::Plane:
            m = Plane();
            break;
        case ShapeKind::RoundedBox:
            m = RoundedBox(t);
            break;
    }
    OrientOutward(m, kind);
    return m;
}

}  // namespace hw
