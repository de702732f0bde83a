#include "engine/scene/Object.h"

#include <typeinfo>

namespace hw {
namespace {
struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
};
std::vector<Slot>& Slots() {
    static std::vector<Slot> s(1);
    return s;
}  // slot 0 unused
std::vector<uint32_t>& FreeSlots() {
    static std::vector<uint32_t> f;
    return f;
}
size_t live = 0;
int holds = 0;
std::vector<std::unique_ptr<Object>>& Held() {
    static std::vector<std::unique_ptr<Object>> h;
    return h;
}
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

Object::~Object() { retire(); }

void Object::retire() {
    if (retired_) return;
    retired_ = true;
    auto& s = Slots()[slot_];
    s.object = nullptr;
    if (++s.generation == 0) s.generation = 1;  // 0 means "never set" in a Ref
    FreeSlots().push_back(slot_);
    --live;
}

void Object::DeleteWhenSafe(std::unique_ptr<Object> o) {
    if (!o) return;
    o->retire();
    if (holds > 0) Held().push_back(std::move(o));
}

size_t Object::HeldForFreeing() { return Held().size(); }

FreeHold::FreeHold() { ++holds; }

FreeHold::~FreeHold() {
    if (holds > 1 || Held().empty()) {
        --holds;
        return;
    }
    // the last hold: free in the order things were destroyed (a component before its
    // object); a destructor that destroys more adds to the list, freed in turn
    auto& held = Held();
    for (size_t i = 0; i < held.size(); ++i) std::unique_ptr<Object>(std::move(held[i])).reset();
    held.clear();
    --holds;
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
