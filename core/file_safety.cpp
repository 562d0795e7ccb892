/*
 * Guards what the programs read and write. readRegularFile checks the type and size on the opened
 * descriptor before reading. The output-name checks refuse names by byte, then by a normalized
 * form (trailing dots and blanks dropped, ASCII letters lowered) against own files, references,
 * inputs and each other. FolderLock owns a descriptor holding an exclusive flock until it is
 * destroyed or moved from. The escapers rewrite text byte by byte and pass bytes from 0x80 up
 * unchanged, so UTF-8 survives.
 */
#include "core/file_safety.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace core {

namespace {

// Only A to Z are lowered; other bytes, UTF-8 ones included, stay as they are.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Trailing dots and blanks are dropped by some file systems: "water20.dat." is water20.dat
// there.
std::string withoutTrailingDots(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr const char* kOwnFiles[] = {
    "water20.dat",      "ELDAT.dat",     "S_SPCTL.dat",  "B2F.dat",       "Lead.dat",
    "Copper.dat",       "Iron.dat",      "Tungsten.dat", "Aluminium.dat", "Dravik",
    "Dravik.exe",       "Corvane",       "Corvane.exe",  "beamfit",       "beamfit.exe",
    "beam_kernels.lib", "New_result.dat"};
// Work files of the kernel library's build.
constexpr const char* kLibraryWorkSuffixes[] = {".partial", ".tmp", ".lock"};

Failure refusal(const std::string& role, const std::string& name, const std::string& english,
                const std::string& japanese) {
  return failureAt(FailureKind::entry, "", 0,
                   role + ": the output name \"" + name + "\" " + english,
                   role + ": 出力ファイル名「" + name + "」" + japanese);
}

Failure openFailure(const std::filesystem::path& file, const std::string& english,
                    const std::string& japanese, FailureKind kind = FailureKind::missing) {
  return failureAt(kind, file.string(), 0, english, japanese);
}

}  // namespace

Result<std::string> readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  // Opened without blocking, so that a FIFO with no writer cannot hang the open itself; the
  // type is then checked on what was opened, not on the name.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int code = errno;
    if (code == ENOENT)
      return openFailure(file, std::string("cannot be opened (") + std::strerror(code) + ")",
                         "ファイルがありません");
    return openFailure(file, std::string("cannot be opened (") + std::strerror(code) + ")",
                       std::string("開けません（") + std::strerror(code) + "）");
  }
  // If fstat fails, st stays zeroed, S_ISDIR is false, and the failure reads as "not a regular
  // file".
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder)
      return openFailure(file, "is a folder", "フォルダです（ファイルではありません）",
                         FailureKind::content);
    return openFailure(file, "is not a regular file (a device, FIFO or socket)",
                       "通常のファイルではありません（デバイス、FIFO など）", FailureKind::content);
  }
  // The size is checked before any memory is allocated, so an oversized file is refused without
  // being read.
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > maxBytes) {
    ::close(fd);
    return openFailure(file,
                       "is " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(maxBytes) + " such a file can hold",
                       std::to_string(size) +
                           " バイトあり、この種類のファイルとして大きすぎます（上限 " +
                           std::to_string(maxBytes) + " バイト）",
                       FailureKind::content);
  }
  // The buffer has the size fstat saw. A file that grows later is read only that far. One that
  // shrinks ends the loop when read returns 0 and is cut to what was read. An empty file skips the
  // loop and gives an empty text.
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // shortened while being read: what is there is taken
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

std::optional<std::string> ownFileName(const std::string& name) {
  const std::string lower = lowerAscii(withoutTrailingDots(name));
  for (const char* own : kOwnFiles) {
    const std::string ownLower = lowerAscii(own);
    if (lower == ownLower) return std::string(own);
    // Only the kernel library has work files, and they match by prefix. "BEAM_KERNELS.LIB.tmp-7."
    // becomes "beam_kernels.lib.tmp-7", starts with "beam_kernels.lib.tmp", and is reported as
    // beam_kernels.lib.tmp.
    if (ownLower == "beam_kernels.lib")
      for (const char* suffix : kLibraryWorkSuffixes)
        if (lower.rfind(ownLower + suffix, 0) == 0) return std::string(own) + suffix;
  }
  return std::nullopt;
}

