/*
 * Converts measured depth curves into a reference TMR table at the depths of kImportDepths for
 * every table side, and renders that table as text. convertCurves condenses the spectrum once,
 * then curveRatios turns each curve into the ratio q of measured to model TMR at each depth the
 * curve covers; a TMR curve is compared directly, and any other kind is treated as a PDD and
 * converted through inverse-square and scatter-factor relations. Sp comes either from a table read
 * first by readScatterTable or from the model. Each table side then takes q from curves of the
 * same side, q interpolated between the nearest measured sides, or nothing, and its value is q
 * times the model TMR. columnSummary and stdText write the result with CR LF line ends.
 */
#include "tuning/import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/file_safety.h"
#include "core/format.h"
#include "core/grid.h"
#include "tuning/depth_dose.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// Output longer than the 64-byte buffer is cut short by snprintf.
std::string fmt(const char* pattern, double v) {
  char b[64];
  std::snprintf(b, sizeof(b), pattern, v);
  return b;
}

// Sides are in mm, so 100.3 and 100.0 count as one side, but 100.6 and 100.0 do not.
bool sameSide(double a, double b) { return std::abs(a - b) <= 0.5; }

// Linear between the points; nothing outside them.
std::optional<double> valueAt(const std::vector<double>& x, const std::vector<double>& y,
                              double at) {
  // x must ascend for lower_bound. When at equals x.front(), i is 0 and the exact-match return
  // below runs, so x[i - 1] is never read there. Example: x = {0, 10}, y = {100, 80}, at = 2.5
  // gives i = 1, t = 0.25 and 95.
  if (x.empty() || at < x.front() || at > x.back()) return std::nullopt;
  const std::size_t i =
      static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), at) - x.begin());
  if (x[i] == at) return y[i];
  const double t = (at - x[i - 1]) / (x[i] - x[i - 1]);
  return y[i - 1] + t * (y[i] - y[i - 1]);
}

// One point of a model curve.
core::Result<double> modelAt(const KernelLibrary& condensed, const CurveGeometry& g, double depth) {
  const double d[1] = {depth};
  auto p = predictDepthCurve(condensed, compositeWeights(), g, d, false);
  if (!p) return p.failure();
  return p->values[0];
}

CurveGeometry tmrOf(double sideMm) {
  CurveGeometry g;
  g.kind = DepthCurveKind::tmr;
  g.sideMm = sideMm;
  return g;
}

// Sp at `side` [mm] from the user's table, linear; a side outside it is refused.
core::Result<double> userSp(const ScatterTable& t, double side) {
  // The table's sides are held in mm; the message divides them by 10 to show cm.
  if (auto v = valueAt(t.sides, t.sp, side)) return *v;
  return failure(core::FailureKind::entry,
                 "the phantom-scatter table " + t.file.string() + " does not reach the side " +
                     fmt("%.1f", side / 10.0) + " cm (it holds " + fmt("%g", t.sides.front() / 10) +
                     " ... " + fmt("%g", t.sides.back() / 10) + " cm; it is not extrapolated)",
                 "散乱係数表 " + t.file.string() + " は " + fmt("%.1f", side / 10.0) +
                     " cm の照射野を含みません（外挿はしません）");
}

