// A bar of the kit: an image's fill set at once or run at a speed, coloured along a
// gradient by its fill, optionally transparent while empty (judged only when the check
// runs), optionally moved into the world-space canvas named "WorldCanvas" where it
// can follow a node.
#pragma once
#include "engine/components/Gradient.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/tween/Tween.h"

namespace hw {

class Image;

class BarUI : public Behaviour {
public:
    Ref<Image> _barImage;  // the filled image
    Gradient _gradient;    // colour over fill 0..1
    bool _hideWhileEmpty = false;
    bool _isWorldCanvas = true;  // joins "WorldCanvas" on creation
    Tween barTween;              // the last smooth fill run
    Ref<Node> _target;           // followed from the next frame on

    void Awake() override;
    void Update() override;

    void SetRatio(float ratio, float speed);  // smooth, `speed` fill units per second
    void SetRatio(float ratio);               // at once
    void CheckForEmpty();
    void SetTarget(Node* target) { _target = target; }
    void SetPosition(vec3 position);
    void SetRatioNow(float ratio) { SetRatio(ratio); }  // what wiring's "SetRatio" calls
};

}  // namespace hw
