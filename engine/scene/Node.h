// A scene object's placement: local position/rotation/scale, a parent and ordered
// children reached by index, and the world placement derived from them (cached,
// recomputed when an ancestor changes).
#pragma once
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Object.h"

namespace hw {

class SceneObject;

class Node : public Object {
public:
    explicit Node(SceneObject* owner) : owner_(owner) {}
    SceneObject& sceneObject() const { return *owner_; }

    // local
    vec3 localPosition() const { return localPos_; }
    quat localRotation() const { return localRot_; }
    vec3 localScale() const { return localScale_; }
    vec3 localEulerAngles() const { return QuatToEuler(localRot_); }
    void setLocalPosition(vec3 p);
    void setLocalRotation(quat q);
    void setLocalRotationUnit(quat unit);  // q already of length 1 (not normalised again)
    void setLocalEulerAngles(vec3 e) { setLocalRotation(EulerToQuat(e)); }
    void setLocalScale(vec3 s);

    // world
    vec3 position() const;
    quat rotation() const;
    vec3 eulerAngles() const { return QuatToEuler(rotation()); }
    vec3 lossyScale() const;
    void setPosition(vec3 p);
    void setRotation(quat q);
    void setEulerAngles(vec3 e) { setRotation(EulerToQuat(e)); }
    const mat4& localToWorld() const;
    mat4 worldToLocal() const { return glm::inverse(localToWorld()); }

    vec3 forward() const { return rotation() * vec3(0, 0, 1); }
    vec3 right() const { return rotation() * vec3(1, 0, 0); }
    vec3 up() const { return rotation() * vec3(0, 1, 0); }

    vec3 TransformPoint(vec3 p) const { return vec3(localToWorld() * vec4(p, 1)); }
    vec3 InverseTransformPoint(vec3 p) const { return vec3(worldToLocal() * vec4(p, 1)); }
    vec3 TransformDirection(vec3 d) const { return rotation() * d; }
    vec3 InverseTransformDirection(vec3 d) const { return glm::inverse(rotation()) * d; }
    // moves along the node's own axes (relativeTo self)
    void Translate(vec3 localDelta) { setPosition(position() + TransformDirection(localDelta)); }
    void LookAt(vec3 worldTarget, vec3 worldUp = {0, 1, 0});

    // hierarchy
    Node* parent() const { return parent_; }
    int childCount() const { return int(children_.size()); }
    Node* child(int index) const;  // nullptr when out of range
    const std::vector<Node*>& children() const { return children_; }
    int siblingIndex() const;
    void setSiblingIndex(int index);
    // Re-parent; keepWorld keeps the world placement (local values recomputed).
    void setParent(Node* parent, bool keepWorld = true);
    Node* find(const std::string& path) const;  // "A/B/C" by child names
    bool isChildOf(const Node* ancestor) const;
    Node* root();

    // bumped whenever this node's world placement may have changed
    uint64_t worldVersion() const {
        localToWorld();
        return worldVersion_;
    }

private:
    friend class SceneObject;
    friend class World;
    void markDirty();
    void detachFromParent();

    SceneObject* owner_;
    vec3 localPos_{0.0f};
    quat localRot_{1, 0, 0, 0};
    vec3 localScale_{1.0f};
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    mutable mat4 world_{1.0f};
    mutable bool dirty_ = true;
    mutable uint64_t worldVersion_ = 0;
};

}  // namespace hw
