// One row of the kit's leaderboard: an icon, a name, a points text, and a highlight
// colour for the points text of the highlighted row.
#pragma once
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Image;
class Text;

class LeaderboardInstanceUI : public Behaviour {
public:
    Ref<Image> _image;
    Ref<Text> _nameText;
    Ref<Text> _pointText;
    vec4 _uniqueTextColor{1.0f};

    void SetIcon(const std::string& sprite);
    void SetNameText(const std::string& text);
    void SetPoints(int points);
    void SetSiblingIndex(int index);
    void SetUnique(bool unique);  // off means opaque white, not the template's colour
};

}  // namespace hw
