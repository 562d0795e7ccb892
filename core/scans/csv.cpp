// Plain CSV: rows "depth_mm,value" (a header row "depth_mm,value" may stand anywhere between
// them), each curve introduced by '#' lines of key=value pairs (separated by commas,
// semicolons or blanks): kind=PDD|TPR|TMR, field_mm=S or AxB, ssd_mm=, and optionally energy=
// and detector=. A '#' line holding such a key after rows starts the next curve; other '#'
// lines are comments.
#include <optional>

#include "core/scans/read_scans.h"
#include "core/scans/scan_parsing.h"

namespace core::scans {

using namespace detail;

namespace {

struct Pair {
  std::string key;
  std::string value;
};

// Only a '#' line holding one of these five keys counts as a curve header; any other '#' line is a
// comment.
bool knownKey(std::string_view key) {
  for (const char* k : {"kind", "field_mm", "ssd_mm", "energy", "detector"})
    if (sameWord(key, k)) return true;
  return false;
}

// The key=value pairs of a comment line; a blank-separated word without '=' continues the value
// before it ("energy=6 MV").
std::vector<Pair> pairs(std::string_view text) {
  std::vector<Pair> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    bool open = false;
    for (const auto word : words(text.substr(start, end - start))) {
      const std::size_t eq = word.find('=');
      if (eq != std::string_view::npos && eq > 0) {
        out.push_back({std::string(word.substr(0, eq)), std::string(word.substr(eq + 1))});
        open = true;
      } else if (open) {
        out.back().value += ' ';
        out.back().value.append(word);
      }
    }
    // start moves past the separator, and the loop ends once it passes the text's end, after the
    // last segment.
    start = end + 1;
  }
  return out;
}

struct CsvScan {
  PendingScan pending;
  // The kind stays raw text until finish decides whether the curve is read or skipped.
  std::optional<std::string> kind;
};

}  // namespace

Result<ScanFile> readScanCsv(std::string_view bytes, const std::string& file) {
  ScanFile out;
  out.format = "csv";
  const auto lines = splitLines(bytes);
  std::optional<CsvScan> scan;
  int scans = 0;

  // finish maps kind to a CurveKind, or marks a profile or any other kind as skipped, then hands
  // the curve to finishScan. It resets scan so that the next header or row begins a new curve. A
  // missing kind fails at the curve's first line.
  auto finish = [&]() -> Status {
    PendingScan& p = scan->pending;
    const std::string n = std::to_string(p.scan);
    if (!scan->kind)
      return malformed(file, p.line, "curve " + n + " has no kind= line (PDD, TPR or TMR)",
                       "曲線 " + n + " に kind= の行（PDD、TPR、TMR）がありません");
    const std::string& kind = *scan->kind;
    if (sameWord(kind, "PDD")) {
      p.kind = CurveKind::pdd;
    } else if (sameWord(kind, "TPR")) {
      p.kind = CurveKind::tpr;
    } else if (sameWord(kind, "TMR")) {
      p.kind = CurveKind::tmr;
    } else if (kind.find("profile") != std::string::npos ||
               kind.find("PROFILE") != std::string::npos) {
      p.skipBecause("profile (kind=" + kind + ")",
                    "プロファイルのため読み込みません（kind=" + kind + "）");
    } else {
      p.skipBecause("not a depth curve (kind=" + kind + ")",
                    "深部曲線ではないため読み込みません（kind=" + kind + "）");
    }
    Status s = finishScan(p, file, out);
    scan.reset();
    return s;
  };
  // Curves are numbered from 1 in the order they appear; line is the curve's first header or row.
  auto start = [&](int at) {
    scan.emplace();
    scan->pending.scan = ++scans;
    scan->pending.line = at;
  };

  for (const auto& line : lines) {
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    const int at = line.number;
    if (t.front() == '#') {
      const auto found = pairs(t.substr(1));
      bool keyed = false;
      for (const auto& pair : found) keyed = keyed || knownKey(pair.key);
      if (!keyed) continue;  // a comment
      // A keyed line after rows closes the current curve. Keyed lines before any row add to the
      // same curve, so a header may span several lines.
      if (scan && !scan->pending.points.empty())
        if (Status s = finish(); !s) return s.failure();
      if (!scan) start(at);
      PendingScan& p = scan->pending;
      for (const auto& [key, value] : found) {
        if (sameWord(key, "kind")) {
          scan->kind = value;
        } else if (sameWord(key, "energy")) {
          p.energy = value;
        } else if (sameWord(key, "detector")) {
          p.detector = value;
        } else if (sameWord(key, "ssd_mm")) {
          p.ssd = number(value);
          p.ssdLine = at;
          if (!p.ssd)
            return malformed(file, at, "ssd_mm is not a number: " + shown(value),
                             "ssd_mm が数値ではありません: " + shown(value));
        } else if (sameWord(key, "field_mm")) {
          // For example, "100x200" gives sides 100 and 200, and "100" gives 100 for both. The
          // separators are x, X and *.
          const std::size_t x = value.find_first_of("xX*");
          if (x == std::string::npos) {
            p.fieldA = number(value);
            p.fieldB = p.fieldA;
          } else {
            p.fieldA = number(std::string_view(value).substr(0, x));
            p.fieldB = number(std::string_view(value).substr(x + 1));
          }
          p.fieldLine = at;
          if (!p.fieldA || !p.fieldB)
            return malformed(
                file, at, "field_mm is not a side or \"a x b\" in mm: " + shown(value),
                "field_mm が一辺または「a x b」（mm）の数値ではありません: " + shown(value));
        }
      }
      continue;
    }
    // A row splits at its first comma, semicolon or tab. The rest must hold no further separator,
    // so "10,0.5,1" fails, and so does a row with no separator at all.
    const std::size_t comma = t.find_first_of(",;\t");
    const std::string_view first = trim(t.substr(0, comma));
    if (sameWord(first, "depth_mm")) continue;  // the column header
    std::optional<double> depth, value;
    if (comma != std::string_view::npos) {
      const std::string_view rest = t.substr(comma + 1);
      depth = number(first);
      value = rest.find_first_of(",;\t") == std::string_view::npos ? number(rest) : std::nullopt;
    }
    if (!depth || !value)
      return malformed(file, at, "a row is not \"depth_mm,value\" in numbers: " + shown(t),
                       "行が「depth_mm,value」の数値ではありません: " + shown(t));
    // A row before any header starts a curve without a kind, and finish then fails it.
    if (!scan) start(at);
    scan->pending.points.push_back({*depth, *value, at});
  }
  // The last curve is closed at the end. A file with no curve returns a csv ScanFile to which
  // nothing was added.
  if (scan)
    if (Status s = finish(); !s) return s.failure();
  return out;
}

}  // namespace core::scans
