/*
 * Turns scene and template JSON into objects in a World. A load is first counted on the JSON by
 * ObjectCount, then a Builder makes objects and components in one pass and writes component fields
 * in a second, so a reference may name an object that appears later in the file. Template entries
 * are built recursively with their own id scope, and their "set" values wait until the ordinary
 * fields are written. Problems inside the Builder travel as a LoadFailure, which BuildScene() and
 * Instantiate() turn into error text. The pending lists point into the JSON, so documents and
 * templates must stay alive until applyFields() is done.
 */
#include "engine/io/SceneFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "engine/core/Log.h"
#include "engine/io/Template.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {
namespace {

// Thrown by Builder::fail with the JSON path of the offending value; the callers that own a
// Builder catch it and put their label in front.
struct LoadFailure {
    std::string path;
    std::string message;
};

// The names a reference can use in one scene or one template instance. Two instances of the same
// template get separate scopes, so the ids inside them do not clash.
struct Scope {
    std::map<std::string, SceneObject*> ids;
    Scope* outer = nullptr;
    std::string label;  // "scene Level1" or "template Student"
};

// A component whose fields wait for the second pass. fields points at the component's JSON entry
// and is not a copy.
struct PendingFields {
    Component* component;
    const json* fields;
    Scope* scope;
    std::string path;
    std::string objectName;
};

// One "set" entry of a template instance, kept until all fields are written. value points into the
// JSON that holds the instance entry.
struct PendingOverride {
    SceneObject* instanceRoot;
    std::string key;
    const json* value;
    Scope* scope;  // where references in the value resolve
    std::string path;
};

std::string lastSceneLoadError;

// The objects one load (a scene, or one template instantiated) may create: real levels
// hold about 1,200; templates that each hold the next one several times would otherwise
// multiply into millions and exhaust memory.
constexpr size_t kMaxObjectsPerLoad = 100000;

// Keys an object entry may have; build() refuses others, except those that start with an
// underscore, so a misspelt key is reported and not silently dropped.
const std::set<std::string> kObjectKeys = {"name",     "id",       "tag",    "layer",      "active",
                                           "position", "rotation", "scale",  "components", "children",
                                           "template", "set",      "comment"};

// How many objects entries would make, counted on the JSON before anything is made (each
// template once), so that a load past kMaxObjectsPerLoad is refused without building
// and tearing down a million objects. Malformed entries count as one: the build that
// follows reports them.
class ObjectCount {
public:
    uint64_t entries(const json& list) {
        uint64_t n = 0;
        if (list.is_array())
            for (const json& e : list) n = add(n, entry(e, 0));
        return n;
    }
    // An instance adds no object of its own, since the template's root becomes the instance. If a
    // template's root has 2 plain children it counts 3, and an entry that uses it and adds 1 child
    // counts 4. The depth limit is the one build() enforces.
    uint64_t entry(const json& e, int depth) {
        if (!e.is_object() || depth > 64) return 1;
        uint64_t n = 0;
        if (e.contains("template")) {
            if (const Template* t = find(e["template"])) n = templateCount(*t, depth);
            else n = 1;
        } else {
            n = 1;
        }
        if (e.contains("children")) n = add(n, children(e["children"], depth));
        return n;
    }
    // The templates along the largest share of the count, outermost first.
    std::string chain(const json& list) {
        std::string out;
        const json* at = biggest(list, 0);
        for (int depth = 0; at && depth <= 64; ++depth) {
            const json* next = nullptr;
            uint64_t best = 0;
            // Two ways lead on from an entry: into its template's root or into its heaviest child.
            // The child wins only when it counts strictly more than the root; with neither, next
            // stays null and the walk ends.
            if (at->contains("template"))
                if (const Template* t = find((*at)["template"])) {
                    out += (out.empty() ? "" : " > ") + t->name;
                    next = &t->root;
                    best = entry(t->root, depth + 1);
                }
            if (at->contains("children"))
                if (const json* c = biggest((*at)["children"], depth); c && entry(*c, depth + 1) > best) next = c;
            at = next == at ? nullptr : next;
        }
        return out;
    }

private:
    // Adds but stops at 2^60, so nested multiplication cannot wrap round to a small number that
    // would pass the cap. With a = 2^60 - 1 and b = 5, a is greater than 2^60 - 5 and the result
    // is 2^60. Both inputs are at most 2^60, so the subtraction cannot underflow.
    static uint64_t add(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
    static constexpr uint64_t kSaturated = uint64_t(1) << 60;

    // The load error is dropped here because buildInstance() meets the same name and reports it
    // with its path. The reference goes into kept_ so that the returned raw pointer stays usable
    // while this ObjectCount lives.
    const Template* find(const json& name) {
        if (!name.is_string()) return nullptr;
        std::string err;
        TemplateRef t = LoadTemplate(name.get<std::string>(), err);
        if (t) kept_.push_back(t);
        return t.get();
    }
    // Remembering counts by name keeps the work small: if 20 templates each hold the next one 10
    // times, each root is walked once instead of some 10^20 times.
    uint64_t templateCount(const Template& t, int depth) {
        auto it = memo_.find(t.name);
        if (it != memo_.end()) return it->second;
        memo_[t.name] = 1;  // a template inside itself: the build says so
        const uint64_t n = entry(t.root, depth + 1);
        memo_[t.name] = n;
        return n;
    }
    uint64_t children(const json& list, int depth) {
        uint64_t n = 0;
        if (list.is_array())
            for (const json& c : list) n = add(n, entry(c, depth + 1));
        return n;
    }
    // Returns the entry with the highest count, the first one on a tie, or null for an empty list
    // or something that is not an array.
    const json* biggest(const json& list, int depth) {
        const json* best = nullptr;
        uint64_t most = 0;
        if (list.is_array())
            for (const json& c : list)
                if (const uint64_t n = entry(c, depth + 1); n > most) {
                    most = n;
                    best = &c;
                }
        return best;
    }

    std::map<std::string, uint64_t> memo_;
    std::vector<TemplateRef> kept_;
};

// One message for a load past the cap, or empty.
std::string TooManyObjects(const json& entries) {
    ObjectCount count;
    const uint64_t n = count.entries(entries);
    // Exactly 100000 objects pass and 100001 are refused. The chain is worked out only for a
    // refusal, from the counts already remembered.
    if (n <= kMaxObjectsPerLoad) return "";
    const std::string chain = count.chain(entries);
    // A count that reached the 2^60 ceiling is no longer a real number of objects, so words
    // replace it.
    return (n >= (uint64_t(1) << 60) ? std::string("far more") : std::to_string(n)) +
           " objects in one load, past the " + std::to_string(kMaxObjectsPerLoad) + " one load may make" +
           (chain.empty() ? std::string() : " (templates " + chain + ", each holding the next over and over?)");
}

// Builds one load: call build() for each top entry, then applyFields() once. It owns the scopes
// and template references that the pending lists point to, so it has to live until the second pass
// ends.
class Builder : public LoadContext {
public:
    Builder(World& w, std::string label) : world_(w) {
        // Scopes are held by pointer because pending entries keep Scope addresses, which must
        // survive growth of the vector. The first one is the top scope.
        scopes_.push_back(std::make_unique<Scope>());
        scopes_.back()->label = std::move(label);
    }

