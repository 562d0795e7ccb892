// The shared file rules: inputs are regular files of a bounded size, outputs never replace
// the programs' own files nor leave the folder, one builder at a time holds a folder's lock,
// and names are escaped on their way into JSON and SVG.
#include "core/file_safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_folder.h"

namespace core {
namespace {

TEST(ReadRegularFile, ReadsRegularFilesAndLinksToThem) {
  testing::TestFolder folder;
  const auto file = folder.write("data.txt", "abc\r\n");
  std::filesystem::create_symlink(file, folder / "link.txt");
  for (const char* name : {"data.txt", "link.txt"}) {
    auto read = readRegularFile(folder / name, 100);
    ASSERT_TRUE(read.ok()) << name;
    EXPECT_EQ(read.value(), "abc\r\n");
  }
}

// None of these may be read without end, hang on open, or abort: each is a failure that names
// the file and says what it is.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileOfPlausibleSize) {
  testing::TestFolder folder;
  std::filesystem::create_directory(folder / "a folder");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder / "zero");
  std::filesystem::create_symlink("/dev/urandom", folder / "random");
  folder.write("big", std::string(101, 'x'));
  struct Case {
    const char* name;
    const char* says;
    FailureKind kind;
  } cases[] = {
      {"missing", "cannot be opened (No such file", FailureKind::missing},
      {"a folder", "is a folder", FailureKind::content},
      {"fifo", "not a regular file", FailureKind::content},
      {"zero", "not a regular file", FailureKind::content},
      {"random", "not a regular file", FailureKind::content},
      {"big", "101 bytes", FailureKind::content},
  };
  for (const Case& c : cases) {
    auto read = readRegularFile(folder / c.name, 100);
    ASSERT_FALSE(read.ok()) << c.name;
    const std::string text = render(read.failure(), Language::english);
    EXPECT_NE(text.find(c.name), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(read.failure().kind, c.kind) << c.name;
    EXPECT_FALSE(read.failure().reason.empty()) << c.name;
  }
}

TEST(OutputNames, RefusesOwnFilesReferencesInputsAndNamesLeavingTheFolder) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"fit.json", true},
      {"result 1.svg", true},
      {"water20.dat", false},
      {"WATER20.DAT.", false},
      {"ELDAT.dat ", false},
      {"Lead.dat", false},
      {"Copper.dat", false},
      {"beamfit", false},
      {"Dravik", false},
      {"beam_kernels.lib", false},
      {"beam_kernels.lib.partial", false},
      {"beam_kernels.lib.tmp", false},
      {"beam_kernels.lib.lock", false},
      {"10MV-standardTMR.std", false},
      {"mine.STD", false},
      {"../x", false},
      {"/abs/x", false},
      {"a\\b", false},
      {"c:x", false},
      {".", false},
      {"..", false},
      {"", false},
      {".hidden", false},
      {"two\nlines", false},
      {"ref.txt", false},  // the input below
  };
  for (const Case& c : cases) {
    const Status s = checkOutputName(c.name, "--json", {"ref.txt"});
    EXPECT_EQ(s.ok(), c.accepted) << '"' << c.name << '"';
    if (!s.ok()) {
      const std::string text = render(s.failure(), Language::english);
      EXPECT_EQ(text.rfind("--json: the output name", 0), 0u) << text;
    }
  }
}

TEST(OutputNames, TwoOutputsOfOneCommandMayNotBeTheSameFile) {
  EXPECT_TRUE(checkOutputNames({{"--json", "a.json"}, {"--plot", "a.svg"}}).ok());
  const Status s = checkOutputNames({{"--json", "a.out"}, {"--plot", "A.OUT"}});
  ASSERT_FALSE(s.ok());
  EXPECT_NE(render(s.failure(), Language::english).find("also the output of --json"),
            std::string::npos);
}

TEST(FolderLock, OneHolderAtATime) {
  testing::TestFolder folder;
  const auto lockFile = folder / "beam_kernels.lib.lock";
  {
    auto first = FolderLock::acquire(lockFile);
    ASSERT_TRUE(first.ok());
    auto second = FolderLock::acquire(lockFile);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(render(second.failure(), Language::english).find("another build is running"),
              std::string::npos);
  }
  EXPECT_TRUE(FolderLock::acquire(lockFile).ok()) << "released when the holder ends";

  // A link standing under the lock's name is not followed.
  const auto target = folder.write("victim", "keep");
  std::filesystem::create_symlink(target, folder / "linked.lock");
  EXPECT_FALSE(FolderLock::acquire(folder / "linked.lock").ok());
  EXPECT_EQ(testing::readBytes(target), "keep");
}

TEST(Escape, NamesCannotBreakJsonOrSvg) {
  EXPECT_EQ(jsonEscape("a\"b\\c\nd\x01"), "a\\\"b\\\\c\\nd\\u0001");
  EXPECT_EQ(xmlEscape("<ref & \"x\">\n\x02"), "&lt;ref &amp; &quot;x&quot;&gt;&#10;");
  EXPECT_EQ(jsonEscape("基準.std"), "基準.std");  // UTF-8 passes unchanged
}

}  // namespace
}  // namespace core
