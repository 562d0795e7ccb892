/*
 * Turns a scanner's depth curves into the points of a fit, runs the fit per filter material and
 * reports the result as JSON and SVG. selectCurves passes each read curve through refusal, which
 * either returns a skipped verdict or fills a MeasuredCurve with its geometry and its points
 * beyond the build-up. fitMeasuredCurves flattens those points into FitPoints numbered by curve
 * from 1 and hands them to a FitObjective whose model, curveModel, predicts every curve for a
 * trial spectrum. curveDeviations, compareCurves, measuredFitJson and measuredFitSvg then read the
 * fit's points and its per-curve scales back by that same index, so the `curves` vector must keep
 * one order from selection through every report.
 */
#include "tuning/measured_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/file_safety.h"
#include "core/grid.h"
#include "tuning/curve_agreement.h"
#include "tuning/fit_steps.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// Formats one double with a printf pattern into a 64-byte buffer; snprintf cuts off longer output
// instead of writing past the buffer.
std::string fmt(const char* pattern, double v) {
  char b[64];
  std::snprintf(b, sizeof(b), pattern, v);
  return b;
}

// Linear between the curve's points; nothing outside them.
std::optional<double> valueAt(const std::vector<double>& depths, const std::vector<double>& values,
                              double depth) {
  // Depths must be ascending, because lower_bound needs sorted input; an empty curve, or a depth
  // outside the first and last depths, gives no value.
  if (depths.empty() || depth < depths.front() || depth > depths.back()) return std::nullopt;
  // lower_bound finds the first depth not below `depth`. Example: depths {50, 100, 150} with
  // values {80, 60, 40} at depth 120 gives i = 2 and t = (120 - 100) / 50 = 0.4, so the value is
  // 60 + 0.4 × (40 - 60) = 52.
  const auto upper = std::lower_bound(depths.begin(), depths.end(), depth);
  const std::size_t i = static_cast<std::size_t>(upper - depths.begin());
  // An exact hit returns the stored value. This also covers a depth equal to the first depth,
  // where i is 0 and i - 1 would not exist.
  if (depths[i] == depth) return values[i];
  const double t = (depth - depths[i - 1]) / (depths[i] - depths[i - 1]);
  return values[i - 1] + t * (values[i] - values[i - 1]);
}

bool near(double a, double b) { return std::abs(a - b) <= 0.5; }

// A 10 x 10 cm field (the field of TPR20,10).
bool tenByTen(const core::scans::DepthCurve& c) { return near(c.fieldSide, 100.0); }

// The model of the curves' points: each curve's prediction in its geometry from the spectrum
// condensed into one composite bin (one pass over the bins for all the curves).
// Each curve's ring sums come from its projection of the library's ring kernels, made once for
// the fit: 900 values per bin and spectrum instead of the 37500 of a bin's ring kernel.
PointPrediction curveModel(const KernelLibrary& library, const std::vector<MeasuredCurve>& curves) {
  // The projections sit in a shared_ptr so that every copy of the returned model shares one set,
  // made once per curveModel call. The library and the curves are captured by reference and must
  // outlive the model.
  auto projections = std::make_shared<std::vector<std::vector<double>>>();
  for (const MeasuredCurve& c : curves) projections->push_back(projectRings(library, c.geometry));
  return [&library, &curves, projections](const KernelLibrary& source, const BinWeights& weights,
                                          const Prediction&, bool withSigma, int replica,
                                          const BinWeights& spectrum, std::vector<double>& values,
                                          std::vector<double>& sigma) -> core::Status {
    // Values, and sigma when asked for, are appended curve after curve in the order of `curves`.
    // That gives the same point order as the FitPoints that fitMeasuredCurves builds.
    values.clear();
    sigma.clear();
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const MeasuredCurve& c = curves[i];
      const std::vector<double>& projection = (*projections)[i];
      // A curve with an empty projection gets no ring sums, and predictDepthCurve is passed
      // nullptr for them.
      const CurveRingSums rings =
          projection.empty() ? CurveRingSums() : weightedRingSums(library, projection, spectrum);
      auto p = predictDepthCurve(source, weights, c.geometry, c.depths, withSigma, replica,
                                 projection.empty() ? nullptr : &rings);
      // The first curve that fails ends this evaluation with its failure; whatever was already
      // appended to `values` stays there.
      if (!p) return p.failure();
      values.insert(values.end(), p->values.begin(), p->values.end());
      if (withSigma) sigma.insert(sigma.end(), p->sigma.begin(), p->sigma.end());
    }
    return {};
  };
}

