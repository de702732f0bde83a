// The registry of component types: their names, authored fields (with defaults as
// the class initialises them), public operations and named routines. Scene files
// set fields through it, authored wiring calls operations through it, and tools
// (the --watch option, the level checker) read any field at run time.
//
// Each type is described beside its class, and its layer's RegisterTypes (listed in
// frame order in one place per layer) calls the description; nothing registers itself:
//
//   HW_TYPE(Player, Behaviour) {                // Player.cpp
//       t.field("walkSpeed", &Player::walkSpeed);
//       t.op("PlayGame", &Player::PlayGame);
//   }
//   X(Player)                                   // the game layer's type list
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"

namespace hw {

using json = nlohmann::json;

// A field value that does not fit; the loader adds file and JSON path to the message.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a loader offers to codecs while it sets fields.
class LoadContext {
public:
    virtual ~LoadContext() = default;
    // Resolves {"ref": "id"} / {"ref": "id/Child/Child"} / {"ref": "/SceneRootName/Child"}.
    virtual SceneObject* resolveObject(const json& ref) = 0;
};

std::string JsonTypeName(const json& j);

// A JSON number as a field's type: a number the type cannot hold (a float field given
// 1e300, an int field given 2^40) is refused rather than converted.
template <class A>
A JsonNumberAs(const json& j) {
    static_assert(std::is_arithmetic_v<A> && !std::is_same_v<A, bool>);
    if constexpr (std::is_integral_v<A>) {
        if (!j.is_number_integer()) throw FieldError("expects an integer, got " + JsonTypeName(j));
        bool fits = j.is_number_unsigned()
                        ? j.get<uint64_t>() <= uint64_t(std::numeric_limits<A>::max())
                        : j.get<int64_t>() >= int64_t(std::numeric_limits<A>::min()) &&
                              (std::is_unsigned_v<A> || j.get<int64_t>() <= int64_t(std::numeric_limits<A>::max()));
        if (!fits)
            throw FieldError("expects an integer from " + std::to_string(std::numeric_limits<A>::min()) + " to " +
                             std::to_string(std::numeric_limits<A>::max()) + ", got " + JsonTypeName(j));
        return A(j.is_number_unsigned() ? A(j.get<uint64_t>()) : A(j.get<int64_t>()));
    } else {
        if (!j.is_number()) throw FieldError("expects a number, got " + JsonTypeName(j));
        double d = j.get<double>();
        if (!(std::abs(d) <= double(std::numeric_limits<A>::max())))
            throw FieldError(std::string("expects a number a ") + (sizeof(A) == sizeof(float) ? "float" : "double") +
                             " can hold, got " + JsonTypeName(j));
        return A(d);
    }
}

// ---- codecs of plain values
template <>
struct Codec<bool> {
    static void decode(const json& j, bool& v, LoadContext&) {
        if (!j.is_boolean()) throw FieldError("expects a bool, got " + JsonTypeName(j));
        v = j.get<bool>();
    }
    static json encode(bool v) { return v; }
    static const char* kind() { return "bool"; }
};
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void decode(const json& j, T& v, LoadContext&) { v = JsonNumberAs<T>(j); }
    static json encode(T v) { return v; }
    static const char* kind() { return "int"; }
};
template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static void decode(const json& j, T& v, LoadContext&) {
        if (!j.is_number_integer()) throw FieldError("expects an integer (enum), got " + JsonTypeName(j));
        v = T(JsonNumberAs<int>(j));
    }
    static json encode(T v) { return int(v); }
    static const char* kind() { return "enum"; }
};
template <>
struct Codec<float> {
    static void decode(const json& j, float& v, LoadContext&) { v = JsonNumberAs<float>(j); }
    static json encode(float v) { return v; }
    static const char* kind() { return "float"; }
};
template <>
struct Codec<std::string> {
    static void decode(const json& j, std::string& v, LoadContext&) {
        if (!j.is_string()) throw FieldError("expects a string, got " + JsonTypeName(j));
        v = j.get<std::string>();
    }
    static json encode(const std::string& v) { return v; }
    static const char* kind() { return "string"; }
};
template <int N>
void DecodeFloats(const json& j, float* out, const char* what) {
    if (!j.is_array() || j.size() != size_t(N))
        throw FieldError(std::string("expects ") + what + " (an array of " + std::to_string(N) + " numbers), got " +
                         JsonTypeName(j));
    for (int i = 0; i < N; ++i) {
        if (!j[i].is_number()) throw FieldError(std::string("expects ") + what + ", got a non-number element");
        out[i] = JsonNumberAs<float>(j[i]);
    }
}
template <>
struct Codec<vec2> {
    static void decode(const json& j, vec2& v, LoadContext&) { DecodeFloats<2>(j, &v.x, "a 2-vector"); }
    static json encode(vec2 v) { return json::array({v.x, v.y}); }
    static const char* kind() { return "vec2"; }
};
template <>
struct Codec<vec3> {
    static void decode(const json& j, vec3& v, LoadContext&) { DecodeFloats<3>(j, &v.x, "a 3-vector"); }
    static json encode(vec3 v) { return json::array({v.x, v.y, v.z}); }
    static const char* kind() { return "vec3"; }
};
template <>
struct Codec<vec4> {  // also Color: [r, g, b] or [r, g, b, a], or "#rrggbb[aa]"
    static void decode(const json& j, vec4& v, LoadContext&);
    static json encode(vec4 v) { return json::array({v.x, v.y, v.z, v.w}); }
    static const char* kind() { return "color"; }
};
template <>
struct Codec<LayerMask> {
    static void decode(const json& j, LayerMask& v, LoadContext&);  // an int, or a list of layer numbers
    static json encode(LayerMask v) { return v.value; }
    static const char* kind() { return "layermask"; }
};