    // Expects an object whose "ref" is a string. An empty string means no object; "/Root/Arm"
    // starts from a root, and "door/Handle" looks up the id or name "door" in the current scope
    // and then the path "Handle" below it. Null is also the answer when nothing matches.
    SceneObject* resolveObject(const json& ref) override {
        std::string s = ref["ref"].get<std::string>();
        if (s.empty()) return nullptr;
        if (s[0] == '/') {
            std::string rest = s.substr(1);
            size_t slash = rest.find('/');
            std::string first = rest.substr(0, slash);
            // Roots made by this load come before the rest of the world, so a scene finds its own
            // objects first. The first root with the name decides: if the path below it is missing
            // the result is null, and neither a later root nor the world is tried.
            for (SceneObject* r : roots_)
                if (r->name() == first)
                    return slash == std::string::npos ? r : nodeObject(r->node().find(rest.substr(slash + 1)));
            return world_.Find(s);
        }
        size_t slash = s.find('/');
        std::string id = s.substr(0, slash);
        for (Scope* sc = current_; sc; sc = sc->outer) {
            auto it = sc->ids.find(id);
            if (it == sc->ids.end()) continue;
            if (slash == std::string::npos) return it->second;
            return nodeObject(it->second->node().find(s.substr(slash + 1)));
        }
        return nullptr;
    }

