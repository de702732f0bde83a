// --watch [OBJECT:]Component.field: a trace line at start and whenever the field's
// value changes, for every active object carrying that component (or the named one).
#pragma once
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hw {

class World;

class FieldWatch {
public:
    explicit FieldWatch(const std::string& target);
    const std::string& error() const { return error_; }
    void Poll(World& world);  // emits watch lines for new or changed values

private:
    std::string object_, component_, field_, error_;
    std::map<uint64_t, nlohmann::json> last_;
};

}  // namespace hw
