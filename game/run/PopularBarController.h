// The popularity bar: 0 to 100 points shown as the fill of an on-screen image. Each
// change lands after its own delay; changes in the middle range punch the bar, and an
// effect plays on it while popularity stands above 60. All arithmetic is single
// precision, so six high fives read 60.000004, never exactly 60.
#pragma once
#include "engine/components/ParticleEffect.h"
#include "engine/routine/Routine.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Image.h"
#include "kit/framework/Singleton.h"

namespace hw {

class PopularBarController : public LocalSingleton<PopularBarController> {
public:
    Ref<SceneObject> barParent;  // the bar's container, hidden at the level end
    Ref<Image> barFill;          // fill 0..1 = popularity / 100
    Ref<ParticleEffect> barFx;   // plays while popularity is high
    bool isPunch = true;         // whether the next change punches the bar

    void Start() override;

    // Changes the bar by `amount` points after `duration` seconds; returns at once.
    void BarAmount(float amount, float duration);
    // With true, hides the bar and stops its effect. Returns the points as they stand.
    float BarDisabled(bool disabled);

private:
    friend struct PopularBarControllerFields;
    Routine BarRoutine(float amount, float duration);
    void SetFill(float fill);
};

}  // namespace hw
