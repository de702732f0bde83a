// A named list of templates, authored as a record inside PrefabReferencer:
//   {"prefabGroupName": "Coins", "prefabs": ["KitCoin", "KitGem"]}
#pragma once
#include <string>
#include <vector>

#include "engine/io/SceneFile.h"

namespace hw {

struct PrefabGroup {
    std::string prefabGroupName;
    std::vector<TemplateRef> prefabs;

    // A member drawn uniformly; absent for an empty group (instead of reading past the list).
    TemplateRef GetRandomPrefab() const;
    // Absent for an index outside the list.
    TemplateRef GetPrefabByIndex(int index) const;
};

template <>
struct Codec<PrefabGroup> {
    static void decode(const nlohmann::json& j, PrefabGroup& v, LoadContext& ctx);
    static nlohmann::json encode(const PrefabGroup& v);
    static const char* kind() { return "prefabGroup"; }
};

}  // namespace hw
