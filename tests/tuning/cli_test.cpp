// The beamfit program's contract on the command line, and the refusal of unusable reference
// files: usage errors exit 2 with one line and the usage, failures exit 1 with one line naming
// the cause, --help exits 0.
#include "tuning/cli.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/run_files.h"
#include "simulation/engine.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/fit.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

using testing::WorkFolder;

using testing::beamfit;
using testing::firstLine;
using testing::Outcome;

// Each case pairs arguments with a fragment that the first line of stderr must contain. The loop
// checks every case for exit status 2, the "beamfit: " prefix, the usage text somewhere in stderr,
// and nothing on stdout. The cases use both the "--opt value" and "--opt=value" spellings, so both
// parsing paths are covered.
TEST(BeamfitCommandLine, UsageErrorsExitTwoWithOneLineAndTheUsage) {
  WorkFolder folder;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"library", "--threads"}, "--threads needs a value"},
      {{"library", "--threads", "two"}, "'two' is not a number"},
      {{"library", "--check", "--threads", "2"}, "--check takes no other option"},
      {{"predict", "--energy", "10", "--output", "a"}, "give --energy, --z and --filter"},
      {{"predict", "--spectrum", "S_SPCTL.dat", "--energy", "10", "--output", "a"}, "not both"},
      {{"predict", "--energy", "10", "--z", "29", "--filter", "5"}, "--output NAME is needed"},
      {{"predict", "--energy", "25", "--z", "29", "--filter", "5", "--output", "a"}, "outside"},
      {{"fit", "--z", "29"}, "--reference FILE is needed"},
      {{"fit", "--reference", "r.std"}, "--z Z is needed"},
      {{"fit", "--reference", "r.std", "--z", "29", "--energy", "10", "--filter", "5"},
       "cannot both be held"},
      {{"fit", "--reference", "r.std", "--z", "29", "--plot"}, "--plot needs a value"},
      {{"fit", "--reference", "r.std", "--z", "29", "--bogus", "1"}, "unknown option '--bogus'"},
      {{"fit", "--reference", "r.std", "--z", "29", "--z", "30"}, "option --z given twice"},
      {{"library", "--threads=two"}, "option --threads: 'two' is not a number"},
      {{"library", "--check", "--scale=0.5"}, "--check takes no other option"},
      {{"library", "--check=yes"}, "option --check takes no value"},
      {{"predict", "--energy=25", "--z=29", "--filter=5", "--output=a"}, "25 lies outside"},
  };
  // SCOPED_TRACE prints the actual first line, so a failure shows which message the program gave
  // for that case.
  for (const auto& [args, says] : cases) {
    const Outcome r = beamfit(args, folder.path());
    const std::string line = firstLine(r.err);
    SCOPED_TRACE(line);
    EXPECT_EQ(r.status, 2);
    // rfind with start 0 can only match at position 0, so comparing its result with 0 is a
    // starts-with test.
    EXPECT_EQ(line.rfind("beamfit: ", 0), 0u);
    EXPECT_NE(line.find(says), std::string::npos);
    // The usage only has to appear somewhere after the one-line message, not on the first line.
    EXPECT_NE(r.err.find("usage: beamfit"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

// Help must exit 0, print to stdout and leave stderr empty, both for the program and for each
// command.
TEST(BeamfitCommandLine, HelpOnTheProgramAndEachCommandExitsZero) {
  WorkFolder folder;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"library", "--help"},
                                             {"predict", "--help"},
                                             {"fit", "--help"},
                                             {"fit", "--z", "29", "--help"}}) {
    const Outcome r = beamfit(args, folder.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: beamfit"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
}

// Each command's help (asked for with the short "-h") must begin with "usage: beamfit <command> ".
// The overview from --help must name each command on an indented line and contain each option with
// its value word.
TEST(BeamfitCommandLine, EachCommandsHelpListsEveryOptionWithItsValue) {
  WorkFolder folder;
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"library", {"--threads N", "--scale F", "--check"}},
      {"predict",
       {"--energy MeV", "--z Z", "--filter MM", "--spectrum FILE", "--histories N",
        "--output NAME"}},
      {"fit",
       {"--reference FILE", "--z Z", "--energy MeV", "--filter MM", "--depth-min MM",
        "--depth-max MM", "--tolerance PERCENT", "--output NAME", "--json FILE", "--plot FILE",
        "--spectrum-out FILE"}},
  };
  const Outcome overview = beamfit({"--help"}, folder.path());
  for (const auto& [command, options] : commands) {
    const Outcome r = beamfit({command, "-h"}, folder.path());
    SCOPED_TRACE(command);
    EXPECT_EQ(r.out.rfind("usage: beamfit " + command + " ", 0), 0u) << r.out;
    EXPECT_NE(overview.out.find("\n  beamfit " + command + " "), std::string::npos);
    for (const std::string& option : options) {
      // The leading newline plus two spaces and the trailing space require the option to start its
      // own help line and to be followed by its value placeholder, so a mention inside other text
      // does not count.
      EXPECT_NE(r.out.find("\n  " + option + " "), std::string::npos) << option << '\n' << r.out;
      EXPECT_NE(overview.out.find(option), std::string::npos) << option;
    }
  }
}

