// A score label that counts, at _speed units per second, to each value it is given;
// a new value stops the running count where it stands and counts on from there.
#pragma once
#include "engine/scene/Component.h"
#include "engine/tween/Tween.h"

namespace hw {

class Text;

class SmoothNumberText : public Behaviour {
public:
    float _speed = 1.0f;       // units per second
    int _targetPoints = 0;     // the last value given to SetPoints
    int _points = 0;           // the value shown
    Tween _smoothTween;        // the running count
    Ref<Text> _textComponent;  // on the same object, fetched on creation

    void Awake() override;
    void SetPoints(int points);
    void UpdateText();
};

}  // namespace hw