// The ratio q = TMR measured / TMR of the model at the same side, of curve `c` at each import
// depth it covers (nullopt elsewhere).
core::Result<std::vector<std::optional<double>>> curveRatios(const KernelLibrary& condensed,
                                                             const MeasuredCurve& c, double scale,
                                                             const ScatterTable* scatter) {
  // Every entry starts empty; a depth outside the scan's range stays empty.
  std::vector<std::optional<double>> q(kImportDepths.size());
  const auto& scan = c.scan;
  const CurveGeometry& g = c.geometry;
  if (g.kind == DepthCurveKind::tmr) {
    std::vector<double> depths;
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < kImportDepths.size(); ++k)
      if (auto m = valueAt(scan.depths, scan.values, kImportDepths[k])) {
        depths.push_back(kImportDepths[k]);
        at.push_back(k);
      }
    if (depths.empty()) return q;
    auto model = predictDepthCurve(condensed, compositeWeights(), g, depths, false);
    if (!model) return model.failure();
    for (std::size_t i = 0; i < at.size(); ++i) {
      // This value exists, because the same depth passed valueAt in the loop above. Dividing by
      // scale puts the measurement in model units.
      const double measured = *valueAt(scan.depths, scan.values, depths[i]) / scale;
      // A model TMR that is not positive leaves q empty instead of dividing by it.
      if (model->values[i] > 0.0) q[at[i]] = measured / model->values[i];
    }
    return q;
  }
  // A PDD: to the TMR of the side at each depth by the relation with the scatter factors.
  const double f = g.ssdMm, reference = g.isocentreMm.value_or(f);
  std::vector<double> all(kImportDepths.begin(), kImportDepths.end());
  // The model PDD at all import depths gives d_m, and its values[k] lines up with
  // kImportDepths[k].
  auto pdd = predictDepthCurve(condensed, compositeWeights(), g, all, false);
  if (!pdd) return pdd.failure();
  const double dm = pdd->depthOfMaximum;
  const double sideM = g.sideMm * (f + dm) / reference;
  auto tmrM = modelAt(condensed, tmrOf(sideM), dm);
  if (!tmrM) return tmrM.failure();
  for (std::size_t k = 0; k < kImportDepths.size(); ++k) {
    const double d = kImportDepths[k];
    const auto m = valueAt(scan.depths, scan.values, d);
    if (!m) continue;
    const double sideD = g.sideMm * (f + d) / reference;
    auto tmrD = modelAt(condensed, tmrOf(sideD), d);
    if (!tmrD) return tmrD.failure();
    // Example: f = 1000, d_m = 15, d = 100 gives (1100 / 1015)^2 ≈ 1.1745.
    const double inverse = ((f + d) / (f + dm)) * ((f + d) / (f + dm));
    double spRatio = 0.0;  // Sp(r_m) / Sp(r_d)
    if (scatter) {
      auto a = userSp(*scatter, sideM);
      if (!a) return a.failure();
      auto b = userSp(*scatter, sideD);
      if (!b) return b.failure();
      spRatio = a.value() / b.value();
    } else {
      // With this model Sp ratio, tmrMeasured below reduces to (measured P / model P) times
      // TMR_model(d; r_d), so q becomes the measured PDD over the model PDD at d.
      spRatio = tmrD.value() / (tmrM.value() * pdd->values[k] / 100.0 * inverse);
    }
    // TMR(d_m; r_m): the relation holds the dose at the PDD's maximum for the maximum of the
    // side there; the model says how far the two maxima stand apart (1 when they coincide).
    const double tmrMeasured = (*m / scale) / 100.0 * inverse * tmrM.value() * spRatio;
    // q is left empty where the model TMR is not positive.
    if (tmrD.value() > 0.0) q[k] = tmrMeasured / tmrD.value();
  }
  return q;
}

}  // namespace

// The model case breaks out of the switch to the final return, so every path returns a name.
const char* sourceName(ColumnSource s) {
  switch (s) {
    case ColumnSource::measured:
      return "measured";
    case ColumnSource::interpolated:
      return "interpolated";
    case ColumnSource::model:
      break;
  }
  return "model";
}