// ---- references
SceneObject* DecodeObjectRef(const json& j, LoadContext& ctx);  // null json -> nullptr
std::string RegisteredNameOf(const std::type_info& t);
json EncodeObjectRef(const SceneObject* o);

template <>
struct Codec<Ref<SceneObject>> {
    static void decode(const json& j, Ref<SceneObject>& v, LoadContext& ctx) { v = DecodeObjectRef(j, ctx); }
    static json encode(const Ref<SceneObject>& v) { return EncodeObjectRef(v.get()); }
    static const char* kind() { return "object"; }
};
template <>
struct Codec<Ref<Node>> {
    static void decode(const json& j, Ref<Node>& v, LoadContext& ctx) {
        SceneObject* o = DecodeObjectRef(j, ctx);
        v = o ? &o->node() : nullptr;
    }
    static json encode(const Ref<Node>& v) { return EncodeObjectRef(v ? &v->sceneObject() : nullptr); }
    static const char* kind() { return "node"; }
};
template <class C>
struct Codec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
    static void decode(const json& j, Ref<C>& v, LoadContext& ctx) {
        SceneObject* o = DecodeObjectRef(j, ctx);
        if (!o) {
            v = nullptr;
            return;
        }
        C* c = o->GetComponent<C>();
        if (!c)
            throw FieldError("expects a reference to an object carrying a " + RegisteredNameOf(typeid(C)) + ", but '" +
                             o->name() + "' has none");
        v = c;
    }
    static json encode(const Ref<C>& v) { return EncodeObjectRef(v ? &v->sceneObject() : nullptr); }
    static const char* kind() { return "component"; }
};

template <class T>
struct Codec<std::vector<T>> {
    static void decode(const json& j, std::vector<T>& v, LoadContext& ctx) {
        if (!j.is_array()) throw FieldError(std::string("expects an array, got ") + JsonTypeName(j));
        std::vector<T> out(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                Codec<T>::decode(j[i], out[i], ctx);
            } catch (const FieldError& e) { throw FieldError("[" + std::to_string(i) + "] " + e.what()); }
        }
        v = std::move(out);
    }
    static json encode(const std::vector<T>& v) {
        json a = json::array();
        for (auto& x : v) a.push_back(Codec<T>::encode(x));
        return a;
    }
    static const char* kind() { return "array"; }
};

// ---- operations' single argument
using OpArg = json;  // null (no argument), bool, integer, float or string

struct FieldInfo {
    std::string name;
    std::string kind;
    std::function<void(Component&, const json&, LoadContext&)> write;  // throws FieldError
    std::function<json(const Component&)> read;
    bool required = false;  // the authored structure check reports it when unset or empty
    // for handle fields (and lists of them): whether the field holds the handle naming
    // this slot, set or absent; empty for other fields
    std::function<bool(const Component&, const std::type_info& type, uint32_t index, uint32_t generation)> holds;
};