    // pass 1: objects and components
    SceneObject* build(const json& e, Node* parent, Scope* scope, const std::string& path, int depth = 0) {
        // Entering a template and entering a child each add a level, so a template that contains
        // itself stops here at level 65 instead of recursing without end.
        if (depth > 64) fail(path, "objects nest deeper than 64 levels (a template that includes itself?)");
        if (!e.is_object()) fail(path, "expects an object entry, got " + JsonTypeName(e));
        for (auto& [k, v] : e.items())
            if (!kObjectKeys.count(k) && k.rfind('_', 0) != 0) fail(path + "." + k, "unknown key \"" + k + "\"");
        SceneObject* obj = e.contains("template") ? buildInstance(e, parent, scope, path, depth)
                                                  : buildPlain(e, parent, scope, path, depth);
        return obj;
    }

    // pass 2: fields, then instance overrides, in file order
    void applyFields() {
        for (auto& p : fields_) {
            // resolveObject() reads current_, so it must be set before write() is called, or
            // references would be looked up in the previous component's scope.
            current_ = p.scope;
            const TypeInfo* t = p.component->typeInfo();
            for (auto& [k, v] : p.fields->items()) {
                // "type" and "enabled" were dealt with when the component was made, and the
                // remaining exception is for notes; any other key must be a field.
                if (k == "type" || k.rfind("_comment", 0) == 0 || k == "enabled") continue;
                const FieldInfo* f = t->findField(k);
                std::string at = p.path + "." + k;
                if (!f) fail(at, "object '" + p.objectName + "': " + t->name + " has no field '" + k + "'");
                try {
                    f->write(*p.component, v, *this);
                } catch (const FieldError& err) {
                    fail(at, "object '" + p.objectName + "': " + t->name + "." + k + " " + err.what());
                }
            }
        }
        // Runs after all fields, so a "set" value replaces what the template wrote. An inner
        // instance queues its overrides before the outer one does, so when both set the same field
        // the outer value lands last and stays.
        for (auto& o : overrides_) applyOverride(o);
    }

    // Objects this load made without a parent, in file order. It stays empty when a template is
    // instantiated under a parent, and "/..." references then go straight to the world.
    std::vector<SceneObject*> roots_;
    Scope* topScope() { return scopes_.front().get(); }

private:
    static SceneObject* nodeObject(Node* n) { return n ? &n->sceneObject() : nullptr; }

    [[noreturn]] void fail(const std::string& path, const std::string& msg) { throw LoadFailure{path, msg}; }

    // Touches just the keys that are present. On an instance it runs a second time, on top of the
    // template root's own values, so a missing "position" leaves the template's position in place.
    void placement(SceneObject* obj, const json& e, const std::string& path) {
        auto vec = [&](const char* key, vec3& out) {
            if (!e.contains(key)) return false;
            const json& v = e[key];
            try {
                // A single number scales all three axes: 2 becomes (2, 2, 2). Position and
                // rotation must be arrays of three.
                if (std::string(key) == "scale" && v.is_number()) {
                    out = vec3(JsonNumberAs<float>(v));
                    return true;
                }
                if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
                    fail(path + "." + key, std::string("expects ") + key + " as [x, y, z], got " + JsonTypeName(v));
                // A number that JsonNumberAs refuses arrives as a FieldError and gets its path
                // below. The LoadFailure from fail() is a different type and passes that handler
                // untouched.
                out = {JsonNumberAs<float>(v[0]), JsonNumberAs<float>(v[1]), JsonNumberAs<float>(v[2])};
            } catch (const FieldError& err) { fail(path + "." + key, err.what()); }
            return true;
        };
        vec3 v;
        if (vec("position", v)) obj->node().setLocalPosition(v);
        if (vec("rotation", v)) obj->node().setLocalEulerAngles(v);
        if (vec("scale", v)) obj->node().setLocalScale(v);
        if (e.contains("tag")) {
            if (!e["tag"].is_string()) fail(path + ".tag", "expects a string");
            obj->setTag(e["tag"].get<std::string>());
        }
        if (e.contains("layer")) {
            const json& l = e["layer"];
            // Each kind of integer is compared in its own type, so the range is checked before any
            // conversion. A value such as 3.0 is stored as a floating-point number and is refused.
            bool ok =
                l.is_number_integer() &&
                (l.is_number_unsigned() ? l.get<uint64_t>() <= 31 : l.get<int64_t>() >= 0 && l.get<int64_t>() <= 31);
            if (!ok) fail(path + ".layer", "expects a layer number 0..31, got " + JsonTypeName(l));
            obj->setLayer(int(l.get<int64_t>()));
        }
        if (e.contains("name")) {
            if (!e["name"].is_string()) fail(path + ".name", "expects a string");
            obj->setName(e["name"].get<std::string>());
        }
    }

