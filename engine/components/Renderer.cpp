// Renderers: the draw of a shape, the shared meshes with their blend shapes, and the
// face a skinned mesh shows from its blend-shape weights.
#include <algorithm>
#include <cctype>
#include <map>

#include "engine/components/SkinnedMesh.h"
#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

HW_TYPE(Renderer, Behaviour) {
    t.field("shape", &Renderer::shape).field("center", &Renderer::center).field("size", &Renderer::size);
    t.field("colorSlot", &Renderer::colorSlot);
    // Registered through the getter and setter because the list is private; the getter hands out a
    // copy of the list whose entries still point to the shared materials.
    t.property("materials", &Renderer::materialList, &Renderer::setSharedMaterials);
}
HW_TYPE(MeshRenderer, Renderer) {}
HW_TYPE(SkinnedMesh, Renderer) {
    t.property("mesh", &SkinnedMesh::sharedMesh, &SkinnedMesh::setSharedMesh);
    t.property("blendShapeWeights", &SkinnedMesh::blendShapeWeights, &SkinnedMesh::setBlendShapeWeights);
    t.field("face", &SkinnedMesh::face).field("faceColor", &SkinnedMesh::faceColor);
}

// ---- Renderer

Color Renderer::drawColor() const {
    // Covers a slot outside the list as well as a null entry inside it, so the caller always gets
    // a colour.
    if (colorSlot < 0 || colorSlot >= int(materials_.size()) || !materials_[colorSlot]) return Color(1.0f);
    return materials_[colorSlot]->color;
}

void Renderer::FillDraw(MeshDraw& out) const {
    out.shape = shape;
    // Applied right to left: size, then centre, then the node's placement. The centre is therefore
    // not scaled by size: with size (1,2,1) and centre (0,1,0), the shape's point (0,0.5,0) lands
    // at (0,2,0) in the node's space.
    out.world = node().localToWorld() * glm::translate(mat4(1.0f), center) * glm::scale(mat4(1.0f), size);
    out.color = drawColor();
}

// ---- shared meshes

namespace {
std::map<std::string, std::weak_ptr<SharedMesh>>& LiveMeshes() {
    static std::map<std::string, std::weak_ptr<SharedMesh>> live;
    return live;
}

// Returns the live mesh of that name, or registers a new one with no blend shapes. An entry whose
// mesh has gone is overwritten.
SharedMeshRef MeshNamed(const std::string& name) {
    auto& live = LiveMeshes();
    if (auto it = live.find(name); it != live.end())
        if (SharedMeshRef m = it->second.lock()) return m;
    auto m = std::make_shared<SharedMesh>();
    m->name = name;
    live[name] = m;
    return m;
}
}  // namespace

std::string SharedMesh::GetBlendShapeName(int index) const {
    return index >= 0 && index < blendShapeCount() ? blendShapes[index] : std::string();
}

int SharedMesh::GetBlendShapeIndex(const std::string& name) const {
    for (int i = 0; i < blendShapeCount(); ++i)
        if (blendShapes[i] == name) return i;
    return -1;
}

void Codec<SharedMeshRef>::decode(const json& j, SharedMeshRef& v, LoadContext&) {
    if (j.is_string() && !j.get<std::string>().empty()) {
        // Naming a mesh that is not live yet is no error: it starts without shapes, and a later
        // object form with the same name fills in that same mesh.
        v = MeshNamed(j.get<std::string>());
        return;
    }
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
        throw FieldError("expects a mesh (\"Name\" or {\"name\": ..., \"blendShapes\": [...]}), got " +
                         JsonTypeName(j));
    // Collected and checked in full before the shared mesh is looked up, so a bad entry leaves
    // other users' mesh unchanged.
    std::vector<std::string> shapes;
    if (j.contains("blendShapes")) {
        const json& b = j["blendShapes"];
        if (!b.is_array()) throw FieldError("mesh.blendShapes expects a list of names, got " + JsonTypeName(b));
        for (auto& n : b) {
            if (!n.is_string()) throw FieldError("mesh.blendShapes expects names, got " + JsonTypeName(n));
            shapes.push_back(n.get<std::string>());
        }
    }
    SharedMeshRef m = MeshNamed(j["name"].get<std::string>());
    // Only a list that was written replaces the names, for every renderer holding the mesh;
    // leaving it out keeps them. Weights are not resized here, which is why the SkinnedMesh
    // methods compare both sizes.
    if (j.contains("blendShapes")) m->blendShapes = std::move(shapes);
    v = m;
}

json Codec<SharedMeshRef>::encode(const SharedMeshRef& v) {
    if (!v) return nullptr;
    return json{{"name", v->name}, {"blendShapes", v->blendShapes}};
}

