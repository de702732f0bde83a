// hallway: the game's executable. Plays in a window from the splash scene, or runs
// headless with the tool options (see --help and DESIGN.md).
#include <cstdio>

#include "app/Options.h"
#include "app/Runner.h"
#include "app/StopSignals.h"

int main(int argc, char** argv) {
    hw::Options options;
    std::string message;
    switch (hw::ParseOptions(argc, argv, options, message)) {
        case hw::ParseResult::Exit0:
            std::fputs(message.c_str(), stdout);
            return 0;
        case hw::ParseResult::Error:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        case hw::ParseResult::Run:
            break;
    }
    hw::CatchStopSignals(options.headless);
    return hw::RunGame(options);
}
