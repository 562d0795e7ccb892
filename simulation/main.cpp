// Dravik: Monte Carlo simulation of a photon pencil beam in water, giving the
// TMR curves of ten square fields. Started without arguments in the folder that
// holds its data and run input files; --threads, --seed and --batches select a
// batched run on several threads that also writes the statistical uncertainty; --kernel NAME.krn
// also writes the run's ring kernel.
// Started by an MPI launcher (mpirun, srun) as several ranks, a batched run spreads its batches
// over the ranks; rank 0 talks to the console and writes the files.
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulation/options.h"
#include "simulation/process_group.h"
#include "simulation/run.h"

namespace {

// A rank other than 0 runs silently; when it fails, its last console line goes to the error
// stream with its rank, and the whole job ends.
int runAsRank(dravik::ProcessGroup& group, const dravik::RunOptions& options) {
  std::istringstream noInput;
  std::ostringstream console;
  int status = 1;
  std::string reason;
  try {
    status = dravik::runSimulation(group.rank() == 0 ? std::cin : noInput,
                                   group.rank() == 0 ? std::cout : console, dravik::localClock, ".",
                                   options);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (status == 0) return 0;
  if (reason.empty() && group.rank() != 0) {
    std::string line, last;
    std::istringstream lines(console.str());
    while (std::getline(lines, line))
      if (line.find("Push Enter") == std::string::npos && !line.empty()) last = line;
    reason = last;
  }
  if (!reason.empty())
    std::cerr << "Dravik rank " << group.rank() << " of " << group.size() << ": " << reason << '\n';
  group.abort(status);
  return status;  // not reached: abort ends the job
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dravik::CommandLine line = dravik::parseCommandLine(args, std::thread::hardware_concurrency());
  switch (line.action) {
    case dravik::CommandLine::Action::usageError:
      std::cerr << line.error << '\n' << dravik::usageLine() << '\n';
      return 2;
    case dravik::CommandLine::Action::help:
      std::cout << dravik::helpText();
      return 0;
    case dravik::CommandLine::Action::run:
      break;
  }
  std::unique_ptr<dravik::ProcessGroup> group;
  if (dravik::startedAsRanks()) {
    if (!line.options.batched) {
      std::cerr << "Dravik: started as several ranks, the run needs --threads (a batched run, "
                   "whose batches the ranks share)\n"
                << dravik::usageLine() << '\n';
      return 2;
    }
    if (!dravik::builtWithMpi()) {
      std::cerr << "Dravik: started as several ranks, but this Dravik is built without MPI; "
                   "run it once with --threads, or build with MPI (CORVANE_WITH_MPI)\n";
      return 2;
    }
    group = dravik::joinProcessGroup(argc, argv);
  }
  if (group && group->size() > 1) {
    if (group->rank() == 0 && !line.note.empty()) std::cerr << line.note << '\n';
    line.options.batch.group = group.get();
    return runAsRank(*group, line.options);
  }
  if (!line.note.empty()) std::cerr << line.note << '\n';
  return dravik::runSimulation(std::cin, std::cout, dravik::localClock, ".", line.options);
}
