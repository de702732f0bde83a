// Handles for everything that can be destroyed: every engine object takes a slot
// (index + generation) in one table; a Ref<T> names the slot and reads as absent
// once the object is gone. Dereferencing an absent Ref is a loud error, never UB.
//
// Going and freeing are two steps: retire() makes the object absent for every handle
// at once (its slot is free for the next object); its memory is given back by whoever
// owns it, through DeleteWhenSafe, which waits while any FreeHold is alive. Every walk
// over objects and every callback the engine runs holds one, so the code running when
// something is destroyed never reads freed memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace hw {

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t slotIndex() const { return slot_; }
    uint32_t slotGeneration() const { return generation_; }
    // The object's instance id: unique while alive, never 0.
    uint64_t instanceId() const { return (uint64_t(generation_) << 32) | slot_; }

    static Object* Lookup(uint32_t index, uint32_t generation);
    static size_t LiveCount();  // objects not yet retired

    // Absent for every handle from now on; the memory stays until it is deleted.
    void retire();
    bool retired() const { return retired_; }
    // Deletes at once, or when the last FreeHold ends if one is alive.
    static void DeleteWhenSafe(std::unique_ptr<Object> o);
    static size_t HeldForFreeing();  // retired objects waiting for the last hold

private:
    uint32_t slot_;
    uint32_t generation_;
    bool retired_ = false;
};

// While one is alive, DeleteWhenSafe keeps what it is given; the last to end frees it.
class FreeHold {
public:
    FreeHold();
    ~FreeHold();
    FreeHold(const FreeHold&) = delete;
    FreeHold& operator=(const FreeHold&) = delete;
};

// Aborts with a message naming the handle's type, the behaviour being run when it
// happened and, when one of the registered fields holds this handle, that field
// (engine/scene/Updating.cpp).
[[noreturn]] void AbsentRefError(const std::type_info& type, uint32_t index, uint32_t generation);

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) {
        if (p) {
            index_ = p->slotIndex();
            gen_ = p->slotGeneration();
        }
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const {
        if (gen_ == 0) return nullptr;
        Object* o = Object::Lookup(index_, gen_);
        return o ? static_cast<T*>(o) : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const {
        T* p = get();
        if (!p) AbsentRefError(typeid(T), index_, gen_);
        return p;
    }
    T& operator*() const { return *operator->(); }
    bool operator==(const Ref& o) const { return index_ == o.index_ && gen_ == o.gen_; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    // true when the handle was set at some point (even if it is absent now)
    bool wasSet() const { return gen_ != 0; }
    void reset() {
        index_ = 0;
        gen_ = 0;
    }
    // the slot this handle names (for messages: which field held an absent handle)
    bool names(uint32_t index, uint32_t generation) const { return index_ == index && gen_ == generation; }

private:
    uint32_t index_ = 0;
    uint32_t gen_ = 0;  // 0 = never set
};

}  // namespace hw
