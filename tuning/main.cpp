// beamfit: kernel library, TMR prediction and beam-parameter fit, in the current folder.
#include <signal.h>

#include <csignal>
#include <iostream>

#include "tuning/cli.h"

namespace {
std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int) { interrupted = true; }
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
    std::vector<std::string> args(argv + 1, argv + argc);
    return tuning::runBeamfit(args, std::cout, std::cerr, ".", &interrupted);
  } catch (...) {
    std::cerr << "beamfit: stopped by an unexpected error\n";
    return 1;
  }
}
