// The whole run sequence of Dravik: set-up, console dialogue, histories, result.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>

#include "simulation/options.h"

namespace dravik {

struct ClockTime {
  int hour = 0, minute = 0, second = 0;
};
using Clock = std::function<ClockTime()>;

// Local wall-clock time of day.
ClockTime localClock();

// Runs the simulation in `folder` (data, run input and result files), talking on
// `in`/`out`. Returns the exit status: 0 after the final Enter, non-zero after an
// input or output error (one message line, no result file).
// A batched run (options.batched) keeps the same dialogue but prints progress by
// percent of histories instead of by bin, writes NAME.unc (the 1 sigma of every
// value) beside the result NAME.tmr, and ends with TPR20,10 and its 1 sigma and
// each field's depth of maximum.
// With options.kernelFile the run's ring kernel per history is written to that file after the
// result (core/ring_kernel.h); the dialogue and the other files are the same.
//
// Input typed while a batched run goes (an Enter pressed to see whether it is alive) would
// answer the exit prompt at once and close the console with the TPR20,10 lines unread: before
// that prompt a batched run discards it, both what the stream holds and, through
// `flushTerminal`, what the terminal holds. The run without options keeps every typed line.
using FlushTerminal = std::function<void(std::istream&)>;
// Discards what a terminal on standard input holds when `in` is std::cin; nothing otherwise.
void flushTerminalInput(std::istream& in);
int runSimulation(std::istream& in, std::ostream& out, const Clock& clock,
                  const std::filesystem::path& folder = ".", const RunOptions& options = {},
                  const FlushTerminal& flushTerminal = flushTerminalInput);

}  // namespace dravik
