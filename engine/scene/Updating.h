// The behaviour whose code the engine is running now (its Awake, Start, Update,
// FixedUpdate, a contact or a routine step), so that a fault in it can be reported with
// the object and behaviour it happened in. Held as a handle: a behaviour may destroy
// itself while it runs (and what it destroys is freed only after its code returns).
#pragma once
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

namespace hw {

class Updating {
public:
    explicit Updating(const Behaviour* b) : previous_(current_) { current_ = b; }
    ~Updating() { current_ = previous_; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;
    // nullptr outside any behaviour's code, or when that behaviour is gone
    static const Behaviour* Current() { return current_.get(); }

private:
    FreeHold hold_;
    Ref<const Behaviour> previous_;
    static inline Ref<const Behaviour> current_;
};

}  // namespace hw
