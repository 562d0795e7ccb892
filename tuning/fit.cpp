#include "tuning/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/file_safety.h"
#include "tuning/fit_steps.h"

namespace tuning {

namespace {

double interpolate(const std::array<double, kCurveValues>& v, int f, double depth) {
  const double u = depth + 0.5;  // row r is centred at r - 0.5 mm
  const double* c = v.data() + (f - 1) * kDepths;
  if (!(u > 1.0)) return c[0];
  if (!(u < kDepths)) return c[kDepths - 1];
  const int r = static_cast<int>(u);
  const double a = u - r;
  return (1.0 - a) * c[r - 1] + a * c[r];
}

std::string fmt(const char* pattern, double v) {
  char b[64];
  std::snprintf(b, sizeof(b), pattern, v);
  return b;
}

// At least three reference rows must lie beyond the build-up region.
core::Status checkUsableRows(const std::vector<FitPoint>& points, const Reference& reference,
                             const FitOptions& options) {
  std::vector<int> rows;
  for (const auto& p : points) rows.push_back(p.row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.size() >= 3) return {};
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

core::Failure fitFailure(std::string english, std::string japanese) {
  return core::failureAt(core::FailureKind::content, "", 0, std::move(english),
                         std::move(japanese));
}

// Levenberg-Marquardt from the scan's best with tolerance-only weights, then twice more with the
// prediction's sigma in the weights (taken at the latest optimum).
FitParameters refine(FitObjective& objective, FitParameters best) {
  best = levenbergMarquardt(objective, best);
  for (int pass = 0; pass < 2; ++pass) {
    auto at = objective.evaluate(best.E, best.t, true);
    if (!at.ok) break;
    objective.refreshWeights(at.prediction);
    best = levenbergMarquardt(objective, best);
  }
  return best;
}

// The parameters, chi-square and covariance of the reference's scatter at the optimum.
FitResult statisticsAt(const FitParameters& best, const Evaluation& final, const Jacobian& J,
                       const Reference& reference, const FitOptions& options,
                       ParameterCovariance& scatter) {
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
  fit.tprReference = reference.tpr;
  fit.chi2 = final.chi2;
  const int freeCount = (holdE ? 0 : 1) + (holdT ? 0 : 1);
  fit.degreesOfFreedom = std::max(1, static_cast<int>(final.residuals.size()) - freeCount);
  fit.chi2Reduced = fit.chi2 / fit.degreesOfFreedom;
  fit.covarianceScaled = fit.chi2Reduced > 1.0;
  scatter = scatterCovariance(J, fit.chi2Reduced, holdE, holdT);
  return fit;
}

// Adds the library's part to the covariance and sets the sigmas and the correlation.
void combineCovariance(FitResult& fit, ParameterCovariance c, const ParameterCovariance& library) {
  fit.libraryEnergyVariance = library.EE;
  fit.libraryFilterVariance = library.tt;
  fit.libraryCovariance = library.Et;
  c.EE += library.EE;
  c.tt += library.tt;
  c.Et += library.Et;
  fit.energySigma = fit.energyHeld ? 0.0 : std::sqrt(c.EE);
  fit.filterSigma = fit.filterHeld ? 0.0 : std::sqrt(c.tt);
  if (!fit.energyHeld && !fit.filterHeld && std::isfinite(c.EE) && std::isfinite(c.tt) &&
      c.EE > 0 && c.tt > 0)
    fit.correlation = c.Et / std::sqrt(c.EE * c.tt);
}

}  // namespace

core::Failure fitCancelled() {
  return core::failureAt(core::FailureKind::cancelled, "", 0, "interrupted; the fit was stopped",
                         "中断しました。当てはめを止めました");
}

double tmrAtDepth(const Prediction& p, int f, double depth) { return interpolate(p.tmr, f, depth); }
double sigmaAtDepth(const Prediction& p, int f, double depth) {
  return interpolate(p.sigma, f, depth);
}

core::Result<Reference> readReference(const std::filesystem::path& file) {
  auto table = core::readReferenceTable(file);
  if (!table) {
    core::Failure f = table.failure();
    f.english = "the reference file " + core::render(f, core::Language::english);
    return f;
  }
  return table;
}

core::Result<FitResult> fitReference(const KernelLibrary& library,
                                     const core::LeadCoefficients& lead, const Reference& reference,
                                     const FitOptions& options) {
  FitObjective objective(library, lead, reference, options);
  if (auto usable = checkUsableRows(objective.points(), reference, options); !usable)
    return usable.failure();
  auto stopped = [&] { return options.cancel && options.cancel->load(); };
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
  if (!final.ok && stopped()) return fitCancelled();
  if (!final.ok)
    return fitFailure("the prediction at the fitted parameters failed",
                      "当てはめたパラメータでの予測に失敗しました");
  objective.refreshWeights(final.prediction);
  final = objective.evaluate(best.E, best.t, true);
  Jacobian J;
  if (!residualJacobian(objective, best, -1, J))
    return stopped() ? fitCancelled()
                     : fitFailure("the prediction near the fitted parameters failed",
                                  "当てはめたパラメータの近くでの予測に失敗しました");
  ParameterCovariance scatter;
  FitResult fit = statisticsAt(best, final, J, reference, options, scatter);
  combineCovariance(fit, scatter, libraryRefitCovariance(objective, best, library.plan.batches));
  if (stopped()) return fitCancelled();

  fit.points = objective.points();
  for (std::size_t i = 0; i < fit.points.size(); ++i) {
    fit.points[i].predicted = tmrAtDepth(fit.prediction, fit.points[i].field, fit.points[i].depth);
    fit.points[i].sigma = objective.sigmaOf(i);
  }
  fit.fields = fieldDeviations(fit.points);
  fit.evaluations = objective.evaluations();
  return fit;
}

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
  s += "  \"fields\": [\n";
  for (int f = 1; f <= kFields; ++f) {
    const auto& d = fit.fields[f];
    s += "    {\"side_cm\": " + std::to_string(core::fieldSides[f]) +
         ", \"points\": " + std::to_string(d.points) + ", \"rms_percent\": " + num(d.rmsPercent) +
         ", \"max_percent\": " + num(d.maxPercent) +
         ", \"depth_of_maximum_mm\": " + std::to_string(fit.prediction.depthOfMaximum[f]) + "}" +
         (f < kFields ? ",\n" : "\n");
  }
  s += "  ]\n}\n";
  return s;
}

}  // namespace tuning
