// Failures of the model core and the tuning tools, returned as values the caller must look at.
// A failure says what kind of thing went wrong, where (file, line, column) and why, in Japanese
// for the windows and in English for the console tools; the framing of both renderings (the
// headline of each kind and how a place in a file is written) comes from one table (failure.cpp).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace core {

enum class Language { japanese, english };

enum class FailureKind {
  content,   // a file's content is malformed or implausible
  missing,   // a file or folder does not exist or cannot be opened
  output,    // a file cannot be written
  entry,     // a value typed or given is refused
  mismatch,  // a file built from other inputs, or of another layout
  cancelled  // the user stopped the work
};

// Why an operation did not do its work.
struct Failure {
  Failure() = default;
  Failure(std::string file_, std::string reason_, std::string message_)
      : file(std::move(file_)), reason(std::move(reason_)), message(std::move(message_)) {}

  std::string file;     // the file concerned, as named by the caller; empty when none
  std::string reason;   // what is wrong, in Japanese (UTF-8), without the place
  std::string message;  // the message-box text the window shows: the window's own fixed text
                        // where one exists, otherwise the file and the reason
  FailureKind kind = FailureKind::content;
  int line = 0;         // 1-based line in `file`, 0 when not tied to a line
  int column = 0;       // 1-based column (or value number) on that line, 0 when none
  std::string english;  // what is wrong, in English, without the place; empty: only Japanese
};

// The failure with its place, in one language: "FILE, line L, column C: why" or
// "FILE の L 行目 C 列: 理由". Falls back to the other language's reason when one is empty.
std::string render(const Failure& failure, Language language);

// A failure with both texts and a place.
Failure failureAt(FailureKind kind, std::string file, int line, std::string english,
                  std::string japanese, int column = 0);

// Nothing on success, a Failure otherwise.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }  // only when !ok()

 private:
  std::optional<Failure> failure_;
};

// A value on success, a Failure otherwise.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }            // only when ok()
  T& value() { return *value_; }                        // only when ok()
  T&& take() { return std::move(*value_); }             // only when ok()
  const T& operator*() const { return *value_; }        // only when ok()
  const T* operator->() const { return &*value_; }      // only when ok()
  const Failure& failure() const { return *failure_; }  // only when !ok()

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

}  // namespace core
