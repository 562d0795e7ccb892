/*
 * Reads launcher environment variables to tell whether this process is one of several ranks;
 * builds without MPI join no group.
 */
#include "simulation/process_group.h"

#include <cstdlib>
#include <string>

namespace dravik {

bool startedAsRanks() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "SLURM_STEP_NUM_TASKS"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides; text atoi cannot read gives 0.
    if (value && *value) return std::atoi(value) > 1;
  }
  return false;
}

#ifndef DRAVIK_WITH_MPI
std::unique_ptr<ProcessGroup> joinProcessGroup(int&, char**&) { return nullptr; }
bool builtWithMpi() { return false; }
#endif

}  // namespace dravik