// Every command that needs the library fails with exit 1 and exactly this one line, which names
// the library path under the folder and the command that builds it.
TEST(BeamfitCommandLine, AMissingLibraryIsAFailureSayingHowToBuildIt) {
  WorkFolder folder;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"library", "--check"},
           {"predict", "--energy", "10", "--z", "29", "--filter", "5", "--output", "p"},
           {"predict", "--energy=10", "--z=29", "--filter=5", "--output=p"},
           {"fit", "--reference", "10MV-standardTMR.std", "--z", "29"}}) {
    const Outcome r = beamfit(args, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "beamfit: the kernel library " + (folder / kLibraryFileName).string() +
                         " does not exist; run `beamfit library` to build it\n");
  }
  // The failing predict calls must not have written their output table.
  EXPECT_FALSE(std::filesystem::exists(folder / "p.tmr"));
}

// Ten comma-separated TMR values.
std::string row(double depth, double value = 0.9) {
  // std::to_string prints six decimals, so row(-5) begins with "-5.000000" and row(10, 0.0) holds
  // "0.000000"; the expected messages below repeat that text.
  std::string s = std::to_string(depth);
  for (int f = 0; f < 10; ++f) s += ", " + std::to_string(value);
  return s + "\r\n";
}

TEST(ReferenceFile, UnusableFilesAreRefusedNamingTheFileAndTheRow) {
  WorkFolder folder;
  const std::string head = "0.737\r\ndepth, 4, 6, 8, 10, 12, 15, 20, 25, 30, 35\r\n";
  std::string many = head;
  for (int k = 0; k < 31; ++k) many += row(10.0 * k);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head + row(0) + row(10) + "20, 0.9, 0.9, 0.9\r\n", ", line 5: the row holds 4 values"},
      {head + row(0) + row(10) + "20, 0.9, abc, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9\r\n",
       ", line 5, column 3: \"abc\" is not a number"},
      {many, ", line 33: more than 30 rows"},
      {head + row(0) + row(-5),
       ", line 4, column 1: the depth -5.000000 mm lies outside 0 ... 300"},
      {head + row(0) + row(10, 0.0),
       ", line 4, column 2: the TMR 0.000000 of the 4 cm field is not in (0, 1.5]"},
      {"abc\r\n" + row(0), ", line 1: line 1 must begin with the TPR20,10"},
  };
  for (const auto& [content, says] : cases) {
    const auto file = folder.write("bad.std", content);
    const auto r = readReference(file);
    SCOPED_TRACE(says);
    ASSERT_FALSE(r);
    EXPECT_NE(r.failure().english.find("the reference file " + file.string() + says),
              std::string::npos)
        << r.failure().english;
  }
  // Through the program: exit 1 with the one line.
  const Outcome r = beamfit({"fit", "--reference", "bad.std", "--z", "29"}, folder.path());
  // After the loop, bad.std holds the last case, the file whose first line is not a number.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("beamfit: the reference file"), std::string::npos);
  // The first newline must be the last character, so stderr holds exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

