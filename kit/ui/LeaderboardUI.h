// A leaderboard of a fixed number of rows, built from a row template as the last
// children of the board's node when the board is created, with indexed access.
#pragma once
#include <string>
#include <vector>

#include "engine/io/SceneFile.h"
#include "engine/scene/Component.h"
#include "kit/ui/LeaderboardInstanceUI.h"

namespace hw {

class LeaderboardUI : public Behaviour {
public:
    int _instanceCount = 3;
    TemplateRef _instancePrefab;                         // one row, carrying a LeaderboardInstanceUI
    std::vector<Ref<LeaderboardInstanceUI>> _instances;  // creation order

    void Awake() override;

    int GetInstanceCount() { return _instanceCount; }
    void SetPoints(int index, int points);
    void SetIcon(int index, const std::string& sprite);
    void SetUnique(int index, bool unique);
    // Moves row `siblingIndex` to child position `siblingIndex`.
    void SetSiblingIndex(int siblingIndex);

private:
    LeaderboardInstanceUI* Row(int index, const char* call);
};

}  // namespace hw
