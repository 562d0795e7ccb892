// Safety rules for the files the programs read and write, shared by Dravik, beamfit and the
// workbench: inputs must be regular files of a plausible size (a folder, a FIFO or a link to a
// device is refused instead of being read without end), outputs must never replace a file the
// programs need nor leave the working folder, a long build of a shared file holds a lock on
// its folder, and text taken from file names is escaped before it goes into JSON or SVG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace core {

// Reads the whole of `file`, which must be a regular file (a link to one is followed) of at
// most `maxBytes` bytes; exactly the size found when it was opened is read. A missing file, a
// folder, a FIFO, a device or a file larger than `maxBytes` is refused with a failure naming it.
Result<std::string> readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// The files the programs read or ship beside themselves, compared without regard to case or
// trailing dots and blanks: the data files (water20.dat, ELDAT.dat, Lead.dat and the other
// filter materials), the hand-over files, the programs, the kernel library and its work files.
// Returns the own file's canonical name when `name` is one of them.
std::optional<std::string> ownFileName(const std::string& name);

// Checks one output file name (a bare name in the working folder): refused when it leaves the
// folder (a folder or drive separator, "." or "..", a leading dot), holds a control byte, is an
// own file (above) or a reference (*.std), or is a file the same command reads;
// `inputs` are the files the same command reads (compared by name, case-insensitively).
// The failure's English text names the option or role given as `role` ("--json", ...).
Status checkOutputName(const std::string& name, const std::string& role,
                       const std::vector<std::string>& inputs = {});

// Checks a set of outputs of one command: each by checkOutputName, and no two the same file
// (case-insensitive). `outputs` holds (role, name) pairs.
Status checkOutputNames(const std::vector<std::pair<std::string, std::string>>& outputs,
                        const std::vector<std::string>& inputs = {});

// An exclusive lock on a lock file (flock), held while the object lives. The lock file is
// opened without following a link and is left in place (removing it would race a waiting
// locker).
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Takes the lock on `lockFile`; when another process holds it, fails at once (kind mismatch,
  // "another build is running in this folder") unless `wait` is set.
  static Result<FolderLock> acquire(const std::filesystem::path& lockFile, bool wait = false);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Text made safe for a JSON string (quotes, backslash and control bytes escaped) and for XML
// text or attribute values (&, <, >, " and ' as entities; control bytes other than tab and line
// ends dropped, which XML cannot hold).
std::string jsonEscape(const std::string& text);
std::string xmlEscape(const std::string& text);

}  // namespace core