    // Needs the final name, so it follows placement(). An explicit id takes over an entry that an
    // earlier object's name had claimed, while a name never displaces anything: if one object is
    // named "Door" and a later one has the id "Door", references reach the later one.
    void registerId(SceneObject* obj, const json& e, Scope* scope, const std::string& path) {
        if (e.contains("id")) {
            if (!e["id"].is_string() || e["id"].get<std::string>().empty())
                fail(path + ".id", "expects a non-empty string");
            std::string id = e["id"].get<std::string>();
            // Explicit ids are tracked apart from ids because ids also holds plain names, and a
            // clash with a name is allowed.
            if (explicitIds_[scope].count(id)) fail(path + ".id", "id \"" + id + "\" is used twice");
            explicitIds_[scope].insert(id);
            scope->ids[id] = obj;
        }
        scope->ids.try_emplace(obj->name(), obj);  // names serve as ids where they are unique
    }

    void activeFlag(SceneObject* obj, const json& e, const std::string& path) {
        if (!e.contains("active")) return;
        if (!e["active"].is_boolean()) fail(path + ".active", "expects a bool");
        obj->SetActive(e["active"].get<bool>());
    }

    // Creates the components but leaves their fields for the second pass. On an instance entry
    // they are added to those the template's root already has.
    void components(SceneObject* obj, const json& e, Scope* scope, const std::string& path) {
        if (!e.contains("components")) return;
        const json& list = e["components"];
        if (!list.is_array()) fail(path + ".components", "expects an array");
        for (size_t i = 0; i < list.size(); ++i) {
            std::string at = path + ".components[" + std::to_string(i) + "]";
            const json& c = list[i];
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                fail(at, "expects a component {\"type\": name, ...fields}");
            std::string type = c["type"].get<std::string>();
            // Looked up before creation so that an unknown type and a known type that cannot be
            // created get different messages.
            const TypeInfo* t = TypeRegistry::Find(type);
            if (!t) fail(at + ".type", "object '" + obj->name() + "': unknown component type '" + type + "'");
            Component* comp = obj->AddComponentByName(type);
            if (!comp) fail(at + ".type", "component type '" + type + "' cannot be created");
            if (c.contains("enabled")) {
                if (!c["enabled"].is_boolean()) fail(at + ".enabled", "expects a bool");
                // The flag must be a bool on any component but takes effect only on a Behaviour.
                if (auto* b = dynamic_cast<Behaviour*>(comp)) b->setEnabled(c["enabled"].get<bool>());
            }
            fields_.push_back({comp, &c, scope, at, obj->name()});
        }
    }

    void children(SceneObject* obj, const json& e, Scope* scope, const std::string& path, int depth) {
        if (!e.contains("children")) return;
        const json& list = e["children"];
        if (!list.is_array()) fail(path + ".children", "expects an array");
        for (size_t i = 0; i < list.size(); ++i)
            build(list[i], &obj->node(), scope, path + ".children[" + std::to_string(i) + "]", depth + 1);
    }

    SceneObject* create(Node* parent, const std::string& name) {
        SceneObject* o = world_.CreateObject(name, parent);
        if (!parent) roots_.push_back(o);
        return o;
    }

