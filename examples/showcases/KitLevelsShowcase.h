// The KitLevels showcase scene's driver: asks the level catalogue for the stored level
// when the scene starts, levels up and regenerates on its button, decorates each
// generated level with props drawn from the template groups, and names the level and
// the template on screen.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Text;

class KitLevelsShowcase : public Behaviour {
public:
    Ref<Text> label;
    std::string propGroup = "Props";
    std::vector<vec3> propSpots;  // where drawn props stand, relative to the level

    void Start() override;
    void LevelUp();
    void Regenerate();

private:
    void Decorate();
    void Describe();
};

}  // namespace hw
