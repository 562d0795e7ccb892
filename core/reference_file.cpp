#include "core/reference_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/file_safety.h"

namespace core {

namespace {

// The size limit handed to readRegularFile, checked before any parsing.
constexpr std::uintmax_t kMaxReferenceBytes = 64 * 1024;
constexpr int kRowValues = 1 + kFields;
constexpr double kMaxTmr = 1.5;        // TMR is normalised at the maximum: far above 1 is wrong
constexpr double kShallowRow = 100.0;  // [mm] a fit needs depths beyond the build-up
constexpr double kTprAgreement = 0.005;

// %g keeps messages short: 100 prints as "100" and 0.5 as "0.5".
std::string shown(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The lines of `text` without their ends (CR LF, LF or a lone CR).
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // A CR followed at once by LF ends one line, not two. Empty lines are kept, so index + 1
      // stays the file line number.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A last line without a line end is kept; an empty remainder after a final line end adds
  // nothing.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The fields of a row, split at commas and blanks (runs of them count once).
std::vector<std::string> splitValues(const std::string& line) {
  std::vector<std::string> values;
  std::string v;
  for (char c : line) {
    // Splits "10, 0.98  0.97" into "10", "0.98" and "0.97"; a comma next to blanks adds no empty
    // field.
    if (c == ',' || c == ' ' || c == '\t') {
      if (!v.empty()) values.push_back(v);
      v.clear();
    } else {
      v += c;
    }
  }
  if (!v.empty()) values.push_back(v);
  return values;
}

// Accepts only text that strtod consumes completely to a finite value, so "0.9x", "nan", "inf" and
// "1e400" are refused. errno is cleared first because strtod only sets it on error.
bool whole(const std::string& text, double& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(v) && errno != ERANGE;
}

bool blank(const std::string& line) { return splitValues(line).empty(); }

// Carries the source name, so every failure is built with kind content, that name, a 1-based line
// and a value column (0 for none).
class Reader {
 public:
  explicit Reader(std::string name) : name_(std::move(name)) {}

  Failure at(int line, const std::string& english, const std::string& japanese,
             int column = 0) const {
    return failureAt(FailureKind::content, name_, line, english, japanese, column);
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Line 1: the stated TPR20,10 as its first value.
Result<double> statedTpr(const Reader& r, const std::vector<std::string>& lines) {
  const auto first = lines.empty() ? std::vector<std::string>{} : splitValues(lines[0]);
  double tpr = 0.0;
  if (first.empty() || !whole(first[0], tpr))
    return r.at(1, "line 1 must begin with the TPR20,10 of the reference",
                "1 行目は基準データの TPR20,10 で始まる必要があります");
  if (!(tpr > 0.0 && tpr < 1.0))
    return r.at(1, "the TPR20,10 " + first[0] + " is not between 0 and 1",
                "TPR20,10 の値 " + first[0] + " が 0 と 1 の間にありません", 1);
  return tpr;
}

// One table row at file line `line` into row k of `t`.
Status readRow(const Reader& r, const std::string& text, int line, int k, ReferenceTable& t) {
  // The checks run in a fixed order: value count, numbers, depth range, rising depth, TMR range.
  // The first check that fails decides the message, and its column is the value's 1-based
  // position.
  const auto values = splitValues(text);
  if (static_cast<int>(values.size()) != kRowValues)
    return r.at(line,
                "the row holds " + std::to_string(values.size()) +
                    " values; a row is one line of a depth in mm and ten TMR values",
                "行の値が " + std::to_string(values.size()) +
                    " 個です。1 行に深さ（mm）と 10 個の TMR 値が必要です");
  double v[kRowValues] = {};
  for (int c = 0; c < kRowValues; ++c)
    if (!whole(values[c], v[c]))
      return r.at(line, "\"" + values[c] + "\" is not a number",
                  "「" + values[c] + "」は数ではありません", c + 1);
  if (!(v[0] >= 0.0 && v[0] <= kDepthRows))
    return r.at(line, "the depth " + values[0] + " mm lies outside 0 ... 300 mm",
                "深さ " + values[0] + " mm が 0〜300 mm の範囲外です", 1);
  // Rows are stored as they pass, so row k − 1 is already in t. A depth of 100 after 100 is
  // refused, as is 90 after 100.
  if (k > 1 && !(v[0] > t.depth[k - 1]))
    return r.at(
        line,
        "the depth " + values[0] + " mm does not follow " + shown(t.depth[k - 1]) + " mm of line " +
            std::to_string(t.line[k - 1]) + ": depths must rise strictly, one row per depth",
        "深さ " + values[0] + " mm が前の行（" + std::to_string(t.line[k - 1]) + " 行目、" +
            shown(t.depth[k - 1]) + " mm）より深くありません。深さは行ごとに増える必要があります",
        1);
  for (int f = 1; f <= kFields; ++f)
    if (!(v[f] > 0.0 && v[f] <= kMaxTmr))
      return r.at(line,
                  "the TMR " + values[f] + " of the " + std::to_string(fieldSides[f]) +
                      " cm field is not in (0, 1.5]",
                  std::to_string(fieldSides[f]) + " cm 照射野の TMR " + values[f] +
                      " が 0 より大きく 1.5 以下の範囲にありません",
                  f + 1);
  t.depth[k] = v[0];
  t.line[k] = line;
  for (int f = 1; f <= kFields; ++f) t.tmr[f][k] = v[f];
  return {};
}

// Linear interpolation of field 4 at `depth`, or a negative value outside the rows.
double field4At(const ReferenceTable& t, double depth) {
  // An exact depth match wins; otherwise the first pair of neighbouring rows that strictly
  // brackets the depth is used. For example, rows at 90 and 110 mm holding 0.80 and 0.76 give w =
  // 0.5 and 0.78 at 100 mm.
  for (int k = 1; k <= t.rows; ++k) {
    if (t.depth[k] == depth) return t.tmr[kTprField][k];
    if (k > 1 && t.depth[k - 1] < depth && depth < t.depth[k]) {
      const double w = (depth - t.depth[k - 1]) / (t.depth[k] - t.depth[k - 1]);
      return (1 - w) * t.tmr[kTprField][k - 1] + w * t.tmr[kTprField][k];
    }
  }
  return -1.0;
}

void addWarnings(const Reader& r, ReferenceTable& t) {
  // Only the last row is compared: depths rise strictly, so it is the deepest.
  if (t.depth[t.rows] < kShallowRow)
    t.warnings.push_back(
        r.at(t.line[t.rows],
             "the deepest row is at " + shown(t.depth[t.rows]) +
                 " mm; below 100 mm the curves say little about the beam's hardness",
             "最も深い行が " + shown(t.depth[t.rows]) +
                 " mm です。100 mm より浅いデータでは線質をよく決められません"));
  const double own = tableTpr(t);
  // When own is not positive the table gave no TPR, and no disagreement is reported.
  if (own > 0.0 && std::abs(own - t.tpr) > kTprAgreement) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.3f", own);
    t.warnings.push_back(
        r.at(1, "the stated TPR20,10 " + shown(t.tpr) + " differs from the table's own " + buffer,
             "記載の TPR20,10 " + shown(t.tpr) + " が表から求めた値 " + buffer + " と異なります"));
  }
}

}  // namespace

double tableTpr(const ReferenceTable& t) {
  // For example, field kTprField reading 0.78 at kTprRow10 and 0.52 at kTprRow20 gives 0.667. If
  // either lookup returns −1, the result is −1.
  const double at10 = field4At(t, kTprRow10), at20 = field4At(t, kTprRow20);
  if (!(at10 > 0.0) || !(at20 > 0.0)) return -1.0;
  return at20 / at10;
}

Result<ReferenceTable> parseReferenceTable(const std::string& text, const std::string& name) {
  const Reader r(name);
  std::string body = text;
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);  // UTF-8 byte-order mark
  const auto lines = splitLines(body);
  ReferenceTable t;
  auto tpr = statedTpr(r, lines);
  if (!tpr) return tpr.failure();
  t.tpr = tpr.value();
  int last = static_cast<int>(lines.size());
  while (last > 2 && blank(lines[last - 1])) --last;  // blank lines at the end
  if (last <= 2)
    return r.at(last <= 1 ? 1 : 2,
                "the file holds no table rows after the TPR20,10 line and the caption line",
                "TPR20,10 の行と見出しの行の後に表の行がありません");
  for (int i = 3; i <= last; ++i) {
    const int k = i - 2;
    if (k > kMaxReferenceRows) return r.at(i, "more than 30 rows", "行が 30 行を超えています");
    if (auto s = readRow(r, lines[i - 1], i, k, t); !s) return s.failure();
    t.rows = k;
  }
  // Depths rise strictly, so a last depth of at most 30 bounds them all. Rows at 5, 10 and 20 are
  // refused as centimetres, while two such rows are accepted.
  if (t.rows >= 3 && t.depth[t.rows] <= 30.0)
    return r.at(t.line[t.rows],
                "every depth is at most 30: the depths look like centimetres; give them in mm",
                "深さがすべて 30 以下です。cm で書かれているようです。mm で記入して下さい", 1);
  addWarnings(r, t);
  return t;
}

Result<ReferenceTable> readReferenceTable(const std::filesystem::path& file) {
  auto text = readRegularFile(file, kMaxReferenceBytes);
  if (!text) return text.failure();
  auto table = parseReferenceTable(text.value(), file.string());
  // The path is recorded only on success; parse failures already carry file.string() as their
  // name.
  if (table) table.value().file = file;
  return table;
}

}  // namespace core
