// The renderer's shaders. Lighting is a soft half-Lambert with a sky/ground ambient,
// a faint highlight and rim, and distance fog towards the clear colour: shapes read
// as rounded toys on a small screen. Flat shapes (face features, particle sprites, UI
// shapes, glyphs) are cut out with distance functions and anti-aliased with fwidth.
#include "platform/Shaders.h"

namespace hw::shaders {

// ---- shared pieces ----

#define HW_FOG                                                     \
    "uniform vec3 uCameraPos;\n"                                   \
    "uniform vec3 uFogColor;\n"                                    \
    "uniform float uFogDensity;\n"                                 \
    "vec3 applyFog(vec3 c, vec3 worldPos) {\n"                     \
    "    float d = length(uCameraPos - worldPos) * uFogDensity;\n" \
    "    return mix(c, uFogColor, 1.0 - exp(-d * d));\n"           \
    "}\n"

// Coverage of a distance d (negative inside) over about one pixel.
#define HW_COVERAGE                              \
    "float coverage(float d) {\n"                \
    "    float w = max(fwidth(d), 1e-5);\n"      \
    "    return clamp(0.5 - d / w, 0.0, 1.0);\n" \
    "}\n"

// Coverage of a distance-field glyph texel value d (0.5 on the outline): about a pixel
// of smoothing; small text, where that pixel spans many texels, is drawn a little
// bolder so thin strokes keep their contrast.
#define HW_GLYPH                                      \
    "float glyphCoverage(float d) {\n"                \
    "    float w = max(fwidth(d) * 0.5, 1e-4);\n"     \
    "    float edge = 0.5 - min(w * 0.5, 0.06);\n"    \
    "    return smoothstep(edge - w, edge + w, d);\n" \
    "}\n"

// Distances follow the convention coverage() expects: negative inside, zero on the outline. The
// heart and star mirror p so that one side or wedge serves the whole shape; in sdHeart, (0, 0)
// gives 0 at the tip and (0, 0.5) about -0.354 inside. sdRoundBox takes half sizes and keeps the
// radius within them: hs (10, 5), r 2 and p (10, 0) give q (2, -3) and distance 0. sdUnevenCapsule
// needs h above zero and at least |r1 - r2|, or the square root turns negative. Paste this after
// the precision line, and keep to block comments here, since a line comment would swallow the
// spliced lines after it.
#define HW_SHAPES                                                                                              \
    "float dot2(vec2 v) { return dot(v, v); }\n"                                                               \
    "float sdHeart(vec2 p) {\n" /* spans about x -0.6..0.6, y 0..1 */                                          \
    "    p.x = abs(p.x);\n"                                                                                    \
    "    if (p.y + p.x > 1.0) return sqrt(dot2(p - vec2(0.25, 0.75))) - 0.35355;\n"                            \
    "    return sqrt(min(dot2(p - vec2(0.0, 1.0)), dot2(p - 0.5 * max(p.x + p.y, 0.0)))) * sign(p.x - p.y);\n" \
    "}\n"                                                                                                      \
    "float sdStar5(vec2 p, float r, float rf) {\n"                                                             \
    "    const vec2 k1 = vec2(0.809016994, -0.587785252);\n"                                                   \
    "    const vec2 k2 = vec2(-k1.x, k1.y);\n"                                                                 \
    "    p.x = abs(p.x);\n"                                                                                    \
    "    p -= 2.0 * max(dot(k1, p), 0.0) * k1;\n"                                                              \
    "    p -= 2.0 * max(dot(k2, p), 0.0) * k2;\n"                                                              \
    "    p.x = abs(p.x);\n"                                                                                    \
    "    p.y -= r;\n"                                                                                          \
    "    vec2 ba = rf * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);\n"                                                 \
    "    float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, r);\n"                                                 \
    "    return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y);\n"                                         \
    "}\n"                                                                                                      \
    "float sdUnevenCapsule(vec2 p, float r1, float r2, float h) {\n"                                           \
    "    p.x = abs(p.x);\n"                                                                                    \
    "    float b = (r1 - r2) / h;\n"                                                                           \
    "    float a = sqrt(1.0 - b * b);\n"                                                                       \
    "    float k = dot(p, vec2(-b, a));\n"                                                                     \
    "    if (k < 0.0) return length(p) - r1;\n"                                                                \
    "    if (k > a * h) return length(p - vec2(0.0, h)) - r2;\n"                                               \
    "    return dot(p, vec2(a, b)) - r1;\n"                                                                    \
    "}\n"                                                                                                      \
    "float sdRoundBox(vec2 p, vec2 hs, float r) {\n"                                                           \
    "    vec2 q = abs(p) - hs + r;\n"                                                                          \
    "    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;\n"                                          \
    "}\n"

// ---- lit meshes ----

const char* const kMeshVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in mat4 iWorld;
layout(location = 6) in mat3 iNormal;
layout(location = 9) in vec4 iColor;
uniform mat4 uViewProj;
uniform int uRounded;        // rounded box: aPos is a corner centre, aNormal the way out of it
uniform float uRoundRadius;  // share of the smallest side
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vColor;
void main() {
    vec3 local = aPos;
    vec3 n;
    if (uRounded == 1) {
        vec3 s = max(vec3(length(iWorld[0].xyz), length(iWorld[1].xyz), length(iWorld[2].xyz)), vec3(1e-6));
        float r = uRoundRadius * min(s.x, min(s.y, s.z));
        local = (aPos * (s - 2.0 * r) + aNormal * r) / s;
        n = mat3(iWorld) * (aNormal / s);
    } else {
        n = iNormal * aNormal;
    }
    vec4 wp = iWorld * vec4(local, 1.0);
    vWorldPos = wp.xyz;
    vNormal = n;
    vColor = iColor;
    gl_Position = uViewProj * wp;
}
)";

