/*
 * Stores the component types that DefineType registers and answers lookups by name or C++ type,
 * and holds the longer codecs that turn scene JSON into field values. Types name their base by
 * string, and every walk over inherited fields, operations or kinds follows base(), which looks
 * that name up again at each step. Codecs report bad input by throwing FieldError, with
 * JsonTypeName wording what was found.
 */
#include "engine/scene/TypeRegistry.h"

#include <cxxabi.h>

#include "engine/routine/Routine.h"
#include "engine/scene/World.h"

namespace hw {
namespace {
// byName owns each TypeInfo; the other two containers point to the same objects. Holding them by
// unique_ptr keeps their addresses fixed, which isA and the type_ pointer of components rely on.
struct Registry {
    std::map<std::string, std::unique_ptr<TypeInfo>> byName;
    std::map<std::type_index, TypeInfo*> byCpp;
    std::vector<const TypeInfo*> inOrder;
};
Registry& Reg() {
    // Built on first use, so registration does not depend on the order in which static objects are
    // initialised.
    static Registry r;
    return r;
}
}  // namespace

std::string JsonTypeName(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return j.get<bool>() ? "true" : "false";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "the integer " + j.dump();
        case json::value_t::number_float:
            return "the number " + j.dump();
        case json::value_t::string:
            // The replace handler keeps dump from throwing on invalid UTF-8, which would hide the
            // error being reported.
            return "the string " + j.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a value";
    }
}

void Codec<vec4>::decode(const json& j, vec4& v, LoadContext&) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (!s.empty() && s[0] == '#') s = s.substr(1);
        if ((s.size() != 6 && s.size() != 8) || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw FieldError("expects a colour \"#rrggbb\" or \"#rrggbbaa\", got " + JsonTypeName(j));
        unsigned long x = std::stoul(s, nullptr, 16);
        // Six digits get an opaque alpha, so both forms unpack alike: "#ff8000" becomes 0xff8000ff
        // and then about (1, 0.5, 0, 1).
        if (s.size() == 6) x = (x << 8) | 0xff;
        v = vec4(float((x >> 24) & 255), float((x >> 16) & 255), float((x >> 8) & 255), float(x & 255)) / 255.0f;
        return;
    }
    if (j.is_array() && j.size() == 3) {
        DecodeFloats<3>(j, &v.x, "a colour");
        v.w = 1.0f;
        return;
    }
    DecodeFloats<4>(j, &v.x, "a colour or 4-vector");
}

void Codec<LayerMask>::decode(const json& j, LayerMask& v, LoadContext&) {
    if (j.is_number_integer()) {
        // A bare integer is the mask itself, not a layer number: 5 selects layers 0 and 2, while
        // the list [5] gives 1 << 5 = 32.
        v.value = JsonNumberAs<int>(j);
        return;
    }
    if (j.is_array()) {
        int m = 0;
        for (auto& e : j) {
            // An element that is no integer becomes -1, so the range check below rejects it as
            // well.
            int layer = e.is_number_integer() ? JsonNumberAs<int>(e) : -1;
            if (layer < 0 || layer > 31) throw FieldError("expects layer numbers 0..31 in a layer mask");
            m |= 1 << layer;
        }
        v.value = m;
        return;
    }
    throw FieldError("expects a layer mask (an integer or a list of layers), got " + JsonTypeName(j));
}

// Null is a valid empty reference, but one that names an object which cannot be resolved is an
// error, so a broken link does not pass for an unset field.
SceneObject* DecodeObjectRef(const json& j, LoadContext& ctx) {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string())
        throw FieldError("expects a reference {\"ref\": \"id\"} or null, got " + JsonTypeName(j));
    SceneObject* o = ctx.resolveObject(j);
    if (!o) throw FieldError("refers to a missing object \"" + j["ref"].get<std::string>() + "\"");
    return o;
}

json EncodeObjectRef(const SceneObject* o) {
    if (!o) return nullptr;
    std::string path = o->name();
    // Each parent is put in front, so Handle under Door under Level ends as "/Level/Door/Handle",
    // the rooted form that LoadContext::resolveObject describes.
    for (Node* p = o->node().parent(); p; p = p->parent()) path = p->sceneObject().name() + "/" + path;
    return json{{"ref", "/" + path}};
}

std::string RegisteredNameOf(const std::type_info& t) {
    if (auto* info = TypeRegistry::FindByCppType(std::type_index(t))) return info->name;
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string n = d ? d : t.name();
    // Freed only after the text is copied into n; free accepts the null left by a failed
    // demangling.
    std::free(d);
    if (n.rfind("hw::", 0) == 0) n = n.substr(4);
    return n;
}

// Null both for a type without a base and for a base name that is not registered, so a walk ends
// quietly at either.
const TypeInfo* TypeInfo::base() const { return baseName.empty() ? nullptr : TypeRegistry::Find(baseName); }

bool TypeInfo::isA(const TypeInfo* other) const {
    if (!other) return false;
    for (const TypeInfo* t = this; t; t = t->base())
        if (t == other) return true;
    return false;
}

const FieldInfo* TypeInfo::findField(const std::string& n) const {
    // Starts at the type itself, so a derived field hides a base field of the same name; allFields
    // lists both.
    for (const TypeInfo* t = this; t; t = t->base())
        for (auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const OpInfo* TypeInfo::findOp(const std::string& n) const {
    for (const TypeInfo* t = this; t; t = t->base())
        for (auto& o : t->ops)
            if (o.name == n) return &o;
    return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::allFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = this; t; t = t->base()) chain.insert(chain.begin(), t);
    std::vector<const FieldInfo*> out;
    for (auto* t : chain)
        for (auto& f : t->fields) out.push_back(&f);
    return out;
}

TypeInfo& TypeRegistry::Add(const std::string& name, std::type_index cpp) {
    auto& r = Reg();
    auto& slot = r.byName[name];
    // A known name keeps its TypeInfo, so pointers already handed out stay valid and inOrder gets
    // no second entry.
    if (!slot) {
        slot = std::make_unique<TypeInfo>();
        r.inOrder.push_back(slot.get());
    }
    slot->name = name;
    slot->cppType = cpp;
    r.byCpp[cpp] = slot.get();
    return *slot;
}

const TypeInfo* TypeRegistry::Find(const std::string& name) {
    auto& r = Reg();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::FindByCppType(std::type_index t) {
    auto& r = Reg();
    auto it = r.byCpp.find(t);
    return it == r.byCpp.end() ? nullptr : it->second;
}

// typeid on a reference to a polymorphic object gives its dynamic type, so the most derived class
// is looked up, not Component.
const TypeInfo* TypeRegistry::FindByCppType(const Component& c) { return FindByCppType(std::type_index(typeid(c))); }

std::string TypeRegistry::CppName(const Component& c) { return RegisteredNameOf(typeid(c)); }

std::vector<const TypeInfo*> TypeRegistry::All() {
    std::vector<const TypeInfo*> out;
    for (auto& [n, t] : Reg().byName) out.push_back(t.get());
    return out;
}

std::vector<const TypeInfo*> TypeRegistry::InRegistrationOrder() { return Reg().inOrder; }

void detail::StartRoutineOn(Component& c, Routine r) {
    // Only a Behaviour can run routines; for another component the routine is dropped without
    // being started.
    if (auto* b = dynamic_cast<Behaviour*>(&c)) b->StartRoutine(std::move(r));
}

}  // namespace hw
