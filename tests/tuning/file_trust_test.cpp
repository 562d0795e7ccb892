// Trust in every file beamfit touches: an output name that would replace a file the programs
// need, the file being read, or leave the folder is a usage error; work and temporary files are
// never written through a link; a folder, FIFO or device under an input's name fails with status
// 1 and its cause; a reference is read strictly and its failures name the line; a damaged or
// crafted library is refused as damaged; text from file names is escaped in the JSON.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tuning/tuning_folder.h"
#include "tuning/cli.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

using testing::WorkFolder;

using testing::beamfit;
using testing::firstLine;
using testing::Outcome;

// The last line of a text ending in a line break.
std::string lastLine(const std::string& text) {
  // Drops the final line break, then takes what follows the last remaining one; with no other
  // break, rfind gives npos and npos + 1 wraps to 0, so the whole body is returned. For example,
  // "a\nb\n" gives the body "a\nb" and then "b".
  const std::string body = text.substr(0, text.size() - 1);
  return body.substr(body.rfind('\n') + 1);
}

// Every entry of a folder: a file by its bytes, anything else by its kind.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  // Keyed by file name, so comparing two snapshots shows any file added, removed, rewritten or
  // turned into a link.
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    // symlink_status does not follow a link, so a planted link is recorded as "link" rather than
    // by the bytes of its target.
    const auto status = std::filesystem::symlink_status(e.path());
    entries[e.path().filename().string()] = std::filesystem::is_regular_file(status)
                                                ? core::testing::readBytes(e.path())
                                            : std::filesystem::is_symlink(status) ? "link"
                                                                                  : "other";
  }
  return entries;
}

// A few bins across the energy range, 2 or more histories per batch: built in moments.
LibraryPlan smallPlan() {
  // Three batches of 40 histories each give 13 or 14 per batch, above the two per batch the build
  // requires.
  LibraryPlan plan;
  plan.batches = 3;
  for (int bin : {1, 40, 200, 400}) plan.histories[bin] = 40;
  return plan;
}

// A fatal assertion here returns only from this helper, so the calling test goes on after a failed
// build and fails later on the missing library.
void buildSmall(const WorkFolder& folder) {
  BuildOptions options;
  const auto built = buildLibrary(folder.path(), folder / kLibraryFileName, smallPlan(), options);
  ASSERT_TRUE(built) << built.failure().english;
}

std::string head() { return "0.737\r\ndepth, 4, 6, 8, 10, 12, 15, 20, 25, 30, 35\r\n"; }

// A table row: the depth and ten TMR values falling gently with depth.
std::string row(double depth) {
  // %g writes the depth without trailing zeros, so row(50) begins "50"; each of the ten values is
  // 1 - 0.002 d to four places, so row(100) is "100, 0.8000, ..." ten times.
  char b[32];
  std::snprintf(b, sizeof b, "%g", depth);
  std::string s = b;
  for (int f = 0; f < 10; ++f) {
    std::snprintf(b, sizeof b, ", %.4f", 1.0 - 0.002 * depth);
    s += b;
  }
  return s + "\r\n";
}

