// Runs the game from parsed options: the engine, stored settings, the trace and its
// sinks (--trace, readable lines, --until, --watch), scripted input, autoplay, and the
// frame loop (headless fixed step, or a window through the renderer).
#pragma once
#include "app/Options.h"

namespace hw {

// Returns the process exit code.
int RunGame(const Options& options);

}  // namespace hw
