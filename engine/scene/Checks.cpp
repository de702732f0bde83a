/*
 * Turns rules about how scene objects are put together into a list of text findings.
 * CheckLoadedScene gathers one scene's objects into a CheckContext, and RunTypeChecks walks the
 * registered types, testing required fields and then calling the check functions with that
 * context. The helper methods add a finding when a rule fails, and most also return the outcome so
 * that a check can skip what depends on it. Findings pile up in the context until the caller reads
 * them.
 */
#include "engine/scene/Checks.h"

#include <mutex>
#include <set>

#include "engine/components/SkinnedMesh.h"
#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/World.h"

namespace hw {

CheckContext::CheckContext(std::string file, bool inScene, std::vector<SceneObject*> objects)
    : file_(std::move(file)), inScene_(inScene), objects_(std::move(objects)) {}

std::string CheckContext::PathOf(const SceneObject& o) {
    std::string p = o.name();
    for (Node* n = o.node().parent(); n; n = n->parent()) p = n->sceneObject().name() + "/" + p;
    return p;
}

void CheckContext::problem(const SceneObject& o, const std::string& what) {
    problems_.push_back(file_ + ": '" + PathOf(o) + "': " + what);
}
void CheckContext::problem(const std::string& what) { problems_.push_back(file_ + ": " + what); }

// Node::child gives null for a negative index as well as one past the end, so both are reported
// here. Callers must test the result.
Node* CheckContext::child(const SceneObject& o, int index, const std::string& role) {
    Node* n = o.node().child(index);
    if (!n) problem(o, role + ": no child node at index " + std::to_string(index));
    return n;
}

bool CheckContext::ownTrigger(const SceneObject& o, const std::string& missing) {
    for (Collider* c : o.GetComponents<Collider>())
        if (c->isTrigger) return true;
    problem(o, missing);
    return false;
}

bool CheckContext::ownCollider(const SceneObject& o, const std::string& who, const std::string& why) {
    if (!o.GetComponents<Collider>().empty()) return true;
    problem(o, who + " needs a collider on its own object " + why);
    return false;
}

void CheckContext::clipMoves(const SceneObject& who, const ClipRef& clip, const Node& under, const std::string& as) {
    if (!clip) return;  // an unset clip is its field's finding
    bool moves = false;
    for (const ClipTrack& t : clip->tracks) {
        // An empty path skips the lookup, because find would search for a child with an empty
        // name. A track whose node is missing is reported and left out of the motion test, so a
        // clip with no other tracks gets the single-pose finding too.
        if (!t.path.empty() && !under.find(t.path)) {
            problem(who, as + ": clip '" + clip->name + "' animates '" + t.path + "', which is not below '" +
                             under.sceneObject().name() + "'");
            continue;
        }
        // Comparing with the first key is enough: values 0, 0, 5 differ at i = 2. With one key or
        // none the loop body does not run and the channel counts as still.
        auto differs = [](const auto& keys) {
            for (size_t i = 1; i < keys.size(); ++i)
                if (keys[i].value != keys[0].value) return true;
            return false;
        };
        moves = moves || differs(t.position) || differs(t.eulerRotation) || differs(t.quatRotation) || differs(t.scale);
    }
    if (!moves) problem(who, as + ": clip '" + clip->name + "' holds a single pose (nothing visibly moves)");
}

void CheckContext::clipsMove(const SceneObject& who, const std::vector<ClipRef>& clips, const Node& under,
                             const std::string& as) {
    for (auto& c : clips) clipMoves(who, c, under, as);
}

bool CheckContext::blendShapes(const SceneObject& o, const SkinnedMesh& mesh, const std::vector<std::string>& names,
                               const std::string& role) {
    bool all = true;
    auto shared = mesh.sharedMesh();
    // Goes on after a miss so that each lacking name gets its own finding; without a shared mesh
    // that is the whole list.
    for (auto& s : names)
        if (!shared || shared->GetBlendShapeIndex(s) < 0) {
            problem(o, role + " lacks the blend shape \"" + s + "\"");
            all = false;
        }
    return all;
}

bool CheckContext::materialSlot(const SceneObject& o, const SkinnedMesh& mesh, size_t slot, const std::string& role,
                                const std::string& why) {
    size_t n = mesh.sharedMaterials().size();
    // Slots count from 0, so slot 2 needs at least three materials.
    if (n > slot) return true;
    problem(o, role + " has " + std::to_string(n) + " material slots; " + why + " uses slot " + std::to_string(slot));
    return false;
}

bool CheckContext::TaggedColliderBelow(const SceneObject& o, const std::string& tag) {
    for (Collider* c : o.GetComponentsInChildren<Collider>(true))
        if (c->sceneObject().tag() == tag) return true;
    return false;
}

bool CheckContext::taggedColliderBelow(const SceneObject& o, const std::string& tag, const std::string& who) {
    if (TaggedColliderBelow(o, tag)) return true;
    problem(o, "no collider tagged \"" + tag + "\" on " + who + " or below it");
    return false;
}

bool CheckContext::onRayLayers(const SceneObject& o, const std::string& what) {
    // Without ray layers there is nothing to compare, so the rule counts as met.
    if (!rayLayers || rayLayers->contains(o.layer())) return true;
    problem(o, what + " is on layer " + std::to_string(o.layer()) + ", which the player's layerMask leaves out");
    return false;
}

namespace {
// Judges a required field by its JSON value: null is unset, an empty array is too short, and null
// entries are reported by index, so [a, null] yields a finding for [1]. Other values pass, even 0
// or false.
void CheckRequired(const SceneObject& o, const Component& c, const TypeInfo& type, CheckContext& ctx) {
    for (const FieldInfo* f : type.allFields()) {
        if (!f->required) continue;
        json v = f->read(c);
        if (v.is_null())
            ctx.problem(o, type.name + "." + f->name + (f->kind == "clip" ? " names no clip" : " is not set"));
        else if (v.is_array() && v.empty())
            ctx.problem(o, type.name + "." + f->name + " holds 0 entries, needs at least 1");
        else if (v.is_array())
            for (size_t i = 0; i < v.size(); ++i)
                if (v[i].is_null())
                    ctx.problem(o, type.name + "." + f->name + "[" + std::to_string(i) + "] is not set");
    }
}
}  // namespace

void RunTypeChecks(CheckContext& ctx) {
    for (const TypeInfo* type : TypeRegistry::InRegistrationOrder()) {
        // Types with neither a required field nor a check, own or inherited, are dropped before
        // the scan over the components.
        bool checks = bool(type->check);
        for (const FieldInfo* f : type->allFields()) checks = checks || f->required;
        for (const TypeInfo* b = type->base(); b && !checks; b = b->base()) checks = bool(b->check);
        if (!checks) continue;
        for (SceneObject* o : ctx.objects())
            for (auto& owned : o->components()) {
                Component* c = owned.get();
                // The exact match visits a component under its own type only. Its bases' checks
                // come from the chain below and would run twice if base types matched here as
                // well.
                if (c->typeInfo() != type) continue;
                CheckRequired(*o, *c, *type, ctx);
                std::vector<const TypeInfo*> chain;
                for (const TypeInfo* t = type; t; t = t->base()) chain.insert(chain.begin(), t);
                for (const TypeInfo* t : chain)
                    if (t->check) t->check(*c, ctx);
            }
    }
}

void CheckLoadedScene(World& world, const std::string& sceneName) {
    std::vector<SceneObject*> objects;
    world.ForEachObject([&](SceneObject& o) {
        if (o.scene() && o.scene()->name() == sceneName) objects.push_back(&o);
    });
    CheckContext ctx("scene " + sceneName, true, std::move(objects));
    RunTypeChecks(ctx);
    static std::mutex m;
    static std::set<std::string> logged;
    // Guards the set shared by all calls, and is taken only after the checks have run. The whole
    // text is the key, so a reload logs just the findings not seen before.
    std::lock_guard lock(m);
    for (auto& p : ctx.problems())
        if (logged.insert(p).second) Log::Warning("structure: " + p);
}

}  // namespace hw