TEST(OutputNames, ThoseReplacingNeededFilesOrLeavingTheFolderAreUsageErrors) {
  WorkFolder folder;
  folder.write("ref.txt", folder.read("10MV-standardTMR.std"));
  // The process id keeps this name apart from that of any other run; the name climbs out of the
  // work folder, and the last check shows nothing was created there.
  const std::string outside = "../beamfit_escape_" + std::to_string(::getpid());
  const std::vector<std::string> fit = {"fit", "--reference", "10MV-standardTMR.std", "--z", "29"};
  const std::vector<std::string> predict = {"predict", "--energy", "10", "--z",
                                            "29",      "--filter", "5"};
  // Takes the base arguments by value so each case gets its own copy with the extra options
  // appended.
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Each case pairs a command with a fragment of its message. The cases include a trailing dot
  // still matching an own file, a name differing only in case colliding with another output, "."
  // becoming "..tmr", and the read file reached through "./".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {with(fit, {"--json", "water20.dat"}),
       "--json: the output name \"water20.dat\" is that of the programs' own file water20.dat"},
      {with(predict, {"--output", "p", "--spectrum-out", "ELDAT.dat"}),
       "--spectrum-out: the output name \"ELDAT.dat\" is that of the programs' own file ELDAT.dat"},
      {with(fit, {"--plot", "beam_kernels.lib"}), "--plot: the output name \"beam_kernels.lib\""},
      {with(fit, {"--spectrum-out", "ELDAT.dat"}), "own file ELDAT.dat"},
      {with(fit, {"--spectrum-out", "S_SPCTL.dat"}), "own file S_SPCTL.dat"},
      {with(fit, {"--json", "10MV-standardTMR.std"}), "ends in .std"},
      {with(fit, {"--json", "beamfit"}), "own file beamfit"},
      {with(fit, {"--json", "Lead.dat."}), "own file Lead.dat"},
      {with(fit, {"--plot", "beam_kernels.lib.partial"}), "own file beam_kernels.lib.partial"},
      {with(fit, {"--output", outside}), "\"" + outside + ".tmr\" holds a folder"},
      {with(fit, {"--output", "/tmp/x"}), "\"/tmp/x.tmr\" holds a folder"},
      {with(fit, {"--output", "."}), "--output: the output name \"..tmr\" begins with a dot"},
      {with(fit, {"--json", "fit.unc"}), "\"fit.unc\" is also the output of --output"},
      {with(fit, {"--json", "a.out", "--plot", "A.OUT"}), "\"A.OUT\" is also the output of --json"},
      {{"fit", "--reference", "ref.txt", "--z", "29", "--json", "ref.txt"},
       "\"ref.txt\" is the file this command reads"},
      {{"fit", "--reference", "./ref.txt", "--z", "29", "--plot", "ref.txt"},
       "is the file this command reads"},
      {{"predict", "--spectrum", "p.tmr", "--output", "p"},
       "--output: the output name \"p.tmr\" is the file this command reads"},
      {with(predict, {"--output", outside}), "holds a folder"},
      {with(predict, {"--output", "a\nb"}), "holds a control character"},
  };
  // One snapshot before all the cases: a single comparison at the end proves that no refused
  // command wrote anything.
  const auto before = snapshot(folder.path());
  for (const auto& [args, says] : cases) {
    const Outcome r = beamfit(args, folder.path());
    SCOPED_TRACE(firstLine(r.err));
    // Status 2 marks a usage error, kept apart from status 1, which the file failures below give.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("beamfit: --", 0), 0u);
    EXPECT_NE(r.err.find(says), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / (outside + ".tmr")));
}

// A symbolic or a hard link planted under the name of the build's partial file, a temporary name
// of the final write, or the durable writer's own next temporary name, leaves its target alone.
TEST(WorkFiles, LinksUnderTheirNamesAreNeverWrittenThrough) {
  // Hard links are tried as well as symbolic ones, because a hard link cannot be told from a plain
  // file by its status alone.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard links" : "symbolic links");
    WorkFolder folder;
    const auto victim = folder.write("victim.txt", "a file a link points at\r\n");
    // The writers run in this test's process, so their temporary names carry this same pid; the
    // "-0" suffix stands for each writer's first temporary name.
    const std::string pid = std::to_string(::getpid());
    const std::string lib = kLibraryFileName;
    for (const std::string& name :
         std::vector<std::string>{lib + ".partial", lib + ".tmp", lib + ".partial-" + pid + "-0",
                                  "spectrum.dat.tmp", "spectrum.dat.partial-" + pid + "-0",
                                  "p.tmr.partial-" + pid + "-0", "p.unc.partial-" + pid + "-0"}) {
      if (hard)
        std::filesystem::create_hard_link(victim, folder / name);
      else
        std::filesystem::create_symlink(victim, folder / name);
    }
    // The three writers are the library build, the spectrum write and the prediction write, and
    // each has a planted name among those above.
    buildSmall(folder);
    auto lead = readLead(folder.path());
    ASSERT_TRUE(lead);
    auto spectrum = spectrumFromParameters(lead.value(), 10.0, 29.0, 5.0, 100000.0);
    ASSERT_TRUE(spectrum);
    EXPECT_TRUE(writeSpectrum(spectrum.value(), folder / "spectrum.dat").ok());
    Prediction p;
    p.batches = 3;
    EXPECT_TRUE(writePrediction(folder.path(), "p", p, spectrum->input).ok());

    // The victim keeps its bytes, so no writer opened a planted link and wrote through it.
    EXPECT_EQ(folder.read("victim.txt"), "a file a link points at\r\n");
    // A link count of 1 shows the final name is a new file put in place, not the planted hard link
    // written into.
    for (const std::string& written : {lib, std::string("spectrum.dat"), std::string("p.tmr")}) {
      const auto status = std::filesystem::symlink_status(folder / written);
      EXPECT_TRUE(std::filesystem::is_regular_file(status)) << written;
      EXPECT_EQ(std::filesystem::hard_link_count(folder / written), 1u) << written;
    }
    // symlink_status makes a dangling symbolic link count as present, so this checks that the
    // entry itself was removed.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(folder / (lib + ".partial"))));
    EXPECT_TRUE(loadLibrary(folder.path()));
  }
}