// Built from joined literals because macros do not expand inside a raw string; the version line
// must stay first and the precision line ahead of HW_FOG's floats. HW_FOG also declares uCameraPos
// and uFogColor, which main reads for the view direction and the rim. vNormal arrives at any
// length, so it is normalised here. The wrap term runs from 0 facing away through 0.5 side-on to 1
// facing the light; ambient scales from 0.8 underneath to 1.1 on top. Highlight and rim are added
// after the surface colour, so black shapes show them too. Fog changes colour only: at density
// 0.008 and distance 50 it takes about 15%, while alpha passes through.
const char* const kMeshFragment =
    "#version 300 es\n"
    "precision highp float;\n" HW_FOG
    R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vColor;
uniform vec3 uLightDir;     // the way the light travels
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 oColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 l = normalize(-uLightDir);
    vec3 v = normalize(uCameraPos - vWorldPos);
    // Half-Lambert, not squared: the side away from the light stays soft and coloured
    // instead of going grey, which reads better on a small bright screen.
    float wrap = dot(n, l) * 0.5 + 0.5;
    vec3 ambient = uAmbient * mix(0.8, 1.1, n.y * 0.5 + 0.5);
    vec3 lit = vColor.rgb * (ambient + uLightColor * wrap * 0.62);
    float highlight = pow(max(dot(n, normalize(l + v)), 0.0), 40.0) * 0.10;
    float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.16;
    vec3 c = lit + uLightColor * highlight + mix(uLightColor, uFogColor, 0.5) * rim;
    oColor = vec4(applyFog(c, vWorldPos), vColor.a);
}
)";

// ---- face features ----

