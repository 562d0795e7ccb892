/*
 * Shared helpers for the scan readers. They split a file's bytes into numbered lines, trim and
 * split them into words on spaces and tabs, parse numbers and counts strictly, build content
 * failures, and quote offending text for messages. Each reader gathers one scan's keys and rows
 * into a PendingScan, then calls finishScan once per scan. finishScan checks the scan and either
 * lists it as skipped or adds a DepthCurve to the ScanFile, with notes on any sign flip,
 * equivalent square or merged depths.
 */
#include "core/scans/scan_parsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace core::scans {

const char* kindName(CurveKind kind) {
  switch (kind) {
    case CurveKind::pdd:
      return "PDD";
    case CurveKind::tpr:
      return "TPR";
    case CurveKind::tmr:
      return "TMR";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

namespace detail {

namespace {

// Only space and tab are blanks here. Other whitespace stays part of a word.
bool blank(char c) { return c == ' ' || c == '\t'; }

// A depth in mm as a message shows it.
std::string mm(double v) {
  char buffer[64];
  // "%.4g" keeps four significant digits: 0.1234567 shows as "0.1235" and 350 as "350".
  std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}

// Depths closer than this are one depth measured twice [mm].
constexpr double kSameDepth = 1e-6;

}  // namespace

std::vector<TextLine> splitLines(std::string_view bytes) {
  // A leading UTF-8 byte-order mark is dropped, so the first line compares equal to markers such
  // as BEGIN_SCAN_DATA.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<TextLine> lines;
  int number = 0;
  // Lines are numbered from 1. A final '\n' adds no empty last line, and empty input gives no
  // lines. The returned views point into `bytes`.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view text = bytes.substr(0, end);
    // Only one trailing '\r' is removed, which handles CR LF. A lone '\r' does not end a line.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({++number, text});
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Runs of blanks separate the words, and no empty word is produced. Blank or empty text gives an
// empty vector.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// ASCII letters compare case-insensitively. Lengths must match exactly, so "Depth_MM" matches
// "depth_mm" but "depth" does not.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<double> number(std::string_view text) {
  text = trim(text);
  // from_chars does not accept a leading '+', so it is removed here. "+-1" is then refused rather
  // than read as -1.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // The whole text must be consumed, so "1.5mm" fails. Out-of-range input and "inf"/"nan" also
  // fail, leaving only finite values.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<int> count(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A negative or overflowing value fails, so "+-3" and "-3" are both refused. "007" gives 7.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || v < 0)
    return std::nullopt;
  return v;
}

Failure malformed(const std::string& file, int line, const std::string& english,
                  const std::string& japanese) {
  return failureAt(FailureKind::content, file, line, english, japanese);
}

std::string shown(std::string_view text) {
  // Text longer than 40 bytes is cut to 40 and followed by "...".
  constexpr std::size_t kLongest = 40;
  std::string out = "\"";
  if (text.size() > kLongest) {
    out.append(text.substr(0, kLongest));
    out += "...";
  } else {
    out.append(text);
  }
  // Control bytes would garble a message box or a console line.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out + "\"";
}

// Later calls are ignored, so readers must test the most telling reason first.
void PendingScan::skipBecause(std::string english, std::string japanese) {
  if (skip) return;  // the first reason found stands
  skip = true;
  skipEnglish = std::move(english);
  skipJapanese = std::move(japanese);
}

Status finishScan(PendingScan& scan, const std::string& file, ScanFile& out) {
  const std::string n = std::to_string(scan.scan);
  // A skipped scan bypasses every check below, even when it has no rows or no field size.
  if (scan.skip) {
    out.skipped.push_back({scan.scan, scan.line, scan.skipEnglish, scan.skipJapanese});
    return {};
  }
  if (scan.points.empty())
    return malformed(file, scan.line, "scan " + n + " holds no data rows",
                     "スキャン " + n + " にデータ行がありません");
  if (!scan.fieldA || !scan.fieldB)
    return malformed(file, scan.line, "scan " + n + " gives no field size",
                     "スキャン " + n + " に照射野サイズがありません");
  const double a = *scan.fieldA;
  const double b = *scan.fieldB;
  // Written as !(x > 0.0) so that a NaN also fails, although number() already refuses non-finite
  // values.
  if (!(a > 0.0) || !(b > 0.0))
    return malformed(
        file, scan.fieldLine ? scan.fieldLine : scan.line,
        "the field size of scan " + n + " is not positive (" + mm(a) + " x " + mm(b) + " mm)",
        "スキャン " + n + " の照射野サイズが正の値ではありません（" + mm(a) + " x " + mm(b) +
            " mm）");
  // An SSD is optional, but when one is given it must be positive. The isocentre is not checked.
  if (scan.ssd && !(*scan.ssd > 0.0))
    return malformed(
        file, scan.ssdLine ? scan.ssdLine : scan.line,
        "the SSD of scan " + n + " is not positive (" + mm(*scan.ssd) + " mm)",
        "スキャン " + n + " の SSD が正の値ではありません（" + mm(*scan.ssd) + " mm）");

  // The depth axis pointing into the water as negative: turn the sign so that depth grows
  // from the surface. A curve with depths on both sides of the surface is not readable.
  if (scan.depthsMayBeNegative) {
    const bool anyBelow = std::any_of(scan.points.begin(), scan.points.end(),
                                      [](const PendingScan::Point& p) { return p.depth < 0.0; });
    const bool anyAbove = std::any_of(scan.points.begin(), scan.points.end(),
                                      [](const PendingScan::Point& p) { return p.depth > 0.0; });
    // Zero depths are neither above nor below. Example: depths 0, -5, 3 give lead -5 and other 3,
    // and the failure names the line of the 3. `lead` exists because some depth is non-zero.
    if (anyBelow && anyAbove) {
      // The first row whose sign differs from the first non-zero depth's.
      const auto lead = std::find_if(scan.points.begin(), scan.points.end(),
                                     [](const PendingScan::Point& p) { return p.depth != 0.0; });
      const bool leadNegative = lead->depth < 0.0;
      const auto other = std::find_if(lead, scan.points.end(), [&](const PendingScan::Point& p) {
        return p.depth != 0.0 && (p.depth < 0.0) != leadNegative;
      });
      return malformed(file, other->line,
                       "scan " + n + " has depths on both sides of the water surface (" +
                           mm(lead->depth) + " and " + mm(other->depth) + " mm)",
                       "スキャン " + n + " の深さが水面の両側にあります（" + mm(lead->depth) +
                           " mm と " + mm(other->depth) + " mm）");
    }
    // All depths are <= 0 at this point, so negating them gives depths >= 0.
    if (anyBelow) {
      for (auto& p : scan.points) p.depth = -p.depth;
      out.notes.push_back({scan.scan,
                           "scan " + n +
                               ": the depths are given as negative (axis pointing into the "
                               "water); their sign is turned",
                           "スキャン " + n +
                               ": 深さが負の値（水中向きが負の軸）で記録されているため、符号を反転"
                               "しました"});
    }
  }
  // These checks run after any flip, so they apply to the depths as they will be stored.
  for (const auto& p : scan.points) {
    if (p.depth < 0.0)
      return malformed(file, p.line, "scan " + n + " has a negative depth (" + mm(p.depth) + " mm)",
                       "スキャン " + n + " に負の深さがあります（" + mm(p.depth) + " mm）");
    if (p.value < 0.0)
      return malformed(file, p.line, "scan " + n + " has a negative value (" + mm(p.value) + ")",
                       "スキャン " + n + " に負の測定値があります（" + mm(p.value) + "）");
  }

  // An oversized field only skips this scan, and the file still succeeds. The test comes after the
  // checks above, so an oversized scan with bad rows still fails the file.
  if (a > kMaxFieldSide || b > kMaxFieldSide) {
    out.skipped.push_back(
        {scan.scan, scan.line,
         "field " + mm(a) + " x " + mm(b) +
             " mm is larger than 350 mm: the model's kernel (radius 250 mm) holds a 350 mm "
             "square at most, so this scan is not read",
         "照射野 " + mm(a) + " x " + mm(b) +
             " mm が 350 mm を超えています。モデルのカーネル（半径 250 mm）に収まるのは 350 mm "
             "角までのため、このスキャンは読み込みません"});
    return {};
  }

  DepthCurve curve;
  curve.kind = scan.kind;
  // Example: 100 x 400 mm gives 2 * 100 / 500 * 400 = 160 mm. For a square field the side is used
  // unchanged.
  curve.fieldSide = a == b ? a : 2.0 * a / (a + b) * b;
  if (a != b)
    out.notes.push_back(
        {scan.scan,
         "scan " + n + ": the " + mm(a) + " x " + mm(b) + " mm field is taken as its equivalent " +
             "square, side 2ab/(a+b) = " + mm(curve.fieldSide) + " mm",
         "スキャン " + n + ": 照射野 " + mm(a) + " x " + mm(b) + " mm を等価正方形照射野（一辺 " +
             "2ab/(a+b) = " + mm(curve.fieldSide) + " mm）として扱います"});
  curve.ssd = scan.ssd;
  curve.isocentre = scan.isocentre;
  curve.energy = scan.energy;
  curve.detector = scan.detector;
  curve.sourceFile = file;
  curve.scan = scan.scan;
  curve.line = scan.line;

  // Ascending depth; a depth measured more than once gets the mean of its values (a running
  // mean, which cannot overflow).
  std::stable_sort(
      scan.points.begin(), scan.points.end(),
      [](const PendingScan::Point& l, const PendingScan::Point& r) { return l.depth < r.depth; });
  int merged = 0;
  int sameCount = 0;
  for (const auto& p : scan.points) {
    // A reading is compared with the depth kept for its group, which is the group's first and
    // smallest depth. With 0, 5e-7 and 1.2e-6 mm, the second merges into 0 but the third starts a
    // new depth.
    if (!curve.depths.empty() && p.depth - curve.depths.back() <= kSameDepth) {
      ++sameCount;
      ++merged;
      // sameCount is the number of readings in the group so far. Example: values 10, 20 and 30
      // give 10, then 15, then 20.
      curve.values.back() += (p.value - curve.values.back()) / sameCount;
    } else {
      curve.depths.push_back(p.depth);
      curve.values.push_back(p.value);
      sameCount = 1;
    }
  }
  if (merged > 0)
    out.notes.push_back({scan.scan,
                         "scan " + n + ": repeated depths merged into the mean of their values (" +
                             std::to_string(merged) + " readings)",
                         "スキャン " + n + ": 同じ深さの重複測定 " + std::to_string(merged) +
                             " 点を平均値にまとめました"});
  // The notes already pushed remain even when the scan is then skipped. points is non-empty, so
  // there is a front depth.
  if (curve.depths.size() < 2) {
    out.skipped.push_back(
        {scan.scan, scan.line, "a single depth (" + mm(curve.depths.front()) + " mm), not a curve",
         "深さが 1 点（" + mm(curve.depths.front()) + " mm）だけのため、深部曲線ではありません"});
    return {};
  }
  out.curves.push_back(std::move(curve));
  return {};
}

}  // namespace detail

}  // namespace core::scans
