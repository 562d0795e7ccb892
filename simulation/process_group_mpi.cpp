// The process group on MPI's world communicator. Only the thread that joined calls MPI
// (MPI_THREAD_FUNNELED); errors return to the caller, which ends the job with a message.
#include <mpi.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simulation/process_group.h"

namespace dravik {

namespace {

// Turns an MPI error code into an exception carrying MPI's own text after `what`; codes reach here
// only because the constructor sets MPI_ERRORS_RETURN.
void check(int code, const char* what) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING] = {};
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string(what) + ": " + text);
}

// MPI counts are int, so a size above INT_MAX is refused instead of being cut to a wrong count.
int count(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT_MAX))
    throw std::runtime_error("a message of more than 2 GB");
  return static_cast<int>(bytes);
}

class MpiGroup final : public ProcessGroup {
 public:
  MpiGroup() {
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
  }
  // Ends MPI, so the group must outlive every MPI call of the process.
  ~MpiGroup() override { MPI_Finalize(); }
  int rank() const override { return rank_; }
  int size() const override { return size_; }
  void send(int to, int tag, const void* data, std::size_t bytes) override {
    check(MPI_Send(data, count(bytes), MPI_BYTE, to, tag, MPI_COMM_WORLD), "sending to a rank");
  }
  void post(int to, int tag, std::vector<unsigned char> message) override {
    // The message is stored before MPI_Isend so its buffer stays in place until the send
    // completes: adding at a deque's end does not move earlier elements, and the moved vector
    // keeps its buffer.
    posted_.emplace_back();
    Posted& p = posted_.back();
    p.message = std::move(message);
    check(MPI_Isend(p.message.data(), count(p.message.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD,
                    &p.request),
          "sending to a rank");
  }
  // Requests are tested oldest first and freed in posting order; one unfinished send makes this
  // false even when later ones have gone.
  bool allPosted() override {
    while (!posted_.empty()) {
      int done = 0;
      check(MPI_Test(&posted_.front().request, &done, MPI_STATUS_IGNORE), "sending to a rank");
      if (!done) return false;
      posted_.pop_front();
    }
    return true;
  }
  void receive(int from, int tag, void* data, std::size_t bytes) override {
    check(MPI_Recv(data, count(bytes), MPI_BYTE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
          "receiving from a rank");
  }
  int waiting(int tag) override {
    int flag = 0;
    MPI_Status status;
    check(MPI_Iprobe(MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, &flag, &status), "probing the ranks");
    // Probing leaves the message queued; a receive from the returned rank takes it.
    return flag ? status.MPI_SOURCE : -1;
  }
  void broadcast(void* data, std::size_t bytes) override {
    check(MPI_Bcast(data, count(bytes), MPI_BYTE, 0, MPI_COMM_WORLD), "broadcasting");
  }
  [[noreturn]] void abort(int status) override {
    MPI_Abort(MPI_COMM_WORLD, status);
    // Ends the process should MPI_Abort return, so the function never returns.
    std::_Exit(status);
  }

 private:
  struct Posted {
    std::vector<unsigned char> message;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  int rank_ = 0;
  int size_ = 1;
  std::deque<Posted> posted_;  // in the order posted
};

}  // namespace

std::unique_ptr<ProcessGroup> joinProcessGroup(int& argc, char**& argv) {
  if (!startedAsRanks()) return nullptr;
  int provided = 0;
  // A failed initialisation gives no group, and the caller then runs as a single process.
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return nullptr;
  return std::make_unique<MpiGroup>();
}

bool builtWithMpi() { return true; }

}  // namespace dravik
