// beamfit: kernel library, TMR prediction and beam-parameter fit, in the current folder.
// Started by an MPI launcher as several ranks, `beamfit library` shares the build over them;
// rank 0 alone talks to the console.
#include <signal.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>

#include "simulation/process_group.h"
#include "tuning/cli.h"

namespace {
std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int) { interrupted = true; }

// A rank other than 0 runs silently; when one fails, its message goes to the error stream with
// its rank and the whole job ends, the units rank 0 has checkpointed kept.
int runAsRank(dravik::ProcessGroup& group, const std::vector<std::string>& args) {
  std::ostringstream quiet, quietErrors;
  const bool root = group.rank() == 0;
  int status = 1;
  std::string reason;
  try {
    status = tuning::runBeamfit(args, root ? std::cout : quiet, root ? std::cerr : quietErrors, ".",
                                &interrupted, &group);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (status == 0) return 0;
  if (!root && reason.empty()) reason = quietErrors.str();
  if (!reason.empty())
    std::cerr << "beamfit rank " << group.rank() << " of " << group.size() << ": " << reason
              << (reason.back() == '\n' ? "" : "\n");
  std::cerr.flush();
  std::cout.flush();
  group.abort(status);
  return status;  // not reached: abort ends the job
}

// The command as the ranks of a job or as one process.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (dravik::startedAsRanks()) {
    if (args.empty() || args[0] != "library") {
      std::cerr << "beamfit: started as several ranks; only 'beamfit library' shares its work "
                   "over the ranks of a job\n";
      return 2;
    }
    if (!dravik::builtWithMpi()) {
      std::cerr << "beamfit: started as several ranks, but this beamfit is built without MPI; "
                   "use 'beamfit library --shard I/N' and '--merge', or build with MPI "
                   "(CORVANE_WITH_MPI)\n";
      return 2;
    }
    if (auto group = dravik::joinProcessGroup(argc, argv); group && group->size() > 1)
      return runAsRank(*group, args);
  }
  return tuning::runBeamfit(args, std::cout, std::cerr, ".", &interrupted);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  // An interrupt held back by the starting process (blocked, and pending) arrives now, at the
  // handler, rather than being lost or ending the program without its message.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  try {
    return run(argc, argv);
  } catch (...) {
    std::cerr << "beamfit: stopped by an unexpected error\n";
    return 1;
  }
}
