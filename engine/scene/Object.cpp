/*
 * Gives each object a slot in one table and raises the slot's generation when the object dies, so
 * older handles stop matching even after the slot is reused.
 */
#include "engine/scene/Object.h"

#include <typeinfo>

namespace hw {
namespace {
struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
};
// A function-local static is built on first use, so objects created during static initialisation
// find the table ready.
std::vector<Slot>& Slots() {
    static std::vector<Slot> s(1);
    return s;
}  // slot 0 unused
std::vector<uint32_t>& FreeSlots() {
    static std::vector<uint32_t> f;
    return f;
}
size_t live = 0;
}  // namespace

Object::Object() {
    auto& slots = Slots();
    auto& free = FreeSlots();
    if (!free.empty()) {
        slot_ = free.back();
        free.pop_back();
    } else {
        slot_ = uint32_t(slots.size());
        slots.push_back({});
    }
    slots[slot_].object = this;
    generation_ = slots[slot_].generation;
    ++live;
}

Object::~Object() {
    auto& s = Slots()[slot_];
    s.object = nullptr;
    if (++s.generation == 0) s.generation = 1;  // 0 means "never set" in a Ref
    FreeSlots().push_back(slot_);
    --live;
}

// Once slot 5 is freed its generation goes from 1 to 2, so handle (5, 1) gives null.
Object* Object::Lookup(uint32_t index, uint32_t generation) {
    auto& slots = Slots();
    if (index >= slots.size()) return nullptr;
    const Slot& s = slots[index];
    return s.generation == generation ? s.object : nullptr;
}

size_t Object::LiveCount() { return live; }

}  // namespace hw
