// The processes of one job started by an MPI launcher (mpirun, srun): each process is a rank of
// the group, rank 0 the one that talks to the console and writes the files. The simulation and
// the kernel library spread their independent units over the ranks through this interface; the
// MPI implementation exists only in builds with MPI (CMake option CORVANE_WITH_MPI).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace dravik {

class ProcessGroup {
 public:
  virtual ~ProcessGroup() = default;
  virtual int rank() const = 0;
  virtual int size() const = 0;
  // Blocking send of `bytes` bytes to rank `to`, marked with `tag` (0 ... 32767).
  virtual void send(int to, int tag, const void* data, std::size_t bytes) = 0;
  // Sends `message` to rank `to` with `tag` without waiting for it to be received; the group
  // keeps it until it has gone. Messages to one rank arrive in the order they were sent.
  virtual void post(int to, int tag, std::vector<unsigned char> message) = 0;
  // True when every posted message has gone.
  virtual bool allPosted() = 0;
  // Blocking receive of exactly `bytes` bytes with `tag` from rank `from`.
  virtual void receive(int from, int tag, void* data, std::size_t bytes) = 0;
  // The rank of a message with `tag` waiting from any rank, or -1 when none is waiting.
  virtual int waiting(int tag) = 0;
  // Rank 0's `bytes` bytes at `data` copied to every rank.
  virtual void broadcast(void* data, std::size_t bytes) = 0;
  // Ends every process of the job with `status` (a failed rank must not leave the others
  // waiting for it).
  [[noreturn]] virtual void abort(int status) = 0;
};

// True when the environment says an MPI launcher started this process as one of several ranks:
// OMPI_COMM_WORLD_SIZE (mpirun), PMI_SIZE (srun --mpi=pmi2) or SLURM_STEP_NUM_TASKS (srun),
// the first one set, greater than 1. A batch script's own shell has none of them.
bool startedAsRanks();

// Joins the job's process group when this build has MPI and startedAsRanks(); nothing
// otherwise (a single process, as without a launcher). The group ends MPI when destroyed.
// Messages leave and arrive on the calling thread only.
std::unique_ptr<ProcessGroup> joinProcessGroup(int& argc, char**& argv);

// True when this build was made with MPI.
bool builtWithMpi();

}  // namespace dravik