// Builds the verdict of a refused curve; `used` stays false and `points` stays 0 from the
// defaults.
CurveVerdict skipped(const core::scans::DepthCurve& c, std::string english, std::string japanese) {
  CurveVerdict v;
  v.scan = c.scan;
  v.line = c.line;
  v.description = curveDescription(c);
  v.english = std::move(english);
  v.japanese = std::move(japanese);
  return v;
}

// The curve as the fit uses it, or the reason it cannot.
std::optional<CurveVerdict> refusal(const core::scans::DepthCurve& c, const FitOptions& options,
                                    MeasuredCurve& used) {
  // The checks run in this order: side, then a PDD without an SSD, then the number of points, and
  // the first one that fails gives the verdict.
  if (c.fieldSide < kMinCurveSide)
    return skipped(c,
                   "field side " + fmt("%g", c.fieldSide) + " mm is below the " +
                       fmt("%g", kMinCurveSide) + " mm the library predicts",
                   "照射野 " + fmt("%g", c.fieldSide) + " mm はライブラリの予測範囲（" +
                       fmt("%g", kMinCurveSide) + " mm 以上）外です");
  // A PDD needs an SSD for its geometry; a TMR or TPR is accepted without one.
  if (c.kind == core::scans::CurveKind::pdd && !c.ssd)
    return skipped(c, "a PDD without an SSD", "SSD のない PDD です");
  // `used` is filled from here on. When the point count refuses the curve later, selectCurves
  // throws the partly filled `used` away.
  used.scan = c;
  // Every kind other than PDD, TPR as well as TMR, gets the TMR geometry; the header explains why
  // the free scale makes them compare alike.
  used.geometry.kind =
      c.kind == core::scans::CurveKind::pdd ? DepthCurveKind::pdd : DepthCurveKind::tmr;
  used.geometry.sideMm = c.fieldSide;
  if (c.ssd) used.geometry.ssdMm = *c.ssd;
  used.geometry.isocentreMm = c.isocentre;
  // Beyond the build-up: deeper than the measured maximum, or from depthMin when given.
  double top = -1.0, cut = 0.0;
  // `cut` becomes the depth of the first highest reading, because the test is strict. Example:
  // readings {90, 100, 100, 95} at depths {10, 15, 20, 25} mm give cut = 15.
  for (std::size_t i = 0; i < c.depths.size(); ++i)
    if (c.values[i] > top) {
      top = c.values[i];
      cut = c.depths[i];
    }
  // The deepest depth used is options.depthMax, capped by kDepths.
  const double deepest = std::min(options.depthMax, static_cast<double>(kDepths));
  for (std::size_t i = 0; i < c.depths.size(); ++i) {
    const double d = c.depths[i];
    // When depthMin is given, points at or beyond it are kept even inside the build-up; otherwise
    // only points strictly deeper than the maximum are kept. Points with zero or negative readings
    // are always dropped.
    const bool beyond = options.depthMin ? d >= *options.depthMin : d > cut;
    if (beyond && d <= deepest && c.values[i] > 0.0) {
      used.depths.push_back(d);
      used.values.push_back(c.values[i]);
    }
  }
  // Fewer than three points refuses the curve. With one point and no depthMin the message reads "1
  // point beyond the build-up (deeper than its maximum to 295 mm); at least 3 are needed".
  if (used.depths.size() < 3)
    return skipped(c,
                   std::to_string(used.depths.size()) + " point" +
                       (used.depths.size() == 1 ? "" : "s") + " beyond the build-up (" +
                       (options.depthMin ? "from " + fmt("%g", *options.depthMin) + " mm"
                                         : std::string("deeper than its maximum")) +
                       " to " + fmt("%g", deepest) + " mm); at least 3 are needed",
                   "ビルドアップより深い点が " + std::to_string(used.depths.size()) +
                       " 点しかありません（3 点以上必要です）");
  // No verdict means the curve is accepted and `used` is complete.
  return std::nullopt;
}

}  // namespace