const char* const kFaceVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aParams;
layout(location = 3) in vec4 aColor;
uniform mat4 uViewProj;
out vec3 vWorldPos;
out vec2 vUv;
flat out vec4 vParams;
out vec4 vColor;
void main() {
    vWorldPos = aPos;
    vUv = aUv;
    vParams = aParams;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* const kFaceFragment =
    "#version 300 es\n"
    "precision highp float;\n" HW_FOG HW_COVERAGE HW_SHAPES
    R"(
in vec3 vWorldPos;
in vec2 vUv;
flat in vec4 vParams;   // kind, a, b, side
in vec4 vColor;
out vec4 oColor;

// Eye: a tall dark oval with a highlight; closing squashes it into a thin arc
// bowed upwards (a content, closed eye).
vec4 eye(vec2 p, float closed, vec3 ink) {
    float ry = mix(0.92, 0.16, closed);
    vec2 q = p;
    q.y -= closed * (0.55 * (0.45 - q.x * q.x) - 0.25);
    vec2 r = vec2(mix(0.8, 0.95, closed), ry);
    float d = (length(q / r) - 1.0) * min(r.x, r.y);
    float a = coverage(d);
    float glint = coverage(length(p - vec2(0.28, 0.38)) - 0.26) * (1.0 - smoothstep(0.2, 0.6, closed));
    return vec4(mix(ink, vec3(1.0), glint), a);
}

// Brow: a thick arc; raised brows arch more and lift at the inner end.
vec4 brow(vec2 p, float up, float side, vec3 ink) {
    float arch = 0.25 + 0.35 * up;
    float inner = -side * p.x;                      // +1 at the end near the nose
    float y = arch * (0.5 - p.x * p.x) + 0.25 * up * inner - 0.1;
    float d = max(abs(p.y - y) - 0.26, abs(p.x) - 0.92);
    return vec4(ink, coverage(d * 0.5));
}

// Mouth: a band along a curve that bends up with the smile; opening drops its lower
// edge into a rounded "A" with a warm inside.
vec4 mouth(vec2 p, float smile, float open, vec3 ink) {
    float w = mix(0.62, 0.8, smile) * (1.0 - 0.18 * open);
    float x = p.x / w;
    float bend = mix(0.06, 0.5, smile);
    float yc = 0.35 + bend * (x * x - 0.6);
    float t = 0.12;
    float top = yc + t + 0.1 * open * (1.0 - x * x);
    float bottom = yc - t - open * 1.05 * sqrt(max(1.0 - x * x, 0.0));
    float d = max(max(bottom - p.y, p.y - top), (abs(x) - 1.0) * w);
    float a = coverage(d * 0.5);
    float inside = smoothstep(0.0, 0.12, -d) * open;
    vec3 c = mix(ink, vec3(0.55, 0.12, 0.16), inside * 0.85);
    float tongue = coverage(length((p - vec2(0.0, bottom * 0.5 + (yc - t) * 0.5 - 0.35 * open)) * vec2(1.0, 1.6)) - 0.35 * w) * inside;
    c = mix(c, vec3(0.95, 0.45, 0.5), tongue * 0.9);
    return vec4(c, a);
}

// Cheek: a soft blush, warmer with the smile.
vec4 cheek(vec2 p, float smile, vec3 pink) {
    float a = (1.0 - smoothstep(0.2, 1.0, length(p))) * (0.28 + 0.32 * smile);
    return vec4(pink, a);
}

void main() {
    int kind = int(vParams.x + 0.5);
    vec4 f;
    if (kind == 0) f = eye(vUv, vParams.y, vColor.rgb);
    else if (kind == 1) f = brow(vUv, vParams.y, vParams.w, vColor.rgb);
    else if (kind == 2) f = mouth(vUv, vParams.y, vParams.z, vColor.rgb);
    else f = cheek(vUv, vParams.y, vColor.rgb);
    float a = f.a * vColor.a;
    if (a < 0.004) discard;
    oColor = vec4(applyFog(f.rgb, vWorldPos), a);
}
)";

// ---- particles ----

const char* const kParticleVertex = R"(#version 300 es
layout(location = 0) in vec2 aCorner;     // -1..1
layout(location = 1) in vec4 iPosSize;    // world position, size (world units across)
layout(location = 2) in vec4 iColor;
layout(location = 3) in vec2 iRotKind;    // rotation (radians), sprite kind
uniform mat4 uViewProj;
uniform vec3 uRight;                      // camera axes in the world
uniform vec3 uUp;
out vec3 vWorldPos;
out vec2 vUv;
out vec4 vColor;
flat out int vKind;
void main() {
    float c = cos(iRotKind.x), s = sin(iRotKind.x);
    vec2 r = vec2(c * aCorner.x - s * aCorner.y, s * aCorner.x + c * aCorner.y);
    vec3 wp = iPosSize.xyz + (uRight * r.x + uUp * r.y) * (0.5 * iPosSize.w);
    vWorldPos = wp;
    vUv = aCorner;
    vColor = iColor;
    vKind = int(iRotKind.y + 0.5);
    gl_Position = uViewProj * vec4(wp, 1.0);
}
)";

