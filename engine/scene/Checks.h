// Authored-structure checks: the vocabulary a type's check is written in, and the run
// over a document's objects. A type registers its rules beside its fields (TypeBuilder's
// required() and check()); the level checker (--check-levels) runs them over every scene
// and template without running any behaviour, and debug builds run them on every scene
// load. A finding names the file and the object: "scenes/Level1.json: 'Level/Kid': ...".
#pragma once
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/anim/Clip.h"
#include "engine/core/Math.h"
#include "engine/scene/SceneObject.h"

namespace hw {

std::string RegisteredNameOf(const std::type_info& t);  // engine/scene/TypeRegistry.h

class SkinnedMesh;

class CheckContext {
public:
    CheckContext(std::string file, bool inScene, std::vector<SceneObject*> objects);

    const std::string& file() const { return file_; }
    // A whole scene (references to other objects, scene singletons) rather than a
    // template checked on its own.
    bool inScene() const { return inScene_; }
    const std::vector<SceneObject*>& objects() const { return objects_; }
    template <class C>
    std::vector<C*> all() const {
        std::vector<C*> out;
        for (SceneObject* o : objects_)
            if (C* c = o->GetComponent<C>()) out.push_back(c);
        return out;
    }
    template <class C>
    C* first() const {
        for (SceneObject* o : objects_)
            if (C* c = o->GetComponent<C>()) return c;
        return nullptr;
    }
    // The layers the player's tap ray hits, when the document says (set by the driver).
    std::optional<LayerMask> rayLayers;

    // ---- findings
    void problem(const SceneObject& o, const std::string& what);
    void problem(const std::string& what);  // a rule of the whole document
    const std::vector<std::string>& problems() const { return problems_; }
    static std::string PathOf(const SceneObject& o);

    // ---- vocabulary: each reports what is missing and says whether the rule holds
    // the node at child index `index` ("role" names what the code uses it for)
    Node* child(const SceneObject& o, int index, const std::string& role);
    // the child at `index` carries a C
    template <class C>
    C* childWith(const SceneObject& o, int index, const std::string& role) {
        Node* n = child(o, index, role);
        if (!n) return nullptr;
        C* c = n->sceneObject().GetComponent<C>();
        if (!c)
            problem(o, role + ": child " + std::to_string(index) + " ('" + n->sceneObject().name() + "') carries no " +
                           RegisteredNameOf(typeid(C)));
        return c;
    }
    // the object itself carries a C ("who" names the object's role: "the teacher")
    template <class C>
    C* own(const SceneObject& o, const std::string& who) {
        C* c = o.GetComponent<C>();
        if (!c) problem(o, who + " needs a " + RegisteredNameOf(typeid(C)) + " on its own object");
        return c;
    }
    // a trigger collider on the object itself ("missing" is the finding otherwise)
    bool ownTrigger(const SceneObject& o, const std::string& missing);
    // a collider of any kind on the object itself ("why" says what it meets)
    bool ownCollider(const SceneObject& o, const std::string& who, const std::string& why);
    // the clip is set, each node its tracks name is below `under`, and something moves
    void clipMoves(const SceneObject& who, const ClipRef& clip, const Node& under, const std::string& as);
    void clipsMove(const SceneObject& who, const std::vector<ClipRef>& clips, const Node& under, const std::string& as);
    // the mesh has each of these blend shapes
    bool blendShapes(const SceneObject& o, const SkinnedMesh& mesh, const std::vector<std::string>& names,
                     const std::string& role);
    // the mesh has a material slot at `slot` ("why" says what uses it)
    bool materialSlot(const SceneObject& o, const SkinnedMesh& mesh, size_t slot, const std::string& role,
                      const std::string& why);
    // a collider on the object or below it carries the tag
    static bool TaggedColliderBelow(const SceneObject& o, const std::string& tag);
    bool taggedColliderBelow(const SceneObject& o, const std::string& tag, const std::string& who);
    // a tap target sits on a layer the tap ray hits
    bool onRayLayers(const SceneObject& o, const std::string& what);

private:
    std::string file_;
    bool inScene_;
    std::vector<SceneObject*> objects_;
    std::vector<std::string> problems_;
};

// Runs every registered type's rules over the objects: type by type in registration
// order, object by object in scene order; the required fields first, then the type's
// check (its bases' checks before its own).
void RunTypeChecks(CheckContext& ctx);

// Debug builds: checks the scene just loaded and logs each finding once per process.
void CheckLoadedScene(World& world, const std::string& sceneName);

}  // namespace hw