// Only curves the fit takes count. The reader's skipped scans and the curves refused here have
// `used` false.
int FileSelection::used() const {
  return static_cast<int>(std::count_if(verdicts.begin(), verdicts.end(),
                                        [](const CurveVerdict& v) { return v.used; }));
}

// Converts the side from mm to cm with %g, so a side of 100 mm prints as "10". An SSD is added
// only to a PDD that has one.
std::string curveDescription(const core::scans::DepthCurve& c) {
  const std::string side = fmt("%g", c.fieldSide / 10.0);
  std::string d = std::string(core::scans::kindName(c.kind)) + " " + side + " x " + side + " cm";
  if (c.kind == core::scans::CurveKind::pdd && c.ssd)
    d += " at SSD " + fmt("%g", *c.ssd / 10.0) + " cm";
  return d;
}

CurveSelection selectCurves(const std::vector<core::scans::ScanFile>& files,
                            const std::vector<std::string>& names, const FitOptions& options) {
  CurveSelection s;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const core::scans::ScanFile& file = files[f];
    FileSelection fs;
    // A file with no matching name gets an empty name.
    fs.file = f < names.size() ? names[f] : std::string();
    fs.format = file.format;
    fs.notes = file.notes;
    // The reader's skipped scans become verdicts with no description, copying its reasons in both
    // languages.
    for (const auto& k : file.skipped) {
      CurveVerdict v;
      v.scan = k.scan;
      v.line = k.line;
      v.english = k.english;
      v.japanese = k.japanese;
      fs.verdicts.push_back(v);
    }
    for (const auto& c : file.curves) {
      MeasuredCurve used;
      // A refused curve adds only its verdict. The partly filled `used` is dropped with the loop
      // iteration.
      if (auto refused = refusal(c, options, used)) {
        fs.verdicts.push_back(*refused);
        continue;
      }
      CurveVerdict v;
      v.scan = c.scan;
      v.line = c.line;
      v.description = curveDescription(c);
      v.used = true;
      v.points = static_cast<int>(used.depths.size());
      fs.verdicts.push_back(v);
      // Accepted curves are stored in the order of the files and of each file's curves. The sort
      // below reorders only the verdicts, never s.curves.
      s.curves.push_back(std::move(used));
    }
    // Sorting by scan number merges the reader's skips and the refusals into the accepted scans.
    // std::sort is not stable, so verdicts that share a scan number have no fixed order.
    std::sort(fs.verdicts.begin(), fs.verdicts.end(),
              [](const CurveVerdict& a, const CurveVerdict& b) { return a.scan < b.scan; });
    s.files.push_back(std::move(fs));
  }
  return s;
}

core::Result<FitResult> fitMeasuredCurves(const KernelLibrary& library,
                                          const core::LeadCoefficients& filter,
                                          const std::vector<MeasuredCurve>& curves,
                                          const FitOptions& options) {
  // `row` is the 1-based point number within its curve and `curve` is the 1-based index into
  // `curves`. curveDeviations relies on that number.
  std::vector<FitPoint> points;
  for (std::size_t c = 0; c < curves.size(); ++c)
    for (std::size_t i = 0; i < curves[c].depths.size(); ++i) {
      FitPoint p;
      p.row = static_cast<int>(i) + 1;
      p.depth = curves[c].depths[i];
      p.reference = curves[c].values[i];
      p.curve = static_cast<int>(c) + 1;
      points.push_back(p);
    }
  // Since refusal keeps at least 3 points per curve, this fails for selected curves only when
  // there are none.
  if (curves.empty() || points.size() < 3)
    return failure(core::FailureKind::entry, "no measured curve to fit",
                   "当てはめる実測曲線がありません");
  // The objective receives the number of curves, one free scale each, and the model built over
  // these same curves. The points are moved in.
  FitObjective objective(library, filter, std::move(points), options, curveModel(library, curves),
                         static_cast<int>(curves.size()));
  // The reference TPR20,10 comes from the measurements; measuredTpr gives 0 when no curve supplies
  // one.
  return fitObjective(objective, library.plan.batches, measuredTpr(curves));
}