    // The order matters: placement() sets the name that registerId() records, and components()
    // copies that name for later error messages.
    SceneObject* buildPlain(const json& e, Node* parent, Scope* scope, const std::string& path, int depth) {
        if (e.contains("set")) fail(path + ".set", "\"set\" belongs to template instances");
        SceneObject* obj = create(parent, "GameObject");
        placement(obj, e, path);
        registerId(obj, e, scope, path);
        components(obj, e, scope, path);
        children(obj, e, scope, path, depth);
        activeFlag(obj, e, path);
        return obj;
    }

    // Works with two scopes. The template's own tree uses the inner one, while the entry's id,
    // components, children and "set" values belong to the outer file and use the outer one.
    SceneObject* buildInstance(const json& e, Node* parent, Scope* outer, const std::string& path, int depth) {
        if (!e["template"].is_string()) fail(path + ".template", "expects a template name");
        std::string name = e["template"].get<std::string>();
        std::string err;
        TemplateRef t = LoadTemplate(name, err);
        if (!t) fail(path + ".template", err);
        // Pending fields and overrides point into t->root, so the template is held until the
        // Builder goes away.
        templatesKept_.push_back(t);
        scopes_.push_back(std::make_unique<Scope>());
        Scope* inner = scopes_.back().get();
        inner->label = "template " + name;
        SceneObject* obj = build(t->root, parent, inner, "template " + name, depth + 1);
        // With no name on either side the instance is called after its template. This comes before
        // registerId(), so the outer file can refer to it by that name.
        if (!e.contains("name") && !t->root.contains("name")) obj->setName(name);
        placement(obj, e, path);
        registerId(obj, e, outer, path);
        components(obj, e, outer, path);
        children(obj, e, outer, path, depth);
        activeFlag(obj, e, path);
        if (e.contains("set")) {
            if (!e["set"].is_object()) fail(path + ".set", "expects an object of \"[path:]Component.field\": value");
            // The path is added to the key for messages, and outer is stored because references in
            // the value were written in the outer file.
            for (auto& [k, v] : e["set"].items()) overrides_.push_back({obj, k, &v, outer, path + ".set." + k});
        }
        return obj;
    }

    // "Arm/Hand:Light.range" splits into the path "Arm/Hand", the type "Light" and the field
    // "range"; without a colon the instance root is the target. The last dot separates the field,
    // so a type name may contain dots. Children that the instance entry added can be reached too,
    // as all objects exist by now.
    void applyOverride(const PendingOverride& o) {
        std::string key = o.key;
        SceneObject* target = o.instanceRoot;
        size_t colon = key.find(':');
        if (colon != std::string::npos) {
            Node* n = target->node().find(key.substr(0, colon));
            if (!n) fail(o.path, "no child \"" + key.substr(0, colon) + "\" under '" + target->name() + "'");
            target = &n->sceneObject();
            key = key.substr(colon + 1);
        }
        size_t dot = key.rfind('.');
        if (dot == std::string::npos) fail(o.path, "expects \"[path:]Component.field\"");
        std::string type = key.substr(0, dot), field = key.substr(dot + 1);
        Component* c = target->GetComponentByName(type);
        if (!c) fail(o.path, "'" + target->name() + "' carries no " + type);
        const FieldInfo* f = c->typeInfo()->findField(field);
        if (!f) fail(o.path, type + " has no field '" + field + "'");
        current_ = o.scope;
        try {
            f->write(*c, *o.value, *this);
        } catch (const FieldError& err) {
            fail(o.path, "object '" + target->name() + "': " + type + "." + field + " " + err.what());
        }
    }

    World& world_;
    std::vector<std::unique_ptr<Scope>> scopes_;
    std::map<Scope*, std::set<std::string>> explicitIds_;
    std::vector<PendingFields> fields_;
    std::vector<PendingOverride> overrides_;
    std::vector<TemplateRef> templatesKept_;
    Scope* current_ = nullptr;
};

}  // namespace

// Null in the JSON clears the field. A failure becomes a FieldError, to which the Builder adds the
// object, field and path.
void Codec<TemplateRef>::decode(const json& j, TemplateRef& v, LoadContext&) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) throw FieldError("expects a template name, got " + JsonTypeName(j));
    std::string err;
    v = LoadTemplate(j.get<std::string>(), err);
    if (!v) throw FieldError("refers to a template that cannot be loaded: " + err);
}
// An empty reference is written as JSON null, which decode() reads back as empty.
json Codec<TemplateRef>::encode(const TemplateRef& v) { return v ? json(v->name) : json(); }

