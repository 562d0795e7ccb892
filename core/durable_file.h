// Replacing a file so that it is never lost: the new content goes to a temporary
// file in the same folder, reaches the disk, and only then takes the file's name.
// A failure at any point (full disk, no permission, an interrupted program) leaves
// either the old file or the new one, never a fragment. Every program of the
// system writes its files through this one routine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/failure.h"

namespace core {

// How bytes reach an open file descriptor, with the contract of write(2): the
// number of bytes written, or -1 with errno set. The default is the system's
// write; a test passes one that fails part-way, as a full disk does.
using WriteBytes = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
const WriteBytes& systemWrite();

// Why a durable replace failed: the step and the system's error number.
struct WriteError {
  enum class Step {
    folderInTheWay,  // a folder stands under the target's name
    create,          // the temporary file could not be created
    write,           // writing or flushing it failed (a full disk, say)
    replace,         // renaming it over the target failed
  };
  Step step = Step::create;
  int code = 0;  // errno
};

// The failure in words: "ファイルを作成できません（<errno text>）" or, in English,
// "cannot be created (<errno text>)" / "cannot be written (<errno text>)".
std::string describe(const WriteError& error, Language language);

// Replaces (or creates) `file` with `content`: writes a new temporary file beside
// it (FILE.partial-PID-N, created exclusively so that nothing standing under that
// name, a link included, is ever written through; with the permissions of the
// file it replaces, or 0666 less the umask for a new one), fsyncs it, renames it
// over `file` and fsyncs the folder. On failure the temporary file is removed and
// `file` is left exactly as it was.
std::optional<WriteError> replaceFileDurably(const std::filesystem::path& file,
                                             const std::string& content,
                                             const WriteBytes& write = systemWrite());

}  // namespace core
