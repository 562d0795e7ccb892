// The beamfit program itself, started as a process in a folder with a small library of its own
// making: an interrupt stops a fit or a prediction with status 1 and nothing written, and a fit
// needs no temporary folder and writes its outputs through no link planted beside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/tuning/tuning_folder.h"
#include "tuning/kernel_library.h"

namespace tuning {
namespace {

using testing::WorkFolder;

struct ProgramRun {
  int status = -1;  // the exit status, or minus the signal that ended the program
  std::string err;
};

// Runs the beamfit program in `folder` with `args`. With `interrupted`, SIGTERM is already
// pending (blocked) when the program starts: it arrives as soon as the program unblocks it,
// which it does first thing, so the command runs with the interrupt received.
ProgramRun beamfit(const WorkFolder& folder, const std::vector<std::string>& args, bool interrupted,
                   const char* tmpdir = nullptr) {
  const std::string errFile = (folder / "stderr.txt").string();
  std::vector<std::string> all = {BEAMFIT};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.path().c_str()) != 0) ::_exit(120);
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0) ::_exit(121);
    ::dup2(fd, 2);
    ::dup2(null, 1);
    if (tmpdir) ::setenv("TMPDIR", tmpdir, 1);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    if (interrupted) ::kill(::getpid(), SIGTERM);
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  ProgramRun run;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.err = folder.read("stderr.txt");
  std::filesystem::remove(errFile);
  return run;
}

class BeamfitProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<WorkFolder>();
    const ProgramRun built =
        beamfit(*folder_, {"library", "--scale", "0.002", "--threads", "2"}, false);
    ASSERT_EQ(built.status, 0) << built.err;
  }
  static void TearDownTestSuite() { folder_.reset(); }
  static std::unique_ptr<WorkFolder> folder_;
};
std::unique_ptr<WorkFolder> BeamfitProgram::folder_;

TEST_F(BeamfitProgram, AnInterruptStopsAFitOrAPredictionWithNothingWritten) {
  const std::vector<std::vector<std::string>> commands = {
      {"fit", "--reference", "10MV-standardTMR.std", "--z", "29", "--output", "stopped", "--json",
       "stopped.json"},
      {"predict", "--energy", "10", "--z", "29", "--filter", "5", "--output", "stopped"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const ProgramRun run = beamfit(*folder_, args, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "beamfit: interrupted; nothing was written\n");
    for (const char* name : {"stopped.tmr", "stopped.unc", "stopped.sum", "stopped.json"})
      EXPECT_FALSE(std::filesystem::exists(*folder_ / name)) << name;
  }
}

TEST_F(BeamfitProgram, AFitNeedsNoTemporaryFolderAndWritesThroughNoLink) {
  const auto victim = folder_->write("victim.txt", "not to be written\r\n");
  for (const char* name : {"fit.json.tmp", "fit.svg.tmp", "spectrum.dat.tmp"})
    std::filesystem::create_symlink(victim, *folder_ / name);
  for (const char* name : {"fit.tmr.tmp", "fit.unc.tmp"})
    std::filesystem::create_hard_link(victim, *folder_ / name);
  const std::string missing = (folder_->path() / "no such folder").string();
  const ProgramRun run =
      beamfit(*folder_,
              {"fit", "--reference", "10MV-standardTMR.std", "--z", "29", "--json", "fit.json",
               "--plot", "fit.svg", "--spectrum-out", "spectrum.dat"},
              false, missing.c_str());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder_->read("victim.txt"), "not to be written\r\n");
  for (const char* name :
       {"fit.json", "fit.svg", "spectrum.dat", "fit.tmr", "fit.unc", "fit.sum"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(*folder_ / name)))
        << name;
    EXPECT_EQ(std::filesystem::hard_link_count(*folder_ / name), 1u) << name;
  }
  EXPECT_NE(folder_->read("fit.json").find("\"energy_MeV\""), std::string::npos);
}

}  // namespace
}  // namespace tuning
