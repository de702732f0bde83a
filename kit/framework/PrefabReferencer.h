// Named groups of templates for a scene: a random member or a member by index, drawn
// by group name. A scene-local singleton; a game adds the code or wiring that draws.
#pragma once
#include <string>
#include <vector>

#include "kit/framework/PrefabGroup.h"
#include "kit/framework/Singleton.h"

namespace hw {

class PrefabReferencer : public LocalSingleton<PrefabReferencer> {
public:
    std::vector<PrefabGroup> _prefabGroups;

    // The first group of that exact name; absent (silently) when none matches.
    TemplateRef GetRandomPrefab(const std::string& groupName);
    // The first group of that name; absent when none matches ("no group found" in the
    // log) or when the index is outside the group.
    TemplateRef GetPrefabByIndex(const std::string& groupName, int index);

private:
    const PrefabGroup* find(const std::string& groupName) const;
};

}  // namespace hw
