// A persistent loader for faded scene changes: closes the fader, loads the scene and
// leaves the fader closed. Requests that arrive while one is under way are dropped.
// The level flow itself loads scenes directly; this is for scenes that wire it up.
#pragma once
#include <string>

#include "engine/routine/Routine.h"
#include "kit/framework/Singleton.h"

namespace hw {

class SceneLoader : public GenericSingleton<SceneLoader> {
public:
    bool _passingScene = false;  // a faded load is under way

    void LoadScene(const std::string& sceneName);
    Routine LoadSceneCo(std::string sceneName);
};

}  // namespace hw
