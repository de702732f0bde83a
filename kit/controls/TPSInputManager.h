// Turns a finger held on the screen into the third-person character's input: the
// direction from where the finger touched down to where it is now, length 1 (or zero).
// A scene-local singleton. Its finger subscriptions end with it.
#pragma once
#include "kit/framework/Singleton.h"

namespace hw {

class TPSCharacter;
struct Finger;

class TPSInputManager : public LocalSingleton<TPSInputManager> {
public:
    Ref<TPSCharacter> _tpsCharacter;

    void Start() override;
    void OnDestroy() override;

private:
    void OnFingerDown(const Finger& finger);
    void OnFingerUp(const Finger& finger);
    void OnFingerUpdate(const Finger& finger);
    void Unsubscribe();
    int downId_ = 0, upId_ = 0, updateId_ = 0;
};

}  // namespace hw
