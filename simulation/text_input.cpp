/*
 * Splits a file's text into lines and reads numbers from them. Each reader calls line() first, so
 * a missing line becomes the error. It then takes either a fixed column span (cut, then trim) or
 * the first free-form value, and checks that text with parseReal or parseInteger. Every failure is
 * an InputError from error(), carrying the file name and the 1-based line, and message() renders
 * it. open() reads through core::readRegularFile, bounded at 1 MiB, and hands the text to
 * fromText(), so a TextInput built from a string behaves like one read from disk.
 */
#include "simulation/text_input.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/file_safety.h"

namespace dravik {

namespace {

// Only space and tab count as blanks, both for trimming fixed fields and for ending free-form
// values.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string columns(int first, int last) {
  return "columns " + std::to_string(first) + "-" + std::to_string(last);
}

// The characters of columns first ... last, shorter when the line is shorter.
std::string_view cut(std::string_view line, int first, int last) {
  // Columns are 1-based and inclusive: columns 3-10 of "  1.5" give begin 2 and substr(2, 8),
  // which the shorter line clamps to "1.5". A field starting past the line's end is empty, which
  // the readers take as 0.
  const auto begin = static_cast<std::size_t>(first - 1);
  if (begin >= line.size()) return {};
  return line.substr(begin, static_cast<std::size_t>(last - first + 1));
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// freeReal compares against this text by value to choose between two phrasings of the same
// refusal.
const std::string kNotANumber = "which is not a number";

// Why a text that parseReal refused is no single-precision real: a finite
// number beyond the largest float is named as such.
std::string notARealBecause(std::string_view text) {
  // strtod needs a NUL-terminated string, which a string_view does not guarantee, hence the copy.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  const bool whole = end == copy.c_str() + copy.size() && !copy.empty();
  const bool exponent = copy.find_first_of("eE") != std::string::npos;
  const bool word = copy.find_first_of("nN") != std::string::npos;  // "inf", "nan"
  // Too large is only claimed for a whole text with an exponent letter and no n or N, so "inf" and
  // "nan" stay no numbers. "1e39" exceeds the float maximum and "1e400" overflows to infinity in
  // double; both are named too large, while "12abc" is not whole and gets kNotANumber.
  if (whole && exponent && !word &&
      (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())) {
    return "a number too large for single precision";
  }
  return kNotANumber;
}

}  // namespace

std::string InputError::message() const {
  std::string text = "Input error: " + file;
  if (line > 0) text += ", line " + std::to_string(line);
  return text + ": " + what;
}

bool parseReal(std::string_view text, float& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // One leading plus is dropped because from_chars refuses it; a second plus, as in "++5", still
  // fails.
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // ptr must reach end, so trailing text such as "1.5x" is refused; from_chars also takes no
  // leading blanks.
  if (ptr != end) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too small for single precision reads as 0; too large is not a usable number.
    const bool negativeExponent =
        text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    // Out of range splits on the exponent's sign: "1e-50" underflows and is stored as 0 with
    // success, while "1e50" has no "e-" and is refused, leaving out untouched.
    if (!negativeExponent) return false;
    out = 0.0f;
    return true;
  }
  if (ec != std::errc() || !std::isfinite(value))
    return false;  // "inf" and "nan" are no numbers here
  out = value;
  return true;
}

