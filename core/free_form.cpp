#include "core/free_form.h"

#include <fstream>
#include <iterator>

#include "core/file_safety.h"
#include "core/format.h"

namespace core {
namespace {

// The free-form files (Lead.dat and the other filter tables, results, references) are small.
constexpr std::uintmax_t kMaxFreeFormBytes = 4 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

Result<FreeFormReader> FreeFormReader::open(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  // Only a regular file of a plausible size: a folder or a link to a device under the name
  // is refused instead of being read without end.
  auto read = readRegularFile(file, kMaxFreeFormBytes);
  if (!read) {
    Failure f = read.failure();
    if (f.kind == FailureKind::missing) f.reason = "ファイルがないか、開けません";
    f.file = name;
    f.message = name + ": " + f.reason;
    return f;
  }
  return FreeFormReader(read.take(), std::move(name));
}

FreeFormReader::FreeFormReader(std::string text, std::string fileName)
    : text_(std::move(text)), fileName_(std::move(fileName)) {}

Failure FreeFormReader::failure(std::string reason) const {
  return failureAt(line_, std::move(reason));
}

Failure FreeFormReader::failureAt(int line, std::string reason) const {
  // The reason keeps its place in words for the windows; the line travels as a number too.
  std::string where = std::to_string(line) + " 行目: " + reason;
  Failure f{fileName_, where, fileName_ + ": " + where};
  f.line = line;
  return f;
}

// Takes one line end (CR LF, LF or a lone CR) at the current position, if there is one.
static bool takeLineEnd(const std::string& text, std::size_t& pos, int& line) {
  if (pos >= text.size() || !isLineEnd(text[pos])) return false;
  if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
  ++pos;
  ++line;
  return true;
}

Result<std::string> FreeFormReader::readText() {
  // A value may start after blanks and after any number of line ends.
  while (pos_ < text_.size() && (isBlank(text_[pos_]) || isLineEnd(text_[pos_])))
    if (!takeLineEnd(text_, pos_, line_)) ++pos_;
  if (pos_ >= text_.size()) return failure("値が足りません（ファイルの終わりです）");
  std::string value;
  if (text_[pos_] == '"') {
    std::size_t close = text_.find('"', pos_ + 1);
    std::size_t lineEnd = text_.find_first_of("\r\n", pos_ + 1);
    if (close == std::string::npos || close > lineEnd) return failure("引用符が閉じていません");
    value = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    // Anything between the closing quote and the separator is not part of the value.
    while (pos_ < text_.size() && text_[pos_] != ',' && !isLineEnd(text_[pos_])) ++pos_;
  } else {
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != ',' && !isLineEnd(text_[end])) ++end;
    value = text_.substr(pos_, end - pos_);
    while (!value.empty() && isBlank(value.back())) value.pop_back();
    pos_ = end;
  }
  if (pos_ < text_.size() && text_[pos_] == ',')
    ++pos_;
  else
    takeLineEnd(text_, pos_, line_);
  return value;
}

Result<double> FreeFormReader::readNumber() {
  while (pos_ < text_.size() && (isBlank(text_[pos_]) || isLineEnd(text_[pos_])))
    if (!takeLineEnd(text_, pos_, line_)) ++pos_;
  if (pos_ >= text_.size()) return failure("値が足りません（ファイルの終わりです）");
  int valueLine = line_;
  std::size_t end = pos_;
  while (end < text_.size() && text_[end] != ',' && !isBlank(text_[end]) && !isLineEnd(text_[end]))
    ++end;
  std::string value = text_.substr(pos_, end - pos_);
  pos_ = end;
  // The separator: blanks, then one comma or one line end.
  while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == ',')
    ++pos_;
  else
    takeLineEnd(text_, pos_, line_);
  if (value.empty()) return failureAt(valueLine, "値が空です（カンマが続いています）");
  std::optional<double> number = parseNumber(value);
  if (!number) return failureAt(valueLine, "値 \"" + value + "\" が数値ではありません");
  return *number;
}

Result<std::string> FreeFormReader::readLine() {
  if (pos_ >= text_.size()) return failure("行が足りません（ファイルの終わりです）");
  std::size_t end = pos_;
  while (end < text_.size() && !isLineEnd(text_[end])) ++end;
  std::string rest = text_.substr(pos_, end - pos_);
  pos_ = end;
  takeLineEnd(text_, pos_, line_);
  return rest;
}

bool FreeFormReader::atEnd() const {
  for (std::size_t i = pos_; i < text_.size(); ++i)
    if (!isBlank(text_[i]) && !isLineEnd(text_[i])) return false;
  return true;
}

}  // namespace core
