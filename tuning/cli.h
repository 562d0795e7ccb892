// The beamfit console program: subcommands library, predict and fit, working in a folder
// (the current one for the program) that holds the data files like the simulation's run folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace dravik {
class ProcessGroup;
}

namespace tuning {

// Runs beamfit with `args` (without the program name) in `folder`; results and the summary go to
// `out`, progress and errors to `err`. Returns the exit status: 0 success, 1 failure (one line
// naming the cause), 2 usage error (one line, then the usage). `cancel`, when given, stops a
// library build after the units in progress, and a fit or a prediction before anything is
// written (exit status 1 with "interrupted; ..."); the program sets it on SIGINT and SIGTERM.
// An output name that leaves the folder, names a file the programs need or one the command
// reads, or names one file twice is a usage error (2). Any exception ends the command with
// status 1 and its cause. `group`, when it has several ranks, shares a library build's units
// over them (rank 0 writes the library).
int runBeamfit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::filesystem::path& folder = ".", const std::atomic<bool>* cancel = nullptr,
               dravik::ProcessGroup* group = nullptr);

}  // namespace tuning
