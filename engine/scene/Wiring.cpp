/*
 * Turns authored JSON into a list of calls on scene objects, runs them on demand and writes them
 * back. Decoding checks every entry against the type registry and its target, so a bad name fails
 * at load and not at the first Invoke. Invoke looks component and operation up again by name,
 * since a target may have changed since then.
 */
#include "engine/scene/Wiring.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

struct WireCall {
    Ref<SceneObject> target;
    std::string component;
    std::string call;
    json arg;  // null when the operation takes none
};

// The special members are defaulted here because the vector needs the complete WireCall, which the
// header only declares.
Wiring::Wiring() = default;
Wiring::Wiring(const Wiring&) = default;
Wiring::Wiring(Wiring&&) noexcept = default;
Wiring& Wiring::operator=(const Wiring&) = default;
Wiring& Wiring::operator=(Wiring&&) noexcept = default;
Wiring::~Wiring() = default;

bool Wiring::empty() const { return calls.empty(); }

bool InvokeOperation(SceneObject& target, const std::string& component, const std::string& call, const json& arg,
                     std::string* error) {
    Component* c = target.GetComponentByName(component);
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        else Log::Error(m);
        return false;
    };
    if (!c) return fail("'" + target.name() + "' has no " + component);
    const TypeInfo* t = c->typeInfo();
    const OpInfo* op = t ? t->findOp(call) : nullptr;
    if (!op) return fail(component + " has no operation '" + call + "'");
    try {
        // Only a FieldError becomes a false return; any other exception passes through to the
        // caller.
        op->call(*c, arg);
    } catch (const FieldError& e) { return fail(component + "." + call + ": " + e.what()); }
    return true;
}

void Wiring::Invoke() const {
    auto copy = calls;  // a call may change the wiring (or destroy its owner)
    for (auto& c : copy) {
        if (!c.target) {
            Log::Warning("wired call " + c.component + "." + c.call + " skipped: its target is gone");
            continue;
        }
        // No error string is passed, so a failure is logged and the remaining calls still run.
        InvokeOperation(*c.target, c.component, c.call, c.arg);
    }
}

void Codec<Wiring>::decode(const json& j, Wiring& w, LoadContext& ctx) {
    if (!j.is_array()) throw FieldError("expects a list of wired calls, got " + JsonTypeName(j));
    // Filled apart from w, so a throw on any entry leaves the old wiring untouched.
    Wiring out;
    for (size_t i = 0; i < j.size(); ++i) {
        const json& e = j[i];
        std::string at = "[" + std::to_string(i) + "] ";
        if (!e.is_object() || !e.contains("target") || !e.contains("component") || !e.contains("call") ||
            !e["component"].is_string() || !e["call"].is_string())
            throw FieldError(at + "expects {\"target\": {\"ref\": ...}, \"component\": name, \"call\": name}");
        WireCall c;
        c.target = DecodeObjectRef(e["target"], ctx);
        c.component = e["component"].get<std::string>();
        c.call = e["call"].get<std::string>();
        // A missing "arg" and an explicit null both end up as null, meaning no argument.
        c.arg = e.value("arg", json());
        const TypeInfo* t = TypeRegistry::Find(c.component);
        if (!t) throw FieldError(at + "unknown component type '" + c.component + "'");
        const OpInfo* op = t->findOp(c.call);
        if (!op) throw FieldError(at + c.component + " has no operation '" + c.call + "'");
        if (!c.target->GetComponentByName(c.component))
            throw FieldError(at + "target '" + c.target->name() + "' carries no " + c.component);
        bool hasArg = !c.arg.is_null();
        // Equal means mismatch: an empty argKind with arg 5 gives true == true and throws, as does
        // "int" with no arg (false == false). The argument's own type is not compared here.
        if (op->argKind.empty() == hasArg)
            throw FieldError(at + c.component + "." + c.call +
                             (hasArg ? " takes no argument" : " needs an argument (" + op->argKind + ")"));
        out.calls.push_back(std::move(c));
    }
    w = std::move(out);
}

json Codec<Wiring>::encode(const Wiring& w) {
    json a = json::array();
    for (auto& c : w.calls) {
        json e{{"target", EncodeObjectRef(c.target.get())}, {"component", c.component}, {"call", c.call}};
        // Left out when null, which decode reads back as null.
        if (!c.arg.is_null()) e["arg"] = c.arg;
        a.push_back(e);
    }
    return a;
}

}  // namespace hw
