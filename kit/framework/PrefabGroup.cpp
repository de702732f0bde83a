// Drawing from a template group, and its authored form.
#include "kit/framework/PrefabGroup.h"

#include "engine/core/Random.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// Draws templates from a group and converts the group to and from JSON. Both draws return null
// rather than index outside the list. Decoding accepts only an object, treats both keys as
// optional and puts the key's name in front of a nested error; encoding writes both keys even when
// they are empty.
TemplateRef PrefabGroup::GetRandomPrefab() const {
    if (prefabs.empty()) return nullptr;
    return prefabs[size_t(Random::Range(0, int(prefabs.size())))];
}

TemplateRef PrefabGroup::GetPrefabByIndex(int index) const {
    if (index < 0 || index >= int(prefabs.size())) return nullptr;
    return prefabs[size_t(index)];
}

void Codec<PrefabGroup>::decode(const json& j, PrefabGroup& v, LoadContext& ctx) {
    if (!j.is_object())
        throw FieldError("expects a group {\"prefabGroupName\": ..., \"prefabs\": [...]}, got " + JsonTypeName(j));
    // Filled separately and moved into v only at the end: a throw from either key leaves v
    // untouched, and an absent key leaves that member empty.
    PrefabGroup g;
    if (j.contains("prefabGroupName")) {
        try {
            Codec<std::string>::decode(j["prefabGroupName"], g.prefabGroupName, ctx);
        } catch (const FieldError& e) { throw FieldError(std::string("prefabGroupName ") + e.what()); }
    }
    if (j.contains("prefabs")) {
        try {
            Codec<std::vector<TemplateRef>>::decode(j["prefabs"], g.prefabs, ctx);
        } catch (const FieldError& e) { throw FieldError(std::string("prefabs") + e.what()); }
    }
    v = std::move(g);
}

json Codec<PrefabGroup>::encode(const PrefabGroup& v) {
    return {{"prefabGroupName", v.prefabGroupName}, {"prefabs", Codec<std::vector<TemplateRef>>::encode(v.prefabs)}};
}

}  // namespace hw
