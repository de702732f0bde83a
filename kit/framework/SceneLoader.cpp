// Faded scene changes: close the fader, load, leave the fader closed.
#include "kit/framework/SceneLoader.h"

#include "engine/scene/TypeRegistry.h"
#include "kit/framework/FaderManager.h"

namespace hw {

void SceneLoader::LoadScene(const std::string& sceneName) { StartRoutine(LoadSceneCo(sceneName)); }

Routine SceneLoader::LoadSceneCo(std::string sceneName) {
    if (_passingScene) co_return;  // dropped, not queued
    _passingScene = true;
    // Without a fader the scene still loads, only unfaded.
    if (FaderManager* fader = FaderManager::Instance.get()) co_await fader->CloseTheater();
    TheWorld().LoadScene(sceneName);
    _passingScene = false;
}

HW_TYPE(SceneLoader, Behaviour) {
    t.field("_passingScene", &SceneLoader::_passingScene);
    t.op("LoadScene", &SceneLoader::LoadScene);
    t.op("LoadSceneCo", &SceneLoader::LoadSceneCo);
}

}  // namespace hw