// Two predictions of one name at once: each writes through its own temporary file, both
// succeed, and the result is whole.
TEST(WorkFiles, TwoPredictionsOfOneNameAtOnceDoNotCollide) {
  WorkFolder folder;
  auto lead = readLead(folder.path());
  ASSERT_TRUE(lead);
  auto spectrum = spectrumFromParameters(lead.value(), 10.0, 29.0, 5.0, 100000.0);
  ASSERT_TRUE(spectrum);
  Prediction p;
  p.batches = 3;
  // Values of 1/d make the two outputs depend on the data, so a torn or mixed write shows up in
  // the byte comparison.
  for (int f = 1; f <= kFields; ++f)
    for (int d = 1; d <= kDepths; ++d) p.tmr[(f - 1) * kDepths + (d - 1)] = 1.0 / d;
  // Written alone first, this gives the bytes a whole concurrent result must equal.
  ASSERT_TRUE(writePrediction(folder.path(), "alone", p, spectrum->input).ok());
  std::atomic<int> failures{0};
  auto writer = [&] {
    for (int i = 0; i < 20; ++i)
      if (!writePrediction(folder.path(), "p", p, spectrum->input).ok()) ++failures;
  };
  // Both threads write the same name 20 times, so their temporary files and final renames overlap.
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(folder.read("p.tmr"), folder.read("alone.tmr"));
  EXPECT_EQ(folder.read("p.unc"), folder.read("alone.unc"));
  // Neither thread may leave a temporary file behind, whichever rename came last.
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
}

// One case: the entry named is replaced by an irregular one before the command runs, and the
// message fragment carries {F} where the full path goes.
struct Irregular {
  std::string name;    // the entry replaced
  std::string target;  // empty: a folder; "fifo": a FIFO; else a link to it
  std::vector<std::string> args;
  std::string says;
};

