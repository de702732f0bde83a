// Choosing, generating and advancing the catalogue's level. Past the end of the list
// the one exception passed to RandomIntExcept is the counter itself (>= n), which only
// shrinks the draw: every template but the last comes back at random.
#include "kit/framework/HCLevelManager.h"

#include <limits>
#include <string>

#include "engine/core/Log.h"
#include "engine/io/Settings.h"
#include "engine/scene/TypeRegistry.h"
#include "kit/framework/GameUtility.h"

namespace hw {

int HCLevelManager::IndexFromCounter(int counter) const {
    const int n = int(_levelPrefabs.size());
    if (counter < n) return counter;
    return GameUtility::RandomIntExcept(n, {counter});
}

void HCLevelManager::Init() {
    _globalLevelIndex = Settings::GetInt(kStoreKey, 0);
    if (_globalLevelIndex < 0) {  // a counter below the first level names no template
        Log::Warning(std::string("stored level counter \"") + kStoreKey + "\" is " + std::to_string(_globalLevelIndex) +
                     ", below 0; starting from the first level");
        _globalLevelIndex = 0;
    }
    if (_forceLevel) return;
    _levelIndex = IndexFromCounter(_globalLevelIndex);
}

void HCLevelManager::GenerateCurrentLevel() {
    if (_currentLevel) TheWorld().Destroy(_currentLevel.get());
    // An index outside the list (no templates, or a forced index past the end) would
    // read past it: report it and generate nothing.
    if (_levelIndex < 0 || _levelIndex >= int(_levelPrefabs.size()) || !_levelPrefabs[size_t(_levelIndex)]) {
        Log::Error("HCLevelManager: no level template at index " + std::to_string(_levelIndex) + " of " +
                   std::to_string(_levelPrefabs.size()));
        _currentLevel = nullptr;
        return;
    }
    std::string err;
    SceneObject* made = Instantiate(TheWorld(), _levelPrefabs[size_t(_levelIndex)], nullptr, &err);
    if (!made) Log::Error("HCLevelManager: " + err);
    _currentLevel = made;
}

void HCLevelManager::LevelUp() {
    if (_globalLevelIndex < std::numeric_limits<int>::max()) ++_globalLevelIndex;  // saturates, never overflows
    Settings::SetInt(kStoreKey, _globalLevelIndex);
    _levelIndex = IndexFromCounter(_globalLevelIndex);
}

HW_TYPE(HCLevelManager, Behaviour) {
    t.field("_levelPrefabs", &HCLevelManager::_levelPrefabs).field("_levelIndex", &HCLevelManager::_levelIndex);
    t.field("_forceLevel", &HCLevelManager::_forceLevel).field("_globalLevelIndex", &HCLevelManager::_globalLevelIndex);
    t.field("_currentLevel", &HCLevelManager::_currentLevel);
    t.op("Init", &HCLevelManager::Init).op("GenerateCurrentLevel", &HCLevelManager::GenerateCurrentLevel);
    t.op("GetCurrentLevel", &HCLevelManager::GetCurrentLevel).op("LevelUp", &HCLevelManager::LevelUp);
    t.op("GetGlobalLevelIndex", &HCLevelManager::GetGlobalLevelIndex);
}

}  // namespace hw
