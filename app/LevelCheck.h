// --check-levels: loads every scene of the build list and every template, and reports
// each authored structure the game's rules need, naming file and object.
#pragma once
#include <string>

namespace hw {

// true when everything is in place; report holds one line per problem (or a summary).
bool RunLevelCheck(std::string& report);

}  // namespace hw