TEST(IrregularFiles, FoldersFifosAndDevicesFailWithStatusOneNamingThem) {
  const std::string lib = kLibraryFileName;
  const std::vector<std::string> check = {"library", "--check"};
  const std::vector<std::string> predict = {"predict",  "--energy", "10",       "--z", "29",
                                            "--filter", "5",        "--output", "p"};
  const std::vector<std::string> fit = {"fit", "--reference", "r.std", "--z", "29"};
  const std::vector<Irregular> cases = {
      {"water20.dat", "", check, "cannot read the data file {F}: is a folder"},
      {"water20.dat", "/dev/zero", check, "cannot read the data file {F}: is not a regular file"},
      {"ELDAT.dat", "/dev/urandom", check, "cannot read the data file {F}: is not a regular"},
      {"ELDAT.dat", "fifo", check, "cannot read the data file {F}: is not a regular file"},
      {lib, "", check, "the kernel library {F}: is a folder"},
      {lib, "/dev/zero", check, "the kernel library {F}: is not a regular file"},
      {lib, "/dev/zero", predict, "the kernel library {F}: is not a regular file"},
      {"Lead.dat", "", predict, "cannot use {F}"},
      {"Lead.dat", "/dev/zero", predict, "cannot use {F}"},
      {"r.std", "", fit, "the reference file {F}: is a folder"},
      {"r.std", "fifo", fit, "the reference file {F}: is not a regular file"},
      {"r.std", "/dev/zero", fit, "the reference file {F}: is not a regular file"},
      {"s.dat",
       "fifo",
       {"predict", "--spectrum", "s.dat", "--output", "p"},
       "the spectrum file {F}: is not a regular file"},
      {lib + ".partial",
       "",
       {"library", "--scale", "0.001"},
       "cannot write the partial library file {F} (a folder of that name is in the way"},
  };
  for (const Irregular& c : cases) {
    WorkFolder folder;
    const auto file = folder / c.name;
    SCOPED_TRACE(c.name + " as " + (c.target.empty() ? "a folder" : c.target));
    // Predict needs a library before it reaches the file under test, except in the cases where the
    // library itself is what gets replaced.
    if (c.args[0] == "predict" && c.name != lib) buildSmall(folder);
    // The work folder already holds some of these entries, and create_directory, mkfifo and
    // create_symlink would not replace an existing one.
    std::filesystem::remove(file);
    if (c.target.empty())
      std::filesystem::create_directory(file);
    else if (c.target == "fifo")
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else
      std::filesystem::create_symlink(c.target, file);
    const Outcome r = beamfit(c.args, folder.path());
    std::string says = c.says;
    // The expected message names the full path the command was given, not the bare name.
    says.replace(says.find("{F}"), 3, file.string());
    EXPECT_EQ(r.status, 1);
    // Only the last line of stderr has to carry the message; earlier lines are allowed.
    EXPECT_EQ(lastLine(r.err).rfind("beamfit: " + says, 0), 0u) << r.err;
    // The message must give the real cause: a folder or device is not reported as a missing file
    // or as another process's doing.
    EXPECT_EQ(r.err.find("another"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err;
  }
}

TEST(ReferenceFile, RowsAreReadStrictlyThroughFitNamingTheLine) {
  std::string rows;
  for (double d : {0.0, 10.0, 20.0, 50.0, 100.0, 150.0, 200.0, 250.0}) rows += row(d);
  std::string twelve;  // lines 3 ... 12, a bad value on line 13
  for (int k = 0; k < 10; ++k) twelve += row(10.0 * k + 5.0);
  std::string cm;
  for (int d = 0; d <= 25; d += 5) cm += row(d);
  const std::vector<std::tuple<std::string, std::string>> cases = {
      // A row one value short, the next one value long: not one row of 11 values per line.
      {head() + row(0) + "10, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9\r\n" +
           "20, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9\r\n" + row(100),
       ", line 4: the row holds 10 values"},
      {head() + row(0) + row(50) + "50, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8\r\n" +
           row(100),
       ", line 5, column 1: the depth 50 mm does not follow 50 mm of line 4"},
      {head() + row(200) + row(100) + row(0),
       ", line 4, column 1: the depth 100 mm does not follow 200 mm of line 3"},
      {head() + cm,
       ", line 8, column 1: every depth is at most 30: the depths look like centimetres"},
      {"0.737\r\n", ", line 1: the file holds no table rows"},
      {head() + twelve + "150, 0.9, 0.9, 0.9x, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9\r\n" + row(200),
       ", line 13, column 4: \"0.9x\" is not a number"},
      {head() + row(0) + row(100) + row(200) + "\r\n" + row(250), ", line 6: the row holds 0"},
      {head() + row(0) + row(100) + "200, 0.9, 0.9, 0.9, 0.9, 1.6, 0.9, 0.9, 0.9, 0.9, 0.9\r\n",
       ", line 5, column 6: the TMR 1.6 of the 12 cm field is not in (0, 1.5]"},
  };
  WorkFolder folder;
  for (const auto& [content, says] : cases) {
    const auto file = folder.write("r.std", content);
    const Outcome r = beamfit({"fit", "--reference", "r.std", "--z", "29"}, folder.path());
    SCOPED_TRACE(says);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("beamfit: the reference file " + file.string() + says, 0), 0u) << r.err;
    // The only line break is the last character, so each failure is reported on a single line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // A byte-order mark is skipped: the table is read, and the fit goes on to the library.
  folder.write("r.std", "\xEF\xBB\xBF" + head() + rows);
  const Outcome bom = beamfit({"fit", "--reference", "r.std", "--z", "29"}, folder.path());
  EXPECT_EQ(bom.status, 1);
  EXPECT_EQ(lastLine(bom.err).rfind("beamfit: the kernel library", 0), 0u) << bom.err;
  EXPECT_EQ(bom.err.find("must"), std::string::npos) << bom.err;
}

TEST(ReferenceFile, AShallowTableOrADisagreeingTprIsWarnedAboutOnStderr) {
  WorkFolder folder;
  std::string shallow = head();
  for (double d : {0.0, 20.0, 40.0, 60.0, 80.0}) shallow += row(d);
  const auto file = folder.write("shallow.std", shallow);
  Outcome r = beamfit({"fit", "--reference", "shallow.std", "--z", "29"}, folder.path());
  EXPECT_EQ(r.err.rfind("beamfit: warning: the reference file " + file.string() +
                            ", line 7: the deepest row is at 80 mm",
                        0),
            0u)
      << r.err;
  // TMR 1 - 0.002 d: the table's own TPR20,10 is 0.6 / 0.8 = 0.75, not the 0.5 stated.
  std::string stated = "0.5\r\ncaption\r\n";
  for (double d : {0.0, 50.0, 100.0, 200.0, 250.0}) stated += row(d);
  const auto other = folder.write("stated.std", stated);
  r = beamfit({"fit", "--reference", "stated.std", "--z", "29"}, folder.path());
  EXPECT_EQ(r.err.rfind("beamfit: warning: the reference file " + other.string() +
                            ", line 1: the stated TPR20,10 0.5 differs from the table's own 0.750",
                        0),
            0u)
      << r.err;
  // The window sees the same warnings with the table.
  auto table = readReference(other);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->warnings.size(), 1u);
}

// FNV-1a 64 of `n` bytes, the library's checksum.
std::uint64_t fnv(const char* p, std::size_t n) {
  // A byte-wise multiply-xor hash over 64 bits, computed here to match the checksum the library
  // stores.
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ull;
  }
  return h;
}

