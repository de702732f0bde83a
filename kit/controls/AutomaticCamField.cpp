// f = 60: 1080x1920 keeps 60, 1080x2340 gives ~65.385, 1536x2048 gives 52.5.
#include "kit/controls/AutomaticCamField.h"

#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

namespace {
constexpr int kFrameRate = 60;
constexpr float kReferenceAspect = 0.5625f;  // 9:16 portrait
}  // namespace

float AutomaticCamField::FitFieldOfView(float f, int width, int height) {
    const float r = (float(width) / float(height)) / kReferenceAspect;
    if (r < 1.0f) return f + f * (1.0f - r) * 0.5f;
    return f - f * (1.0f - 1.0f / r) * 0.5f;
}

void AutomaticCamField::Start() {
    Time::setTargetFrameRate(kFrameRate);
    Camera* cam = Ref<Camera>(Camera::main()).operator->();  // a scene with this needs a main camera
    cam->fieldOfView = FitFieldOfView(cam->fieldOfView, Screen::width(), Screen::height());
}

HW_TYPE(AutomaticCamField, Behaviour) {}

}  // namespace hw
