// Row setters; the sibling index is the order in which a layout stacks the rows.
#include "kit/ui/LeaderboardInstanceUI.h"

#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

// Passes a row's values straight to its image, texts and node. The row keeps no copy of them, so
// the setters can be called in any order and the last call for each one wins. The image and text
// handles are dereferenced untested, so they must be assigned before a setter runs.
void LeaderboardInstanceUI::SetIcon(const std::string& sprite) { _image->setSprite(sprite); }
void LeaderboardInstanceUI::SetNameText(const std::string& text) { _nameText->setText(text); }
void LeaderboardInstanceUI::SetPoints(int points) { _pointText->setText(std::to_string(points)); }
void LeaderboardInstanceUI::SetSiblingIndex(int index) { node().setSiblingIndex(index); }

void LeaderboardInstanceUI::SetUnique(bool unique) {
    // Both cases write a colour, so a row loses its highlight only through a call with false; the
    // name text is never tinted.
    _pointText->setColor(unique ? _uniqueTextColor : vec4(1.0f, 1.0f, 1.0f, 1.0f));
}

HW_TYPE(LeaderboardInstanceUI, Behaviour) {
    t.field("_image", &LeaderboardInstanceUI::_image).field("_nameText", &LeaderboardInstanceUI::_nameText);
    t.field("_pointText", &LeaderboardInstanceUI::_pointText);
    t.field("_uniqueTextColor", &LeaderboardInstanceUI::_uniqueTextColor);
    t.op("SetIcon", &LeaderboardInstanceUI::SetIcon).op("SetNameText", &LeaderboardInstanceUI::SetNameText);
    t.op("SetPoints", &LeaderboardInstanceUI::SetPoints).op("SetSiblingIndex", &LeaderboardInstanceUI::SetSiblingIndex);
    t.op("SetUnique", &LeaderboardInstanceUI::SetUnique);
}

}  // namespace hw
