// Authored wiring: a list of calls an event or a button makes, each naming a target
// object, a component type on it and a registered operation (or named routine), with
// no argument or one bool/int/float/string.
//   "onClick": [{"target": {"ref": "ui"}, "component": "UIManager", "call": "ButtonPlay"}]
#pragma once
#include <string>
#include <vector>

#include "engine/scene/CodecFwd.h"

namespace hw {

class SceneObject;

struct WireCall;  // a target, a component type, an operation and its argument (Wiring.cpp)

struct Wiring {
    Wiring();
    Wiring(const Wiring&);
    Wiring(Wiring&&) noexcept;
    Wiring& operator=(const Wiring&);
    Wiring& operator=(Wiring&&) noexcept;
    ~Wiring();

    std::vector<WireCall> calls;
    // Calls each in order; a target that is gone is skipped with a log line.
    void Invoke() const;
    bool empty() const;
};

template <>
struct Codec<Wiring> {
    static void decode(const nlohmann::json& j, Wiring& w, LoadContext& ctx);
    static nlohmann::json encode(const Wiring& w);
    static const char* kind() { return "wiring"; }
};

// Calls op `call` of the first component of type `component` on `target`.
// Returns false with a message when there is no such component or operation.
bool InvokeOperation(SceneObject& target, const std::string& component, const std::string& call,
                     const nlohmann::json& arg, std::string* error = nullptr);

}  // namespace hw
