// Runs the game from parsed options: the engine, stored settings, the trace and its
// sinks (--trace, readable lines, --until, --watch), scripted input, autoplay, and the
// frame loop (headless fixed step, or a window through the renderer).
//
// GameRun holds one run's pieces so a loop that is not a plain `while` (the browser's
// animation frames) can drive it: Start, then a frame at a time (engine().Step, Done)
// until the run is over, then Finish. RunGame is Start, Loop and Finish.
#pragma once
#include <memory>
#include <string>

#include "app/Options.h"

namespace hw {

class Engine;

class GameRun {
public:
    explicit GameRun(const Options& options);
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Sets up the engine, sinks, script and the first scene; false when the run cannot
    // go on (the exit code is then Finish()'s, and nothing more is to be stepped).
    bool Start();
    // Whether the run is over after the frame just run (until, seconds, quit, an error;
    // the headless loop also ends at the end of a script). A page calls engine().Step
    // and then this, frame by frame.
    bool Done();
    // The executable's own loop: headless frames (with screenshots and recorded frames)
    // or the window, until Done(); returns the loop's exit code.
    int Loop();
    // Says why the run ended in the trace, reports errors and flushes; returns the exit
    // code (the loop's, unless the end itself fails the run). Once; a run in a window or
    // page that ends without a reason ended by "quit".
    int Finish(int loopCode = 0);

    Engine& engine();
    float frameSeconds() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Returns the process exit code.
int RunGame(const Options& options);

}  // namespace hw
