/*
 * Connects a scene object to its World: changes to the active flag, component list, root order and
 * parent are made here and then reported through World calls. Components built from a template or
 * by registered name both enter through attach. A change of parent is bracketed by beforeReparent,
 * which works from the old parent, and afterReparent, which works from the new one.
 */
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/World.h"

namespace hw {

SceneObject::SceneObject(World& world, std::string name) : world_(world), name_(std::move(name)), node_(this) {}

bool SceneObject::setLayer(int l) {
    if (l < 0 || l >= kLayers) {
        Log::Warning("object '" + name_ + "': layer " + std::to_string(l) + " is refused (layers are 0.." +
                     std::to_string(kLayers - 1) + "); it stays on layer " + std::to_string(layer_));
        return false;
    }
    layer_ = l;
    return true;
}

SceneObject::~SceneObject() = default;

Node& Component::node() const { return owner_->node(); }
const std::string& Component::name() const { return owner_->name(); }
std::string Component::typeName() const { return type_ ? type_->name : TypeRegistry::CppName(*this); }

void SceneObject::SetActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    world_.updateActivation(this);
}

Component* SceneObject::attach(std::unique_ptr<Component> c) {
    // Owner and type are filled in before componentAttached, so the World receives a component
    // that can already answer node(), name() and typeName().
    c->owner_ = this;
    if (!c->type_) c->type_ = TypeRegistry::FindByCppType(*c);
    Component* raw = c.get();
    components_.push_back(std::move(c));
    world_.componentAttached(raw);
    return raw;
}

Component* SceneObject::GetComponentByName(const std::string& typeName) const {
    const TypeInfo* t = TypeRegistry::Find(typeName);
    for (auto& c : components_) {
        if (c->typeInfo() && c->typeInfo()->isA(t)) return c.get();
        // A name the registry doesn't know can still match a component's own typeName(), but then
        // without base types.
        if (!t && c->typeName() == typeName) return c.get();
    }
    return nullptr;
}

Component* SceneObject::AddComponentByName(const std::string& typeName) {
    const TypeInfo* t = TypeRegistry::Find(typeName);
    if (!t || !t->create) return nullptr;
    auto c = t->create();
    c->type_ = t;
    return attach(std::move(c));
}

int SceneObject::rootIndex() const {
    if (!scene_) return 0;
    auto& r = scene_->roots_;
    return int(std::find(r.begin(), r.end(), this) - r.begin());
}

void SceneObject::setRootIndex(int index) {
    if (!scene_ || node_.parent()) return;
    auto& r = scene_->roots_;
    r.erase(std::find(r.begin(), r.end(), this));
    // Clamped after the erase, so the upper bound is the shortened list: with roots A, B, C,
    // moving A to 9 gives index 2 and the order B, C, A.
    index = std::clamp(index, 0, int(r.size()));
    r.insert(r.begin() + index, this);
    world_.treeChanged();
}

void SceneObject::beforeReparent(SceneObject* newParent) {
    if (!node_.parent()) world_.removeRoot(this);
    // With no new parent the scene stays as it was, and afterReparent adds the object to that
    // scene's roots.
    if (newParent && newParent->scene_ != scene_) {
        // moves with its new parent into that scene, subtree included
        std::vector<SceneObject*> stack{this};
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            o->scene_ = newParent->scene_;
            for (Node* c : o->node_.children()) stack.push_back(&c->sceneObject());
        }
    }
}

void SceneObject::afterReparent() {
    if (!node_.parent()) world_.addRoot(this, scene_);
    world_.updateActivation(this);
}

}  // namespace hw
