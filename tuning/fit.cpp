/*
 * Fits a beam's energy and filter thickness to a reference table of depth values, gives their
 * uncertainty, and writes the result as JSON. fitReference builds a FitObjective, requires at
 * least three distinct usable rows, then hands over to fitObjective, which runs coarseSearch,
 * refine, a final evaluation at the optimum, the Jacobian, the statistics and, with
 * options.fullUncertainty, the valley profile, the library refit covariance and describeValley.
 * options.cancel is polled between these stages. chooseMaterialWith repeats a quick fit for each
 * filter material and then fits the lowest chi-square one in full. tprReach scans spectra for the
 * extremes the library can predict.
 */
#include "tuning/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/file_safety.h"
#include "tuning/fit_steps.h"

namespace tuning {

namespace {

// Start value for the running minimum and maximum in tprReach and for bestChi2 in
// chooseMaterialWith; it is finite, so "nothing found yet" is tested with !(x < kHuge).
constexpr double kHuge = 1e300;

double interpolate(const std::array<double, kCurveValues>& v, int f, double depth) {
  const double u = depth + 0.5;  // row r is centred at r - 0.5 mm
  const double* c = v.data() + (f - 1) * kDepths;
  if (!(u > 1.0)) return c[0];
  if (!(u < kDepths)) return c[kDepths - 1];
  const int r = static_cast<int>(u);
  const double a = u - r;
  return (1.0 - a) * c[r - 1] + a * c[r];
}

// The pattern must take exactly one double; output longer than 63 characters is cut off by
// snprintf.
std::string fmt(const char* pattern, double v) {
  char b[64];
  std::snprintf(b, sizeof(b), pattern, v);
  return b;
}

// At least three reference rows must lie beyond the build-up region.
core::Status checkUsableRows(const std::vector<FitPoint>& points, const Reference& reference,
                             const FitOptions& options) {
  // A row with points in several fields counts once, so the three rows must be distinct depths,
  // not three points.
  std::vector<int> rows;
  for (const auto& p : points) rows.push_back(p.row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.size() >= 3) return {};
  // The English text names the depth window: options.depthMin when set, otherwise each field's
  // maximum, up to options.depthMax.
  return core::failureAt(
      core::FailureKind::entry, reference.file.string(), 0,
      "the reference file " + reference.file.string() + " has " + std::to_string(rows.size()) +
          " usable row" + (rows.size() == 1 ? "" : "s") + " beyond the build-up region (" +
          (options.depthMin ? "deeper than " + fmt("%g", *options.depthMin) + " mm"
                            : std::string("deeper than each field's maximum")) +
          ", to " + fmt("%g", options.depthMax) + " mm); at least 3 are needed",
      "ビルドアップ領域より深い使える行が " + std::to_string(rows.size()) +
          " 行しかありません（3 行以上必要です）");
}

// Failures of the fit itself carry no file or line, unlike the reference-file failure above.
core::Failure fitFailure(std::string english, std::string japanese) {
  return core::failureAt(core::FailureKind::content, "", 0, std::move(english),
                         std::move(japanese));
}

// Levenberg-Marquardt from the scan's best with tolerance-only weights, then twice more with the
// prediction's sigma in the weights (taken at the latest optimum).
FitParameters refine(FitObjective& objective, FitParameters best) {
  // The first pass uses the weights the objective starts with. Each later pass evaluates with
  // sigma at the current best, refreshes the weights and refits. If an evaluation fails, the last
  // best is kept and the remaining passes are skipped.
  best = levenbergMarquardt(objective, best);
  for (int pass = 0; pass < 2; ++pass) {
    auto at = objective.evaluate(best.E, best.t, true);
    if (!at.ok) break;
    objective.refreshWeights(at);
    best = levenbergMarquardt(objective, best);
  }
  return best;
}

// The parameters, chi-square and covariance of the reference's scatter at the optimum.
FitResult statisticsAt(const FitParameters& best, const Evaluation& final, const Jacobian& J,
                       double tprReference, int scales, const FitOptions& options,
                       ParameterCovariance& scatter) {
  // A held parameter is neither counted as free nor flagged at a bound. Bounds are met within 1e-9
  // of energyLow/High and filterLow/High.
  const bool holdE = options.fixedEnergy.has_value(), holdT = options.fixedFilter.has_value();
  FitResult fit;
  fit.energy = best.E;
  fit.filter = best.t;
  fit.energyHeld = holdE;
  fit.filterHeld = holdT;
  fit.energyAtBound =
      !holdE && (best.E <= options.energyLow + 1e-9 || best.E >= options.energyHigh - 1e-9);
  fit.filterAtBound =
      !holdT && (best.t <= options.filterLow + 1e-9 || best.t >= options.filterHigh - 1e-9);
  fit.prediction = final.prediction;
  fit.tprReference = tprReference;
  fit.chi2 = final.chi2;
  // Free parameters are the unheld energy and filter plus one per fitted curve scale. Example: 40
  // residuals, both free, 10 scales gives 28 degrees of freedom. The result is kept at least 1 so
  // chi2Reduced never divides by zero.
  const int freeCount = (holdE ? 0 : 1) + (holdT ? 0 : 1) + scales;
  fit.degreesOfFreedom = std::max(1, static_cast<int>(final.residuals.size()) - freeCount);
  fit.chi2Reduced = fit.chi2 / fit.degreesOfFreedom;
  fit.covarianceScaled = fit.chi2Reduced > 1.0;
  // scatterCovariance receives the reduced chi-square, and covarianceScaled records whether it
  // exceeded 1.
  scatter = scatterCovariance(J, fit.chi2Reduced, holdE, holdT);
  return fit;
}

// Adds the library's part to the covariance and sets the sigmas and the correlation.
void combineCovariance(FitResult& fit, ParameterCovariance c, const ParameterCovariance& library) {
  // The library's own variances are stored apart before being added, so the output can report both
  // parts.
  fit.libraryEnergyVariance = library.EE;
  fit.libraryFilterVariance = library.tt;
  fit.libraryCovariance = library.Et;
  c.EE += library.EE;
  c.tt += library.tt;
  c.Et += library.Et;
  fit.energySigma = fit.energyHeld ? 0.0 : std::sqrt(c.EE);
  fit.filterSigma = fit.filterHeld ? 0.0 : std::sqrt(c.tt);
  // The correlation is set only when both parameters are free and both total variances are finite
  // and positive; otherwise fit.correlation keeps its default.
  if (!fit.energyHeld && !fit.filterHeld && std::isfinite(c.EE) && std::isfinite(c.tt) &&
      c.EE > 0 && c.tt > 0)
    fit.correlation = c.Et / std::sqrt(c.EE * c.tt);
}

// The valley's profile, its 1 sigma region (deltaChi2 within 1, times the reduced chi-square
// when that exceeds 1, as the covariance is) and the out-of-reach check.
void describeValley(FitObjective& objective, FitResult& fit, const Evaluation& final,
                    const FitOptions& options, const std::vector<ValleyPointDetail>& profile) {
  // The optimum itself as a valley point with deltaChi2 0. Its mean photon energy is filled in
  // only when the spectrum weights can be built.
  ValleyPointDetail at;
  at.point = {fit.energy, fit.filter, fit.chi2, 0.0, final.prediction.tpr, 0.0};
  at.depthOfMaximum = final.prediction.depthOfMaximum;
  if (auto w = spectrumWeights(objective.filter(), fit.energy, options.Z, fit.filter))
    at.point.meanEnergy = meanPhotonEnergy(w.value());
  // The deltaChi2 threshold is scaled by the reduced chi-square only when that exceeds 1, matching
  // the covariance.
  fit.openValley =
      valleyRegion(profile, options, std::max(1.0, fit.chi2Reduced), at, final.prediction.tprSigma);
  // The profile's grid can hold a single point of a narrow region: the covariance's 1 sigma
  // belongs to it as well.
  auto widen = [](ParameterInterval& i, double value, double sigma, double low, double high) {
    if (!std::isfinite(sigma)) return;
    i.low = std::max(low, std::min(i.low, value - sigma));
    i.high = std::min(high, std::max(i.high, value + sigma));
  };
  if (!fit.energyHeld)
    widen(fit.openValley.energy, fit.energy, fit.energySigma, options.energyLow,
          options.energyHigh);
  if (!fit.filterHeld)
    widen(fit.openValley.filter, fit.filter, fit.filterSigma, options.filterLow,
          options.filterHigh);
  // With the energy held, a filter at a bound gets a one-sided interval. At the upper edge (within
  // 1e-6) it is at least filter - sigma; otherwise it is at most filter + sigma.
  if (options.fixedEnergy && fit.filterAtBound) {
    // Along a held energy the region is the thickness's own: one-sided from the edge.
    fit.openValley.open = true;
    const bool high = fit.filter >= options.filterHigh - 1e-6;
    fit.openValley.filter.kind =
        high ? ParameterInterval::Kind::atLeast : ParameterInterval::Kind::atMost;
    fit.openValley.filter.low =
        high ? std::max(options.filterLow, fit.filter - fit.filterSigma) : options.filterLow;
    fit.openValley.filter.high =
        high ? options.filterHigh : std::min(options.filterHigh, fit.filter + fit.filterSigma);
  }
  // An open valley is also reported whenever either free parameter sits at its bound.
  fit.openValley.open = fit.openValley.open || fit.energyAtBound || fit.filterAtBound;

  // Harder than the model reaches: the best energy is the highest and the reference still lies
  // above the prediction with a chi-square far beyond its scatter.
  if (!fit.energyHeld && fit.tprReference > 0.0 && fit.energy >= options.energyHigh - 1e-6 &&
      fit.chi2Reduced > 3.0 && fit.tprReference > fit.prediction.tpr) {
    fit.outOfReach.beyond = true;
    fit.outOfReach.highestTpr = fit.prediction.tpr;
    fit.outOfReach.atFilter = fit.filter;
    for (double t = options.filterLow; t <= options.filterHigh + 1e-9; t += 2.5) {
      const double tt = std::min(t, options.filterHigh);
      auto e = objective.evaluate(options.energyHigh, tt, false);
      if (e.ok && e.prediction.tpr > fit.outOfReach.highestTpr) {
        fit.outOfReach.highestTpr = e.prediction.tpr;
        fit.outOfReach.atFilter = tt;
      }
    }
  }
}

// Gives the JSON name of the interval kind; twoSided, and any value not listed, gives "two_sided".
const char* intervalKind(ParameterInterval::Kind k) {
  switch (k) {
    case ParameterInterval::Kind::atLeast:
      return "at_least";
    case ParameterInterval::Kind::atMost:
      return "at_most";
    case ParameterInterval::Kind::unbounded:
      return "unbounded";
    case ParameterInterval::Kind::twoSided:
      break;
  }
  return "two_sided";
}

// The JSON keys of the valley: its 1 sigma region and derived quantities, the out-of-reach
// verdict and the profile along it.
template <typename Num>
std::string valleyJson(const FitResult& fit, const FitOptions& options, Num num) {
  // num is the caller's number formatter, so non-finite values become null here as in fitJson.
  // Every key ends with ",\n" because fitJson appends further keys after this block.
  const OpenValley& v = fit.openValley;
  auto measured = [&](const Measured& m) {
    return "{\"value\": " + num(m.value) + ", \"sigma\": " + num(m.sigma) + "}";
  };
  auto interval = [&](const ParameterInterval& i, const char* number, const char* unit, double low,
                      double high) {
    return "{\"kind\": \"" + std::string(intervalKind(i.kind)) + "\", \"low\": " + num(i.low) +
           ", \"high\": " + num(i.high) + ", \"text\": \"" +
           intervalText(i, number, unit, low, high) + "\"}";
  };
  std::string s = "  \"open_valley\": " + std::string(v.open ? "true" : "false") + ",\n";
  s += "  \"energy_interval\": " +
       interval(v.energy, "%.2f", "MeV", options.energyLow, options.energyHigh) + ",\n";
  s += "  \"filter_interval\": " +
       interval(v.filter, "%.1f", "mm", options.filterLow, options.filterHigh) + ",\n";
  s += "  \"tpr_along_valley\": " + measured(v.tpr) + ",\n";
  s += "  \"mean_photon_energy_MeV\": " + measured(v.meanEnergy) + ",\n";
  s += "  \"depth_of_maximum_mm\": [";
  // The depth of maximum is listed for fields 1 ... kFields, in field order.
  for (int f = 1; f <= kFields; ++f) s += measured(v.depthOfMaximum[f]) + (f < kFields ? ", " : "");
  s += "],\n";
  s += "  \"out_of_reach\": " +
       (fit.outOfReach.beyond ? "{\"highest_tpr\": " + num(fit.outOfReach.highestTpr) +
                                    ", \"at_filter_mm\": " + num(fit.outOfReach.atFilter) + "}"
                              : std::string("null")) +
       ",\n";
  s += "  \"valley\": [";
  for (std::size_t i = 0; i < fit.valley.size(); ++i) {
    const ValleyPoint& p = fit.valley[i];
    s += std::string(i ? ",\n    " : "\n    ") + "{\"energy_MeV\": " + num(p.energy) +
         ", \"filter_mm\": " + num(p.filter) + ", \"chi2\": " + num(p.chi2) +
         ", \"delta_chi2\": " + num(p.deltaChi2) + ", \"tpr\": " + num(p.tpr) +
         ", \"mean_photon_energy_MeV\": " + num(p.meanEnergy) + "}";
  }
  // An empty valley is written as [] on one line; otherwise the closing bracket goes on its own
  // indented line.
  s += fit.valley.empty() ? "],\n" : "\n  ],\n";
  return s;
}

}  // namespace

// Reported whenever options.cancel is seen set between the fit's stages.
core::Failure fitCancelled() {
  return core::failureAt(core::FailureKind::cancelled, "", 0, "interrupted; the fit was stopped",
                         "中断しました。当てはめを止めました");
}

const std::vector<ValleyPoint>& valleyProfile(const FitResult& fit) { return fit.valley; }

// number is a printf pattern for one double. Example: atLeast, low 6.05, "%.2f", "MeV" gives "≥
// 6.05 MeV (1σ)". unbounded ignores the interval and names the whole range instead.
std::string intervalText(const ParameterInterval& interval, const char* number, const char* unit,
                         double rangeLow, double rangeHigh) {
  auto n = [number](double v) { return fmt(number, v); };
  switch (interval.kind) {
    case ParameterInterval::Kind::atLeast:
      return "\u2265 " + n(interval.low) + " " + unit + " (1\u03c3)";
    case ParameterInterval::Kind::atMost:
      return "\u2264 " + n(interval.high) + " " + unit + " (1\u03c3)";
    case ParameterInterval::Kind::unbounded:
      return "anywhere in " + n(rangeLow) + " ... " + n(rangeHigh) + " " + unit;
    case ParameterInterval::Kind::twoSided:
      break;
  }
  return n(interval.low) + " ... " + n(interval.high) + " " + unit + " (1\u03c3)";
}

// The coarse grid steps 0.5 MeV and 5 mm. The filter loop runs one step past kFilterMaxMm and
// clamps it, so the maximum thickness is probed even when the range is not a multiple of 5. The
// 1e-9 slack keeps accumulated rounding from dropping the last energy.
core::Result<TprReach> tprReach(const KernelLibrary& library, const core::LeadCoefficients& filter,
                                double Z) {
  TprReach r;
  r.lowest = kHuge;
  r.highest = -kHuge;
  // The first successful probe sets both extremes, since any TPR is below kHuge and above -kHuge.
  // Any failed spectrum or prediction aborts the whole scan.
  auto probe = [&](double E, double t) -> core::Status {
    auto w = spectrumWeights(filter, E, Z, t);
    if (!w) return w.failure();
    auto p = predict(library, w.value(), false);
    if (!p) return p.failure();
    if (p->tpr < r.lowest) r = {p->tpr, r.highest, E, t, r.highestEnergy, r.highestFilter};
    if (p->tpr > r.highest) r = {r.lowest, p->tpr, r.lowestEnergy, r.lowestFilter, E, t};
    return {};
  };
  for (double E = core::kEnergyMinMeV; E <= core::kEnergyMaxMeV + 1e-9; E += 0.5)
    for (double t = core::kFilterMinMm; t <= core::kFilterMaxMm + 5.0 - 1e-9; t += 5.0)
      if (auto s = probe(E, std::min(t, core::kFilterMaxMm)); !s) return s.failure();
  // Refined around each extreme: every 0.1 MeV and 1 mm within one step of it.
  const TprReach coarse = r;
  // A second, finer pass of 0.1 MeV and 1 mm within one coarse step of the lowest and of the
  // highest point, clipped to the energy and filter limits.
  for (const auto& [E0, t0] : {std::pair{coarse.lowestEnergy, coarse.lowestFilter},
                               std::pair{coarse.highestEnergy, coarse.highestFilter}})
    for (double E = std::max(core::kEnergyMinMeV, E0 - 0.5);
         E <= std::min(core::kEnergyMaxMeV, E0 + 0.5) + 1e-9; E += 0.1)
      for (double t = std::max(core::kFilterMinMm, t0 - 5.0);
           t <= std::min(core::kFilterMaxMm, t0 + 5.0) + 1e-9; t += 1.0)
        if (auto s = probe(E, t); !s) return s.failure();
  return r;
}

// Materials and filters are paired by position, up to the shorter list. Each quick fit runs
// without the full uncertainty. A failing material is listed with its English message and does not
// stop the others.
core::Result<MaterialChoice> chooseMaterialWith(const std::vector<core::LeadCoefficients>& filters,
                                                const FitOptions& options,
                                                const MaterialFit& fitOne) {
  MaterialChoice choice;
  const auto all = core::materials();
  double bestChi2 = kHuge;
  std::optional<core::Failure> firstFailure;
  for (std::size_t m = 0; m < all.size() && m < filters.size(); ++m) {
    FitOptions o = options;
    o.material = all[m].id;
    o.fullUncertainty = false;
    MaterialCandidate c;
    c.material = o.material;
    auto fitted = fitOne(filters[m], o);
    if (fitted) {
      c.ok = true;
      c.energy = fitted->energy;
      c.filter = fitted->filter;
      c.chi2 = fitted->chi2;
      c.chi2Reduced = fitted->chi2Reduced;
      c.tpr = fitted->prediction.tpr;
      if (c.chi2 < bestChi2) {
        bestChi2 = c.chi2;
        choice.best = c.material;
      }
    } else {
      c.failure = fitted.failure().english;
      if (!firstFailure) firstFailure = fitted.failure();
    }
    choice.candidates.push_back(c);
  }
  // When no material fits, the first material's failure is returned in preference to a generic
  // one.
  if (!(bestChi2 < kHuge)) {
    if (firstFailure) return *firstFailure;
    return fitFailure("no filter material gives a fit", "どのフィルタ材質でも当てはめができません");
  }
  FitOptions o = options;
  o.material = choice.best;
  // The best material's id is used as its index into `filters` for the full fit with the caller's
  // own options.
  const auto index = static_cast<std::size_t>(choice.best);
  auto full = fitOne(filters[index], o);
  if (!full) return full.failure();
  choice.fit = full.take();
  // Example: a full-fit reduced chi-square of 2 doubles the level. A candidate is ruled out when
  // its quick-fit chi-square exceeds the best quick one by more than this level. One other
  // successful candidate left within it makes the choice not distinguished.
  const double level = kMaterialDistinctChi2 * std::max(1.0, choice.fit.chi2Reduced);
  choice.distinguished = true;
  for (auto& c : choice.candidates) {
    if (!c.ok) continue;
    c.deltaChi2 = c.chi2 - bestChi2;
    c.ruledOut = c.material != choice.best && c.deltaChi2 > level;
    if (c.material != choice.best && !c.ruledOut) choice.distinguished = false;
  }
  return choice;
}

core::Result<MaterialChoice> chooseMaterial(const KernelLibrary& library,
                                            const std::vector<core::LeadCoefficients>& filters,
                                            const Reference& reference, const FitOptions& options) {
  return chooseMaterialWith(filters, options,
                            [&](const core::LeadCoefficients& filter, const FitOptions& o) {
                              return fitReference(library, filter, reference, o);
                            });
}

double tmrAtDepth(const Prediction& p, int f, double depth) { return interpolate(p.tmr, f, depth); }
double sigmaAtDepth(const Prediction& p, int f, double depth) {
  return interpolate(p.sigma, f, depth);
}

// Only the English text gains the "the reference file " prefix; the Japanese text stays as
// readReferenceTable gave it.
core::Result<Reference> readReference(const std::filesystem::path& file) {
  auto table = core::readReferenceTable(file);
  if (!table) {
    core::Failure f = table.failure();
    f.english = "the reference file " + core::render(f, core::Language::english);
    return f;
  }
  return table;
}

// The row check runs before any fitting, so a reference with too few deep rows fails without a
// search.
core::Result<FitResult> fitReference(const KernelLibrary& library,
                                     const core::LeadCoefficients& lead, const Reference& reference,
                                     const FitOptions& options) {
  FitObjective objective(library, lead, reference, options);
  if (auto usable = checkUsableRows(objective.points(), reference, options); !usable)
    return usable.failure();
  return fitObjective(objective, library.plan.batches, reference.tpr);
}

core::Result<FitResult> fitObjective(FitObjective& objective, int batches, double tprReference) {
  const FitOptions& options = objective.options();
  auto stopped = [&] { return options.cancel && options.cancel->load(); };
  // A non-finite chi-square at the scan's best means no scan point gave a prediction. The
  // objective's last failure is then reported when it has one.
  const ScanPoint start = coarseSearch(objective);
  if (stopped()) return fitCancelled();
  if (!std::isfinite(start.chi2)) {
    if (objective.lastFailure()) return *objective.lastFailure();
    return fitFailure("no parameters give a prediction", "どのパラメータでも予測が得られません");
  }
  const FitParameters best = refine(objective, start.parameters);
  if (stopped()) return fitCancelled();

  // Final statistics at the optimum, with the weights of the optimum itself.
  auto final = objective.evaluate(best.E, best.t, true);
  // A failed evaluation after a cancel request is reported as the cancellation, not as a failure
  // of the prediction.
  if (!final.ok && stopped()) return fitCancelled();
  if (!final.ok)
    return fitFailure("the prediction at the fitted parameters failed",
                      "当てはめたパラメータでの予測に失敗しました");
  // The weights are refreshed at the optimum and the point is evaluated again, so chi2, residuals
  // and values use the optimum's own sigma.
  objective.refreshWeights(final);
  final = objective.evaluate(best.E, best.t, true);
  Jacobian J;
  if (!residualJacobian(objective, best, -1, J))
    return stopped() ? fitCancelled()
                     : fitFailure("the prediction near the fitted parameters failed",
                                  "当てはめたパラメータの近くでの予測に失敗しました");
  ParameterCovariance scatter;
  FitResult fit = statisticsAt(best, final, J, tprReference, objective.curves(), options, scatter);
  fit.material = options.material;
  fit.energyPrior = options.energyPrior;
  std::vector<ValleyPointDetail> profile;
  // The valley is profiled only with full uncertainty and a free energy; otherwise fit.valley
  // stays empty.
  if (options.fullUncertainty && !options.fixedEnergy)
    profile = profileAlongValley(objective, 0.5, best, fit.chi2);
  for (const auto& d : profile) fit.valley.push_back(d.point);
  // Without full uncertainty the library part is a zero covariance, so the sigmas come from the
  // reference's scatter alone.
  combineCovariance(fit, scatter,
                    options.fullUncertainty
                        ? libraryRefitCovariance(objective, best, batches, fit.valley)
                        : ParameterCovariance{});
  if (options.fullUncertainty) describeValley(objective, fit, final, options, profile);
  if (stopped()) return fitCancelled();

  fit.points = objective.points();
  // final.values and objective.sigmaOf are indexed like objective.points().
  for (std::size_t i = 0; i < fit.points.size(); ++i) {
    fit.points[i].predicted = final.values[i];
    fit.points[i].sigma = objective.sigmaOf(i);
  }
  fit.scales = final.scales;
  fit.fields = fieldDeviations(fit.points);
  fit.evaluations = objective.evaluations();
  return fit;
}

// num writes %.6g and turns non-finite values into null. A held parameter's sigma is written as
// literal 0. The correlation is null whenever either parameter is held.
std::string fitJson(const FitResult& fit, const Reference& reference, const FitOptions& options,
                    double seconds) {
  auto num = [](double v) {
    if (!std::isfinite(v)) return std::string("null");
    return fmt("%.6g", v);
  };
  std::string s = "{\n";
  auto key = [&](const char* k, const std::string& v) {
    s += "  \"" + std::string(k) + "\": " + v + ",\n";
  };
  key("reference", "\"" + core::jsonEscape(reference.file.string()) + "\"");
  key("target_Z", num(options.Z));
  key("energy_MeV", num(fit.energy));
  key("energy_sigma_MeV", fit.energyHeld ? "0" : num(fit.energySigma));
  key("energy_held", fit.energyHeld ? "true" : "false");
  key("energy_at_bound", fit.energyAtBound ? "true" : "false");
  key("filter_mm", num(fit.filter));
  key("filter_sigma_mm", fit.filterHeld ? "0" : num(fit.filterSigma));
  key("filter_held", fit.filterHeld ? "true" : "false");
  key("filter_at_bound", fit.filterAtBound ? "true" : "false");
  key("correlation", fit.energyHeld || fit.filterHeld ? "null" : num(fit.correlation));
  key("chi2", num(fit.chi2));
  key("degrees_of_freedom", std::to_string(fit.degreesOfFreedom));
  key("chi2_reduced", num(fit.chi2Reduced));
  key("covariance_scaled_by_chi2", fit.covarianceScaled ? "true" : "false");
  key("tpr_predicted", num(fit.prediction.tpr));
  key("tpr_sigma", num(fit.prediction.tprSigma));
  key("tpr_reference", num(fit.tprReference));
  key("tolerance", num(options.tolerance));
  key("depth_min_mm", options.depthMin ? num(*options.depthMin) : "null");
  key("depth_max_mm", num(options.depthMax));
  key("points", std::to_string(fit.points.size()));
  key("evaluations", std::to_string(fit.evaluations));
  key("seconds", num(seconds));
  key("filter_material", "\"" + std::string(core::materialInfo(fit.material).symbol) + "\"");
  key("energy_prior", fit.energyPrior ? "{\"mean_MeV\": " + num(fit.energyPrior->mean) +
                                            ", \"sigma_MeV\": " + num(fit.energyPrior->sigma) + "}"
                                      : std::string("null"));
  s += valleyJson(fit, options, num);
  s += "  \"fields\": [\n";
  for (int f = 1; f <= kFields; ++f) {
    const auto& d = fit.fields[f];
    s += "    {\"side_cm\": " + std::to_string(core::fieldSides[f]) +
         ", \"points\": " + std::to_string(d.points) + ", \"rms_percent\": " + num(d.rmsPercent) +
         ", \"max_percent\": " + num(d.maxPercent) +
         ", \"depth_of_maximum_mm\": " + std::to_string(fit.prediction.depthOfMaximum[f]) + "}" +
         (f < kFields ? ",\n" : "\n");
  }
  // The fields array is the last key, which is why it alone ends without a trailing comma.
  s += "  ]\n}\n";
  return s;
}

}  // namespace tuning