// vUv is the corner before rotation, so outline and glossy spot turn together with the sprite, and
// the spot sits at the upper left only when unrotated. The scales and offsets fit each shape into
// the -1..1 quad: the tear's round end reaches y = -0.92 and its point 0.92, the heart runs from
// about -0.54 to 0.88. Changing them can clip a shape at the quad's edge. The spark's powers below
// 1 favour the axes: (0.5, 0) sums to 0.68 and stays nearly opaque, (0.5, 0.5) sums to 1.37 and
// vanishes. Kinds outside 0 to 3 draw the tear.
const char* const kParticleFragment =
    "#version 300 es\n"
    "precision highp float;\n" HW_FOG HW_COVERAGE HW_SHAPES
    R"(
in vec3 vWorldPos;
in vec2 vUv;
in vec4 vColor;
flat in int vKind;    // 0 disc, 1 heart, 2 star, 3 spark, 4 tear
out vec4 oColor;
void main() {
    vec2 p = vUv;
    float a;
    vec3 c = vColor.rgb;
    float gloss = 0.0;
    if (vKind == 0) {
        a = 1.0 - smoothstep(0.72, 1.0, length(p));
    } else if (vKind == 1) {
        a = coverage(sdHeart(p * 0.78 + vec2(0.0, 0.42)));
        gloss = 1.0;
    } else if (vKind == 2) {
        a = coverage(sdStar5(p * 1.02 + vec2(0.0, 0.06), 0.95, 0.45) - 0.02);
        gloss = 0.6;
    } else if (vKind == 3) {
        // four-point sparkle around a bright core
        vec2 q = abs(p);
        float star = pow(q.x, 0.55) + pow(q.y, 0.55);
        a = clamp(1.0 - smoothstep(0.65, 1.0, star) + (1.0 - smoothstep(0.0, 0.55, length(p))) * 0.6, 0.0, 1.0);
        c = mix(c, vec3(1.0), 1.0 - smoothstep(0.0, 0.35, length(p)));
    } else {
        a = coverage(sdUnevenCapsule(p - vec2(0.0, -0.42), 0.5, 0.04, 1.3));
        gloss = 1.0;
    }
    // a glossy spot at the upper left makes hearts, stars and tears read as sweets
    float spot = 1.0 - smoothstep(0.0, 0.32, length(p - vec2(-0.3, 0.3)));
    c = mix(c, vec3(1.0), spot * 0.45 * gloss);
    a *= vColor.a;
    if (a < 0.004) discard;
    oColor = vec4(applyFog(c, vWorldPos), a);
}
)";

// ---- world texts ----

const char* const kWorldTextVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Text takes no fog: HW_FOG is left out and kWorldTextVertex passes no world position, so a label
// keeps its full colour at any distance. The atlas's red channel holds the glyph distance, not a
// ready alpha. When d changes by 0.1 per pixel, the edge lies at 0.475 and the ramp runs from
// 0.425 to 0.525, so a texel on the outline is about 84% covered. The colour is not multiplied by
// alpha, so blending has to weight it by source alpha. kUiFragment repeats this calculation for
// its glyphs; change both together to keep text looking alike.
const char* const kWorldTextFragment =
    "#version 300 es\n"
    "precision highp float;\n" HW_GLYPH
    R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uAtlas;
out vec4 oColor;
void main() {
    float a = glyphCoverage(texture(uAtlas, vUv).r) * vColor.a;
    if (a < 0.004) discard;
    oColor = vec4(vColor.rgb, a);
}
)";

// ---- UI ----

