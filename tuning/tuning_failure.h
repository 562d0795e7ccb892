// Failures of the tuning tools: the English text is the line beamfit prints, whole (the file
// named within it); the Japanese reason is what the tuning window shows.
#pragma once

#include <string>
#include <utility>

#include "core/failure.h"

namespace tuning {

inline core::Failure failure(core::FailureKind kind, std::string english, std::string japanese,
                             std::string file = {}) {
  core::Failure f;
  f.kind = kind;
  f.file = std::move(file);
  f.english = std::move(english);
  f.reason = std::move(japanese);
  f.message = f.file.empty() ? f.reason : f.file + ": " + f.reason;
  return f;
}

}  // namespace tuning