core::Result<MaterialChoice> chooseMaterialMeasured(
    const KernelLibrary& library, const std::vector<core::LeadCoefficients>& filters,
    const std::vector<MeasuredCurve>& curves, const FitOptions& options) {
  // chooseMaterialWith calls this lambda once per filter. The lambda captures the library and the
  // curves by reference, which is valid only during this call.
  return chooseMaterialWith(filters, options,
                            [&](const core::LeadCoefficients& filter, const FitOptions& o) {
                              return fitMeasuredCurves(library, filter, curves, o);
                            });
}

// The result has one entry per curve. Points whose curve number falls outside 1..curves are
// skipped.
std::vector<CurveDeviation> curveDeviations(const FitResult& fit, std::size_t curves) {
  std::vector<CurveDeviation> d(curves);
  for (const FitPoint& p : fit.points) {
    if (p.curve < 1 || static_cast<std::size_t>(p.curve) > curves) continue;
    CurveDeviation& c = d[static_cast<std::size_t>(p.curve) - 1];
    // Deviation in percent of the measured value; refusal kept only positive readings, so the
    // division is defined. Example: predicted 51 against measured 50 gives +2 %.
    const double dev = 100.0 * (p.predicted - p.reference) / p.reference;
    ++c.points;
    c.rmsPercent += dev * dev;
    c.maxPercent = std::max(c.maxPercent, std::abs(dev));
  }
  for (std::size_t c = 0; c < curves; ++c) {
    // The sum of squares becomes an rms. Example: deviations of +2 and -1 give sqrt(5 / 2) ≈ 1.58
    // %. A curve without points keeps 0, and its scale stays 0 when fit.scales has no entry for
    // it.
    if (d[c].points > 0) d[c].rmsPercent = std::sqrt(d[c].rmsPercent / d[c].points);
    if (c < fit.scales.size()) d[c].scale = fit.scales[c];
  }
  return d;
}

// Uses the first PDD of a side within 0.5 mm of 100 mm whose SSD, and its isocentre when it has
// one, lies within 0.5 mm of 1000 mm. Every reading of the scan is used, not only the fit's
// points.
std::optional<double> measuredPdd2010(const std::vector<MeasuredCurve>& curves) {
  for (const MeasuredCurve& m : curves) {
    const auto& c = m.scan;
    if (c.kind != core::scans::CurveKind::pdd || !tenByTen(c) || !c.ssd || !near(*c.ssd, 1000.0) ||
        (c.isocentre && !near(*c.isocentre, 1000.0)))
      continue;
    // A curve that does not span both 100 and 200 mm, or reads zero at 100 mm, is passed over for
    // the next one.
    const auto a = valueAt(c.depths, c.values, 100.0), b = valueAt(c.depths, c.values, 200.0);
    if (a && b && *a > 0.0) return *b / *a;
  }
  return std::nullopt;
}

// Any 10 × 10 cm non-PDD curve that spans both depths is preferred, whatever its SSD; only after
// that is the PDD conversion tried.
double measuredTpr(const std::vector<MeasuredCurve>& curves) {
  for (const MeasuredCurve& m : curves) {
    const auto& c = m.scan;
    if (c.kind == core::scans::CurveKind::pdd || !tenByTen(c)) continue;
    const auto a = valueAt(c.depths, c.values, 100.0), b = valueAt(c.depths, c.values, 200.0);
    if (a && b && *a > 0.0) return *b / *a;
  }
  // 0 is returned when no curve gives a ratio.
  if (auto p = measuredPdd2010(curves)) return tprFromPdd2010(*p);
  return 0.0;
}

