// Reaches the catalogue and the groups through their singletons, so a second load of
// the scene (whose own catalogue copy removes itself) keeps working.
#include "examples/showcases/KitLevelsShowcase.h"

#include "engine/io/SceneFile.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"
#include "kit/framework/HCLevelManager.h"
#include "kit/framework/PrefabReferencer.h"

namespace hw {

// Drives the stored level through one path, shared by the scene start and the level-up button:
// generate, decorate, describe. Generation has to come first, because the other two steps ask the
// level manager for the current level. Init runs once here, ahead of the first generation.
void KitLevelsShowcase::Start() {
    HCLevelManager::Instance()->Init();
    Regenerate();
}

void KitLevelsShowcase::LevelUp() {
    HCLevelManager::Instance()->LevelUp();
    Regenerate();
}

void KitLevelsShowcase::Regenerate() {
    HCLevelManager::Instance()->GenerateCurrentLevel();
    Decorate();
    Describe();
}

void KitLevelsShowcase::Decorate() {
    SceneObject* level = HCLevelManager::Instance()->GetCurrentLevel();
    if (!level) return;
    // The first spot takes the group's template 0, so it does not depend on the draw; the later
    // spots draw at random, and the same template may come up more than once.
    for (size_t i = 0; i < propSpots.size(); ++i) {
        TemplateRef t = i == 0 ? PrefabReferencer::Instance()->GetPrefabByIndex(propGroup, 0)
                               : PrefabReferencer::Instance()->GetRandomPrefab(propGroup);
        // Without a template this spot stays empty and the loop goes on to the next.
        if (!t) continue;
        // The prop is created under the level's node, so its spot is an offset from the level and
        // moves with it.
        if (SceneObject* prop = Instantiate(TheWorld(), t, &level->node())) prop->node().setLocalPosition(propSpots[i]);
    }
}

void KitLevelsShowcase::Describe() {
    HCLevelManager& m = *HCLevelManager::Instance();
    SceneObject* level = m.GetCurrentLevel();
    if (label)
        label->setText("Level " + std::to_string(m.GetGlobalLevelIndex() + 1) + " - " +
                       (level ? level->name() : std::string("none")));
}

HW_TYPE(KitLevelsShowcase, Behaviour) {
    t.field("label", &KitLevelsShowcase::label).field("propGroup", &KitLevelsShowcase::propGroup);
    t.field("propSpots", &KitLevelsShowcase::propSpots);
    t.op("LevelUp", &KitLevelsShowcase::LevelUp).op("Regenerate", &KitLevelsShowcase::Regenerate);
}

}  // namespace hw