bool parseInteger(std::string_view text, int& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  // Values beyond int give result_out_of_range and are refused; on any failure from_chars leaves
  // out unchanged.
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

namespace {
// Every input of the run is a small text file (S_SPCTL.dat, the largest, about 8 kB).
constexpr std::uintmax_t kMaxInputBytes = 1 << 20;
}  // namespace

InputResult TextInput::open(const std::filesystem::path& file, TextInput& out) {
  out.name_ = file.filename().string();
  out.lines_.clear();
  // Only a regular file of a plausible size is read: a folder, a FIFO or a link to a device
  // standing under a data file's name is refused instead of being read without end.
  auto read = core::readRegularFile(file, kMaxInputBytes);
  // name_ is set before reading so the error names the file, and lines_ was cleared so a failed
  // open keeps no lines from an earlier use.
  if (!read) return InputError{out.name_, 0, "the file " + read.failure().english};
  // On success out is replaced whole by the fromText result, which carries the same name.
  out = fromText(out.name_, read.value());
  return std::nullopt;
}

TextInput TextInput::fromText(std::string name, const std::string& text) {
  TextInput in;
  in.name_ = std::move(name);
  std::size_t start = 0;
  // Each LF ends a line and one CR directly before it is dropped. A final line without LF is kept,
  // but a trailing LF adds no empty last line: "a\r\nb\n" gives "a" and "b", "a\n\n" gives "a" and
  // "", and empty text gives no lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    in.lines_.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return in;
}

InputResult TextInput::line(int n, std::string_view& out) const {
  // n is 1-based; 0, negatives and anything past lineCount() all give the same missing-line error
  // quoting the count.
  if (n < 1 || n > lineCount()) {
    return error(n, "line missing (the file ends after line " + std::to_string(lineCount()) + ")");
  }
  out = lines_[static_cast<std::size_t>(n - 1)];
  return std::nullopt;
}

InputResult TextInput::fixedReal(int n, int first, int last, float& out) const {
  std::string_view text;
  if (auto e = line(n, text)) return e;
  const std::string_view field = trim(cut(text, first, last));
  // A blank field is a legal 0 rather than an error, as is a field lying wholly beyond a short
  // line.
  if (field.empty()) {
    out = 0.0f;
    return std::nullopt;
  }
  if (!parseReal(field, out)) {
    return error(n,
                 columns(first, last) + " hold " + quoted(field) + ", " + notARealBecause(field));
  }
  // The point check runs after parsing, so out already holds the parsed value when this error
  // returns: "150" parses but is refused, while "1.5E+02" is accepted.
  if (field.find('.') == std::string_view::npos) {
    return error(n, columns(first, last) + " hold " + quoted(field) +
                        ", a number written without its decimal point");
  }
  return std::nullopt;
}

InputError TextInput::fieldError(int n, int first, int last, const std::string& what) const {
  std::string_view text;
  // Unlike the readers this does not fail on a missing line; the field is then quoted as "".
  if (n >= 1 && n <= lineCount()) text = lines_[static_cast<std::size_t>(n - 1)];
  return error(
      n, columns(first, last) + " hold " + quoted(trim(cut(text, first, last))) + ", " + what);
}

InputResult TextInput::fixedInteger(int n, int first, int last, int& out) const {
  std::string_view text;
  if (auto e = line(n, text)) return e;
  const std::string_view field = trim(cut(text, first, last));
  // All-blank reads as 0 as in fixedReal; no decimal-point rule applies to integers.
  if (field.empty()) {
    out = 0;
    return std::nullopt;
  }
  if (!parseInteger(field, out)) {
    return error(n, columns(first, last) + " hold " + quoted(field) + ", which is not an integer");
  }
  return std::nullopt;
}

namespace {

// The first value of a free-form line: blanks skipped, ended by a blank or comma.
std::string_view firstValue(std::string_view line) {
  std::size_t begin = 0;
  while (begin < line.size() && isBlank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !isBlank(line[end]) && line[end] != ',') ++end;
  return line.substr(begin, end - begin);
}

}  // namespace

InputResult TextInput::freeReal(int n, float& out) const {
  std::string_view text;
  if (auto e = line(n, text)) return e;
  const std::string_view value = firstValue(text);
  if (value.empty()) return error(n, "the line holds no number");
  if (!parseReal(value, out)) {
    const std::string why = notARealBecause(value);
    // For abc the message reads: "abc" is not a number; for 1e39 it reads: "1e39", a number too
    // large for single precision.
    return error(n, quoted(value) + (why == kNotANumber ? " is not a number" : ", " + why));
  }
  return std::nullopt;
}

InputResult TextInput::freeInteger(int n, int& out) const {
  std::string_view text;
  if (auto e = line(n, text)) return e;
  const std::string_view value = firstValue(text);
  if (value.empty()) return error(n, "the line holds no number");
  if (!parseInteger(value, out)) return error(n, quoted(value) + " is not an integer");
  return std::nullopt;
}

}  // namespace dravik