// Rewrites the trailing checksum of library bytes after a deliberate change.
void resum(std::string& bytes) {
  // The checksum covers every byte but the last 8 and is stored there in host byte order.
  // Resumming lets a crafted change pass the checksum so that the content checks must catch it.
  const std::uint64_t h = fnv(bytes.data(), bytes.size() - 8);
  std::memcpy(bytes.data() + bytes.size() - 8, &h, 8);
}

// A full disk at the final write: the complete fragment of a one-shard build is merged in a
// child process whose file size limit is one byte short of the library. The write fails, the
// message says the final write needs room for a second copy, no temporary file is left, and the
// fragment, which holds every unit, is kept.
TEST(KernelLibraryBuild, AFullDiskAtTheFinalWriteSaysItNeedsRoomForASecondCopy) {
  WorkFolder built, folder;
  buildSmall(built);
  // The size of a full build of the same plan sets the limit, one byte short of it.
  const std::string library = built.read(kLibraryFileName);
  BuildOptions sharded;
  // A single shard of one builds one fragment holding every unit, which the child then merges
  // alone.
  sharded.shard = Shard{1, 1};
  ASSERT_TRUE(buildLibrary(folder.path(), folder / kLibraryFileName, smallPlan(), sharded));
  const auto fragment = fragmentFile(folder / kLibraryFileName, Shard{1, 1});
  const std::string fragmentBytes = folder.read(fragment.filename().string());
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  // Without ignoring SIGXFSZ, going past the size limit would kill the child; ignored, the write
  // fails with an error the merge must report.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit applies only to the child, so the parent's files are unaffected.
    const rlimit limit{library.size() - 1, library.size() - 1};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto outcome = mergeFragments(folder.path(), folder / kLibraryFileName, {fragment});
    const std::string said = outcome ? std::string("built") : outcome.failure().english;
    // _exit skips the test framework's teardown and exit handlers in the forked copy; the message
    // goes through the pipe to the parent.
    if (::write(pipeEnds[1], said.data(), said.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[512];
  // The read loop ends at end of file, which comes only once every write end is closed, hence the
  // parent's close just before.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  // waitpid reaps the child, so its message is complete before the checks.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_NE(said.find("cannot write the library file " + (folder / kLibraryFileName).string() +
                      " (cannot be written"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the final write needs room for a second copy of the library"),
            std::string::npos)
      << said;
  // snapshot shows no library entry, whether as a file, a link or a torn partial write.
  EXPECT_EQ(snapshot(folder.path()).count(kLibraryFileName), 0u);
  // The fragment must survive the failed merge byte for byte so the merge can be tried again.
  EXPECT_EQ(folder.read(fragment.filename().string()), fragmentBytes);
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
}

TEST(KernelLibraryLoad, DamagedOrCraftedLibrariesAreRefusedAsDamaged) {
  WorkFolder folder;
  buildSmall(folder);
  const std::string good = folder.read(kLibraryFileName);
  ASSERT_TRUE(loadLibrary(folder.path()));
  // Takes the bytes by value, writes one float at the given index of the data after the head, then
  // resums so only the value is wrong.
  auto floatAt = [](std::string bytes, std::size_t index, float v) {
    std::memcpy(bytes.data() + kHeadBytes + 4 * index, &v, 4);
    resum(bytes);
    return bytes;
  };
  // Flips the lowest bit without resumming, so these cases must fail on the checksum alone.
  auto flipped = [&](std::size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  std::string sparse = good;  // bin 40 claims 1 history
  const std::int32_t one = 1;
  // The 32-bit history counts follow the header, one per bin from bin 1, so index 39 is bin 40.
  std::memcpy(sparse.data() + kHeaderBytes + 4 * 39, &one, 4);
  resum(sparse);
  // Index 5 lies in bin 1's values; 3 * kCurveValues + 7 is past bin 1's three batches, in bin 40.
  // Header fields are refused through the checksum too, never by the names listed below.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {floatAt(good, 5, -1.0f), "is damaged: bin 1 holds a batch mean of -1"},
      {floatAt(good, 3 * kCurveValues + 7, std::nanf("")), "is damaged: bin 40 holds a batch mean"},
      {floatAt(good, 7, INFINITY), "is damaged: bin 1 holds a batch mean of inf"},
      {sparse, "is damaged: bin 40 holds 1 histories in 3 batches, fewer than 2 per batch"},
      {flipped(8), "is damaged (its checksum does not match)"},   // the layout version
      {flipped(2), "is damaged (its checksum does not match)"},   // the magic
      {flipped(48), "is damaged (its checksum does not match)"},  // the water20.dat checksum
      {flipped(kHeaderBytes + 4 * 40), "is damaged (its checksum does not match; "},  // bin 41
      {flipped(kHeadBytes + 100), "is damaged (its checksum does not match)"},
  };
  // Every case must read as damage with the advice to rebuild, never as truncation, a layout
  // version or another process.
  for (const auto& [bytes, says] : cases) {
    SCOPED_TRACE(says);
    folder.write(kLibraryFileName, bytes);
    auto loaded = loadLibrary(folder.path());
    ASSERT_FALSE(loaded);
    const std::string& english = loaded.failure().english;
    EXPECT_NE(
        english.find("the kernel library " + (folder / kLibraryFileName).string() + " " + says),
        std::string::npos)
        << english;
    EXPECT_NE(english.find("; run `beamfit library` to build it"), std::string::npos) << english;
    for (const char* not_said : {"truncated", "layout version", "another"})
      EXPECT_EQ(english.find(not_said), std::string::npos) << english;
  }
}

TEST(KernelLibraryBuild, APlanWithFewerThanTwoHistoriesPerBatchIsRefused) {
  WorkFolder folder;
  LibraryPlan plan = smallPlan();
  // Bin 41 is outside smallPlan's bins, so this adds one bin whose 5 histories give fewer than two
  // in each of the 3 batches.
  plan.histories[41] = 5;  // 3 batches need 6
  BuildOptions options;
  auto built = buildLibrary(folder.path(), folder / kLibraryFileName, plan, options);
  ASSERT_FALSE(built);
  EXPECT_NE(built.failure().english.find("bin 41 would get 5 histories in 3 batches"),
            std::string::npos)
      << built.failure().english;
  // The refusal comes before any file is written.
  EXPECT_FALSE(std::filesystem::exists(folder / kLibraryFileName));
}

TEST(FitJson, TheReferenceNameIsEscaped) {
  Reference reference;
  // The name holds a quote, a backslash, a newline and a tab, which JSON must escape, and <&>,
  // which it leaves as is.
  reference.file = "a\"b<&>\\c\nd\te.std";
  FitResult fit;
  FitOptions options;
  const std::string json = fitJson(fit, reference, options, 1.0);
  // The expected text shows each character escaped by one backslash and <&> kept as written.
  EXPECT_NE(json.find("\"reference\": \"a\\\"b<&>\\\\c\\nd\\te.std\","), std::string::npos) << json;
  // One key per line: no raw line break inside the string.
  EXPECT_EQ(json.find("c\nd"), std::string::npos);
}

}  // namespace
}  // namespace tuning
