// Group lookup by exact, case-sensitive name; the first of two same-named groups wins.
#include "kit/framework/PrefabReferencer.h"

#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

const PrefabGroup* PrefabReferencer::find(const std::string& groupName) const {
    for (const PrefabGroup& g : _prefabGroups)
        if (g.prefabGroupName == groupName) return &g;
    return nullptr;
}

TemplateRef PrefabReferencer::GetRandomPrefab(const std::string& groupName) {
    const PrefabGroup* g = find(groupName);
    return g ? g->GetRandomPrefab() : nullptr;
}

TemplateRef PrefabReferencer::GetPrefabByIndex(const std::string& groupName, int index) {
    const PrefabGroup* g = find(groupName);
    if (!g) {
        Log::Warning("no group found");
        return nullptr;
    }
    return g->GetPrefabByIndex(index);
}

HW_TYPE(PrefabReferencer, Behaviour) {
    t.field("_prefabGroups", &PrefabReferencer::_prefabGroups);
    t.op("GetRandomPrefab", &PrefabReferencer::GetRandomPrefab);  // GetPrefabByIndex takes two arguments: code only
}

}  // namespace hw
