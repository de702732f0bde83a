// The names the level flow is built from: the level scene for a level number
// ("Level" + 1, 2 or 3, repeating), the level number text ("0" in front below 30, so
// 7 -> "07", 10 -> "010", 30 -> "30") and the analytics event names made from it.
#pragma once
#include <string>

namespace hw {

// "Level" + (((currLevel - 1) mod levelCount) + 1), remainder truncated toward zero.
// The game passes its own count of level scenes (SdkManager::LevelSceneName).
std::string LevelSceneName(int currLevel, int levelCount);

std::string LevelNumberText(int level);
std::string LevelStartEventName(int level);     // "level_" + text + "_Start"
std::string LevelCompleteEventName(int level);  // "level_" + text + "_Complete"

}  // namespace hw