namespace detail {
template <class F>
struct HandleField : std::false_type {};
template <class X>
struct HandleField<Ref<X>> : std::true_type {};
template <class X>
struct HandleField<std::vector<Ref<X>>> : std::true_type {};
// a handle of type `t` naming the slot (a never-set handle names slot 0, generation 0)
template <class X>
bool Names(const Ref<X>& r, const std::type_info& t, uint32_t i, uint32_t g) {
    return typeid(X) == t && r.names(i, g);
}
template <class X>
bool Names(const std::vector<Ref<X>>& v, const std::type_info& t, uint32_t i, uint32_t g) {
    for (auto& r : v)
        if (Names(r, t, i, g)) return true;
    return false;
}
}  // namespace detail

class CheckContext;  // engine/scene/Checks.h

struct OpInfo {
    std::string name;
    std::string argKind;  // "", "bool", "int", "float", "string"
    std::function<void(Component&, const OpArg&)> call;
};

struct TypeInfo {
    std::string name;
    std::string baseName;  // resolved on use: registration order across files is free
    std::type_index cppType = typeid(void);
    std::function<std::unique_ptr<Component>()> create;  // empty for abstract bases
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;  // operations and named routines
    // the type's own authored-structure rules, beyond its required fields (Checks.h)
    std::function<void(const Component&, CheckContext&)> check;

    const TypeInfo* base() const;
    bool isA(const TypeInfo* other) const;
    const FieldInfo* findField(const std::string& n) const;  // searches bases too
    const OpInfo* findOp(const std::string& n) const;
    std::vector<const FieldInfo*> allFields() const;  // bases first
};

class TypeRegistry {
public:
    static TypeInfo& Add(const std::string& name, std::type_index cpp);
    static const TypeInfo* Find(const std::string& name);
    static const TypeInfo* FindByCppType(const Component& c);
    static const TypeInfo* FindByCppType(std::type_index t);
    static std::string CppName(const Component& c);
    static std::vector<const TypeInfo*> All();  // by name
    static std::vector<const TypeInfo*> InRegistrationOrder();
};

class Routine;
template <class T>
class TypeBuilder;

