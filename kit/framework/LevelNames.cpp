// Level-scene names and level number texts (see LevelNames.h).
#include "kit/framework/LevelNames.h"

namespace hw {

std::string LevelSceneName(int currLevel, int levelCount) {
    if (levelCount < 1) levelCount = 1;  // an authored count of 0 must not divide by zero
    // C++'s % truncates toward zero, which is the rule the level flow relies on.
    return "Level" + std::to_string(((currLevel - 1) % levelCount) + 1);
}

// The threshold is 30, not 10: levels 10 to 29 get three digits ("010"). The event
// names built from this text are the keys of the authored token table, so the rule
// stays as it is.
std::string LevelNumberText(int level) {
    std::string digits = std::to_string(level);
    return level < 30 ? "0" + digits : digits;
}

std::string LevelStartEventName(int level) { return "level_" + LevelNumberText(level) + "_Start"; }
std::string LevelCompleteEventName(int level) { return "level_" + LevelNumberText(level) + "_Complete"; }

}  // namespace hw
