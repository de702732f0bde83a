// Rows are instantiated under the board's node (placed relative to it). A row index
// outside the board is the caller's error: it is logged and ignored rather than read
// past the list.
#include "kit/ui/LeaderboardUI.h"

#include <algorithm>

#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void LeaderboardUI::Awake() {
    // A negative count would ask for a list of negative length: it builds no row.
    const int count = std::max(0, _instanceCount);
    _instances.assign(size_t(count), nullptr);
    for (int i = 0; i < count; ++i) {
        std::string err;
        SceneObject* row = Instantiate(TheWorld(), _instancePrefab, &node(), &err);
        if (!row) {
            Log::Error("LeaderboardUI: " + err);
            continue;
        }
        _instances[size_t(i)] = row->GetComponent<LeaderboardInstanceUI>();
    }
}

LeaderboardInstanceUI* LeaderboardUI::Row(int index, const char* call) {
    if (index < 0 || index >= int(_instances.size())) {
        Log::Error(std::string("LeaderboardUI.") + call + ": no row " + std::to_string(index) + " of " +
                   std::to_string(_instances.size()));
        return nullptr;
    }
    return _instances[size_t(index)].operator->();  // a row destroyed since is an authoring error
}

void LeaderboardUI::SetPoints(int index, int points) {
    if (auto* row = Row(index, "SetPoints")) row->SetPoints(points);
}
void LeaderboardUI::SetIcon(int index, const std::string& sprite) {
    if (auto* row = Row(index, "SetIcon")) row->SetIcon(sprite);
}
void LeaderboardUI::SetUnique(int index, bool unique) {
    if (auto* row = Row(index, "SetUnique")) row->SetUnique(unique);
}
void LeaderboardUI::SetSiblingIndex(int siblingIndex) {
    if (auto* row = Row(siblingIndex, "SetSiblingIndex")) row->SetSiblingIndex(siblingIndex);
}

HW_TYPE(LeaderboardUI, Behaviour) {
    t.field("_instanceCount", &LeaderboardUI::_instanceCount).field("_instancePrefab", &LeaderboardUI::_instancePrefab);
    t.field("_instances", &LeaderboardUI::_instances);
    // SetPoints, SetIcon and SetUnique take a row and a value: code only
    t.op("GetInstanceCount", &LeaderboardUI::GetInstanceCount).op("SetSiblingIndex", &LeaderboardUI::SetSiblingIndex);
}

}  // namespace hw