namespace detail {
template <class A>
const char* ArgKind() {
    if constexpr (std::is_same_v<A, bool>) return "bool";
    else if constexpr (std::is_integral_v<A>) return "int";
    else if constexpr (std::is_floating_point_v<A>) return "float";
    else return "string";
}
template <class A>
A ArgFrom(const OpArg& a) {
    if constexpr (std::is_same_v<A, bool>) {
        if (!a.is_boolean()) throw FieldError("expects a bool argument");
    } else if constexpr (std::is_arithmetic_v<A>) {
        if (!a.is_number()) throw FieldError("expects a number argument");
        return JsonNumberAs<A>(a);
    } else {
        if (!a.is_string()) throw FieldError("expects a string argument");
    }
    return a.get<A>();
}
void StartRoutineOn(Component& c, Routine r);
}  // namespace detail

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class F>
    TypeBuilder& field(const std::string& name, F T::*member) {
        info_.fields.push_back(
            {name, Codec<F>::kind(),
             [member](Component& c, const json& j, LoadContext& ctx) {
                 Codec<F>::decode(j, static_cast<T&>(c).*member, ctx);
             },
             [member](const Component& c) { return json(Codec<F>::encode(static_cast<const T&>(c).*member)); }});
        if constexpr (detail::HandleField<F>::value)
            info_.fields.back().holds = [member](const Component& c, const std::type_info& type, uint32_t i,
                                                 uint32_t g) {
                return detail::Names(static_cast<const T&>(c).*member, type, i, g);
            };
        return *this;
    }
    // a static field shared by all instances (read/written like the others)
    template <class F>
    TypeBuilder& staticField(const std::string& name, F* var) {
        info_.fields.push_back({name, Codec<F>::kind(),
                                [var](Component&, const json& j, LoadContext& ctx) { Codec<F>::decode(j, *var, ctx); },
                                [var](const Component&) { return json(Codec<F>::encode(*var)); }});
        return *this;
    }
    // a field read and written through accessors (the getter may return a const reference)
    template <class G, class S>
    TypeBuilder& property(const std::string& name, G (T::*get)() const, void (T::*set)(S)) {
        using F = std::decay_t<S>;
        static_assert(std::is_same_v<std::decay_t<G>, F>, "a property's getter and setter take one type");
        info_.fields.push_back(
            {name, Codec<F>::kind(),
             [set](Component& c, const json& j, LoadContext& ctx) {
                 F v{};
                 Codec<F>::decode(j, v, ctx);
                 (static_cast<T&>(c).*set)(std::move(v));
             },
             [get](const Component& c) { return json(Codec<F>::encode((static_cast<const T&>(c).*get)())); }});
        return *this;
    }
    // Marks the field added last: the structure check reports it when it is unset (a null
    // reference or clip) or empty (a list), as "T.field is not set".
    TypeBuilder& required() {
        info_.fields.back().required = true;
        return *this;
    }
    // The type's own structure rules, run by the level checker and, in debug builds, on
    // every scene load; written beside the type with the vocabulary of Checks.h.
    TypeBuilder& check(void (*fn)(const T&, CheckContext&)) {
        info_.check = [fn](const Component& c, CheckContext& ctx) { fn(static_cast<const T&>(c), ctx); };
        return *this;
    }
    template <class R>
    TypeBuilder& op(const std::string& name, R (T::*fn)()) {
        info_.ops.push_back({name, "", [fn](Component& c, const OpArg&) { invoke(c, fn); }});
        return *this;
    }
    template <class R, class A>
    TypeBuilder& op(const std::string& name, R (T::*fn)(A)) {
        using Arg = std::decay_t<A>;
        info_.ops.push_back({name, detail::ArgKind<Arg>(),
                             [fn](Component& c, const OpArg& a) { invoke(c, fn, detail::ArgFrom<Arg>(a)); }});
        return *this;
    }

private:
    template <class R, class... P, class... A>
    static void invoke(Component& c, R (T::*fn)(P...), A&&... a) {
        if constexpr (std::is_same_v<R, Routine>)
            detail::StartRoutineOn(c, (static_cast<T&>(c).*fn)(std::forward<A>(a)...));
        else (static_cast<T&>(c).*fn)(std::forward<A>(a)...);
    }
    TypeInfo& info_;
};

// Defines T under `name` and fills its fields; a second call for a type already defined
// does nothing, so every entry point may call its layers' RegisterTypes.
template <class T>
void DefineType(const char* name, const char* baseName, void (*fill)(TypeBuilder<T>&)) {
    if (const TypeInfo* known = TypeRegistry::Find(name); known && known->cppType == typeid(T)) return;
    TypeInfo& info = TypeRegistry::Add(name, typeid(T));
    if (baseName) info.baseName = baseName;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        info.create = [] { return std::unique_ptr<Component>(new T()); };
    TypeBuilder<T> b(info);
    fill(b);
}

}  // namespace hw

// Describes a component type under its C++ name, in the namespace where it is used (hw):
// defines RegisterType_T(), which the layer's type list calls. BASE is the registered
// base type's name (or empty) so lookups by base type and inherited fields work.
#define HW_TYPE_AS(T, NAME, BASE)                                                  \
    static void hw_describe_##T(::hw::TypeBuilder<T>& t);                          \
    void RegisterType_##T();                                                       \
    void RegisterType_##T() { ::hw::DefineType<T>(NAME, BASE, &hw_describe_##T); } \
    static void hw_describe_##T([[maybe_unused]] ::hw::TypeBuilder<T>& t)
#define HW_TYPE(T, BASE) HW_TYPE_AS(T, #T, #BASE)

// A layer's type list: HW_DECLARE_TYPES(MY_LIST) declares every RegisterType_T of the list,
// HW_CALL_TYPES(MY_LIST) calls them in the list's order.
#define HW_DECLARE_TYPE_(T) void RegisterType_##T();
#define HW_CALL_TYPE_(T) RegisterType_##T();
#define HW_DECLARE_TYPES(LIST) LIST(HW_DECLARE_TYPE_)
#define HW_CALL_TYPES(LIST) LIST(HW_CALL_TYPE_)
