// RFA300-style ASCII: ":MSR n" (the number of measurements) and ":SYS BDS ...", then each
// measurement as %KEY lines and rows "= x y z dose" [mm], ended by ":EOM"; the file ends with
// ":EOF". '#' starts a comment to the end of the line. A depth scan (%SCN DPT) runs along z,
// the depth below the surface.
#include <optional>

#include "core/scans/read_scans.h"
#include "core/scans/scan_parsing.h"

namespace core::scans {

using namespace detail;

namespace {

// State of the measurement being read, from its first %KEY or "=" line up to :EOM.
struct RfaScan {
  PendingScan pending;
  std::optional<std::string> scanType, beamType;
  // The %PTS value, compared with the number of data rows at :EOM. pointsLine is the line named
  // when the two disagree.
  std::optional<int> points;
  int pointsLine = 0;
};

// Precondition: beamType and scanType are engaged, which readRfa300 checks at :EOM. The beam is
// tested first, so the first reason kept by skipBecause is about the beam. Only %SCN DPT becomes a
// curve, always as PDD.
void classify(RfaScan& s) {
  PendingScan& p = s.pending;
  const std::string& beam = *s.beamType;
  if (beam == "ELE") {
    p.skipBecause("electron scan (%BMT ELE)", "電子線のスキャンのため読み込みません（%BMT ELE）");
    return;
  }
  if (beam != "PHO") {
    p.skipBecause("not a photon scan (%BMT " + beam + ")",
                  "光子線のスキャンではないため読み込みません（%BMT " + beam + "）");
    return;
  }
  const std::string& type = *s.scanType;
  if (type == "DPT") {
    p.kind = CurveKind::pdd;
  } else if (type == "PRO") {
    p.skipBecause("profile (%SCN PRO)", "プロファイルのため読み込みません（%SCN PRO）");
  } else if (type == "DIA") {
    p.skipBecause("diagonal scan (%SCN DIA)", "対角スキャンのため読み込みません（%SCN DIA）");
  } else {
    p.skipBecause("not a depth curve (%SCN " + type + ")",
                  "深部曲線ではないため読み込みません（%SCN " + type + "）");
  }
}

}  // namespace

// Reading runs in order: the :MSR header, then measurements each closed by :EOM, then :EOF. Counts
// are cross-checked against %PTS per scan and against :MSR at the end.
Result<ScanFile> readRfa300(std::string_view bytes, const std::string& file) {
  ScanFile out;
  out.format = "rfa300";
  const auto lines = splitLines(bytes);
  std::optional<int> measurements;
  int measurementsLine = 0;
  bool ended = false;
  std::optional<RfaScan> scan;
  int scans = 0;

  for (const auto& line : lines) {
    std::string_view t = line.text;
    // Everything from the first '#' is dropped before trimming, including a '#' inside a value.
    if (const std::size_t hash = t.find('#'); hash != std::string_view::npos) t = t.substr(0, hash);
    t = trim(t);
    if (t.empty() || ended) continue;
    const int at = line.number;
    // The first non-blank line after comments are stripped must be ":MSR n". Words after n are
    // ignored.
    if (!measurements) {
      const auto w = words(t);
      // w[0] exists because t is non-empty after trimming.
      if (w[0] != ":MSR" || w.size() < 2 || !count(w[1]))
        return malformed(file, at, "expected \":MSR n\" (the number of scans), found " + shown(t),
                         "「:MSR n」（スキャン数）があるべき行に " + shown(t) + " があります");
      measurements = count(w[1]);
      measurementsLine = at;
      continue;
    }
    // Control lines start with ':'. :SYS is accepted whatever follows it.
    if (t.front() == ':') {
      const auto w = words(t);
      if (w[0] == ":SYS") continue;
      if (w[0] == ":EOM") {
        if (!scan)
          return malformed(file, at, ":EOM without a scan before it",
                           "スキャンのない :EOM があります");
        PendingScan& p = scan->pending;
        const std::string n = std::to_string(p.scan);
        if (!scan->scanType)
          return malformed(file, p.line, "scan " + n + " has no %SCN",
                           "スキャン " + n + " に %SCN がありません");
        if (!scan->beamType)
          return malformed(file, p.line, "scan " + n + " has no %BMT",
                           "スキャン " + n + " に %BMT がありません");
        // The checks at :EOM run even for a scan that will be skipped, so a profile with a wrong
        // %PTS still fails the whole file.
        if (!scan->points)
          return malformed(file, p.line, "scan " + n + " has no %PTS",
                           "スキャン " + n + " に %PTS がありません");
        const int rows = static_cast<int>(p.points.size());
        // Example: %PTS 120 with 119 "=" rows fails at the %PTS line.
        if (*scan->points != rows)
          return malformed(file, scan->pointsLine,
                           "%PTS gives " + std::to_string(*scan->points) + " points but scan " + n +
                               " holds " + std::to_string(rows) + " data rows",
                           "%PTS の点数 " + std::to_string(*scan->points) + " とスキャン " + n +
                               " のデータ行の数 " + std::to_string(rows) + " が一致しません");
        classify(*scan);
        if (Status s = finishScan(p, file, out); !s) return s.failure();
        scan.reset();
        continue;
      }
      if (w[0] == ":EOF") {
        if (scan) {
          const std::string n = std::to_string(scan->pending.scan);
          return malformed(file, scan->pending.line, "scan " + n + " is not ended by :EOM",
                           "スキャン " + n + " が :EOM で終わっていません");
        }
        ended = true;
        continue;
      }
      // A repeated :MSR is refused rather than overwriting the first one.
      if (w[0] == ":MSR")
        return malformed(file, at, "a second :MSR line", ":MSR の行が 2 つあります");
      return malformed(file, at, "unknown control line " + shown(t),
                       "不明な制御行 " + shown(t) + " があります");
    }
    if (t.front() != '%' && t.front() != '=')
      return malformed(
          file, at, "expected %KEY, \"= x y z dose\" or :EOM, found " + shown(t),
          "%KEY、「= x y z 線量」または :EOM があるべき行に " + shown(t) + " があります");
    // A measurement has no opening marker: the first %KEY or "=" line after the header or after
    // :EOM opens one, and that line becomes its starting line.
    if (!scan) {
      scan.emplace();
      scan->pending.scan = ++scans;
      scan->pending.line = at;
    }
    PendingScan& p = scan->pending;
    if (t.front() == '=') {
      // Words are taken after the '=', so "=1 2 3 4" and "= 1 2 3 4" both give four numbers.
      const auto w = words(t.substr(1));
      std::optional<double> x, y, z, dose;
      if (w.size() == 4) {
        x = number(w[0]);
        y = number(w[1]);
        z = number(w[2]);
        dose = number(w[3]);
      }
      if (!x || !y || !z || !dose)
        return malformed(file, at, "a data row is not \"= x y z dose\" in numbers: " + shown(t),
                         "データ行が「= x y z 線量」の数値ではありません: " + shown(t));
      // Only z (the depth) and the dose are kept. x and y are parsed just to check that the row is
      // well formed.
      p.points.push_back({*z, *dose, at});
      continue;
    }
    const auto w = words(t);
    const std::string_view key = w[0];
    // Returns the words after the key as numbers, but only when there are exactly `wanted` of them
    // and all parse.
    auto numbersAfterKey = [&](std::size_t wanted) -> std::optional<std::vector<double>> {
      if (w.size() != wanted + 1) return std::nullopt;
      std::vector<double> v;
      for (std::size_t i = 1; i < w.size(); ++i) {
        const auto x = number(w[i]);
        if (!x) return std::nullopt;
        v.push_back(*x);
      }
      return v;
    };
    auto notNumbers = [&](const char* english, const char* japanese) {
      return malformed(file, at, std::string(key) + " is not " + english + ": " + shown(t),
                       std::string(key) + " が" + japanese + "ではありません: " + shown(t));
    };
    if (key == "%SCN") {
      if (w.size() < 2) return notNumbers("followed by a scan type", "スキャンの種類の指定");
      scan->scanType = std::string(w[1]);
    } else if (key == "%BMT") {
      if (w.size() < 2) return notNumbers("followed by a beam type", "線種の指定");
      scan->beamType = std::string(w[1]);
      // w[1] is a view into t, so its offset in t plus its length marks where the energy begins.
      // For example, "%BMT PHO 6.0 MV" gives the energy "6.0 MV".
      const std::size_t typeEnd = static_cast<std::size_t>(w[1].data() - t.data()) + w[1].size();
      p.energy = std::string(trim(t.substr(typeEnd)));
    } else if (key == "%FLD") {
      // The whole rest of the line, spaces included, becomes the detector name.
      p.detector = std::string(trim(t.substr(key.size())));
    } else if (key == "%FSZ") {
      const auto v = numbersAfterKey(2);
      if (!v) return notNumbers("two field sides in mm", "照射野の 2 辺（mm）の数値");
      p.fieldA = (*v)[0];
      p.fieldB = (*v)[1];
      p.fieldLine = at;
    } else if (key == "%SSD") {
      const auto v = numbersAfterKey(1);
      if (!v) return notNumbers("an SSD in mm", "SSD（mm）の数値");
      p.ssd = (*v)[0];
      p.ssdLine = at;
    } else if (key == "%PTS") {
      // Exactly one non-negative integer is accepted. Anything else fails.
      scan->points = w.size() == 2 ? count(w[1]) : std::nullopt;
      if (!scan->points) return notNumbers("a number of points", "点数の整数");
      scan->pointsLine = at;
    } else if (key == "%STS" || key == "%EDS") {
      // Start and end points must be three numbers, but their values are not kept.
      if (!numbersAfterKey(3)) return notNumbers("x y z in mm", "x y z（mm）の数値");
    }
    // %VNR, %MOD, %TYP, %DAT and the other keys do not bear on a depth curve.
  }

  if (scan) {
    const std::string n = std::to_string(scan->pending.scan);
    return malformed(file, scan->pending.line, "scan " + n + " is not ended by :EOM",
                     "スキャン " + n + " が :EOM で終わっていません");
  }
  const int last = lines.empty() ? 0 : lines.back().number;
  if (!measurements)
    return malformed(file, 0, "the file holds no :MSR line", ":MSR の行がありません");
  if (!ended)
    return malformed(file, last, "the file ends without :EOF",
                     "ファイルが :EOF で終わっていません");
  // Every measurement counts toward this check, including skipped ones, since `scans` is
  // incremented when each scan opens.
  if (*measurements != scans)
    return malformed(file, measurementsLine,
                     ":MSR gives " + std::to_string(*measurements) + " scans but the file holds " +
                         std::to_string(scans),
                     ":MSR のスキャン数 " + std::to_string(*measurements) +
                         " とファイル内のスキャン数 " + std::to_string(scans) + " が一致しません");
  return out;
}

}  // namespace core::scans
