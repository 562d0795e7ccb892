#include "simulation/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "core/ring_kernel.h"
#include "core/run_summary.h"
#include "simulation/fixed_format.h"
#include "simulation/square_fields.h"
#include "test_files.h"

namespace dravik {
namespace {

using testing::fixture;
using testing::readBytes;
using testing::readLines;
using testing::ScratchFolder;
using testing::spectrumLines;
using testing::writeLines;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"water20.dat", "ELDAT.dat"}) {
      std::filesystem::copy_file(fixture(f), dir / f,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  void writeRun(const std::vector<double>& fluence, const std::string& histories,
                const std::string& name = "run1.tmr") {
    writeLines(dir / "S_SPCTL.dat", spectrumLines(fluence));
    writeLines(dir / "B2F.dat", {name, histories});
  }
  int run(const std::string& typed = "", const RunOptions& options = {}) {
    std::istringstream in(typed);
    std::ostringstream out;
    int tick = 0;
    const ClockTime times[] = {{9, 5, 3}, {14, 30, 59}};
    const int status = runSimulation(
        in, out, [&] { return times[tick++ % 2]; }, dir.path(), options);
    console = splitLines(out.str());
    return status;
  }
  ScratchFolder dir;
  std::vector<std::string> console;
};

const std::vector<std::string> kHead = {
    " ",
    "   *****     Monte Carlo simulation    *****",
    " ",
    "    Calculation of TMRs of High-energy X-ray",
    " ",
    "   Acceeleration energy =  10.00 [MeV]",
    "   Target Z number = 29",
    "   Filter thickness =  10.50 [mm]",
    "   File name to save result = run1.tmr            ",
    " ",
    "  ---   Push Enter key to Start   ---",
    "      * Start time = 9: 5: 3",
    " ",
    " ",
};

TEST_F(Dialogue, TinyRunPrintsTheWholeDialogueAndWritesTheResult) {
  std::vector<double> f(400, 0.0);
  f[0] = 0.5;      // bin 1: 500 histories
  f[2] = 0.00025;  // bin 3: 0.25 history, printed but not run
  f[3] = 0.49975;  // bin 4
  writeRun(f, "1.000E+03");
  ASSERT_EQ(run("any text typed\n\n"), 0);
  std::vector<std::string> expected = kHead;
  for (const char* l :
       {"  1 / 4", "  3 / 4", "  4 / 4", " ", "      * Start time = 9: 5: 3",
        "      * Finish time =14:30:59", " ", "   ---   Push Enter key to exit   ---", " ",
        "Stop - Program terminated."}) {
    expected.push_back(l);
  }
  EXPECT_EQ(console, expected);
  EXPECT_EQ(readLines(dir / "run1.tmr").size(), 305u);
}

// --kernel writes the run's ring kernel beside the same dialogue and result: its ring sums with
// the synthesis' weights are the result's field energies, per history.
TEST_F(Dialogue, KernelOptionWritesTheRingKernelBesideTheSameResult) {
  std::vector<double> f(400, 0.0);
  f[39] = 1.0;  // bin 40: 2000 histories of 1.975 MeV
  writeRun(f, "2.000E+03");
  ASSERT_EQ(run(), 0);
  const std::vector<std::string> plain = console;
  const std::string result = readBytes(dir / "run1.tmr");
  EXPECT_FALSE(std::filesystem::exists(dir / "k.krn"));
  RunOptions options;
  options.kernelFile = "k.krn";
  ASSERT_EQ(run("", options), 0);
  EXPECT_EQ(console, plain);
  EXPECT_EQ(readBytes(dir / "run1.tmr"), result);
  auto kernel = core::readRingKernel(dir / "k.krn");
  ASSERT_TRUE(kernel) << kernel.failure().english;
  EXPECT_EQ(kernel->histories, 2000);
  // Field 4 (10 cm): the ring sum normalised to its maximum is the result's TMR (4 decimals).
  const auto lines = readLines(dir / "run1.tmr");
  std::vector<double> sum(kDepthBins + 1, 0.0);
  double top = 0.0;
  for (int d = 1; d <= kDepthBins; ++d) {
    for (int i = 1; i <= ringCount(4); ++i)
      sum[d] += ringWeight(i, 5.0f) * kernel->values[core::ringIndex(i, d)];
    top = std::max(top, sum[d]);
  }
  ASSERT_GT(top, 0.0);
  for (int d = 1; d <= kDepthBins; ++d) {
    const double tmr = std::stod(lines[4 + d].substr(4 + 3 * 7, 7));
    EXPECT_NEAR(sum[d] / top, tmr, 6e-5) << "depth bin " << d;
  }
}

TEST_F(Dialogue, EndOfInputCountsAsEnterAtBothWaits) {
  writeRun({1.0}, "1.000E+02");
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(console.back(), "Stop - Program terminated.");
}

TEST_F(Dialogue, NoHistoryRunStopsWithoutAResultFile) {
  writeRun({0.5, 0.5}, "1.000E+00");  // 0.5 history per bin: none run
  EXPECT_NE(run(), 0);
  EXPECT_EQ(console[console.size() - 2],
            "No energy was scored in the phantom (no history was run): the result file run1.tmr is "
            "not written");
  EXPECT_FALSE(std::filesystem::exists(dir / "run1.tmr"));
}

TEST_F(Dialogue, EchoShowsAsterisksForNumbersTooWide) {
  writeLines(dir / "S_SPCTL.dat", spectrumLines({1.0}, "1234.5", "100", "-99.99"));
  writeLines(dir / "B2F.dat", {"run1.tmr", "0"});
  run();
  ASSERT_GE(console.size(), 8u);
  EXPECT_EQ(console[5], "   Acceeleration energy = ****** [MeV]");
  EXPECT_EQ(console[6], "   Target Z number = **");
  EXPECT_EQ(console[7], "   Filter thickness = -99.99 [mm]");
}

TEST_F(Dialogue, InputErrorsEndTheRunBeforeTheStartPrompt) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::string message;
  } cases[] = {
      {"missing ELDAT.dat", [&] { std::filesystem::remove(dir / "ELDAT.dat"); },
       "Input error: ELDAT.dat: the file cannot be opened (No such file or directory)"},
      {"missing S_SPCTL.dat", [&] { std::filesystem::remove(dir / "S_SPCTL.dat"); },
       "Input error: S_SPCTL.dat: the file cannot be opened (No such file or directory)"},
      {"table too short for the spectrum",
       [&] {
         auto lines = readLines(fixture("water20.dat"));
         lines[4].replace(0, 9, "1.000E+01");  // last energy 10 MeV
         writeLines(dir / "water20.dat", lines);
         std::vector<double> f(400, 0.0);
         f[199] = 1.0;  // bin 200, 9975 keV: still below 10 MeV, accepted
         writeRun(f, "1.000E+00");
         std::vector<double> g(400, 0.0);
         g[200] = 1.0;  // bin 201, 10025 keV: beyond the table
         writeRun(g, "1.000E+00");
       },
       "Input error: water20.dat: the last coefficient energy (10000.000000 keV) does not exceed "
       "the highest source energy of the run (10025.000000 keV)"},
      // Irregular files under a data file's name: refused, never read without end.
      {"folder named water20.dat",
       [&] {
         std::filesystem::remove(dir / "water20.dat");
         std::filesystem::create_directory(dir / "water20.dat");
       },
       "Input error: water20.dat: the file is a folder"},
      {"ELDAT.dat a link to /dev/zero",
       [&] {
         std::filesystem::remove(dir / "ELDAT.dat");
         std::filesystem::create_symlink("/dev/zero", dir / "ELDAT.dat");
       },
       "Input error: ELDAT.dat: the file is not a regular file (a device, FIFO or socket)"},
      {"S_SPCTL.dat a link to /dev/urandom",
       [&] {
         std::filesystem::remove(dir / "S_SPCTL.dat");
         std::filesystem::create_symlink("/dev/urandom", dir / "S_SPCTL.dat");
       },
       "Input error: S_SPCTL.dat: the file is not a regular file (a device, FIFO or socket)"},
      {"empty result name", [&] { writeRun({1.0}, "1.000E+00", "   "); },
       "Input error: B2F.dat, line 1: the result file name is empty"},
  };
  for (const auto& c : cases) {
    SetUp();
    writeRun({1.0}, "1.000E+02");
    c.breakIt();
    EXPECT_NE(run(), 0) << c.name;
    ASSERT_GE(console.size(), 2u) << c.name;
    EXPECT_EQ(console[console.size() - 2], c.message) << c.name;
    EXPECT_EQ(console.back(), "   ---   Push Enter key to exit   ---") << c.name;
    for (const auto& l : console) EXPECT_NE(l, "  ---   Push Enter key to Start   ---") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "run1.tmr")) << c.name;
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
  }
}

