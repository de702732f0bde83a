// --soak-report FILE and --levels N: a long unattended run's health. At every level start
// (a scene named Level* loaded, by Next or Replay) one line goes to the report: the peak
// and current resident memory of the process since the previous start, and the engine's
// live counts (tweens, routines, scene objects, handle slots in use). --levels N ends
// the run when level N+1 starts, so N whole levels have been played.
// The sample is taken at the end of the level's first whole frame: a tween the last
// screen started on an object of the old scene (Replay scales its panel away) is only
// reaped at the next tween step, and would otherwise count as live.
#pragma once
#include <string>

#include "engine/app/Trace.h"
#include "engine/io/OutputFile.h"

namespace hw {

class Engine;

class SoakMonitor {
public:
    // file may be empty (only --levels); error is set when the file cannot be written.
    SoakMonitor(const std::string& file, int levels, std::string& error);
    ~SoakMonitor();
    SoakMonitor(const SoakMonitor&) = delete;
    SoakMonitor& operator=(const SoakMonitor&) = delete;

    void OnTrace(const TraceLine& line);  // notes a level scene load
    void EndOfFrame(Engine& e);           // samples once the load's frame is over
    bool done() const { return levels_ > 0 && started_ > levels_; }
    // No level has started for kStallSeconds of game time (a level that failed to load,
    // a player stuck on a screen): the run is ended as a failure instead of running on.
    bool stalled(double now) const { return levels_ > 0 && now - lastStart_ > kStallSeconds; }
    static constexpr double kStallSeconds = 600;
    // The report's first failed write ("FILE: cannot write (reason)"; empty: none).
    const std::string& error() const { return out_.error(); }

private:
    OutputFile out_;
    int levels_ = 0;
    int started_ = 0;
    double lastStart_ = 0;
    std::string pendingScene_;
    int framesToWait_ = 0;
};

}  // namespace hw
