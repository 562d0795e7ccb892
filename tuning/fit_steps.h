// The steps of the fit of energy and filter thickness, each on its own: the reference points the
// objective uses, the profile of the valley of equal beam hardness, the energy scan,
// Levenberg-Marquardt, the covariance of the reference's scatter, the refits with the library's
// jackknife replicas, and the per-field deviations. fitReference (fit.h) composes them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/lead.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {

struct FitParameters {
  double E = 0.0;  // [MeV]
  double t = 0.0;  // [mm]
};

// The reference values the objective uses: per field the rows deeper than options.depthMin
// (at or below it) when given, otherwise deeper than the field's own maximum in the reference,
// and not deeper than options.depthMax; field-major, rows ascending.
std::vector<FitPoint> selectFitPoints(const Reference& reference, const FitOptions& options);

// The objective's pieces for one parameter pair.
struct Evaluation {
  bool ok = false;
  std::vector<double> residuals;  // (predicted - reference) / sigma, one per point
  double chi2 = 0.0;
  Prediction prediction;
  // The model at each point, times its curve's scale, and its 1 sigma (with sigma only); the
  // scale of each measured curve (curve c at index c - 1; empty without curves).
  std::vector<double> values, sigma, scales;
};

// The model's value at every point of an objective for one spectrum: `weights` on `source` is the
// spectrum (the library itself, or the spectrum condensed into its composite bin), `replica` the
// library replica (-1: the whole library) and `table` the spectrum's TMR-table prediction (with
// its sigma when withSigma); `spectrum` is the spectrum's weights on the library's own bins.
// Fills `values` and, with withSigma, `sigma` (one per point); a failure when the model has no
// value there.
using PointPrediction = std::function<core::Status(
    const KernelLibrary& source, const BinWeights& weights, const Prediction& table, bool withSigma,
    int replica, const BinWeights& spectrum, std::vector<double>& values,
    std::vector<double>& sigma)>;

// The weighted least-squares objective over the selected points. Each point's weight combines
// the measurement tolerance with the prediction's sigma, held until refreshWeights (it changes
// slowly with the parameters, and holding it keeps the surface smooth for finite differences).
//
// Points of a measured curve (FitPoint::curve = c > 0) carry the curve's own normalisation: the
// model is multiplied by a free scale per curve, solved in closed form at every evaluation,
// s_c = sum w p m / sum w p^2 over the curve's points (w the held weights, p the model, m the
// measurement), the exact minimum of the chi-square over s_c for the held weights. The fit of
// energy and thickness thus minimises the chi-square profiled over the scales, and every step
// (search, Levenberg-Marquardt, covariance, valley) sees that profile.
class FitObjective {
 public:
  // The rows of a reference TMR table, compared with the table prediction.
  FitObjective(const KernelLibrary& library, const core::LeadCoefficients& lead,
               const Reference& reference, const FitOptions& options);
  // Any points with their model; `curves` is the number of measured curves (points' curve
  // numbers 1 ... curves), each with its free scale. Each evaluation first condenses the
  // spectrum into its composite bin (composite_bin.h): the table and every curve of the model
  // then cost one pass over the library's bins together.
  FitObjective(const KernelLibrary& library, const core::LeadCoefficients& lead,
               std::vector<FitPoint> points, const FitOptions& options, PointPrediction model,
               int curves);
  // The table model reads the objective's own points: an objective is never copied.
  FitObjective(const FitObjective&) = delete;
  FitObjective& operator=(const FitObjective&) = delete;

  const FitOptions& options() const { return options_; }
  const core::LeadCoefficients& filter() const { return lead_; }
  const std::vector<FitPoint>& points() const { return points_; }
  int evaluations() const { return evaluations_; }
  // The last failure of a prediction, when one failed.
  const std::optional<core::Failure>& lastFailure() const { return failure_; }

  // The prediction's part of the weights from an evaluation with sigma (its scaled sigma).
  void refreshWeights(const Evaluation& e);
  // The same from a table prediction, for the rows of a reference table.
  void refreshWeights(const Prediction& p);
  double sigmaOf(std::size_t i) const;
  // The free scales: one per measured curve.
  int curves() const { return curves_; }

  // The objective at energy E [MeV] and thickness t [mm], with the whole library (replica -1) or
  // its jackknife replica `replica` (batch `replica` of every bin left out, no sigma).
  Evaluation evaluate(double E, double t, bool withSigma, int replica = -1);