std::string measuredFitJson(const FitResult& fit, const CurveSelection& selection,
                            const FitOptions& options, double seconds) {
  // Non-finite numbers are written as JSON null, and finite ones with six significant digits.
  auto num = [](double v) { return std::isfinite(v) ? fmt("%.6g", v) : std::string("null"); };
  auto quoted = [](const std::string& s) { return "\"" + core::jsonEscape(s) + "\""; };
  Reference named;
  // The files are named in the reference as their names joined by spaces.
  for (const auto& f : selection.files) named.file += (named.file.empty() ? "" : " ") + f.file;
  named.tpr = fit.tprReference;
  std::string s = fitJson(fit, named, options, seconds);
  // The summary's closing brace gives way to the measured keys.
  s.erase(s.rfind('}'));
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  // This relies on fitJson ending in the object's closing brace, which was erased above along with
  // the trailing blanks, so the keys added here continue that object after a comma.
  s += ",\n  \"normalisation\": \"a free scale per curve, solved in closed form\",\n";
  s += "  \"files\": [";
  for (std::size_t f = 0; f < selection.files.size(); ++f) {
    const FileSelection& fs = selection.files[f];
    // Each file lists its used count and only its unused verdicts, each with its English reason.
    s += std::string(f ? ",\n    " : "\n    ") + "{\"file\": " + quoted(fs.file) +
         ", \"format\": " + quoted(fs.format) + ", \"used\": " + std::to_string(fs.used()) +
         ", \"skipped\": [";
    bool first = true;
    for (const auto& v : fs.verdicts) {
      if (v.used) continue;
      s += std::string(first ? "" : ", ") + "{\"scan\": " + std::to_string(v.scan) +
           ", \"reason\": " + quoted(v.english) + "}";
      first = false;
    }
    s += "]}";
  }
  s += "\n  ],\n  \"curves\": [";
  // The deviations are indexed by position in selection.curves, which matches the fit's curve
  // numbers only when the fit was run on this same vector.
  const auto deviations = curveDeviations(fit, selection.curves.size());
  for (std::size_t c = 0; c < selection.curves.size(); ++c) {
    const auto& m = selection.curves[c].scan;
    const auto& d = deviations[c];
    // The SSD is written only for a PDD that has one; otherwise it is null.
    s += std::string(c ? ",\n    " : "\n    ") + "{\"file\": " + quoted(m.sourceFile) +
         ", \"scan\": " + std::to_string(m.scan) +
         ", \"kind\": " + quoted(core::scans::kindName(m.kind)) +
         ", \"side_mm\": " + num(m.fieldSide) + ", \"ssd_mm\": " +
         (m.kind == core::scans::CurveKind::pdd && m.ssd ? num(*m.ssd) : std::string("null")) +
         ", \"points\": " + std::to_string(d.points) + ", \"scale\": " + num(d.scale) +
         ", \"rms_percent\": " + num(d.rmsPercent) + ", \"max_percent\": " + num(d.maxPercent) +
         "}";
  }
  // Closes the curves array and the summary object.
  s += "\n  ]\n}\n";
  return s;
}

