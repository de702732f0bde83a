// The popularity bar's changes. Every change waits on its own and reads the fill when
// its wait ends, so the punch and the effect follow the value from before the change.
#include "game/run/PopularBarController.h"

#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"

namespace hw {

void PopularBarController::Start() { barFill->setFillAmount(0.0f); }

void PopularBarController::BarAmount(float amount, float duration) {
    RaiseSignal({"popularity_due", sceneObject().name(), {}, amount, duration});
    StartRoutine(BarRoutine(amount, duration));
}

Routine PopularBarController::BarRoutine(float amount, float duration) {
    co_await Wait{duration};
    if (isPunch) tween::PunchScale(barFill->node(), vec3(0.0f, 0.2f, 0.0f), 0.15f, 10, 1.0f);
    float p = barFill->fillAmount() * 100.0f;  // before this change; never exactly 60 in float
    if (p > 60.0f) barFx->Play();
    else if (p < 60.0f) barFx->Stop();
    isPunch = 10.0f <= p && p <= 95.0f;  // the bar punches only in its middle range
    SetFill(barFill->fillAmount() + amount / 100.0f);
}

void PopularBarController::SetFill(float fill) {
    barFill->setFillAmount(fill);  // the image keeps it within 0 and 1
    float points = barFill->fillAmount() * 100.0f;
    Trace::Emit("popularity", {{"points", points}});
    RaiseSignal({"popularity", sceneObject().name(), {}, points});
}

float PopularBarController::BarDisabled(bool disabled) {
    if (disabled) {
        barParent->SetActive(false);
        barFx->Stop();
    }
    return barFill->fillAmount() * 100.0f;
}

struct PopularBarControllerFields {
    static void Fill(TypeBuilder<PopularBarController>& t) {
        t.field("barParent", &PopularBarController::barParent).required();
        t.field("barFill", &PopularBarController::barFill).required();
        t.field("barFx", &PopularBarController::barFx).required();
        t.field("isPunch", &PopularBarController::isPunch);
        t.op("BarDisabled", &PopularBarController::BarDisabled);
        // BarAmount(amount, duration) takes two arguments; authored wiring passes one.
    }
};

HW_TYPE(PopularBarController, Behaviour) { PopularBarControllerFields::Fill(t); }

}  // namespace hw
