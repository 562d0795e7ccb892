// w2CAD: "$NUMS n" (the number of scans), each scan $STOM ... $ENOM of %KEY lines and rows
// "<x y z dose>" [mm], and $ENOD at the end. An open-field depth dose (%TYPE OPD) runs along
// z; its axis often points into the water as negative, and the sign is then turned.
#include <optional>

#include "core/scans/read_scans.h"
#include "core/scans/scan_parsing.h"

namespace core::scans {

using namespace detail;

namespace {

// The scan being read, plus the w2CAD keys that finishScan does not know: the beam word, the type,
// the axis and the %PNTS count. The lines of the axis and the count are kept so that a later
// mismatch is reported where the key stands. A key given twice keeps its last value.
struct W2Scan {
  PendingScan pending;
  std::optional<std::string> type, beam, axis;
  int axisLine = 0;
  std::optional<int> points;
  int pointsLine = 0;
};

// Decides, at $ENOM, whether the scan is read or skipped. The beam is tested before the type, so
// an electron OPD scan is skipped as electron. Only PHO with OPD leaves skip unset, with kind pdd.
// Both beam and type must already be present, which readW2cad checks before the call.
void classify(W2Scan& s) {
  PendingScan& p = s.pending;
  const std::string& beam = *s.beam;
  if (beam == "ELE") {
    p.skipBecause("electron scan (%BMTY ELE)", "電子線のスキャンのため読み込みません（%BMTY ELE）");
    return;
  }
  if (beam != "PHO") {
    p.skipBecause("not a photon scan (%BMTY " + beam + ")",
                  "光子線のスキャンではないため読み込みません（%BMTY " + beam + "）");
    return;
  }
  const std::string& type = *s.type;
  if (type == "OPD") {
    p.kind = CurveKind::pdd;
  } else if (type == "OPP") {
    p.skipBecause("profile (%TYPE OPP)", "プロファイルのため読み込みません（%TYPE OPP）");
  } else if (type == "WDP") {
    p.skipBecause("wedged-field profile (%TYPE WDP)",
                  "ウェッジ照射野のプロファイルのため読み込みません（%TYPE WDP）");
  } else if (type == "WDD") {
    p.skipBecause("wedged-field depth dose, not an open field (%TYPE WDD)",
                  "ウェッジ照射野の深部量百分率（オープン照射野ではありません）のため読み込みません"
                  "（%TYPE WDD）");
  } else if (type == "DPR") {
    p.skipBecause("diagonal profile (%TYPE DPR)",
                  "対角プロファイルのため読み込みません（%TYPE DPR）");
  } else {
    p.skipBecause("not a depth curve (%TYPE " + type + ")",
                  "深部曲線ではないため読み込みません（%TYPE " + type + "）");
  }
}

}  // namespace

// One pass over the lines. Before $NUMS only that line is accepted. $STOM opens a scan, %KEY lines
// and <rows> fill it, and $ENOM checks it and hands it to finishScan. The first failure returns at
// once, and what `out` holds so far is dropped.
Result<ScanFile> readW2cad(std::string_view bytes, const std::string& file) {
  ScanFile out;
  out.format = "w2cad";
  const auto lines = splitLines(bytes);
  std::optional<int> declared;
  int declaredLine = 0;
  bool ended = false;
  std::optional<W2Scan> scan;
  int scans = 0;

  for (const auto& line : lines) {
    const std::string_view t = trim(line.text);
    // Blank lines and '#' lines are skipped everywhere. After $ENOD every line is skipped, so text
    // after the end is never checked. Because `t` is not empty here, w[0] always exists.
    if (t.empty() || t.front() == '#' || ended) continue;
    const int at = line.number;
    const auto w = words(t);
    if (!declared) {
      // count accepts only a whole non-negative int: "$NUMS 3" gives 3, while "$NUMS -1" or "$NUMS
      // 2.0" fail.
      if (w[0] != "$NUMS" || w.size() != 2 || !count(w[1]))
        return malformed(file, at, "expected \"$NUMS n\" (the number of scans), found " + shown(t),
                         "「$NUMS n」（スキャン数）があるべき行に " + shown(t) + " があります");
      declared = count(w[1]);
      declaredLine = at;
      continue;
    }
    if (w[0] == "$STOM") {
      // A scan still open means its $ENOM is missing. This is reported at the line where that scan
      // began, naming the new $STOM's line.
      if (scan) {
        const std::string n = std::to_string(scan->pending.scan);
        return malformed(file, scan->pending.line,
                         "scan " + n + " is not ended by $ENOM before the next $STOM (line " +
                             std::to_string(at) + ")",
                         "スキャン " + n + " が次の $STOM（" + std::to_string(at) +
                             " 行目）の前に $ENOM で終わっていません");
      }
      scan.emplace();
      // Every $STOM is counted, skipped scans included, so $NUMS is compared with all scans in the
      // file; numbering starts at 1.
      scan->pending.scan = ++scans;
      scan->pending.line = at;
      // Every w2CAD scan may give depths as negative; finishScan turns the sign of a curve whose
      // depths are all <= 0.
      scan->pending.depthsMayBeNegative = true;
      continue;
    }
    if (w[0] == "$ENOD") {
      // $ENOD inside an open scan is reported as a missing $ENOM.
      if (scan) {
        const std::string n = std::to_string(scan->pending.scan);
        return malformed(file, scan->pending.line, "scan " + n + " is not ended by $ENOM",
                         "スキャン " + n + " が $ENOM で終わっていません");
      }
      ended = true;
      continue;
    }
    if (w[0] == "$ENOM") {
      if (!scan)
        return malformed(file, at, "$ENOM without a $STOM before it",
                         "$STOM のない $ENOM があります");
      PendingScan& p = scan->pending;
      const std::string n = std::to_string(p.scan);
      // Presence of %BMTY, %TYPE and %PNTS and the row count are checked before classify, so even
      // a scan that will be skipped must be complete. For example, %PNTS 3 with two rows fails at
      // the %PNTS line.
      if (!scan->beam)
        return malformed(file, p.line, "scan " + n + " has no %BMTY",
                         "スキャン " + n + " に %BMTY がありません");
      if (!scan->type)
        return malformed(file, p.line, "scan " + n + " has no %TYPE",
                         "スキャン " + n + " に %TYPE がありません");
      if (!scan->points)
        return malformed(file, p.line, "scan " + n + " has no %PNTS",
                         "スキャン " + n + " に %PNTS がありません");
      const int rows = static_cast<int>(p.points.size());
      if (*scan->points != rows)
        return malformed(file, scan->pointsLine,
                         "%PNTS gives " + std::to_string(*scan->points) + " points but scan " + n +
                             " holds " + std::to_string(rows) + " data rows",
                         "%PNTS の点数 " + std::to_string(*scan->points) + " とスキャン " + n +
                             " のデータ行の数 " + std::to_string(rows) + " が一致しません");
      classify(*scan);
      // The axis is checked only for scans that are read, so a skipped X profile passes. A scan
      // without %AXIS is taken as running along Z. The comparison is case-sensitive.
      if (!p.skip && scan->axis && *scan->axis != "Z")
        return malformed(
            file, scan->axisLine,
            "the depth dose of scan " + n + " runs along axis " + *scan->axis + ", not Z",
            "スキャン " + n + " の深部量百分率の走査軸が Z ではなく " + *scan->axis + " です");
      if (Status s = finishScan(p, file, out); !s) return s.failure();
      // Clearing the scan lets the next $STOM open a new one and lets $ENOD end the file.
      scan.reset();
      continue;
    }
    if (!scan) {
      // Keys of the whole file outside a scan (version, date) do not bear on the curves.
      if (t.front() == '%') continue;
      return malformed(file, at, "expected $STOM or $ENOD, found " + shown(t),
                       "$STOM または $ENOD があるべき行に " + shown(t) + " があります");
    }
    PendingScan& p = scan->pending;
    // A row must start with '<', end with '>' and hold exactly four numbers between them. "<0 0
    // -15 98.7>" gives depth -15 and value 98.7. x and y must parse but are not kept. Rows are
    // taken for every scan type, since the type is judged only at $ENOM.
    if (t.front() == '<') {
      std::optional<double> x, y, z, dose;
      if (t.back() == '>') {
        const auto v = words(t.substr(1, t.size() - 2));
        if (v.size() == 4) {
          x = number(v[0]);
          y = number(v[1]);
          z = number(v[2]);
          dose = number(v[3]);
        }
      }
      if (!x || !y || !z || !dose)
        return malformed(file, at, "a data row is not \"<x y z dose>\" in numbers: " + shown(t),
                         "データ行が「<x y z 線量>」の数値ではありません: " + shown(t));
      p.points.push_back({*z, *dose, at});
      continue;
    }
    if (t.front() != '%')
      return malformed(
          file, at, "expected %KEY, \"<x y z dose>\" or $ENOM, found " + shown(t),
          "%KEY、「<x y z 線量>」または $ENOM があるべき行に " + shown(t) + " があります");
    const std::string_view key = w[0];
    // `value` is the rest of the line after the key, trimmed: "%SSD 1000" gives "1000".
    const std::string_view value = trim(t.substr(key.size()));
    auto refuse = [&](const char* english, const char* japanese) {
      return malformed(file, at, std::string(key) + " is not " + english + ": " + shown(t),
                       std::string(key) + " が" + japanese + "ではありません: " + shown(t));
    };
    if (key == "%BMTY") {
      if (w.size() < 2) return refuse("followed by PHO or ELE", "PHO または ELE の指定");
      scan->beam = std::string(w[1]);
      // The words after the beam word are kept as the energy: "%BMTY PHO 6 MV" gives beam PHO and
      // energy "6 MV".
      p.energy = std::string(trim(value.substr(w[1].size())));
    } else if (key == "%TYPE") {
      if (w.size() != 2) return refuse("followed by a scan type", "スキャンの種類の指定");
      scan->type = std::string(w[1]);
    } else if (key == "%AXIS") {
      if (w.size() != 2) return refuse("followed by X, Y, Z or D", "X、Y、Z、D のいずれかの指定");
      scan->axis = std::string(w[1]);
      scan->axisLine = at;
    } else if (key == "%PNTS") {
      scan->points = w.size() == 2 ? count(w[1]) : std::nullopt;
      if (!scan->points) return refuse("a number of points", "点数の整数");
      scan->pointsLine = at;
    } else if (key == "%SSD") {
      p.ssd = number(value);
      if (!p.ssd) return refuse("an SSD in mm", "SSD（mm）の数値");
      p.ssdLine = at;
    } else if (key == "%FLSZ") {
      // The size is split at the first '*', and each side must be a whole number. Blanks around it
      // are allowed, so "100 * 100" passes, while "10*10*10" fails on its second side.
      const std::size_t star = value.find('*');
      p.fieldA.reset();
      p.fieldB.reset();
      if (star != std::string_view::npos) {
        p.fieldA = number(value.substr(0, star));
        p.fieldB = number(value.substr(star + 1));
      }
      if (!p.fieldA || !p.fieldB)
        return refuse("a field size \"a*b\" in mm", "照射野サイズ「a*b」（mm）の数値");
      p.fieldLine = at;
    } else if (key == "%STEP" || key == "%DPTH") {
      // %STEP and %DPTH are only checked to be numbers; their values are not kept.
      if (!number(value)) return refuse("a number in mm", "mm の数値");
    } else if (key == "%DETY") {
      // The whole rest of the line is kept as the detector, empty included.
      p.detector = std::string(value);
    }
    // %VERSION, %DATE and other keys do not bear on a depth curve.
  }

  if (scan) {
    const std::string n = std::to_string(scan->pending.scan);
    return malformed(file, scan->pending.line, "scan " + n + " is not ended by $ENOM",
                     "スキャン " + n + " が $ENOM で終わっていません");
  }
  const int last = lines.empty() ? 0 : lines.back().number;
  if (!declared)
    return malformed(file, 0, "the file holds no $NUMS line", "$NUMS の行がありません");
  if (!ended)
    return malformed(file, last, "the file ends without $ENOD",
                     "ファイルが $ENOD で終わっていません");
  if (*declared != scans)
    return malformed(file, declaredLine,
                     "$NUMS gives " + std::to_string(*declared) + " scans but the file holds " +
                         std::to_string(scans),
                     "$NUMS のスキャン数 " + std::to_string(*declared) +
                         " とファイル内のスキャン数 " + std::to_string(scans) + " が一致しません");
  return out;
}

}  // namespace core::scans