core::Result<std::vector<CurveComparison>> compareCurves(const KernelLibrary& library,
                                                         const core::LeadCoefficients& filter,
                                                         const FitResult& fit,
                                                         const std::vector<MeasuredCurve>& curves,
                                                         const FitOptions& options) {
  // The composite spectrum is rebuilt from the fitted energy and filter, so the comparison uses
  // the fitted beam and not any trial one.
  auto weights = spectrumWeights(filter, fit.energy, options.Z, fit.filter);
  if (!weights) return weights.failure();
  // The library is condensed once, then used for every curve.
  auto condensing = condenseSpectrum(library, weights.value(), true, -1);
  if (!condensing) return condensing.failure();
  const KernelLibrary condensed = condensing.take();
  std::vector<CurveComparison> all;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    CurveComparison k;
    k.curve = c;
    // A curve without a fitted scale is compared at scale 1.
    k.scale = c < fit.scales.size() ? fit.scales[c] : 1.0;
    const auto& scan = curves[c].scan;
    for (std::size_t i = 0; i < scan.depths.size(); ++i)
      if (scan.depths[i] >= 0.0 && scan.depths[i] <= kDepths) {
        k.depths.push_back(scan.depths[i]);
        k.measured.push_back(scan.values[i]);
        // A reading counts as used when its depth is among the depths the fit kept. Those depths
        // were copied unchanged from the scan, so an exact binary search finds them, provided they
        // are ascending.
        k.used.push_back(
            std::binary_search(curves[c].depths.begin(), curves[c].depths.end(), scan.depths[i]));
      }
    auto p = predictDepthCurve(condensed, compositeWeights(), curves[c].geometry, k.depths);
    if (!p) return p.failure();
    for (std::size_t i = 0; i < k.depths.size(); ++i) {
      // The model and its sigma are multiplied by the curve's scale, which brings them into the
      // measurement's units.
      k.predicted.push_back(k.scale * p->values[i]);
      k.sigma.push_back(k.scale * p->sigma[i]);
    }
    all.push_back(std::move(k));
  }
  return all;
}

