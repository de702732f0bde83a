// Builds the UI and world-text vertex lists (see TextBatch.h).
#include "platform/TextBatch.h"

#include <algorithm>
#include <cmath>

namespace hw {

namespace {

// Expects the quad's four vertices in order around its edge, starting at `first`, and splits it
// along the diagonal from `first` to `first + 2`. With `first` = 4 it appends 4, 5, 6 and 4, 6, 7.
void AddQuadIndices(uint32_t first, std::vector<uint32_t>& indices) {
    indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

// The element's own scale and rotation, about its centre.
glm::vec2 Place(const UiDraw& d, glm::vec2 offset) {
    // Scaling comes before rotation, so a stretch follows the element's own axes. An offset of
    // (10, 0) with scale 2 and a quarter turn lands at centre + (0, 20).
    const glm::vec2 s = offset * d.scale;
    const float c = std::cos(d.rotation), n = std::sin(d.rotation);
    return d.center + glm::vec2(c * s.x - n * s.y, n * s.x + c * s.y);
}

void AppendRect(const UiDraw& d, UiBatch& out) {
    // A negative size draws the same rect as its positive counterpart; a zero side draws nothing.
    const glm::vec2 half = 0.5f * glm::abs(d.size);
    if (half.x <= 0.0f || half.y <= 0.0f || d.fill <= 0.0f) return;
    const UiShape shape = UiShapeFor(d.sprite, d.rounded);
    // A 100 x 40 rect has half sizes 50 and 20, so its radius is 0.3 * 2 * 20 = 12 pixels.
    const float radius = shape == UiShape::RoundedRect ? kUiCornerFraction * 2.0f * std::min(half.x, half.y) : 0.0f;
    const glm::vec4 shapeParams(float(shape), half.x, half.y, radius);
    const glm::vec4 fill(std::min(d.fill, 1.0f), float(d.fillMethod), 0.0f, 0.0f);
    const auto first = uint32_t(out.vertices.size());
    for (glm::vec2 corner : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
        // `local` stays unscaled and unrotated, in the same units as the half sizes in
        // `shapeParams`; only the position goes through Place.
        const glm::vec2 local = corner * half;
        out.vertices.push_back({Place(d, local), local, d.color, shapeParams, fill});
    }
    AddQuadIndices(first, out.indices);
}

// The text's anchor inside its rect: the left edge, the centre or the right edge.
float AnchorX(const UiDraw& d) {
    const float half = 0.5f * std::abs(d.size.x);
    return d.align == TextAlign::Left ? -half : d.align == TextAlign::Right ? half : 0.0f;
}

void AppendText(const UiDraw& d, FontAtlas& font, UiBatch& out) {
    if (d.text.empty() || d.fontSize <= 0.0f) return;
    const float px = d.fontSize;
    // The layout works in multiples of the font size, so the pixel width is divided by it: 300
    // pixels at size 20 wrap at 15. A zero or negative width passes 0.
    const float wrap = d.size.x > 0.0f ? std::abs(d.size.x) / px : 0.0f;
    const TextLayout layout = font.layout(d.text, d.bold, d.align, wrap);
    const glm::vec4 shape(float(UiShape::Glyph), 0.0f, 0.0f, 0.0f);
    const glm::vec4 fill(1.0f, 0.0f, 0.0f, 0.0f);
    const float ax = AnchorX(d);
    for (const GlyphQuad& q : layout.quads) {
        const auto first = uint32_t(out.vertices.size());
        // Glyph corners become pixels first and then shift to the anchor, so Place still turns the
        // whole text about the rect's centre.
        const glm::vec2 p0 = q.p0 * px + glm::vec2(ax, 0.0f), p1 = q.p1 * px + glm::vec2(ax, 0.0f);
        out.vertices.push_back({Place(d, p0), {q.uv0.x, q.uv0.y}, d.color, shape, fill});
        out.vertices.push_back({Place(d, {p1.x, p0.y}), {q.uv1.x, q.uv0.y}, d.color, shape, fill});
        out.vertices.push_back({Place(d, p1), {q.uv1.x, q.uv1.y}, d.color, shape, fill});
        out.vertices.push_back({Place(d, {p0.x, p1.y}), {q.uv0.x, q.uv1.y}, d.color, shape, fill});
        AddQuadIndices(first, out.indices);
    }
}

}  // namespace

// A known sprite name wins over `rounded`; any other name, including an empty one, falls through
// to a plain or rounded rect.
UiShape UiShapeFor(const std::string& sprite, bool rounded) {
    if (sprite == "circle") return UiShape::Circle;
    if (sprite == "heart") return UiShape::Heart;
    if (sprite == "star") return UiShape::Star;
    return rounded ? UiShape::RoundedRect : UiShape::Rect;
}

// Elements land in the batch in call order, which is also their drawing order, so callers must
// append from back to front.
void AppendUi(const UiDraw& d, FontAtlas& font, UiBatch& out) {
    if (d.color.w <= 0.0f) return;
    if (d.kind == UiDraw::Kind::Text) AppendText(d, font, out);
    else AppendRect(d, out);
}

void AppendWorldText(const WorldTextDraw& d, FontAtlas& font, WorldTextBatch& out) {
    if (d.text.empty() || d.height <= 0.0f || d.color.w <= 0.0f) return;
    const TextLayout layout = font.layout(d.text, true, d.align);  // bold reads better at a distance
    auto world = [&](float x, float y) {
        // `height` scales the layout before the matrix applies, so any scale in `d.world`
        // multiplies it further.
        return glm::vec3(d.world * glm::vec4(x * d.height, y * d.height, 0.0f, 1.0f));
    };
    for (const GlyphQuad& q : layout.quads) {
        const auto first = uint32_t(out.vertices.size());
        out.vertices.push_back({world(q.p0.x, q.p0.y), q.uv0, d.color});
        out.vertices.push_back({world(q.p1.x, q.p0.y), {q.uv1.x, q.uv0.y}, d.color});
        out.vertices.push_back({world(q.p1.x, q.p1.y), q.uv1, d.color});
        out.vertices.push_back({world(q.p0.x, q.p1.y), {q.uv0.x, q.uv1.y}, d.color});
        AddQuadIndices(first, out.indices);
    }
}

// The quad's size is its world scale: local coordinates are kept in world units so
// corner radii and sprites keep their proportions on a stretched quad.
void AppendWorldQuad(const WorldQuadDraw& d, WorldQuadBatch& out) {
    // The lengths of the first two matrix columns are the quad's world width and height, whatever
    // its rotation. A 4 x 2 quad gives half sizes 2 and 1, and a corner radius of 0.6 if rounded.
    const glm::vec2 half(0.5f * glm::length(glm::vec3(d.world[0])), 0.5f * glm::length(glm::vec3(d.world[1])));
    if (half.x <= 0.0f || half.y <= 0.0f || d.fill <= 0.0f || d.color.w <= 0.0f) return;
    const UiShape shape = UiShapeFor(d.sprite, d.rounded);
    const float radius = shape == UiShape::RoundedRect ? kUiCornerFraction * 2.0f * std::min(half.x, half.y) : 0.0f;
    const glm::vec4 shapeParams(float(shape), half.x, half.y, radius);
    const glm::vec4 fill(std::min(d.fill, 1.0f), float(d.fillMethod), 0.0f, 0.0f);
    const auto first = uint32_t(out.vertices.size());
    for (glm::vec2 corner : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
        // The matrix already carries the size, so it gets unit-quad corners at +-0.5; passing
        // `corner * half` would apply the scale twice.
        const glm::vec3 p(d.world * glm::vec4(0.5f * corner, 0.0f, 1.0f));
        out.vertices.push_back({p, corner * half, d.color, shapeParams, fill});
    }
    AddQuadIndices(first, out.indices);
}

}  // namespace hw
