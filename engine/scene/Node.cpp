/*
 * Keeps a tree of transforms in which position, rotation and scale are stored relative to the
 * parent, and the world matrix is a cache rebuilt on demand. Writers change the local values and
 * mark the subtree dirty; the next read of the matrix rebuilds it, ancestors first. World-space
 * setters convert into the parent's space and go through the local setters. Changes to parent or
 * sibling order also tell the world that the tree changed.
 */
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace hw {

void Node::markDirty() {
    // a clean child needs a clean parent, so a dirty node's subtree is dirty already
    if (dirty_) return;
    dirty_ = true;
    for (Node* c : children_) c->markDirty();
}

// Setting what a node already holds changes nothing below it: no dirty marks (a clip
// holding its pose, a follower at rest), so world matrices and colliders stay as they are.
void Node::setLocalPosition(vec3 p) {
    if (p == localPos_) return;
    localPos_ = p;
    markDirty();
}
void Node::setLocalRotation(quat q) { setLocalRotationUnit(glm::normalize(q)); }
// Skips the normalizing, so the caller must pass a unit quaternion.
void Node::setLocalRotationUnit(quat unit) {
    if (unit == localRot_) return;
    localRot_ = unit;
    markDirty();
}
void Node::setLocalScale(vec3 s) {
    if (s == localScale_) return;
    localScale_ = s;
    markDirty();
}

const mat4& Node::localToWorld() const {
    if (dirty_) {
        mat4 local = TRS(localPos_, localRot_, localScale_);
        // The recursion cleans every dirty ancestor before this node, which upholds the rule
        // markDirty's early return relies on. Several writes between two reads cost one rebuild
        // and one version step.
        world_ = parent_ ? parent_->localToWorld() * local : local;
        dirty_ = false;
        ++worldVersion_;
    }
    return world_;
}

vec3 Node::position() const { return vec3(localToWorld()[3]); }

quat Node::rotation() const {
    // Composed from the local rotations up the chain rather than taken from the matrix, so scale
    // cannot distort it and no cache is touched.
    quat q = localRot_;
    for (Node* p = parent_; p; p = p->parent_) q = p->localRot_ * q;
    return glm::normalize(q);
}

vec3 Node::lossyScale() const {
    const mat4& m = localToWorld();
    return {glm::length(vec3(m[0])), glm::length(vec3(m[1])), glm::length(vec3(m[2]))};
}

void Node::setPosition(vec3 p) { setLocalPosition(parent_ ? vec3(parent_->worldToLocal() * vec4(p, 1)) : p); }

void Node::setRotation(quat q) { setLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q); }

void Node::LookAt(vec3 target, vec3 worldUp) {
    vec3 dir = target - position();
    // A target at the node's own position gives no direction, so the rotation stays as it is.
    if (glm::length(dir) < 1e-9f) return;
    setRotation(LookRotation(dir, worldUp));
}

Node* Node::child(int index) const {
    if (index < 0 || index >= int(children_.size())) return nullptr;
    return children_[index];
}

int Node::siblingIndex() const {
    if (!parent_) return owner_->rootIndex();
    auto& sib = parent_->children_;
    return int(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Node::setSiblingIndex(int index) {
    if (!parent_) {
        owner_->setRootIndex(index);
        return;
    }
    auto& sib = parent_->children_;
    sib.erase(std::find(sib.begin(), sib.end(), this));
    // The index counts places after the removal: in A, B, C, moving A to 2 gives B, C, A, and 9 is
    // clamped to the same end.
    index = std::clamp(index, 0, int(sib.size()));
    sib.insert(sib.begin() + index, this);
    owner_->world().treeChanged();
}

void Node::detachFromParent() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::find(sib.begin(), sib.end(), this));
    parent_ = nullptr;
    owner_->world().treeChanged();
}

void Node::setParent(Node* newParent, bool keepWorld) {
    if (newParent == parent_) return;
    if (newParent && (newParent == this || newParent->isChildOf(this))) return;          // would make a cycle
    if (owner_->retired() || (newParent && newParent->sceneObject().retired())) return;  // destroyed
    // Read the world pose while the old parent is still linked; after the detach these would give
    // different values.
    vec3 wp = position();
    quat wr = rotation();
    vec3 ws = lossyScale();
    owner_->beforeReparent(newParent ? &newParent->sceneObject() : nullptr);
    detachFromParent();
    parent_ = newParent;
    if (newParent) newParent->children_.push_back(this);
    owner_->world().treeChanged();
    if (keepWorld) {
        localPos_ = parent_ ? vec3(parent_->worldToLocal() * vec4(wp, 1)) : wp;
        localRot_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * wr) : wr;
        vec3 ps = parent_ ? parent_->lossyScale() : vec3(1);
        // A world scale of 2 under a parent scale of 4 becomes 0.5; the floor avoids dividing by
        // zero under a flattened parent.
        localScale_ = ws / glm::max(ps, vec3(1e-12f));
    }
    markDirty();
    // last: the OnEnable/OnDisable this runs may place the node, and what they write stays
    owner_->afterReparent();
}

Node* Node::find(const std::string& path) const {
    const Node* n = this;
    size_t start = 0;
    while (n && start <= path.size()) {
        size_t end = path.find('/', start);
        std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const Node* next = nullptr;
        // The first child with the name wins and there is no backtracking if the rest of the path
        // fails below it. An empty segment, as in "Arm/", looks for a child with an empty name.
        for (Node* c : n->children_)
            if (c->sceneObject().name() == name) {
                next = c;
                break;
            }
        n = next;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return const_cast<Node*>(n);
}

bool Node::isChildOf(const Node* ancestor) const {
    for (Node* p = parent_; p; p = p->parent_)
        if (p == ancestor) return true;
    return false;
}

Node* Node::root() {
    Node* n = this;
    while (n->parent_) n = n->parent_;
    return n;
}

}  // namespace hw