// Snapshot of every file of the folder, to show that a refused run changed nothing.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = testing::readBytes(e.path());
  return files;
}

TEST_F(Dialogue, ResultNamesThatReplaceOwnFilesOrLeaveTheFolderAreRefusedBeforeTheStart) {
  struct Case {
    std::string line;  // line 1 of B2F.dat
    std::string expected;
  } cases[] = {
      // A typed name whose 20-byte cut is exactly the physics data file.
      {"water20.dat         .tmr", "is that of the program's own file water20.dat"},
      {"ELDAT.DAT", "is that of the program's own file ELDAT.dat"},
      {"S_SPCTL.dat", "own file S_SPCTL.dat"},
      {"B2F.dat", "own file B2F.dat"},
      {"Lead.dat", "own file Lead.dat"},
      {"water20.dat.", "own file water20.dat"},
      {"10MV-standardTMR.std", "ends in .std"},
      {"../escaped.tmr", "holds a folder or drive separator"},
      {"/tmp/i10-abs.tmr", "holds a folder or drive separator"},
      {"sub/x.tmr", "holds a folder or drive separator"},
      {"a\\b.tmr", "holds a folder or drive separator"},
      {std::string("nul\0.tmr", 8), "holds a control character (byte 0)"},
      {"..", "names a folder"},
  };
  for (const auto& c : cases) {
    writeRun({1.0}, "1.000E+02", c.line);
    testing::writeBytes(dir / "Lead.dat", "lead data");
    testing::writeBytes(dir / "10MV-standardTMR.std", "reference");
    const auto before = folderContents(dir.path());
    EXPECT_EQ(run(), 1) << c.line;
    ASSERT_GE(console.size(), 2u) << c.line;
    const std::string& message = console[console.size() - 2];
    EXPECT_EQ(message.rfind("Input error: B2F.dat, line 1: the result file name", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    for (const auto& l : console) EXPECT_NE(l, "  ---   Push Enter key to Start   ---") << c.line;
    EXPECT_EQ(folderContents(dir.path()), before) << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped.tmr"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/i10-abs.tmr"));
  std::filesystem::remove(dir.path().parent_path() / "escaped.tmr");
  std::filesystem::remove("/tmp/i10-abs.tmr");
}

TEST_F(Dialogue, HeaderValueTooWideForTheResultIsRefusedBeforeTheStart) {
  writeLines(dir / "S_SPCTL.dat", spectrumLines({1.0}, "123456.0"));
  writeLines(dir / "B2F.dat", {"run1.tmr", "1.000E+02"});
  testing::writeBytes(dir / "run1.tmr", "previous result");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(console[console.size() - 2],
            "Input error: S_SPCTL.dat, line 401: the acceleration energy 123456 does not fit its "
            "10 columns of the result file");
  EXPECT_EQ(testing::readBytes(dir / "run1.tmr"), "previous result");
}

TEST_F(Dialogue, StalePartialResultOfAKilledRunIsRemovedBeforeTheStart) {
  testing::writeBytes(dir / "run1.tmr.partial", "a fragment left by a killed run");
  writeRun({0.5, 0.5}, "1.000E+00");  // no history: the run stops before writing
  EXPECT_EQ(run(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "run1.tmr.partial"));
}

// A link under the partial name is removed as a link: the run goes on, the link's target is
// untouched; a folder under that name is named in the message.
TEST_F(Dialogue, LinkOrFolderUnderThePartialNameIsHandledAndNamed) {
  const auto victim = dir / "victim.txt";
  testing::writeBytes(victim, "keep");
  std::filesystem::create_symlink(victim, dir / "run1.tmr.partial");
  writeRun({1.0}, "1.000E+02");
  EXPECT_EQ(run("\n\n"), 0);
  EXPECT_EQ(testing::readBytes(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "run1.tmr"));
  EXPECT_EQ(readLines(dir / "run1.tmr").size(), 305u);

  std::filesystem::create_directory(dir / "run1.tmr.partial");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(console[console.size() - 2],
            "Output error: run1.tmr.partial is in the way of the result (it is not a file); "
            "remove it");
}

TEST_F(Dialogue, UnwritableFolderIsFoundBeforeTheStart) {
  writeRun({1.0}, "1.000E+02");
  testing::ReadOnlyFolder readOnly(dir.path());
  if (!readOnly.skipReason().empty()) GTEST_SKIP() << readOnly.skipReason();
  std::istringstream in;
  std::ostringstream out;
  const int status = runSimulation(
      in, out, [] { return ClockTime{}; }, readOnly.path());
  console = splitLines(out.str());
  EXPECT_EQ(status, 1);
  ASSERT_GE(console.size(), 2u);
  EXPECT_EQ(console[console.size() - 2].rfind(
                "Output error: the result file run1.tmr cannot be created (", 0),
            0u)
      << console[console.size() - 2];
  for (const auto& l : console) EXPECT_NE(l, "  ---   Push Enter key to Start   ---");
}

TEST_F(Dialogue, RunawayHistoryStopsTheRunAndKeepsThePreviousResult) {
  // Every coherent sample at 25 keV needs x below 2; this table puts all of C's
  // weight at x = 10.75 and beyond, so no coherent scattering can be sampled.
  auto lines = readLines(fixture("water20.dat"));
  for (int line = 6; line < 50; ++line) lines[line - 1].replace(10, 12, " 0.00000E+00");
  writeLines(dir / "water20.dat", lines);
  writeRun({1.0}, "1.000E+02");
  testing::writeBytes(dir / "run1.tmr", "previous result");
  EXPECT_EQ(run(), 1);
  ASSERT_GE(console.size(), 2u);
  EXPECT_EQ(console[console.size() - 2],
            "Transport error: the coherent sampling at 25.0 keV did not end within 1000000 "
            "attempts; the tables of water20.dat cannot be those of water");
  EXPECT_EQ(console.back(), "   ---   Push Enter key to exit   ---");
  EXPECT_EQ(testing::readBytes(dir / "run1.tmr"), "previous result");
}

RunOptions batched(int threads, int batches = 8) {
  RunOptions o;
  o.batched = true;
  o.batch.threads = threads;
  o.batch.seed = 5;
  o.batch.batches = batches;
  return o;
}

TEST_F(Dialogue, BatchedRunKeepsTheDialogueAndWritesTheSameFilesForAnyThreadCount) {
  std::vector<double> f(400, 0.0);
  f[39] = 0.5;   // bin 40, 1975 keV
  f[199] = 0.5;  // bin 200, 9975 keV
  writeRun(f, "2000");
  std::string tmr, unc;
  for (int threads : {1, 2, 3, 8}) {
    ASSERT_EQ(run("\n\n", batched(threads)), 0) << threads << " threads";
    ASSERT_GT(console.size(), kHead.size() + 9);
    EXPECT_EQ(std::vector<std::string>(console.begin(), console.begin() + kHead.size()), kHead);
    // Progress lines by percent of the 2000 histories, the last one at 100 %.
    const std::regex progress(
        R"(  [ \d]{3} % of 2000 histories   elapsed \d+:\d\d:\d\d   remaining about \d+:\d\d:\d\d)");
    std::size_t n = kHead.size();
    while (n < console.size() && std::regex_match(console[n], progress)) ++n;
    ASSERT_GT(n, kHead.size()) << console[kHead.size()];
    EXPECT_EQ(console[n - 1].substr(0, 7), "  100 %");
    const std::vector<std::string> tail(console.begin() + static_cast<std::ptrdiff_t>(n),
                                        console.end());
    ASSERT_EQ(tail.size(), 10u);
    EXPECT_EQ(tail[0], " ");
    EXPECT_EQ(tail[1], "      * Start time = 9: 5: 3");
    EXPECT_EQ(tail[2], "      * Finish time =14:30:59");
    EXPECT_EQ(tail[3], " ");
    EXPECT_TRUE(std::regex_match(
        tail[4],
        std::regex(
            R"(   TPR20,10 = [ \d]\.\d{4} \+- [ \d]\.\d{4} \(1 sigma, 10 x 10 cm field, 8 batches\))")))
        << tail[4];
    EXPECT_TRUE(
        std::regex_match(tail[5], std::regex(R"(   dmax \[cm\] 4\.\.35:( [ \d]\d\.\d\d){10})")))
        << tail[5];
    EXPECT_LE(tail[4].size(), 80u);
    EXPECT_LE(tail[5].size(), 80u);
    EXPECT_EQ(tail[7], "   ---   Push Enter key to exit   ---");
    EXPECT_EQ(tail[9], "Stop - Program terminated.");

    const auto result = readLines(dir / "run1.tmr");
    const auto sigma = readLines(dir / "run1.unc");
    ASSERT_EQ(result.size(), 305u);
    ASSERT_EQ(sigma.size(), 305u);
    for (int l = 0; l < 5; ++l) EXPECT_EQ(sigma[l], result[l]) << "header line " << l + 1;
    EXPECT_EQ(sigma[5].size(), result[5].size());
    // The summary holds the sigma the console printed, and names this run.
    const auto summary = core::readRunSummary(dir / "run1.sum");
    ASSERT_TRUE(summary.ok()) << core::render(summary.failure(), core::Language::english);
    EXPECT_EQ(summary->result, "run1.tmr");
    EXPECT_EQ(summary->batches, 8);
    EXPECT_EQ(fixedReal(summary->tprSigma, 6, 4), tail[4].substr(tail[4].find("+- ") + 3, 6));
    EXPECT_EQ(fixedReal(summary->tpr, 6, 4), tail[4].substr(14, 6));
    if (threads == 1) {
      tmr = readBytes(dir / "run1.tmr");
      unc = readBytes(dir / "run1.unc");
    } else {
      EXPECT_TRUE(readBytes(dir / "run1.tmr") == tmr) << threads << " threads";
      EXPECT_TRUE(readBytes(dir / "run1.unc") == unc) << threads << " threads";
    }
  }
}

// Lines typed during a batched run are dropped before the exit prompt, so that the TPR20,10
// lines stay on the console until the user answers it; the terminal is flushed once, there. The
// run without options keeps them: the first typed line answers its exit prompt.
TEST_F(Dialogue, TypedAheadInputIsDiscardedBeforeTheExitPromptOfABatchedRunOnly) {
  std::vector<double> f(400, 0.0);
  f[39] = 0.5;   // bin 40, 1975 keV
  f[199] = 0.5;  // bin 200, 9975 keV
  writeRun(f, "2000");
  for (const bool isBatched : {true, false}) {
    SCOPED_TRACE(isBatched ? "batched" : "without options");
    std::istringstream in("\ntyped during the run\nand again\n");
    std::ostringstream out;
    int flushes = 0;
    std::string seenAtFlush = "not flushed";
    const auto flush = [&](std::istream& stream) {
      ++flushes;
      seenAtFlush = stream.rdbuf()->in_avail() > 0 ? "input left" : "empty";
      EXPECT_NE(out.str().find("TPR20,10 = "), std::string::npos);  // after the summary lines
      EXPECT_EQ(out.str().find("Push Enter key to exit"), std::string::npos);  // before the prompt
    };
    ASSERT_EQ(runSimulation(
                  in, out, [] { return ClockTime{}; }, dir.path(),
                  isBatched ? batched(1) : RunOptions{}, flush),
              0);
    EXPECT_EQ(splitLines(out.str()).back(), "Stop - Program terminated.");
    std::string rest;
    std::getline(in, rest);
    if (isBatched) {
      EXPECT_EQ(flushes, 1);
      EXPECT_EQ(seenAtFlush, "empty");
      EXPECT_TRUE(rest.empty());
      EXPECT_TRUE(in.eof());
    } else {
      EXPECT_EQ(flushes, 0);
      EXPECT_EQ(rest, "and again");  // the exit prompt took "typed during the run"
    }
  }
}

TEST_F(Dialogue, UncertaintyFileNameFollowsTheResultName) {
  struct Case {
    const char* result;
    const char* uncertainty;
    const char* summary;
  } cases[] = {{"a.tmr", "a.unc", "a.sum"},
               {"b.TMR", "b.unc", "b.sum"},
               {"plain", "plain.unc", "plain.sum"},
               {"c.txt", "c.txt.unc", "c.txt.sum"}};
  std::vector<double> f(400, 0.0);
  f[199] = 1.0;
  for (const auto& c : cases) {
    writeRun(f, "200", c.result);
    ASSERT_EQ(run("", batched(2, 2)), 0) << c.result;
    EXPECT_TRUE(std::filesystem::exists(dir / c.result)) << c.result;
    EXPECT_TRUE(std::filesystem::exists(dir / c.uncertainty)) << c.result;
    EXPECT_TRUE(std::filesystem::exists(dir / c.summary)) << c.result;
  }
}

// A run without uncertainties after a batched run of the same name: the earlier run's .unc
// and summary would be shown with the new result, so the new run removes them.
TEST_F(Dialogue, ARunRemovesTheUncertaintyAndSummaryOfAnEarlierRunOfItsName) {
  std::vector<double> f(400, 0.0);
  f[199] = 1.0;
  writeRun(f, "200");
  ASSERT_EQ(run("", batched(2, 2)), 0);
  ASSERT_TRUE(std::filesystem::exists(dir / "run1.unc"));
  ASSERT_TRUE(std::filesystem::exists(dir / "run1.sum"));
  ASSERT_EQ(run(""), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "run1.tmr"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run1.unc"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run1.sum"));
}

}  // namespace
}  // namespace dravik
