// Start-up phases of a windowed run, in milliseconds from the process's start: the
// first scene loaded ("assets"), the window open, the GL renderer ready, the first
// frame presented. Traced once, as the `startup` kind, after the first frame.
#pragma once

namespace hw {

struct StartupPhases {
    double assets = 0, window = 0, gl = 0, firstFrame = 0;
};

// Milliseconds since the process started (the kernel's start time of this process,
// in clock ticks; where that cannot be read, since this program's first static
// initialiser).
double MsSinceProcessStart();
StartupPhases& Startup();
void TraceStartup();  // the one `startup` line

}  // namespace hw
