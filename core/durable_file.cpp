/*
 * Replaces a file so that any failure leaves the old one in place. replaceFileDurably creates a
 * fresh temporary file beside the target and gives it the target's permissions. It writes and
 * fsyncs the content through the given WriteBytes, closes the file, renames it over the target,
 * then fsyncs the folder. A failing step unlinks the temporary file and returns the step with its
 * errno, which describe puts into Japanese or English words.
 */
#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core {

namespace {

// A fresh file beside `file`, created exclusively so that no other file is ever
// truncated: FILE.partial-PID-N with the first free N.
int createTemporary(const std::filesystem::path& file, mode_t mode, std::filesystem::path& out) {
  // Up to 1000 names are tried. Only EEXIST moves on to the next N; any other open error is
  // returned at once with its errno.
  for (int n = 0; n < 1000; ++n) {
    out = file;
    out += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

const WriteBytes& systemWrite() {
  static const WriteBytes write = [](int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
  };
  return write;
}

std::string describe(const WriteError& error, Language language) {
  const std::string cause = std::strerror(error.code);
  if (language == Language::japanese) {
    switch (error.step) {
      case WriteError::Step::folderInTheWay:
        return "同じ名前のフォルダがあります（" + cause + "）";
      case WriteError::Step::create:
        return "ファイルを作成できません（" + cause + "）";
      case WriteError::Step::write:
        return "書き込みに失敗しました（" + cause + "）";
      case WriteError::Step::replace:
        return "ファイルを置き換えられません（" + cause + "）";
    }
  }
  // English has no text of its own for a failed rename: write and replace both fall through to
  // "cannot be written".
  switch (error.step) {
    case WriteError::Step::folderInTheWay:
      return "cannot be created (a folder of that name exists)";
    case WriteError::Step::create:
      return "cannot be created (" + cause + ")";
    case WriteError::Step::write:
    case WriteError::Step::replace:
      break;
  }
  return "cannot be written (" + cause + ")";
}

std::optional<WriteError> replaceFileDurably(const std::filesystem::path& file,
                                             const std::string& content, const WriteBytes& write) {
  using Step = WriteError::Step;
  struct stat existing {};
  // A missing target is not an error here. It only means there are no permissions to copy, so the
  // new file keeps 0666 less the umask.
  const bool replaces = ::stat(file.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) return WriteError{Step::folderInTheWay, EISDIR};
  std::filesystem::path temporary;
  const int fd = createTemporary(file, 0666, temporary);
  if (fd < 0) return WriteError{Step::create, errno};
  // Used only while fd is still open. The later failures close fd themselves, so it is never
  // closed twice.
  auto abandon = [&](Step step, int code) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return WriteError{step, code};
  };
  // The replacement keeps the permissions of the file it replaces.
  if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) return abandon(Step::create, errno);
  const char* p = content.data();
  std::size_t left = content.size();
  // write may take fewer bytes than asked, so p advances by what was taken. EINTR is retried, and
  // a return of 0 becomes EIO so the loop cannot spin.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon(Step::write, n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(Step::write, errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return WriteError{Step::write, code};
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return WriteError{Step::replace, code};
  }
  // The new name reaches the disk with the folder's entries.
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  // The rename has already happened, so the result is success whether or not the folder can be
  // opened or flushed.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace core
