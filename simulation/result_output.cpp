/*
 * Checks before a run starts that its result can be written: the name must stay in the working
 * folder and spare the program's own and reference files, the header values must fit their fixed
 * columns, and the folder must accept a new file. checkResultOutput runs the name and header
 * checks first, then clears a stale NAME.partial and creates and removes a probe file; each check
 * gives back its first problem as a message, or nothing. summaryHeader copies those header values
 * into a run summary.
 */
#include "simulation/result_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/file_safety.h"
#include "simulation/fixed_format.h"

namespace dravik {

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

InputError nameError(const std::string& what) { return InputError{"B2F.dat", 1, what}; }

std::string errnoText(int code) { return std::strerror(code); }

// %.6g keeps a bad value short in the message: 12345678 is shown as 1.23457e+07.
std::string shown(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

}  // namespace

InputResult checkResultName(const std::string& name) {
  for (unsigned char c : name) {
    // Bytes are read unsigned, so bytes of 0x80 and above pass, while bytes below 0x20 and DEL are
    // refused.
    if (c == '/' || c == '\\' || c == ':') {
      return nameError("the result file name \"" + name +
                       "\" holds a folder or drive separator ('/', '\\' or ':'); the result is "
                       "written only into the working folder");
    }
    if (c < 0x20 || c == 0x7F) {
      return nameError("the result file name holds a control character (byte " + std::to_string(c) +
                       ")");
    }
  }
  // Trailing dots and blanks are dropped by some file systems: "water20.dat." is
  // water20.dat there, and "." or ".." is a folder.
  std::string bare = name;
  while (!bare.empty() && (bare.back() == '.' || bare.back() == ' ')) bare.pop_back();
  // For ". ." or "..", every character is stripped and nothing is left to name a file.
  if (bare.empty()) {
    return nameError("the result file name \"" + name + "\" names a folder, not a file");
  }
  const std::string lower = lowerAscii(bare);
  // The stripped name is compared, so "B2F.dat." is judged as "B2F.dat".
  if (auto own = core::ownFileName(bare)) {
    return nameError("the result file name \"" + name + "\" is that of the program's own file " +
                     *own + ", which a result must not replace");
  }
  // The lowered, stripped name is used here, so "ref.STD" and "ref.std ." both fail.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".std") == 0) {
    return nameError("the result file name \"" + name +
                     "\" ends in .std, the extension of the reference TMR files, which a result "
                     "must not replace");
  }
  return std::nullopt;
}

InputResult checkResultHeader(const RunInput& input) {
  struct Field {
    const char* file;
    int line;
    const char* what;
    double value;
    int width, decimals;
  };
  // Width and decimals are those of each value's columns in the result file; a history total of
  // 100000000000 needs 12 digits and fails its 11 columns.
  const Field fields[] = {
      {"B2F.dat", 2, "history total", input.parameters.historyTotal, 11, 0},
      {"S_SPCTL.dat", 401, "acceleration energy", input.spectrum.accelerationEnergy, 10, 4},
      {"S_SPCTL.dat", 402, "target Z", static_cast<double>(input.spectrum.targetZ), 10, 4},
      {"S_SPCTL.dat", 403, "filter thickness", input.spectrum.filterThickness, 10, 4},
  };
  for (const Field& f : fields) {
    // Fields are checked in table order, and only the first that overflows is reported.
    if (fixedReal(f.value, f.width, f.decimals).find('*') != std::string::npos) {
      return InputError{f.file, f.line,
                        std::string("the ") + f.what + " " + shown(f.value) + " does not fit its " +
                            std::to_string(f.width) + " columns of the result file"};
    }
  }
  return std::nullopt;
}

std::optional<std::string> checkResultOutput(const std::filesystem::path& folder,
                                             const std::string& name, const RunInput& input) {
  // Name and header are checked before the folder is touched at all.
  if (auto e = checkResultName(name)) return e->message();
  if (auto e = checkResultHeader(input)) return e->message();

  const std::string fail = "Output error: the result file " + name + " cannot be created (";
  const std::filesystem::path file = folder / name;
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return fail + "a folder of that name exists)";
  std::filesystem::path partial = file;
  partial += ".partial";
  // A partial file is only ever left by a run that was killed while writing; a link under
  // that name is removed as a link (its target is never touched). Anything else is named.
  const auto stale = std::filesystem::symlink_status(partial, ec);
  // A link with a missing target is removed too, because symlink_status reports the link itself.
  if (std::filesystem::is_regular_file(stale) || std::filesystem::is_symlink(stale)) {
    if (::unlink(partial.c_str()) != 0)
      return "Output error: the stale partial result " + partial.filename().string() +
             " cannot be removed (" + errnoText(errno) + ")";
  } else if (std::filesystem::exists(stale)) {
    return "Output error: " + partial.filename().string() +
           " is in the way of the result (it is not a file); remove it";
  }
  // The result is written through a temporary file beside it: that one must be creatable.
  std::filesystem::path probe = file;
  // The process id keeps the probes of two runs in one folder apart; O_EXCL fails on an existing
  // name instead of opening that file.
  probe += ".partial-" + std::to_string(::getpid()) + "-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // The system's error text, such as a refused permission, closes the message.
  if (fd < 0) return fail + errnoText(errno) + ")";
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

// Batch count, seed, TPR and depths of maximum are left at their defaults for the caller of a
// batched run to fill.
core::RunSummary summaryHeader(const std::string& resultName, const RunInput& input) {
  core::RunSummary s;
  s.result = resultName;
  s.historyTotal = input.parameters.historyTotal;
  s.accelerationEnergy = input.spectrum.accelerationEnergy;
  s.targetZ = input.spectrum.targetZ;
  s.filterThickness = input.spectrum.filterThickness;
  s.filterMaterial = input.spectrum.filterMaterial;
  return s;
}

}  // namespace dravik
