// A stored object tree that can be instantiated into a scene (engine/io/Assets.h
// loads and caches them by name).
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace hw {

struct Template {
    std::string name;
    nlohmann::json root;  // an object entry as in a scene file
};

}  // namespace hw