core::Result<ScatterTable> readScatterTable(const std::filesystem::path& file) {
  // The file is read whole, up to 1 MiB.
  auto bytes = core::readRegularFile(file, 1u << 20);
  if (!bytes) return bytes.failure();
  ScatterTable t;
  t.file = file;
  std::istringstream in(bytes.value());
  std::string line;
  int number = 0;
  // The lambda captures `number` by reference, so each message names the line being read.
  auto bad = [&](const std::string& why, const std::string& japanese) {
    return core::failureAt(
        core::FailureKind::content, file.string(), number,
        "the phantom-scatter table " + file.string() + ", line " + std::to_string(number) + ": " +
            why,
        "散乱係数表 " + file.string() + " の " + std::to_string(number) + " 行目: " + japanese);
  };
  while (std::getline(in, line)) {
    ++number;
    // This strips a trailing CR, so files with CR LF line ends parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Commas become blanks, so "10, 0.98" and "10 0.98" read the same.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream words(line);
    std::string first;
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (!(words >> first) || first[0] == '#') continue;
    double side = 0.0, sp = 0.0;
    std::string rest;
    try {
      std::size_t used = 0;
      // The `used` check refuses trailing text such as "10cm". stod's own invalid_argument or
      // out_of_range is caught below as well.
      side = std::stod(first, &used);
      if (used != first.size()) throw std::invalid_argument(first);
      std::string second;
      if (!(words >> second)) return bad("a side without its Sp", "Sp がありません");
      sp = std::stod(second, &used);
      if (used != second.size()) throw std::invalid_argument(second);
    } catch (const std::exception&) {
      return bad("not a row \"side_cm, Sp\" of two numbers",
                 "「辺長(cm), Sp」の数値の行ではありません");
    }
    if (words >> rest) return bad("more than two values", "値が 3 つ以上あります");
    // The negated comparisons also refuse NaN.
    if (!(side > 0.0) || !(sp > 0.0) || !std::isfinite(side) || !std::isfinite(sp))
      return bad("the side and Sp must be positive", "辺長と Sp は正でなければなりません");
    // Sides must rise strictly, so a repeated side is refused. Sides are compared and stored in
    // mm.
    if (!t.sides.empty() && !(side * 10.0 > t.sides.back()))
      return bad("the sides must rise", "辺長が昇順ではありません");
    t.sides.push_back(side * 10.0);
    t.sp.push_back(sp);
  }
  if (t.sides.size() < 2) {
    number = 0;
    return core::failureAt(
        core::FailureKind::content, file.string(), 0,
        "the phantom-scatter table " + file.string() + " holds fewer than 2 rows \"side_cm, Sp\"",
        "散乱係数表 " + file.string() + " の行が 2 行未満です");
  }
  return t;
}

core::Result<ConvertedTable> convertCurves(const KernelLibrary& library, const BinWeights& weights,
                                           const std::vector<MeasuredCurve>& curves,
                                           const std::vector<double>& scales,
                                           const ScatterTable* scatter) {
  // The spectrum is condensed once; every model call below uses the condensed library with
  // compositeWeights().
  auto condensing = condenseSpectrum(library, weights, false, -1);
  if (!condensing) return condensing.failure();
  const KernelLibrary condensed = condensing.take();
  const std::size_t n = curves.size();
  std::vector<std::vector<std::optional<double>>> q(n);
  std::vector<double> sides;
  for (std::size_t c = 0; c < n; ++c) {
    // A curve without a scale of its own takes 1.0.
    auto r = curveRatios(condensed, curves[c], c < scales.size() ? scales[c] : 1.0, scatter);
    if (!r) return r.failure();
    q[c] = r.take();
    sides.push_back(curves[c].geometry.sideMm);
  }
  ConvertedTable out;
  out.userScatter = scatter != nullptr;
  out.pdd2010 = measuredPdd2010(curves);
  core::ReferenceTable& t = out.table;
  t.rows = static_cast<int>(kImportDepths.size());
  // The table is 1-based: depth[1] ... depth[rows].
  for (int k = 1; k <= t.rows; ++k) t.depth[k] = kImportDepths[k - 1];
  // With no curves, n is 0 and every column stays model.
  const double low = n ? *std::min_element(sides.begin(), sides.end()) : 0.0;
  const double high = n ? *std::max_element(sides.begin(), sides.end()) : 0.0;
  for (int f = 1; f <= kFields; ++f) {
    const double S = core::fieldSides[f] * 10.0;
    ColumnSource& source = out.source[f];
    source = ColumnSource::model;
    // A curve within 0.5 mm of S makes the column measured. Otherwise it is interpolated only when
    // S lies strictly between the smallest and largest measured sides.
    if (std::any_of(sides.begin(), sides.end(), [S](double s) { return sameSide(s, S); }))
      source = ColumnSource::measured;
    else if (n && low < S && S < high)
      source = ColumnSource::interpolated;
    std::vector<double> depths(kImportDepths.begin(), kImportDepths.end());
    auto model = predictDepthCurve(condensed, compositeWeights(), tmrOf(S), depths, false);
    if (!model) return model.failure();
    for (std::size_t k = 0; k < kImportDepths.size(); ++k) {
      std::optional<double> ratio;
      if (source == ColumnSource::measured) {
        double sum = 0.0;
        int count = 0;
        for (std::size_t c = 0; c < n; ++c)
          if (sameSide(sides[c], S) && q[c][k]) {
            sum += *q[c][k];
            ++count;
          }
        // The result is the mean q of the curves of this side that cover depth k; when none covers
        // it, ratio stays empty.
        if (count) ratio = sum / count;
      } else if (source == ColumnSource::interpolated) {
        // The nearest measured sides below and above that reach this depth (means of the
        // curves of one side).
        double below = -1.0, above = 1e300;
        for (std::size_t c = 0; c < n; ++c) {
          if (!q[c][k]) continue;
          // Only curves that cover depth k count, so the bracketing sides can differ from depth to
          // depth.
          if (sides[c] < S) below = std::max(below, sides[c]);
          if (sides[c] > S) above = std::min(above, sides[c]);
        }
        auto meanAt = [&](double side) {
          double sum = 0.0;
          int count = 0;
          for (std::size_t c = 0; c < n; ++c)
            if (sameSide(sides[c], side) && q[c][k]) {
              sum += *q[c][k];
              ++count;
            }
          // meanAt is only called with a side found among curves that have q at k, so count is at
          // least 1.
          return sum / count;
        };
        if (below > 0.0 && above < 1e300) {
          const double a = meanAt(below), b = meanAt(above);
          // Example: below = 100 with q = 1.02, above = 200 with q = 0.98, and S = 150 give 1.02 +
          // 0.5 × (−0.04) = 1.00.
          ratio = a + (S - below) / (above - below) * (b - a);
        }
      }
      // This records where a measured or interpolated column falls back to the model.
      if (source != ColumnSource::model && !ratio) out.modelDepths[f].push_back(kImportDepths[k]);
      // A missing ratio counts as 1, leaving the model TMR; rows are 1-based, hence k + 1.
      t.tmr[f][k + 1] = ratio.value_or(1.0) * model->values[k];
    }
  }
  // TPR20,10 is taken from the finished table itself.
  t.tpr = core::tableTpr(t);
  return out;
}

