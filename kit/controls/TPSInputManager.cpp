// Subscribes when it starts; the handlers hold a handle to the manager and the
// subscriptions are removed when it is destroyed, so the touch source never calls a
// manager that is gone.
#include "kit/controls/TPSInputManager.h"

#include "engine/input/Input.h"
#include "engine/scene/TypeRegistry.h"
#include "kit/controls/TPSCharacter.h"

namespace hw {

namespace {
// A delta too short to have a direction gives a zero input.
vec2 Direction(vec2 delta) {
    const float len = glm::length(delta);
    return len > 1e-5f ? delta / len : vec2(0.0f);
}
}  // namespace

void TPSInputManager::Start() {
    downId_ = Input::OnFingerDown().Add(*this, [this](const Finger& f) { OnFingerDown(f); });
    upId_ = Input::OnFingerUp().Add(*this, [this](const Finger& f) { OnFingerUp(f); });
    updateId_ = Input::OnFingerUpdate().Add(*this, [this](const Finger& f) { OnFingerUpdate(f); });
}

void TPSInputManager::OnDestroy() { Unsubscribe(); }

void TPSInputManager::Unsubscribe() {
    if (!Engine::TryGet<Input>()) return;
    if (downId_) Input::OnFingerDown().Remove(downId_);
    if (upId_) Input::OnFingerUp().Remove(upId_);
    if (updateId_) Input::OnFingerUpdate().Remove(updateId_);
    downId_ = upId_ = updateId_ = 0;
}

void TPSInputManager::OnFingerDown(const Finger&) {}

void TPSInputManager::OnFingerUp(const Finger&) { _tpsCharacter->SetInput(vec2(0.0f)); }

void TPSInputManager::OnFingerUpdate(const Finger& finger) {
    _tpsCharacter->SetInput(Direction(finger.swipeScaledDelta));
}

HW_TYPE(TPSInputManager, Behaviour) { t.field("_tpsCharacter", &TPSInputManager::_tpsCharacter); }

}  // namespace hw
