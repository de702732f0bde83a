// Runs the game from parsed options: the engine, stored settings, the trace and its
// sinks (--trace, readable lines, --until, --watch), scripted input, autoplay, and the
// frame loop (headless fixed step, or a window through the renderer).
//
// GameRun holds one run's pieces so a loop that is not a plain `while` (the browser's
// animation frames) can drive it: Start, then Frame per game step until it says the run
// is over, then Finish. RunGame is that sequence with the executable's own loops.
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
    // One game frame of 1/fps seconds, the headless screenshots and recorded frames with
    // it; true when the run is over (until, seconds, script done, quit, error).
    bool Frame();
    // The run's bound was reached in a loop that is not the headless one (window, page).
    bool Done();
    // Emits the end line, reports errors and flushes; returns the exit code (loopCode,
    // the window loop's own, when not 0). Once; a run that ends without a reason in a
    // window or page ended by "quit".
    int Finish(int loopCode = 0);

    Engine& engine();
    float frameSeconds() const { return 1.0f / float(options_.fps); }
    bool usesWindow() const { return !options_.headless; }
    const Options& options() const { return options_; }

private:
    struct State;
    Options options_;
    std::unique_ptr<State> s_;
};

// Returns the process exit code.
int RunGame(const Options& options);

}  // namespace hw
