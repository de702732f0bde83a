// Written on creation only: a later change of Point leaves the label as it was.
#include "kit/ui/TextPoint.h"

#include <string>

#include "engine/components/MeshText.h"
#include "engine/scene/Node.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void TextPoint::Awake() { Text->setText(std::to_string(Point)); }

void TextPoint::Update() { Text->node().setEulerAngles(vec3(90.0f, 0.0f, 0.0f)); }

void TextPoint::DisableText() { Text->setEnabled(false); }

HW_TYPE(TextPoint, Behaviour) {
    t.field("Point", &TextPoint::Point).field("Text", &TextPoint::Text);
    t.op("DisableText", &TextPoint::DisableText);
}

}  // namespace hw
