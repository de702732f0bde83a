// An entity of a loaded scene: name, tag, layer, active flag, its node and its
// components. Owned by the World; code keeps Ref<SceneObject>, never raw pointers
// across frames.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

namespace hw {

class Scene;
class World;

class SceneObject : public Object {
public:
    SceneObject(World& world, std::string name);
    ~SceneObject() override;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    bool CompareTag(const std::string& t) const { return tag_ == t; }
    static constexpr int kLayers = 32;  // layer numbers 0..31: the width of a LayerMask
    int layer() const { return layer_; }
    // false (and logged) for a number outside 0..kLayers-1: the layer stays as it was
    bool setLayer(int l);

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Changes only the object's own flag and leaves activeInHierarchy() to
    // World::updateActivation; setting the value it already has does nothing.
    void SetActive(bool on);

    Node& node() { return node_; }
    const Node& node() const { return node_; }
    Scene* scene() const { return scene_; }
    World& world() const { return world_; }
    bool destroyPending() const { return destroyPending_; }
    bool isLoading() const { return loading_; }

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Gives the first match in order of attachment. The test is a dynamic_cast, so T may be a base
    // class or an interface, and an unregistered type is found too.
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    // self first, then each parent
    template <class T>
    T* GetComponentInParent() const;
    // self first, then active descendants depth-first in child order
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    Component* GetComponentByName(const std::string& typeName) const;

    // nullptr when the new behaviour's Awake or OnEnable destroyed it (or its object) at once
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    Component* AddComponentByName(const std::string& typeName);  // nullptr for an unknown type

    // sibling index among the scene's roots (root objects only)
    int rootIndex() const;
    void setRootIndex(int index);

private:
    friend class Node;
    friend class World;
    friend class Behaviour;
    // Takes ownership and returns the same component as a raw pointer, valid for as long as
    // components_ holds it.
    Component* attach(std::unique_ptr<Component> c);
    // Also moves the scene_ of the whole subtree when the new parent is in another scene; a null
    // newParent leaves it unchanged.
    void beforeReparent(SceneObject* newParent);
    void afterReparent();
    // Appends to out, and with firstOnly treats an entry already in it as a find, so callers pass
    // an empty vector.
    template <class T>
    void collectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

    World& world_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool loading_ = false;   // being built by a loader: callbacks wait for it
    size_t worldIndex_ = 0;  // where the World holds it
    // Null means the object is in no scene: rootIndex() then gives 0 and setRootIndex() does
    // nothing.
    Scene* scene_ = nullptr;
    Node node_;
    // Declared after node_, so it is destroyed first and the node is still alive while component
    // destructors run.
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* SceneObject::GetComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
    // Activity is not looked at, so a component on an inactive ancestor is returned too.
    for (const Node* n = &node_; n; n = n->parent())
        if (T* t = n->sceneObject().GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
void SceneObject::collectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const {
    // An inactive object cuts off its whole subtree, and this holds for the starting object as
    // well: called on an inactive object, GetComponentInChildren gives nullptr unless
    // includeInactive is set.
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) {
            out.push_back(t);
            if (firstOnly) return;
        }
    for (Node* ch : node_.children()) {
        ch->sceneObject().collectInChildren(out, includeInactive, firstOnly);
        // A match anywhere below this child ends the search: if children B and C both carry a T,
        // firstOnly collects the one on B and does not enter C.
        if (firstOnly && !out.empty()) return;
    }
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    std::vector<T*> out;
    collectInChildren(out, includeInactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    collectInChildren(out, includeInactive, false);
    return out;
}

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
    // The World has been told of the component before the caller receives it, so anything the
    // component must hold by then has to be passed as a constructor argument.
    return static_cast<T*>(attach(std::make_unique<T>(std::forward<Args>(args)...)));
}

}  // namespace hw
