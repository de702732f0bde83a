// The live named materials (weak: a material goes when its last renderer goes) and the
// authored form of a material reference.
#include "engine/components/Material.h"

#include "engine/scene/TypeRegistry.h"

#include <map>

namespace hw {

namespace {
// Built on the first call, so a lookup works whatever order static initialisers run in. The weak
// pointers mean the map itself keeps no material alive.
std::map<std::string, std::weak_ptr<Material>>& Live() {
    static std::map<std::string, std::weak_ptr<Material>> live;
    return live;
}
}  // namespace

MaterialRef Materials::Find(const std::string& name) {
    auto it = Live().find(name);
    if (it == Live().end()) return nullptr;
    MaterialRef m = it->second.lock();
    // The last holder has gone, so the stale entry is dropped and the caller sees the same nullptr
    // as for a name never used.
    if (!m) Live().erase(it);
    return m;
}

MaterialRef Materials::Get(const std::string& name) {
    if (MaterialRef m = Find(name)) return m;
    auto m = std::make_shared<Material>();
    m->name = name;
    // An empty name is not registered, so each Get("") gives a separate material. The map does not
    // keep the new one alive; the caller must hold the result.
    if (!name.empty()) Live()[name] = m;
    return m;
}

MaterialRef Materials::Create(Color color) {
    auto m = std::make_shared<Material>();
    m->color = color;
    return m;
}

void Codec<MaterialRef>::decode(const json& j, MaterialRef& v, LoadContext& ctx) {
    if (j.is_string()) {
        if (j.get<std::string>().empty()) throw FieldError("expects a material name, got an empty string");
        v = Materials::Get(j.get<std::string>());
        return;
    }
    if (!j.is_object())
        throw FieldError("expects a material (\"Name\" or {\"name\": ..., \"color\": ...}), got " + JsonTypeName(j));
    for (auto& [k, _] : j.items())
        if (k != "name" && k != "color") throw FieldError("material: unknown key '" + k + "' (expects name, color)");
    MaterialRef m;
    if (j.contains("name")) {
        if (!j["name"].is_string() || j["name"].get<std::string>().empty())
            throw FieldError("material: \"name\" expects a non-empty string");
        m = Materials::Get(j["name"].get<std::string>());
    } else {
        m = Materials::Create(Color(1.0f));
    }
    if (j.contains("color")) {
        // Decoded into a local first: a bad colour throws before the material, which other
        // renderers may hold, is changed.
        Color c;
        try {
            Codec<vec4>::decode(j["color"], c, ctx);
        } catch (const FieldError& e) { throw FieldError(std::string("material.color: ") + e.what()); }
        m->color = c;
    }
    v = m;
}

json Codec<MaterialRef>::encode(const MaterialRef& v) {
    if (!v) return nullptr;
    json j{{"color", Codec<vec4>::encode(v->color)}};
    // Leaving the name out sends decode down its Create branch, so an unnamed material comes back
    // unshared.
    if (!v->name.empty()) j["name"] = v->name;
    return j;
}

}  // namespace hw