 private:
  const KernelLibrary& library_;
  const core::LeadCoefficients& lead_;
  FitOptions options_;
  std::vector<FitPoint> points_;
  PointPrediction model_;
  int curves_ = 0;
  bool condense_ = false;
  std::vector<double> sigmaPrediction_;
  int evaluations_ = 0;
  std::optional<core::Failure> failure_;
};

// The best thickness for energy E on the chi-square of replica `replica`: the held thickness
// when one is held, otherwise the best of a 10 mm grid over the allowed range, refined by golden
// section within one step of it to 0.02 mm. `chi2` gets its chi-square (infinite when no
// prediction).
// With `near`, only a golden section within 8 mm of that thickness (a point of the valley at a
// neighbouring energy, or the whole library's valley for a replica).
double profileValley(FitObjective& objective, double E, int replica, double& chi2,
                     std::optional<double> near = std::nullopt);

// The best point of a scan of the energies from ... to (step apart) along the valley profile,
// kept in `best` when better than its chi-square.
struct ScanPoint {
  FitParameters parameters;
  double chi2 = 0.0;
};
void scanEnergies(FitObjective& objective, double from, double to, double step, int replica,
                  ScanPoint& best);

// The coarse search of the whole library: the held energy alone, or every 1 MeV over the
// allowed range (and its upper edge), then every 0.1 MeV within 0.9 MeV of the best. Infinite
// chi-square when no parameters give a prediction.
ScanPoint coarseSearch(FitObjective& objective);

// Central-difference Jacobian columns of the residuals: dE (step 0.1 MeV) and dt (0.3 mm), each
// empty when that parameter is held; false when a prediction fails.
struct Jacobian {
  std::vector<double> dE, dt;
};
bool residualJacobian(FitObjective& objective, const FitParameters& p, int replica, Jacobian& J);

// Levenberg-Marquardt from `start` over the free parameters, clamped to the allowed ranges: at
// most 60 iterations, stopping when a step gains less than 1e-6 of the chi-square.
FitParameters levenbergMarquardt(FitObjective& objective, FitParameters start, int replica = -1);

// Covariance of the free parameters from the reference's scatter, (J^T W J)^-1, scaled by the
// reduced chi-square when that exceeds 1; infinite variances when singular.
struct ParameterCovariance {
  double EE = 0.0, tt = 0.0, Et = 0.0;
};
ParameterCovariance scatterCovariance(const Jacobian& J, double chi2Reduced, bool holdE,
                                      bool holdT);

// The spread of the refits with each jackknife replica of the library, from `optimum` with the
// objective's current weights: each replica's own optimum by a short valley profile around the
// optimum (1 MeV either side, 0.2 MeV apart, each thickness searched near the whole library's
// `valley`), polished by Levenberg-Marquardt.
ParameterCovariance libraryRefitCovariance(FitObjective& objective, const FitParameters& optimum,
                                           int batches, const std::vector<ValleyPoint>& valley);

// The valley's profile at the objective's current weights, every `step` MeV over the allowed
// energy range, walked from the optimum outward: at each energy the best thickness (profileValley),
// its chi-square, TPR20,10, mean photon energy and depths of maximum; deltaChi2 against
// `optimumChi2`.
struct ValleyPointDetail {
  ValleyPoint point;
  std::array<int, kFields + 1> depthOfMaximum{};
};
std::vector<ValleyPointDetail> profileAlongValley(FitObjective& objective, double step,
                                                  const FitParameters& optimum, double optimumChi2);

// The 1 sigma region along the profile (deltaChi2 <= `level`), with each parameter's interval,
// one-sided where the region reaches an edge of the allowed range, and the spread of TPR20,10,
// the mean energy and the depths of maximum over it (the optimum's values in `at`).
OpenValley valleyRegion(const std::vector<ValleyPointDetail>& profile, const FitOptions& options,
                        double level, const ValleyPointDetail& at, double tprLibrarySigma);

// Fluence-weighted mean photon energy [MeV] of bin weights.
double meanPhotonEnergy(const BinWeights& weights);

// The fit composed of the steps, on any objective: the coarse search, Levenberg-Marquardt with
// the prediction's sigma in the weights, the covariance of the scatter plus that of the refits
// with the library's `batches` jackknife replicas, the valley, and the points with their fitted
// values (FitResult::fields from the points' fields). `tprReference` is the measured TPR20,10 the
// out-of-reach check compares with (0 when none is known).
core::Result<FitResult> fitObjective(FitObjective& objective, int batches, double tprReference);

// Points, RMS and largest |deviation| in percent per field of the points with their prediction.
std::array<FieldDeviation, kFields + 1> fieldDeviations(const std::vector<FitPoint>& points);

}  // namespace tuning
