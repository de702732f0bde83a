// The level catalogue for games whose levels are templates: a global level counter kept
// in stored settings under "HCLevel", mapped to a template (the counter itself while it
// is within the list, afterwards a random one that is never the last), instantiated at
// the scene root. A persistent singleton; wiring or game code calls its operations.
#pragma once
#include <vector>

#include "engine/io/SceneFile.h"
#include "kit/framework/Singleton.h"

namespace hw {

class HCLevelManager : public GenericSingleton<HCLevelManager> {
public:
    static constexpr const char* kStoreKey = "HCLevel";

    std::vector<TemplateRef> _levelPrefabs;  // the level templates, in play order
    int _levelIndex = 0;                     // index into _levelPrefabs of the level to generate
    bool _forceLevel = false;                // Init keeps the authored _levelIndex
    int _globalLevelIndex = 0;               // 0 for the first level, growing without bound
    Ref<SceneObject> _currentLevel;          // the instance generated last

    void Init();
    void GenerateCurrentLevel();
    SceneObject* GetCurrentLevel() { return _currentLevel.get(); }
    void LevelUp();
    int GetGlobalLevelIndex() { return _globalLevelIndex; }

private:
    int IndexFromCounter(int counter) const;
};

}  // namespace hw
