#pragma once

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "lineio/line_control.h"

// The command line's modes. Each writes its lines to `out` as they happen and
// its reasons to `err`, and returns the exit status: 0 done, 1 a port or load
// failure or a line that could not be written to `out`, 128 + the signal when
// a stop signal ended it.

namespace cli {

// --set: one load of options.sliderValue on options.port.
int RunSet(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err);

// --sweep: a load per step, stopping at the first failure or a stop signal.
// A step that does not land on TO ends at the last step before it, and `err`
// says which that is before the first load.
int RunSweep(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err);

// --plan: the plan alone, for one frequency or every step of a range; no
// port is touched.
int RunPlan(const Options& options, std::FILE* out, std::FILE* err);

// --calibrate: works out the true reference from the reading and keeps it;
// no port is touched. A reading that cannot be used keeps nothing (exit
// status 2); one that could not be kept gives 1.
int RunCalibrate(const Options& options, std::FILE* out, std::FILE* err);

// --forget-reference: removes the kept reference and says what was kept and
// what is planned with now; no port is touched. 1 when it could not be
// removed.
int RunForgetReference(std::FILE* out, std::FILE* err);

// --list-ports; no ports at all is said on `err`, and is no failure.
int RunListPorts(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace cli