// ---- SkinnedMesh

void SkinnedMesh::setSharedMesh(SharedMeshRef m) {
    mesh_ = std::move(m);
    // Weights stay with their index, not their shape name, when the mesh changes. New slots start
    // at 0, and a null mesh empties the list.
    weights_.resize(size_t(blendShapeCount()), 0.0f);
}

void SkinnedMesh::warnIndex(int index) const {
    if (warned_) return;
    // One flag serves reads and writes alike, so a bad index used every frame logs a single line.
    // It is mutable because the const getter warns too.
    warned_ = true;
    Log::Warning("'" + name() + "': blend shape index " + std::to_string(index) + " is out of range (the mesh has " +
                 std::to_string(blendShapeCount()) + ")");
}

float SkinnedMesh::GetBlendShapeWeight(int index) const {
    if (index < 0 || index >= blendShapeCount()) {
        warnIndex(index);
        return 0.0f;
    }
    // A valid index can still lie past the stored weights, when the mesh gained shapes or a short
    // list was set.
    return size_t(index) < weights_.size() ? weights_[index] : 0.0f;
}

void SkinnedMesh::SetBlendShapeWeight(int index, float weight) {
    if (index < 0 || index >= blendShapeCount()) {
        warnIndex(index);
        return;
    }
    if (weights_.size() < size_t(blendShapeCount())) weights_.resize(size_t(blendShapeCount()), 0.0f);
    weights_[index] = weight;
}

// Gives exactly one weight per shape: missing ones are padded with 0, and extra stored ones are
// left out.
std::vector<float> SkinnedMesh::blendShapeWeights() const {
    std::vector<float> w(size_t(blendShapeCount()), 0.0f);
    for (size_t i = 0; i < w.size() && i < weights_.size(); ++i) w[i] = weights_[i];
    return w;
}

// Stored at whatever length it comes, so weights set before the mesh are kept until setSharedMesh
// fits them to its shapes.
void SkinnedMesh::setBlendShapeWeights(std::vector<float> w) { weights_ = std::move(w); }

namespace {
enum class Feature { None, Mouth, Pucker, Smile, Brows, Eyes };

bool Has(const std::string& lower, const char* part) { return lower.find(part) != std::string::npos; }

// Which drawn feature a blend shape moves, read from its name.
Feature FeatureOf(const std::string& name) {
    std::string n = name;
    // The cast matters: tolower is undefined for the negative values a plain char may hold with
    // non-ASCII names.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The single letters are compared with the original name, so "a" does not match. The first
    // matching test wins.
    if (name == "A" || Has(n, "mouth") || Has(n, "jaw") || Has(n, "open")) return Feature::Mouth;
    if (name == "U" || Has(n, "pucker")) return Feature::Pucker;
    if (Has(n, "smile")) return Feature::Smile;
    // Must come before the eye test, since "Eyebrow-Left" contains both "brow" and "eye".
    if (Has(n, "brow")) return Feature::Brows;
    if (Has(n, "blink") || Has(n, "eye")) return Feature::Eyes;
    return Feature::None;
}
}  // namespace

// The base call fills shape, placement and colour first. Face values are then raised from those
// already in `out`, so each call needs a fresh draw, as the render collection gives it.
void SkinnedMesh::FillDraw(MeshDraw& out) const {
    Renderer::FillDraw(out);
    out.face = face;
    out.faceColor = faceColor;
    // Without a mesh the count is 0, so the body never reaches a null mesh_. The second test
    // covers shapes that have no stored weight yet.
    for (int i = 0; i < blendShapeCount() && size_t(i) < weights_.size(); ++i) {
        // Turns 0 to 100 into 0 to 1 and clamps the rest, so 40 gives 0.4 and 150 gives 1.
        const float w = Clamp01(weights_[i] / 100.0f);
        switch (FeatureOf(mesh_->blendShapes[i])) {
            case Feature::Mouth:
                // Shapes that share a feature do not add up; the strongest wins. "A" at 60 with a
                // jaw shape at 30 opens the mouth 0.6.
                out.mouthOpen = std::max(out.mouthOpen, w);
                break;
            case Feature::Pucker:
                out.mouthOpen = std::max(out.mouthOpen, 0.5f * w);
                break;  // rounded lips: a small opening
            case Feature::Smile:
                out.smile = std::max(out.smile, w);
                break;
            case Feature::Brows:
                out.browsUp = std::max(out.browsUp, w);
                break;
            case Feature::Eyes:
                out.eyesClosed = std::max(out.eyesClosed, w);
                break;
            case Feature::None:
                break;
        }
    }
}

}  // namespace hw