std::string measuredFitSvg(const FitResult& fit, const std::vector<MeasuredCurve>& curves,
                           const std::vector<CurveComparison>& compared) {
  // Layout in pixels: a main panel 420 high starting 40 from the top, a 50 gap, a deviation panel
  // 160 high and 40 for the axis labels, so H = 40 + 420 + 50 + 160 + 40 = 710.
  const double W = 900, top = 40, H1 = 420, gap = 50, H2 = 160, left = 70, right = 20;
  const double H = top + H1 + gap + H2 + 40;
  // The deviation range is at least ±1 %, taken only from used points with positive readings, then
  // rounded up to a whole percent. Example: a largest deviation of 2.3 % gives ±3 %.
  double devMax = 1.0;
  for (const auto& k : compared)
    for (std::size_t i = 0; i < k.depths.size(); ++i)
      if (k.used[i] && k.measured[i] > 0.0)
        devMax =
            std::max(devMax, std::abs(100.0 * (k.predicted[i] - k.measured[i]) / k.measured[i]));
  devMax = std::ceil(devMax);
  // Maps 0 to 300 mm onto the 810 px between the margins; 150 mm lands at 70 + 405 = 475.
  auto x = [&](double d) { return left + (W - left - right) * d / 300.0; };
  // Maps 0 to 110 onto the main panel, so 100 lands at 40 + 420 × (1 - 100/110) ≈ 78.2. Larger
  // values are drawn above the panel.
  auto y = [&](double v) { return top + H1 * (1.0 - v / 110.0); };
  // Zero deviation sits at the middle of the lower panel, 40 + 420 + 50 + 80 = 590, with +devMax
  // at 510 and -devMax at 670.
  auto yd = [&](double v) { return top + H1 + gap + H2 * (0.5 - v / (2.0 * devMax)); };
  static const char* colours[] = {"#1f4fd0", "#d02020", "#209040", "#a020a0",
                                  "#d08000", "#008c8c", "#606060", "#8c4a00"};
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fmt("%.0f", W) +
                  "\" height=\"" + fmt("%.0f", H) +
                  "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += "<text x=\"" + fmt("%.0f", left) + "\" y=\"20\">" +
       core::xmlEscape("fit to measured curves: " + fmt("%.3f", fit.energy) + " MeV, " +
                       fmt("%.2f", fit.filter) + " mm; points: measured / scale, lines: fit") +
       "</text>\n";
  for (const double v : {0.0, 20.0, 40.0, 60.0, 80.0, 100.0})
    s += "<line x1=\"" + fmt("%.1f", x(0)) + "\" x2=\"" + fmt("%.1f", x(300)) + "\" y1=\"" +
         fmt("%.1f", y(v)) + "\" y2=\"" + fmt("%.1f", y(v)) + "\" stroke=\"#ddd\"/><text x=\"" +
         fmt("%.1f", left - 8) + "\" y=\"" + fmt("%.1f", y(v) + 4) + "\" text-anchor=\"end\">" +
         fmt("%g", v) + "</text>\n";
  for (const double d : {0.0, 50.0, 100.0, 150.0, 200.0, 250.0, 300.0})
    s += "<text x=\"" + fmt("%.1f", x(d)) + "\" y=\"" + fmt("%.1f", H - 15) +
         "\" text-anchor=\"middle\">" + fmt("%g", d) + "</text>\n";
  s += "<text x=\"" + fmt("%.1f", x(150)) + "\" y=\"" + fmt("%.1f", H - 2) +
       "\" text-anchor=\"middle\">depth [mm]</text>\n";
  const double zero = yd(0.0);
  s += "<line x1=\"" + fmt("%.1f", x(0)) + "\" x2=\"" + fmt("%.1f", x(300)) + "\" y1=\"" +
       fmt("%.1f", zero) + "\" y2=\"" + fmt("%.1f", zero) + "\" stroke=\"#888\"/>\n";
  s += "<text x=\"" + fmt("%.1f", left - 8) + "\" y=\"" + fmt("%.1f", yd(devMax) + 4) +
       "\" text-anchor=\"end\">" + fmt("+%g %%", devMax) + "</text><text x=\"" +
       fmt("%.1f", left - 8) + "\" y=\"" + fmt("%.1f", yd(-devMax) + 4) +
       "\" text-anchor=\"end\">" + fmt("-%g %%", devMax) + "</text>\n";
  // k.curve indexes `curves`, so `compared` must come from compareCurves on this same vector.
  // Colours repeat after eight curves.
  for (std::size_t n = 0; n < compared.size(); ++n) {
    const auto& k = compared[n];
    const std::string colour = colours[n % 8];
    // PDD values are taken as percentages and TMR/TPR values as fractions scaled by 100. Dividing
    // by the scale brings both back to model units. Example: a TMR at scale 0.5 reading 0.4 is
    // plotted at 0.4 × 100 / 0.5 = 80.
    const double unit = curves[k.curve].geometry.kind == DepthCurveKind::pdd ? 1.0 : 100.0;
    const double toAxis = unit / (k.scale != 0.0 ? k.scale : 1.0);
    std::string line;
    for (std::size_t i = 0; i < k.depths.size(); ++i) {
      line += fmt("%.1f,", x(k.depths[i])) + fmt("%.1f ", y(k.predicted[i] * toAxis));
      // Points the fit used are filled; the others are drawn hollow in the curve's colour.
      s += "<circle cx=\"" + fmt("%.1f", x(k.depths[i])) + "\" cy=\"" +
           fmt("%.1f", y(k.measured[i] * toAxis)) + "\" r=\"2.5\" " +
           (k.used[i] ? "fill=\"" + colour + "\"" : "fill=\"none\" stroke=\"" + colour + "\"") +
           "/>\n";
      // Only used points with positive readings get a dot in the deviation panel, the same set
      // that set devMax.
      if (k.used[i] && k.measured[i] > 0.0)
        s += "<circle cx=\"" + fmt("%.1f", x(k.depths[i])) + "\" cy=\"" +
             fmt("%.1f", yd(100.0 * (k.predicted[i] - k.measured[i]) / k.measured[i])) +
             "\" r=\"2\" fill=\"" + colour + "\"/>\n";
    }
    s += "<polyline fill=\"none\" stroke=\"" + colour + "\" points=\"" + line + "\"/>\n";
    // The legend entries stack 16 px apart at the top right, one per curve, in the curve's colour.
    s += "<text x=\"" + fmt("%.1f", W - right - 250) + "\" y=\"" +
         fmt("%.1f", top + 16.0 * static_cast<double>(n + 1)) + "\" fill=\"" + colour + "\">" +
         core::xmlEscape(curveDescription(curves[k.curve].scan)) + "</text>\n";
  }
  s += "</svg>\n";
  return s;
}

}  // namespace tuning
