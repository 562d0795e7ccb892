/*
 * Turns a Failure into one line with its place. placeWords holds each language's wording for line
 * and column, and numbered puts the number before or after its word. render joins file, line,
 * column and reason, falling back to the other language's reason. failureAt fills a Failure and
 * stores its Japanese rendering as the message.
 */
#include "core/failure.h"

namespace core {

namespace {

// How each language writes a place in a file.
struct PlaceWords {
  const char* line;    // before or after the line number
  const char* column;  // before or after the column number
  bool numberFirst;    // "12 行目" rather than "line 12"
  const char* separator;
};

const PlaceWords& placeWords(Language language) {
  static const PlaceWords japanese{" 行目", " 列", true, ": "};
  static const PlaceWords english{"line ", "column ", false, ": "};
  return language == Language::japanese ? japanese : english;
}

std::string numbered(const char* word, int n, bool numberFirst) {
  return numberFirst ? std::to_string(n) + word : std::string(word) + std::to_string(n);
}

}  // namespace

std::string render(const Failure& failure, Language language) {
  const PlaceWords& w = placeWords(language);
  const std::string& own = language == Language::japanese ? failure.reason : failure.english;
  const std::string& why =
      own.empty() ? (language == Language::japanese ? failure.english : failure.reason) : own;
  std::string place = failure.file;
  const char* joint = language == Language::japanese ? " の " : ", ";
  if (failure.line > 0) {
    if (!place.empty()) place += joint;
    place += numbered(w.line, failure.line, w.numberFirst);
    if (failure.column > 0)
      place += (language == Language::japanese ? " " : ", ") +
               numbered(w.column, failure.column, w.numberFirst);
  }
  if (place.empty()) return why;
  return place + w.separator + why;
}

Failure failureAt(FailureKind kind, std::string file, int line, std::string english,
                  std::string japanese, int column) {
  Failure f;
  f.file = std::move(file);
  f.kind = kind;
  f.line = line;
  f.column = column;
  f.english = std::move(english);
  f.reason = std::move(japanese);
  // message is Japanese text even when only the English reason is given, since render then falls
  // back to it.
  f.message = render(f, Language::japanese);
  return f;
}

}  // namespace core
