// The workbench's three writes (S_SPCTL.dat, B2F.dat, the spectrum copy) never
// lose the file they replace: a write that fails part-way, injected through the
// byte writer or caused by a really full file system, leaves the former file whole.
#include "core/durable_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "core/run_files.h"
#include "test_folder.h"

namespace core {
namespace {

using testing::readBytes;
using testing::TestFolder;

// Writes at most `room` bytes in all, then fails with ENOSPC, as a full disk does.
WriteBytes fullAfter(std::size_t room) {
  // The count sits in a shared_ptr because the lambda is copied into WriteBytes, and every copy
  // must add to one total.
  auto written = std::make_shared<std::size_t>(0);
  return [room, written](int fd, const void* data, std::size_t size) -> ssize_t {
    if (*written >= room) {
      errno = ENOSPC;
      return -1;
    }
    // A write crossing the limit is cut short rather than refused: with room 10, a 37-byte request
    // writes 10 bytes and the next call fails.
    const std::size_t n = std::min(size, room - *written);
    const ssize_t done = ::write(fd, data, n);
    // Only bytes really written count; a failing ::write returns -1 with its own errno.
    if (done > 0) *written += static_cast<std::size_t>(done);
    return done;
  };
}

// The names are collected in a set, so tests compare exact folder contents and catch any leftover
// temporary file.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

SpectrumState someSpectrum() {
  SpectrumState state;
  for (int i = 1; i <= kSpectrumBins; ++i) state.relativeFluence[i] = 1.0 / i;
  return state;
}

// The three writes, each into `folder`, through `write`; the file each replaces.
struct Writer {
  const char* name;
  const char* file;
  std::function<Status(const TestFolder& work, const std::filesystem::path& folder,
                       const WriteBytes& write)>
      run;
};

const Writer kWriters[] = {
    {"SpectrumFile", "S_SPCTL.dat",
     [](const TestFolder&, const std::filesystem::path& folder, const WriteBytes& write) {
       return writeSpectrumFile(someSpectrum(), SpectrumEntries{"10.0", "29", "1.5", false}, folder,
                                write);
     }},
    {"RunParameters", "B2F.dat",
     [](const TestFolder&, const std::filesystem::path& folder, const WriteBytes& write) {
       return writeRunParameters("run1", "30000000", folder, write);
     }},
    {"SpectrumCopy", "spec1.csv",
     [](const TestFolder& work, const std::filesystem::path& folder, const WriteBytes& write) {
       // The copy needs an S_SPCTL.dat in the work folder first, written with the default writer,
       // so only the copy into folder goes through write.
       EXPECT_TRUE(writeSpectrumFile(someSpectrum(), SpectrumEntries{"10.0", "29", "1.5", false},
                                     work.path())
                       .ok());
       return saveSpectrumCopy(folder, "spec1", work.path(), write);
     }},
};

TEST(ReplaceFile, AWriteFailingPartWayLeavesTheFormerFileWhole) {
  for (const Writer& w : kWriters) {
    // Room 0 fails on the first byte, 10 fails part-way through the first write, and 4096 fails
    // after a whole page.
    for (std::size_t room : {std::size_t{0}, std::size_t{10}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(w.name) + ", room " + std::to_string(room));
      TestFolder work;
      std::filesystem::create_directory(work / "out");
      const std::string former = "the former file, which must survive\r\n";
      work.write(std::string("out/") + w.file, former);
      const Status s = w.run(work, work / "out", fullAfter(room));
      // B2F.dat fits in 4096 bytes and is written whole; the other two files must be longer, since
      // the assertion below requires their failure.
      if (room >= 4096 && std::string(w.file) == "B2F.dat") {
        ASSERT_TRUE(s.ok());  // B2F.dat is shorter than the room: written whole
        continue;
      }
      ASSERT_FALSE(s.ok());
      // The failure names the file and carries the system text for ENOSPC, so the injected errno
      // reaches the message.
      EXPECT_NE(s.failure().message.find(w.file), std::string::npos) << s.failure().message;
      EXPECT_NE(s.failure().message.find("No space left on device"), std::string::npos)
          << s.failure().message;
      // The former bytes, CR LF included, must read back unchanged.
      EXPECT_EQ(readBytes(work / "out" / w.file), former);
      EXPECT_EQ(filesIn(work / "out"), std::set<std::string>{w.file}) << "a temporary file is left";
    }
  }
}

TEST(ReplaceFile, AFailedFirstWriteLeavesNoFileAtAll) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TestFolder work;
    std::filesystem::create_directory(work / "out");
    // With no former file, a write failing at its first byte must leave the folder empty, with
    // neither a truncated file nor a temporary one.
    EXPECT_FALSE(w.run(work, work / "out", fullAfter(0)).ok());
    EXPECT_TRUE(filesIn(work / "out").empty());
  }
}

TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  TestFolder folder;
  const auto file = folder.write("kept.txt", "old");
  // Sets 0640, which the replacement must carry over.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  // A false result means no error here.
  ASSERT_FALSE(replaceFileDurably(file, "new"));
  EXPECT_EQ(readBytes(file), "new");
  // Masking with perms::all keeps only the permission bits.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// A 64 KiB tmpfs mounted in a mount namespace of this test process (root only):
// the mount is private to the process and vanishes with it.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const std::filesystem::path& at) : path_(at) {
    std::filesystem::create_directory(path_);
    // Not being root is no failure: the test is skipped with this reason.
    if (::geteuid() != 0) {
      skipReason_ = "mounting a small tmpfs needs root";
      return;
    }
    // unshare gives the process its own mount table, the recursive private remount keeps the tmpfs
    // from propagating outside it, and size=64k bounds the disk. If any step fails, errno names
    // the reason.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      skipReason_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + ")";
      return;
    }
    mounted_ = true;
  }
  ~SmallFilesystem() {
    // MNT_DETACH unmounts lazily, so a file still open inside does not keep the mount busy.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  const std::string& skipReason() const { return skipReason_; }

  // Fills the remaining space with one file, page by page, until the disk is full.
  void fill() const {
    std::ofstream filler(path_ / "filler", std::ios::binary);
    const std::string page(4096, 'x');
    // Flushing each page makes the full disk show at the page that does not fit; the loop ends on
    // the first failed write or flush.
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
  }

 private:
  std::filesystem::path path_;
  std::string skipReason_;
  bool mounted_ = false;
};

TEST(ReplaceFile, OnAReallyFullDiskTheFormerFileSurvives) {
  TestFolder work;
  SmallFilesystem disk(work / "disk");
  if (!disk.skipReason().empty()) GTEST_SKIP() << disk.skipReason();
  const std::string former = "the former file, which must survive\r\n";
  // The former files must exist before the disk is filled, since afterwards no space is left to
  // create them.
  for (const Writer& w : kWriters) work.write(std::string("disk/") + w.file, former);
  disk.fill();
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    // systemWrite is the real writer, so here the failure comes from the file system itself.
    const Status s = w.run(work, work / "disk", systemWrite());
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(readBytes(work / "disk" / w.file), former);
  }
  // Besides filler and the three former files, nothing may remain.
  std::set<std::string> expected{"filler"};
  for (const Writer& w : kWriters) expected.insert(w.file);
  EXPECT_EQ(filesIn(work / "disk"), expected) << "a temporary file is left";
}

}  // namespace
}  // namespace core
