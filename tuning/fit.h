// Automatic fit of the acceleration energy and the lead filter thickness to a reference TMR
// table: weighted least squares between the reference rows beyond the build-up region and the
// library's prediction read at the reference depths, minimised by Levenberg-Marquardt on
// finite differences after a coarse grid search.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/lead.h"
#include "core/reference_file.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {

constexpr int kMaxReferenceRows = core::kMaxReferenceRows;

// A reference TMR file read strictly (core/reference_file.h): depths in mm, ten fields, each row
// on its own line, depths strictly rising, TMR values in (0, 1.5]; the rows' file lines and the
// reader's warnings (a shallow deepest row, a stated TPR20,10 the table disagrees with) come
// with it.
using Reference = core::ReferenceTable;
// Reads a reference file with core::readReferenceTable. The failure's `english` is the console
// line: "the reference file FILE, line L[, column C]: why"; `line` and `column` name the place.
core::Result<Reference> readReference(const std::filesystem::path& file);

struct FitOptions {
  double Z = 29.0;
  std::optional<double> fixedEnergy;  // [MeV], held when given
  std::optional<double> fixedFilter;  // [mm], held when given
  // Rows used: deeper than this depth [mm] in every field when given, otherwise deeper than
  // each field's own depth of maximum in the reference.
  std::optional<double> depthMin;
  // Rows deeper than this [mm] are left out: the simulated phantom ends at 300 mm, and its last
  // few millimetres lack the backscatter of the deeper water a measurement has.
  double depthMax = 295.0;
  double tolerance = 0.005;  // measurement tolerance, a fraction of the reference value
  double energyLow = 0.5, energyHigh = 20.0;  // [MeV]
  double filterLow = 0.0, filterHigh = 30.0;  // [mm]
  // Set (by an interrupt) to stop the fit: every evaluation after it fails at once, and the fit
  // ends with a failure of kind cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// One reference value used by the objective.
struct FitPoint {
  int field = 0;
  int row = 0;
  double depth = 0.0;      // [mm]
  double reference = 0.0;  // measured TMR
  double predicted = 0.0;  // prediction at the depth
  double sigma = 0.0;      // combined 1 sigma of the weight
};

struct FieldDeviation {
  int points = 0;
  double rmsPercent = 0.0;  // root mean square of 100 (predicted - reference) / reference
  double maxPercent = 0.0;  // the largest |deviation| [%]
};

struct FitResult {
  double energy = 0.0, energySigma = 0.0;  // [MeV]
  double filter = 0.0, filterSigma = 0.0;  // [mm]
  double correlation = 0.0;                // of energy and filter; 0 when one is held
  bool energyHeld = false, filterHeld = false;
  // The optimum lies on the edge of the allowed range (the valley goes on beyond it): the
  // region is then that of the constrained optimum.
  bool energyAtBound = false, filterAtBound = false;
  double chi2 = 0.0, chi2Reduced = 0.0;
  int degreesOfFreedom = 0;
  // The covariance is (J^T W J)^-1, scaled by the reduced chi-square when that exceeds 1 (the
  // reference then scatters more than its stated tolerance, and the region widens with it), plus
  // the library part below.
  bool covarianceScaled = false;
  // The part of the covariance from the library's statistics: the spread of the refits with each
  // jackknife replica of the library (added to the part above).
  double libraryEnergyVariance = 0.0, libraryFilterVariance = 0.0, libraryCovariance = 0.0;
  Prediction prediction;  // at the best parameters (continuous spectrum weights)
  double tprReference = 0.0;
  std::array<FieldDeviation, kFields + 1> fields{};
  std::vector<FitPoint> points;
  int evaluations = 0;
};

// The failure of a fit stopped by FitOptions::cancel.
core::Failure fitCancelled();

// The prediction's TMR of field f at `depth` [mm]: linear between the 1 mm rows, row r centred at
// r - 0.5 mm (held at the end rows' values outside 0.5 ... 299.5 mm). Also for the sigma.
double tmrAtDepth(const Prediction& p, int f, double depth);
double sigmaAtDepth(const Prediction& p, int f, double depth);

// The fit (the steps in fit_steps.h): a coarse search along the valley, Levenberg-Marquardt with
// the prediction's sigma in the weights, the covariance of the scatter plus that of the refits
// with the library's jackknife replicas, and the deviations per field.
core::Result<FitResult> fitReference(const KernelLibrary& library,
                                     const core::LeadCoefficients& lead, const Reference& reference,
                                     const FitOptions& options);

// The fit summary as JSON (energy_MeV, energy_sigma_MeV, filter_mm, filter_sigma_mm, correlation,
// chi2_reduced, tpr_predicted, tpr_sigma, tpr_reference, fields, ...).
std::string fitJson(const FitResult& fit, const Reference& reference, const FitOptions& options,
                    double seconds);

}  // namespace tuning