// Unlike Instantiate(), this makes no BeginLoading, AbortLoading or EndLoading call, and objects
// made before a failure are left in world for the caller to deal with.
bool BuildScene(World& world, const json& doc, const std::string& label, std::string& error) {
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        error = label + ": expects {\"objects\": [...]} at the top";
        return false;
    }
    if (std::string why = TooManyObjects(doc["objects"]); !why.empty()) {
        error = label + ": " + why;
        return false;
    }
    Builder b(world, label);
    try {
        const json& list = doc["objects"];
        for (size_t i = 0; i < list.size(); ++i)
            b.build(list[i], nullptr, b.topScope(), "objects[" + std::to_string(i) + "]");
        // Has to wait until the loop has built all entries, since objects[0] may refer to
        // something in objects[5].
        b.applyFields();
    } catch (const LoadFailure& f) {
        error = label + ": " + f.path + ": " + f.message;
        return false;
    }
    return true;
}

bool LoadSceneFile(World& world, Scene&, const std::string& name, std::string& error) {
    // The name is pasted into a path, so a slash or ".." is refused to keep the file directly
    // under scenes/.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        error = "scene name \"" + Utf8Safe(name) + "\" is not a plain name";
        return false;
    }
    json doc;
    bool ok = Assets::ReadJson(Assets::Path("scenes/" + name + ".json"), doc, error) &&
              BuildScene(world, doc, "scene " + name, error);
    if (!ok) lastSceneLoadError = error;
    return ok;
}

// Hands over the message and clears it, so a second call returns an empty string until another
// load fails.
std::string TakeSceneLoadError() { return std::exchange(lastSceneLoadError, std::string()); }

SceneObject* Instantiate(World& world, const TemplateRef& t, Node* parent, std::string* errorOut) {
    if (!t) {
        if (errorOut) *errorOut = "no template";
        return nullptr;
    }
    // The root is wrapped in an array because the count expects a list of entries. This check
    // comes before BeginLoading, so returning here leaves no loading phase to abort.
    if (std::string why = TooManyObjects(json::array({t->root})); !why.empty()) {
        if (errorOut) *errorOut = "template " + t->name + ": " + why;
        return nullptr;
    }
    Builder b(world, "template " + t->name);
    world.BeginLoading();
    SceneObject* obj = nullptr;
    try {
        obj = b.build(t->root, parent, b.topScope(), "template " + t->name);
        // Set before applyFields(), so a "/Name" reference to a parentless instance can already
        // match it.
        if (!t->root.contains("name")) obj->setName(t->name);
        b.applyFields();
    } catch (const LoadFailure& f) {
        world.AbortLoading();
        std::string msg = "template " + t->name + ": " + f.path + ": " + f.message;
        if (errorOut) *errorOut = msg;
        return nullptr;
    }
    // The object is held by a Ref across EndLoading, and the returned pointer is read from that
    // Ref afterwards instead of from the earlier obj.
    Ref<SceneObject> ref(obj);
    world.EndLoading(true);
    return ref.get();
}

SceneObject* Instantiate(World& world, const std::string& name, Node* parent, std::string* errorOut) {
    std::string err;
    TemplateRef t = LoadTemplate(name, err);
    if (!t) {
        if (errorOut) *errorOut = err;
        return nullptr;
    }
    return Instantiate(world, t, parent, errorOut);
}

bool LoadBuildList(std::vector<std::string>& out, std::string& error) {
    json j;
    if (!Assets::ReadJson(Assets::Path("scenes/build.json"), j, error)) return false;
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        error = "scenes/build.json: expects {\"scenes\": [names...]}";
        return false;
    }
    // Cleared once the overall shape is right, so a missing or misshapen file leaves out as it
    // was. If the third name is not a string, out holds the first two; use it only when the result
    // is true.
    out.clear();
    for (auto& s : j["scenes"]) {
        if (!s.is_string()) {
            error = "scenes/build.json: scene names must be strings";
            return false;
        }
        out.push_back(s.get<std::string>());
    }
    return true;
}

}  // namespace hw
