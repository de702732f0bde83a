// A list of callbacks that subscribers add and remove; raising it calls every
// subscriber in the order of subscription. Safe against changes during a raise, and
// against a handler that destroys the event's owner at once: the raise holds frees (an
// object destroyed meanwhile keeps its memory until the raise is over), and only the
// subscribers whose owners are still there are called.
//
// A subscription names its owner object: once the owner is destroyed the subscription
// is dropped and never called, so a handler needs no guard of its own. A subscription
// with no owner (AddUnowned) lasts as long as the event, for listeners that outlive
// every object (the process-wide analytics callbacks, a test's counters).
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/scene/Object.h"

namespace hw {

template <class... Args>
class Event {
public:
    using Callback = std::function<void(Args...)>;
    int Add(const Object& owner, Callback cb) { return add(Ref<const Object>(&owner), true, std::move(cb)); }
    int AddUnowned(Callback cb) { return add({}, false, std::move(cb)); }
    void Remove(int id) {
        for (auto& s : subs_)
            if (s.id == id) s.id = 0;
        if (depth_ == 0) compact();
    }
    void Clear() {
        for (auto& s : subs_) s.id = 0;
        if (depth_ == 0) compact();
    }
    void Raise(Args... args) {
        FreeHold hold;  // ends after the last use of this event
        ++depth_;
        size_t n = subs_.size();  // subscribers added during the raise wait for the next one
        for (size_t i = 0; i < n; ++i) {
            if (subs_[i].id == 0) continue;
            if (subs_[i].owned && !subs_[i].owner) {  // its owner is gone
                subs_[i].id = 0;
                continue;
            }
            auto cb = subs_[i].cb;  // a share, not a copy: the call allocates nothing, and the
            (*cb)(args...);         // callback lives on if the raise removes or frees it
        }
        if (--depth_ == 0) compact();
    }
    void operator()(Args... args) { Raise(args...); }
    // live subscriptions (those whose owner is gone do not count)
    size_t Count() const {
        size_t n = 0;
        for (auto& s : subs_) n += s.id != 0 && (!s.owned || s.owner);
        return n;
    }

private:
    struct Sub {
        int id;
        Ref<const Object> owner;
        bool owned;
        std::shared_ptr<const Callback> cb;
    };
    int add(Ref<const Object> owner, bool owned, Callback cb) {
        subs_.push_back({++nextId_, owner, owned, std::make_shared<const Callback>(std::move(cb))});
        return nextId_;
    }
    void compact() {
        std::erase_if(subs_, [](const Sub& s) { return s.id == 0; });
    }
    std::vector<Sub> subs_;
    int nextId_ = 0;
    int depth_ = 0;
};

}  // namespace hw
