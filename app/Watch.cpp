/*
 * Parses a watch target once, then on each Poll() compares the field's JSON value on matching
 * objects with the last one seen and traces the differences; a bad target leaves error() set and
 * Poll() doing nothing.
 */
#include "app/Watch.h"

#include "engine/app/Trace.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/World.h"

namespace hw {

FieldWatch::FieldWatch(const std::string& target) {
    // "Door:Mover.speed" gives object Door, component Mover, field speed; without a colon object_
    // stays empty and matches every name.
    std::string rest = target;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        object_ = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    size_t dot = rest.find('.');
    component_ = rest.substr(0, dot);
    field_ = dot == std::string::npos ? "" : rest.substr(dot + 1);
    const TypeInfo* t = TypeRegistry::Find(component_);
    if (!t) error_ = "--watch: unknown component type '" + component_ + "'";
    else if (!t->findField(field_)) error_ = "--watch: " + component_ + " has no field '" + field_ + "'";
}

void FieldWatch::Poll(World& world) {
    if (!error_.empty()) return;
    world.ForEachObject([&](SceneObject& o) {
        if (!o.activeInHierarchy() || (!object_.empty() && o.name() != object_)) return;
        Component* c = o.GetComponentByName(component_);
        if (!c) return;
        const FieldInfo* f = c->typeInfo()->findField(field_);
        if (!f) return;
        nlohmann::json v = f->read(*c);
        // Keyed by component instance, so same-named objects are tracked apart and a first
        // sighting emits.
        auto it = last_.find(c->instanceId());
        if (it != last_.end() && it->second == v) return;
        last_[c->instanceId()] = v;
        Trace::Emit("watch", {{"object", o.name()}, {"field", component_ + "." + field_}, {"value", v}});
    });
}

}  // namespace hw
