// A user of the installed kit: level scene names as a game with five levels would ask them.
#include <cstdio>

#include "kit/framework/LevelNames.h"

int main() {
    for (int level : {1, 5, 6}) std::printf("level %d plays %s\n", level, hw::LevelSceneName(level, 5).c_str());
    return hw::LevelSceneName(1, 5).empty() ? 1 : 0;
}
