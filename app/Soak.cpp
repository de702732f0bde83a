// The soak report: one tab-separated line per level start, with a header line. The peak
// column is the process's resident high-water mark since the previous level start (the
// kernel's mark is reset after each sample), so a level that allocates more than the
// one before shows, even when the memory is given back before the next start.
#include "app/Soak.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/app/Engine.h"
#include "engine/core/Time.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Object.h"
#include "engine/tween/Tween.h"

namespace hw {
namespace {

// VmHWM and VmRSS of this process in kB (0 where /proc is not there).
void ReadMemory(long& peakKb, long& rssKb) {
    peakKb = rssKb = 0;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        long kb = 0;
        fields >> key >> kb;
        if (key == "VmHWM:") peakKb = kb;
        else if (key == "VmRSS:") rssKb = kb;
    }
}

// "5" resets the high-water mark to the current RSS; harmless where unsupported.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

SoakMonitor::SoakMonitor(const std::string& file, int levels, std::string& error) : levels_(levels) {
    if (file.empty()) return;
    std::string why;
    if (!out_.open(file, why)) {
        error = "--soak-report: " + why;
        return;
    }
    out_.append("level\tscene\tt\tpeak_rss_kb\trss_kb\ttweens\troutines\tobjects\tlive_handles\n");
    out_.flush();
}

SoakMonitor::~SoakMonitor() { out_.close(); }

void SoakMonitor::OnTrace(const TraceLine& line) {
    if (line.value("ev", "") != "scene") return;
    std::string name = line.value("name", "");
    if (name.rfind("Level", 0) == 0) {
        pendingScene_ = name;
        framesToWait_ = 1;  // the loading frame ends first
    }
}

void SoakMonitor::EndOfFrame(Engine& e) {
    if (pendingScene_.empty() || framesToWait_-- > 0) return;
    ++started_;
    lastStart_ = Time::time();
    if (out_.isOpen()) {
        long peak, rss;
        ReadMemory(peak, rss);
        out_.append(fmt::format("{}\t{}\t{:.3f}\t{}\t{}\t{}\t{}\t{}\t{}\n", started_, pendingScene_, Time::time(), peak,
                                rss, tween::ActiveCount(), Routines::RunningCount(), e.world().objectCount(),
                                Object::LiveCount()));
        out_.flush();  // a run that dies still leaves its figures
        ResetPeak();
    }
    pendingScene_.clear();
}

}  // namespace hw
