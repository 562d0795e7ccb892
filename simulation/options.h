// Dravik's command line. Without options it is the single-threaded run of the
// fixed-seed generator; --threads, --seed or --batches select a batched run.
#pragma once

#include <string>
#include <vector>

#include "simulation/engine.h"

namespace dravik {

constexpr int kMaxBatches = 4096;  // per-batch field sums take 12 kB each

struct RunOptions {
  bool batched = false;  // false: the default single-threaded run
  BatchOptions batch;
  // --kernel NAME.krn: after the result, the run's ring kernel per history is written to this
  // file in the working folder (layout in core/ring_kernel.h); empty: no kernel file.
  std::string kernelFile;
};

struct CommandLine {
  enum class Action { run, help, usageError };
  Action action = Action::run;
  RunOptions options;
  std::string error;  // for usageError: one line naming the option at fault
  std::string note;   // for run: a line saying what was adjusted (threads capped at the cores)
};

// Parses the arguments after the program name. "auto" threads means
// `hardwareThreads` (at least 1). Options: --threads N (N >= 1) or auto, --seed S
// (a whole number 0 ... 2^64 - 1), --batches B (2 ... 4096), each also as
// --name=value, each at most once; --kernel NAME.krn (a file name in the working folder ending in
// .krn; it does not make the run batched); --help or -h. More threads than `hardwareThreads` are
// capped at it, with a note.
CommandLine parseCommandLine(const std::vector<std::string>& args, unsigned hardwareThreads);

// "usage: Dravik [--threads N|auto] [--seed S] [--batches B] [--kernel FILE]", without a
// line break.
std::string usageLine();
// The --help text: the usage line and one entry per option.
std::string helpText();

}  // namespace dravik