const char* const kUiVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape;
layout(location = 4) in vec4 aFill;
uniform vec2 uScreen;
out vec2 vLocal;
out vec4 vColor;
flat out vec4 vShape;
flat out vec4 vFill;
void main() {
    vLocal = aLocal;
    vColor = aColor;
    vShape = aShape;
    vFill = aFill;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// World-canvas images share the UI's fragment shader.
const char* const kWorldQuadVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape;
layout(location = 4) in vec4 aFill;
uniform mat4 uViewProj;
out vec2 vLocal;
out vec4 vColor;
flat out vec4 vShape;
flat out vec4 vFill;
void main() {
    vLocal = aLocal;
    vColor = aColor;
    vShape = aShape;
    vFill = aFill;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Links with both kUiVertex and kWorldQuadVertex, so their outputs must keep matching these
// inputs, flat qualifiers included. For kind 5 vLocal is an atlas coordinate, otherwise an offset
// from the element's centre, which is why glyphs return before any shape or fill maths. Kinds 1 to
// 4 divide by the half sizes, so those must not be zero; heart and star scale their distance back
// to the element's units. A linear fill of 0.25 on a 200-wide element ends at x = -50; a sweep of
// 0.25 keeps the lower left quarter. Where the sweep's angle wraps, fwidth jumps, so pixelAngle
// falls to 0 and the seam stays sharp instead of smearing.
const char* const kUiFragment =
    "#version 300 es\n"
    "precision highp float;\n" HW_COVERAGE HW_SHAPES HW_GLYPH
    R"(
in vec2 vLocal;
in vec4 vColor;
flat in vec4 vShape;   // kind, hs width, hs height, corner radius
flat in vec4 vFill;    // amount, method
uniform sampler2D uAtlas;
out vec4 oColor;

const float PI = 3.14159265;

// Distance (pixels, negative inside) to the element's outline.
float shapeDistance(int kind, vec2 p, vec2 hs, float radius) {
    float m = min(hs.x, hs.y);
    if (kind == 1) return sdRoundBox(p, hs, radius);
    if (kind == 2) return (length(p / hs) - 1.0) * m;
    vec2 q = p / m;   // sprites keep their proportions, centred in the rect
    if (kind == 3) return sdHeart(q * 0.8 + vec2(0.0, 0.46)) * m / 0.8;
    if (kind == 4) return sdStar5(q * 1.02 + vec2(0.0, 0.06), 0.95, 0.45) * m / 1.02;
    vec2 b = abs(p) - hs;
    return max(b.x, b.y);
}

// How much of this pixel the fill keeps: from the left, from the bottom, or a sweep
// that starts at the bottom and turns clockwise.
float fillCoverage(vec2 p, vec2 hs, float amount, int method) {
    if (amount >= 1.0) return 1.0;
    if (method == 2) {
        float a = atan(-p.x, -p.y);
        if (a < 0.0) a += 2.0 * PI;
        float edge = amount * 2.0 * PI;
        float pixelAngle = fwidth(a) < 1.0 ? fwidth(a) : 0.0;
        return clamp((edge - a) / max(pixelAngle, 1e-4) + 0.5, 0.0, 1.0);
    }
    float t = method == 1 ? p.y + hs.y : p.x + hs.x;
    float len = method == 1 ? 2.0 * hs.y : 2.0 * hs.x;
    float w = max(fwidth(t), 1e-4);
    return clamp((amount * len - t) / w + 0.5, 0.0, 1.0);
}

void main() {
    int kind = int(vShape.x + 0.5);
    if (kind == 5) {
        float a = glyphCoverage(texture(uAtlas, vLocal).r) * vColor.a;
        if (a < 0.004) discard;
        oColor = vec4(vColor.rgb, a);
        return;
    }
    vec2 hs = vShape.yz;
    float a = coverage(shapeDistance(kind, vLocal, hs, vShape.w));
    a *= fillCoverage(vLocal, hs, vFill.x, int(vFill.y + 0.5));
    vec3 c = vColor.rgb;
    if (kind == 1) c *= 1.0 + 0.07 * (vLocal.y / hs.y);   // buttons: lit from above
    a *= vColor.a;
    if (a < 0.004) discard;
    oColor = vec4(c, a);
}
)";

}  // namespace hw::shaders
