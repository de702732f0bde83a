// The signals that end a run at the end of its frame, as a player closing the game would:
// SIGTERM, SIGINT and SIGHUP headless, SIGHUP in a window (SDL turns SIGINT and SIGTERM
// into a quit event there). The handler only notes the signal; the run sees it at the
// end of the frame, writes its `end` line, completes its files and exits 128 + signal.
// A second signal of the same kind stops the process at once. SIGXFSZ is ignored so that
// a file-size limit is an error (EFBIG) the writer reports, not a death mid-record.
#pragma once

namespace hw {

void CatchStopSignals(bool headless);
// The signal caught (0: none yet).
int CaughtStopSignal();
// "SIGTERM" for SIGTERM, "signal N" for one without a name here.
const char* StopSignalName(int signal);

}  // namespace hw