std::string columnSummary(const ConvertedTable& t) {
  std::string s;
  // Groups appear in this fixed order, and a group with no fields is left out.
  for (ColumnSource source :
       {ColumnSource::measured, ColumnSource::interpolated, ColumnSource::model}) {
    std::string list;
    for (int f = 1; f <= kFields; ++f)
      if (t.source[f] == source)
        list += (list.empty() ? "" : " ") + std::to_string(core::fieldSides[f]);
    if (list.empty()) continue;
    // Example: "measured 10 20 cm; model 4 6 cm".
    s += (s.empty() ? "" : "; ") + std::string(sourceName(source)) + " " + list + " cm";
  }
  return s;
}

std::string stdText(const ConvertedTable& t) {
  const core::ReferenceTable& r = t.table;
  std::string s = core::formatByPattern(r.tpr, "0.000") + "\r\n";
  // The ten side names in the caption are fixed text, so they match the columns only while
  // fieldSides lists these sides in this order.
  s += "depth(mm), 4cm, 6cm, 8cm, 10cm, 12cm, 15cm, 20cm, 25cm, 30cm, 35cm (TMR from measured "
       "curves; " +
       columnSummary(t) +
       (std::any_of(t.modelDepths.begin(), t.modelDepths.end(),
                    [](const std::vector<double>& d) { return !d.empty(); })
            ? "; depths the curves do not reach from the model"
            : "") +
       "; Sp from " + (t.userScatter ? "the user's table" : "the model") + ")\r\n";
  // Each row holds the depth as whole mm, then one TMR per field with four decimals.
  for (int k = 1; k <= r.rows; ++k) {
    s += core::formatByPattern(r.depth[k], "0");
    for (int f = 1; f <= kFields; ++f) s += ", " + core::formatByPattern(r.tmr[f][k], "0.0000");
    s += "\r\n";
  }
  return s;
}

}  // namespace tuning