Status checkOutputName(const std::string& name, const std::string& role,
                       const std::vector<std::string>& inputs) {
  // Bytes are checked on the raw name, before trailing dots are dropped. The control-byte refusal
  // gives the byte in decimal, so a tab reads as byte 9.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':')
      return refusal(
          role, name,
          "holds a folder or drive separator ('/', '\\' or ':'); outputs are written "
          "only into the working folder",
          "にフォルダの区切り（/、\\ または :）が含まれています。出力は作業フォルダにだけ"
          "書き込まれます");
    if (c < 0x20 || c == 0x7F)
      return refusal(role, name, "holds a control character (byte " + std::to_string(c) + ")",
                     "に制御文字が含まれています");
  }
  const std::string core = withoutTrailingDots(name);
  // "", ".", ".." and ". ." all shrink to nothing here and are refused as folders.
  if (core.empty())
    return refusal(role, name, "names a folder, not a file", "はフォルダを指しています");
  if (core.front() == '.')
    return refusal(role, name, "begins with a dot and would be a hidden file",
                   "は隠しファイルになります");
  if (auto own = ownFileName(name))
    return refusal(role, name,
                   "is that of the programs' own file " + *own + ", which must not be replaced",
                   "はプログラムが使うファイル " + *own + " と同じ名前のため使えません");
  const std::string lower = lowerAscii(core);
  // The comparison is in lower case after trailing dots are dropped, so "ref.STD." is refused too.
  if (endsWith(lower, ".std"))
    return refusal(role, name,
                   "ends in .std, the extension of the reference TMR files, which an output must "
                   "not replace",
                   "は基準 TMR ファイルの拡張子 .std で終わるため使えません");
  // Inputs are normalized the same way, so "Data.txt" as an output and "data.txt " as an input
  // count as one file.
  for (const std::string& input : inputs)
    if (lower == lowerAscii(withoutTrailingDots(input)))
      return refusal(role, name, "is the file this command reads",
                     "はこのコマンドが読むファイルです");
  return {};
}

Status checkOutputNames(const std::vector<std::pair<std::string, std::string>>& outputs,
                        const std::vector<std::string>& inputs) {
  // Each name is checked alone, then against every earlier one. The later of two equal names is
  // refused and names the earlier one's role. Given (--json, out.json) then (--svg, OUT.JSON),
  // --svg is refused as "also the output of --json". The first refusal found is returned.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (auto s = checkOutputName(outputs[i].second, outputs[i].first, inputs); !s) return s;
    for (std::size_t j = 0; j < i; ++j)
      if (lowerAscii(withoutTrailingDots(outputs[i].second)) ==
          lowerAscii(withoutTrailingDots(outputs[j].second)))
        return refusal(outputs[i].first, outputs[i].second,
                       "is also the output of " + outputs[j].first,
                       "は " + outputs[j].first + " の出力と同じです");
  }
  return {};
}

// The moved-from object is left with -1, so its destructor does not close the descriptor and the
// lock stays with the new owner.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& lockFile, bool wait) {
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link. O_CREAT makes
  // the file when it is absent, and nothing here removes it.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    const int code = errno;
    return failureAt(FailureKind::output, lockFile.string(), 0,
                     std::string("cannot be created as a lock (") + std::strerror(code) + ")",
                     std::string("ロックファイルを作成できません（") + std::strerror(code) + "）");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failureAt(FailureKind::content, lockFile.string(), 0,
                     "is not a regular file and cannot serve as a lock",
                     "通常のファイルではないため、ロックに使えません");
  }
  // EWOULDBLOCK can only come with LOCK_NB, that is, when wait is false and another holder exists;
  // it is reported as kind mismatch. Any other error is reported as kind output, and EINTR
  // retries.
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK)
      return failureAt(FailureKind::mismatch, lockFile.string(), 0,
                       "is held: another build is running in this folder",
                       "が使用中です: このフォルダで別の作成処理が実行中です");
    return failureAt(FailureKind::output, lockFile.string(), 0,
                     std::string("cannot be locked (") + std::strerror(code) + ")",
                     std::string("ロックできません（") + std::strerror(code) + "）");
  }
  return FolderLock(fd);
}

std::string jsonEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // Other control bytes and 0x7F are dropped, not escaped; bytes from 0x80 up pass
        // unchanged.
        if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace core