// The rows lie at 0, 10, 20, 50 and 100 mm, and the maximum of 1.0 is at 20 mm. Only the 50 and
// 100 mm rows lie beyond it, so the count is 2.
TEST(ReferenceFile, FewerThanThreeRowsBeyondTheBuildUpAreRefused) {
  WorkFolder folder;
  const std::string head = "0.7\r\ncaption\r\n";
  // The maximum at 20 mm leaves two deeper rows.
  const auto file = folder.write(
      "short.std", head + row(0, 0.5) + row(10, 0.9) + row(20, 1.0) + row(50, 0.9) + row(100, 0.8));
  const auto r = readReference(file);
  ASSERT_TRUE(r);
  // An empty library and zeroed lead coefficients are enough here, because the refusal over the
  // row count is expected before either is used.
  KernelLibrary empty;
  core::LeadCoefficients lead{};
  FitOptions options;
  auto fit = fitReference(empty, lead, r.value(), options);
  ASSERT_FALSE(fit);
  EXPECT_NE(fit.failure().english.find("the reference file " + file.string() +
                                       " has 2 usable rows beyond the build-up region"),
            std::string::npos)
      << fit.failure().english;
  // A depth limit of its own that keeps three rows is accepted up to the library.
  options.depthMin = 20.0;
  // With depthMin at 20 mm the row at the maximum counts as well, giving three rows. The fit still
  // fails, but the message must not be about usable rows.
  auto limited = fitReference(empty, lead, r.value(), options);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.failure().english.find("usable row"), std::string::npos)
      << limited.failure().english;
}

// The spectrum of given parameters carries the run input of its own file: written by
// writeSpectrum (no temporary left beside it) and read back from the file, the input and the
// bytes are those of the core's writer for the same numbers.
TEST(SpectrumCase, WrittenFileReadsBackAsTheSameRunInput) {
  // The three sets cover copper, tungsten and carbon targets, including a 0 mm filter. Each set
  // overwrites the same out.dat.
  WorkFolder folder;
  auto lead = readLead(folder.path());
  ASSERT_TRUE(lead) << lead.failure().english;
  for (const auto& [E, Z, t] : {std::tuple{10.0, 29.0, 13.0}, {6.3, 74.0, 2.5}, {1.5, 6.0, 0.0}}) {
    SCOPED_TRACE(std::to_string(E) + " MeV");
    auto spectrum = spectrumFromParameters(lead.value(), E, Z, t, 1234567.0);
    ASSERT_TRUE(spectrum) << spectrum.failure().english;
    const auto file = folder / "out.dat";
    // The write goes into the folder whose entries are counted next, so a temporary left beside
    // out.dat would make the count 6.
    ASSERT_TRUE(writeSpectrum(spectrum.value(), file).ok());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              5);  // the four data files and out.dat
    // The expected bytes come from the core's writer for the same relative fluence and the same E,
    // Z and t.
    auto text = core::spectrumFileText(spectrum->relativeFluence, E, Z, t);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(folder.read("out.dat"), text.value());
    // The file is read back with the same 1234567 histories, so the per-bin history counts can be
    // compared exactly.
    auto reread = spectrumFromFile(file, 1234567.0);
    ASSERT_TRUE(reread) << reread.failure().english;
    EXPECT_EQ(reread->input.spectrum.fluence, spectrum->input.spectrum.fluence);
    EXPECT_EQ(reread->input.lastBin, spectrum->input.lastBin);
    EXPECT_EQ(dravik::binHistoryCounts(reread->input), dravik::binHistoryCounts(spectrum->input));
  }
  // A spectrum that cannot be formed fails with the English line and the Japanese reason.
  auto none = spectrumFromParameters(lead.value(), 25.0, 29.0, 1.0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.failure().english.rfind("no spectrum for 25 MeV, Z 29, 1 mm of lead", 0), 0u)
      << none.failure().english;
  // The reason field, the Japanese text, is only checked to be non-empty, not for its wording.
  EXPECT_FALSE(none.failure().reason.empty());
}

}  // namespace
}  // namespace tuning
