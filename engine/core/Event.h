// A list of callbacks that subscribers add and remove; raising it calls every
// subscriber in the order of subscription. Safe against changes during a raise.
#pragma once
#include <functional>
#include <vector>

namespace hw {

template <class... Args>
class Event {
public:
    using Callback = std::function<void(Args...)>;
    int Add(Callback cb) {
        subs_.push_back({++nextId_, std::move(cb)});
        return nextId_;
    }
    void Remove(int id) {
        for (auto& s : subs_)
            if (s.id == id) s.id = 0;
        if (depth_ == 0) compact();
    }
    void Clear() { for (auto& s : subs_) s.id = 0; if (depth_ == 0) compact(); }
    void Raise(Args... args) {
        ++depth_;
        size_t n = subs_.size();  // subscribers added during the raise wait for the next one
        for (size_t i = 0; i < n; ++i)
            if (subs_[i].id != 0) { auto cb = subs_[i].cb; cb(args...); }
        if (--depth_ == 0) compact();
    }
    void operator()(Args... args) { Raise(args...); }
    size_t Count() const {
        size_t n = 0;
        for (auto& s : subs_) n += s.id != 0;
        return n;
    }
private:
    struct Sub { int id; Callback cb; };
    void compact() { std::erase_if(subs_, [](const Sub& s) { return s.id == 0; }); }
    std::vector<Sub> subs_;
    int nextId_ = 0;
    int depth_ = 0;
};

}  // namespace hw
