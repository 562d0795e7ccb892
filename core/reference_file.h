// A reference TMR file (*.std) read strictly, for the tuning tools: a fit is only as good as the
// table it is given, so nothing is guessed. (The results window keeps its own lenient reading,
// core/results.h.)
//
// Layout: line 1 begins with the stated TPR20,10 (anything after the number is a comment);
// line 2 is a caption; then one row per line: the depth in mm and the TMR of the ten fields, 11
// values separated by commas or blanks; at most 30 rows; blank lines are allowed only at the
// end. A UTF-8 byte-order mark is skipped; lines may end in CR LF or LF.
//
// Refused, naming the line (and the value): a row with more or fewer than 11 values, a value
// that is not a number, depths not strictly rising, a depth outside 0 ... 300 mm, depths that
// look like centimetres (every depth at most 30 with three rows or more), a TMR value not in
// (0, 1.5], more than 30 rows, no rows at all.
// Warned about: a deepest row shallower than 100 mm, and a stated TPR20,10 that differs by more
// than 0.005 from the table's own (field 10 x 10, linear between the rows around 100 and 200 mm).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/grid.h"

namespace core {

struct ReferenceTable {
  std::filesystem::path file;
  double tpr = 0.0;  // TPR20,10 stated on line 1
  int rows = 0;
  std::array<double, kMaxReferenceRows + 1> depth{};                         // [mm], 1-based
  std::array<std::array<double, kMaxReferenceRows + 1>, kFields + 1> tmr{};  // tmr[f][k]
  std::array<int, kMaxReferenceRows + 1> line{};  // the file line of row k
  std::vector<Failure> warnings;                  // kind content, with their lines
};

// The TPR20,10 the table itself gives, or a negative value when it does not reach 200 mm or
// does not hold 100 mm.
double tableTpr(const ReferenceTable& table);

// Reads `file` as above (at most 64 kB, a regular file).
Result<ReferenceTable> readReferenceTable(const std::filesystem::path& file);

// The same from text already read, `name` naming it in failures.
Result<ReferenceTable> parseReferenceTable(const std::string& text, const std::string& name);

}  // namespace core
