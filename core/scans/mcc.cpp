// The "mcc" text export: BEGIN_SCAN_DATA, scans BEGIN_SCAN n ... END_SCAN n of tab-indented
// KEY=VALUE lines and rows "position signal [reference]" between BEGIN_DATA and END_DATA,
// END_SCAN_DATA. The position of a depth scan is the depth in mm.
#include <optional>

#include "core/scans/read_scans.h"
#include "core/scans/scan_parsing.h"

namespace core::scans {

using namespace detail;

namespace {

// The word and the number of "BEGIN_SCAN 3" / "END_SCAN 3", when `text` is that word.
std::optional<std::optional<int>> numbered(std::string_view text, std::string_view word) {
  // The outer optional is empty when `text` is not this word. The inner one holds count() of the
  // rest, so "BEGIN_SCAN" alone gives an engaged outer holding an empty inner.
  if (text.substr(0, word.size()) != word) return std::nullopt;
  const std::string_view rest = text.substr(word.size());
  // A character other than a blank after the word means a different word. "END_SCAN_DATA" and
  // "BEGIN_SCAN_DATA" are rejected here because of their '_'.
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  // count() trims, so "BEGIN_SCAN\t3" gives 3, and "BEGIN_SCAN x" or "BEGIN_SCAN -1" give an empty
  // inner optional.
  return count(rest);
}

// State of the scan currently open between BEGIN_SCAN and END_SCAN. readMcc holds at most one at a
// time and resets it at END_SCAN.
struct MccScan {
  PendingScan pending;
  int fileNumber = 0;  // the n of BEGIN_SCAN n
  // Both must be set by the time END_SCAN is reached, since readMcc fails the file otherwise and
  // classify dereferences them.
  std::optional<std::string> modality, curveType;
  int dataLine = 0;  // line of an open BEGIN_DATA, 0 when none is open
};

// Applies the scan's keys: photons or not, depth curve or not.
void classify(MccScan& s) {
  // Precondition: modality and curveType are engaged. MODALITY is tested first, and skipBecause
  // keeps the first reason, so an electron PDD is reported as electron.
  PendingScan& p = s.pending;
  const std::string& modality = *s.modality;
  if (modality == "EL" || modality == "E") {
    p.skipBecause("electron scan (MODALITY=" + modality + ")",
                  "電子線のスキャンのため読み込みません（MODALITY=" + modality + "）");
    return;
  }
  if (modality != "X") {
    p.skipBecause("not a photon scan (MODALITY=" + modality + ")",
                  "光子線のスキャンではないため読み込みません（MODALITY=" + modality + "）");
    return;
  }
  const std::string& type = *s.curveType;
  if (type == "PDD") {
    p.kind = CurveKind::pdd;
  } else if (type == "TPR") {
    p.kind = CurveKind::tpr;
  } else if (type == "TMR") {
    p.kind = CurveKind::tmr;
  } else if (type.find("DIAGONAL") != std::string::npos) {
    p.skipBecause("diagonal scan (SCAN_CURVETYPE=" + type + ")",
                  "対角スキャンのため読み込みません（SCAN_CURVETYPE=" + type + "）");
  } else if (type.find("PROFILE") != std::string::npos) {
    p.skipBecause("profile (SCAN_CURVETYPE=" + type + ")",
                  "プロファイルのため読み込みません（SCAN_CURVETYPE=" + type + "）");
  } else {
    p.skipBecause("not a depth curve (SCAN_CURVETYPE=" + type + ")",
                  "深部曲線ではないため読み込みません（SCAN_CURVETYPE=" + type + "）");
  }
}

}  // namespace

Result<ScanFile> readMcc(std::string_view bytes, const std::string& file) {
  ScanFile out;
  out.format = "mcc";
  // The views in `lines` point into `bytes`, which stays alive for the whole call.
  const auto lines = splitLines(bytes);
  int dataStart = 0;   // line of BEGIN_SCAN_DATA
  bool ended = false;  // END_SCAN_DATA seen
  std::optional<MccScan> scan;
  int scans = 0;

  for (const auto& line : lines) {
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    const int at = line.number;
    // Once END_SCAN_DATA is seen, every later line is ignored, however malformed it is.
    if (ended) continue;  // whatever follows the end of the scan data is not ours
    // A dataStart of 0 means BEGIN_SCAN_DATA has not been seen yet; line numbers start at 1. The
    // first non-blank line must be that marker.
    if (dataStart == 0) {
      if (t != "BEGIN_SCAN_DATA")
        return malformed(file, at, "expected BEGIN_SCAN_DATA, found " + shown(t),
                         "BEGIN_SCAN_DATA があるべき行に " + shown(t) + " があります");
      dataStart = at;
      continue;
    }
    // While a BEGIN_DATA block is open, every line is a data row except END_DATA. Keys and scan
    // markers are not recognised inside the block.
    if (scan && scan->dataLine) {  // a data row
      if (t == "END_DATA") {
        scan->dataLine = 0;
        continue;
      }
      const auto cells = words(t);
      std::optional<double> position, signal;
      // The optional third column, the reference signal, is only checked to be a number and is
      // then dropped.
      bool ok = cells.size() == 2 || cells.size() == 3;
      if (ok) {
        position = number(cells[0]);
        signal = number(cells[1]);
        ok = position && signal && (cells.size() == 2 || number(cells[2]));
      }
      if (!ok) {
        const std::string n = std::to_string(scan->pending.scan);
        // A scan marker where a row was expected means END_DATA is missing, so the failure points
        // at the BEGIN_DATA line instead. The "END_SCAN" prefix also matches END_SCAN_DATA.
        if (t.substr(0, 8) == "END_SCAN" || t.substr(0, 10) == "BEGIN_SCAN")
          return malformed(file, scan->dataLine,
                           "BEGIN_DATA of scan " + n + " is not ended by END_DATA",
                           "スキャン " + n + " の BEGIN_DATA が END_DATA で終わっていません");
        return malformed(
            file, at,
            "a data row of scan " + n +
                " is not \"position signal [reference]\" in numbers: " + shown(t),
            "スキャン " + n +
                " のデータ行が「位置 信号 [参照信号]」の数値ではありません: " + shown(t));
      }
      // The position becomes the depth. The row's line number is kept so finishScan can name it in
      // failures.
      scan->pending.points.push_back({*position, *signal, at});
      continue;
    }
    if (const auto begin = numbered(t, "BEGIN_SCAN")) {
      if (scan) {
        const std::string n = std::to_string(scan->fileNumber);
        return malformed(file, scan->pending.line,
                         "BEGIN_SCAN " + n + " is not ended by END_SCAN " + n +
                             " before the next scan (line " + std::to_string(at) + ")",
                         "BEGIN_SCAN " + n + " が次のスキャン（" + std::to_string(at) +
                             " 行目）の前に END_SCAN " + n + " で終わっていません");
      }
      // `*begin` is the inner optional from numbered(), which is empty when the number is missing
      // or not a count.
      if (!*begin)
        return malformed(file, at, "BEGIN_SCAN without a scan number: " + shown(t),
                         "BEGIN_SCAN にスキャン番号がありません: " + shown(t));
      scan.emplace();
      scan->fileNumber = **begin;
      // pending.scan counts scans in file order from 1, independently of the file's own numbering.
      // BEGIN_SCAN 5 followed by BEGIN_SCAN 9 gives scans 1 and 2.
      scan->pending.scan = ++scans;
      scan->pending.line = at;
      continue;
    }
    if (t == "END_SCAN_DATA") {
      if (scan) {
        const std::string n = std::to_string(scan->fileNumber);
        return malformed(file, scan->pending.line,
                         "BEGIN_SCAN " + n + " is not ended by END_SCAN " + n,
                         "BEGIN_SCAN " + n + " が END_SCAN " + n + " で終わっていません");
      }
      ended = true;
      continue;
    }
    // END_SCAN must carry the same number as the open BEGIN_SCAN. "END_SCAN" alone or "END_SCAN 4"
    // after BEGIN_SCAN 3 fails.
    if (const auto end = numbered(t, "END_SCAN")) {
      if (!scan)
        return malformed(file, at, shown(t) + " without a BEGIN_SCAN",
                         "BEGIN_SCAN のない " + shown(t) + " があります");
      if (!*end || **end != scan->fileNumber) {
        const std::string n = std::to_string(scan->fileNumber);
        return malformed(file, at, shown(t) + " does not end BEGIN_SCAN " + n,
                         shown(t) + " が BEGIN_SCAN " + n + " と対応していません");
      }
      PendingScan& p = scan->pending;
      const std::string n = std::to_string(p.scan);
      // These keys are required even for scans that would be skipped, because classify reads both.
      if (!scan->modality)
        return malformed(file, p.line, "scan " + n + " has no MODALITY",
                         "スキャン " + n + " に MODALITY がありません");
      if (!scan->curveType)
        return malformed(file, p.line, "scan " + n + " has no SCAN_CURVETYPE",
                         "スキャン " + n + " に SCAN_CURVETYPE がありません");
      // classify only marks the scan as skipped or sets its kind. finishScan then does the checks
      // and appends a skipped entry or a curve to `out`.
      classify(*scan);
      if (Status s = finishScan(p, file, out); !s) return s.failure();
      // Clearing the scan lets the next BEGIN_SCAN open a new one.
      scan.reset();
      continue;
    }
    if (!scan) {
      // Keys of the whole export (format, dates) before the first scan: not needed here.
      if (t.find('=') != std::string_view::npos) continue;
      return malformed(file, at, "expected BEGIN_SCAN n, found " + shown(t),
                       "BEGIN_SCAN n があるべき行に " + shown(t) + " があります");
    }
    // A second BEGIN_DATA in the same scan appends its rows to the same point list.
    if (t == "BEGIN_DATA") {
      scan->dataLine = at;
      continue;
    }
    // Unknown keys are accepted and ignored. A repeated key overwrites the earlier value.
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
      return malformed(
          file, at, "expected KEY=VALUE, BEGIN_DATA or END_SCAN, found " + shown(t),
          "KEY=VALUE、BEGIN_DATA または END_SCAN があるべき行に " + shown(t) + " があります");
    const std::string_view key = trim(t.substr(0, eq));
    const std::string_view value = trim(t.substr(eq + 1));
    PendingScan& p = scan->pending;
    // Parses `value` into `slot`. If the value is not a number, `slot` is left empty and a failure
    // naming the key and line is returned.
    auto length = [&](std::optional<double>& slot) -> Status {
      slot = number(value);
      if (!slot)
        return malformed(file, at, std::string(key) + " is not a number: " + shown(value),
                         std::string(key) + " が数値ではありません: " + shown(value));
      return {};
    };
    Status s;
    if (key == "MODALITY") {
      scan->modality = std::string(value);
    } else if (key == "SCAN_CURVETYPE") {
      scan->curveType = std::string(value);
    } else if (key == "ENERGY") {
      p.energy = std::string(value);
    } else if (key == "DETECTOR_NAME") {
      p.detector = std::string(value);
    } else if (key == "SSD") {
      s = length(p.ssd);
      // The line is recorded so a non-positive SSD found later by finishScan is reported here.
      p.ssdLine = at;
    } else if (key == "ISOCENTER") {
      s = length(p.isocentre);
    } else if (key == "FIELD_INPLANE") {
      s = length(p.fieldA);
      // Both field keys share one line slot, so whichever of the two comes last is the line named
      // for a bad field size.
      p.fieldLine = at;
    } else if (key == "FIELD_CROSSPLANE") {
      s = length(p.fieldB);
      p.fieldLine = at;
    } else if (key == "SCAN_DEPTH") {
      // SCAN_DEPTH must be a number, but its value is not kept.
      std::optional<double> depth;
      s = length(depth);
    }
    if (!s) return s.failure();
  }

  // End-of-input checks run in a fixed order: an open data block, an open scan, a missing
  // BEGIN_SCAN_DATA (which includes an empty file), then a missing END_SCAN_DATA.
  if (scan) {
    const std::string n = std::to_string(scan->fileNumber);
    if (scan->dataLine)
      return malformed(
          file, scan->dataLine,
          "BEGIN_DATA of scan " + std::to_string(scan->pending.scan) + " is not ended by END_DATA",
          "スキャン " + std::to_string(scan->pending.scan) +
              " の BEGIN_DATA が END_DATA で終わっていません");
    return malformed(file, scan->pending.line, "BEGIN_SCAN " + n + " is not ended by END_SCAN " + n,
                     "BEGIN_SCAN " + n + " が END_SCAN " + n + " で終わっていません");
  }
  if (dataStart == 0)
    return malformed(file, 0, "the file holds no BEGIN_SCAN_DATA", "BEGIN_SCAN_DATA がありません");
  if (!ended)
    return malformed(file, dataStart, "BEGIN_SCAN_DATA is not ended by END_SCAN_DATA",
                     "BEGIN_SCAN_DATA が END_SCAN_DATA で終わっていません");
  return out;
}

}  // namespace core::scans
