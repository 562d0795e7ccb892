// Automatic fit of the acceleration energy and the lead filter thickness to a reference TMR
// table: weighted least squares between the reference rows beyond the build-up region and the
// library's prediction read at the reference depths, minimised by Levenberg-Marquardt on
// finite differences after a coarse grid search.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/beam_range.h"
#include "core/failure.h"
#include "core/lead.h"
#include "core/materials.h"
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

// A Gaussian prior on the acceleration energy: the machine's nominal energy and its 1 sigma, added
// to the chi-square as ((E - mean) / sigma)^2, so the stated region includes it.
struct EnergyPrior {
  double mean = 0.0;   // [MeV]
  double sigma = 0.0;  // [MeV], > 0
};

struct FitOptions {
  double Z = 29.0;
  core::Material material = core::kDefaultMaterial;  // of the filter whose thickness is fitted
  std::optional<double> fixedEnergy;                 // [MeV], held when given
  std::optional<double> fixedFilter;                 // [mm], held when given
  // Rows used: deeper than this depth [mm] in every field when given, otherwise deeper than
  // each field's own depth of maximum in the reference.
  std::optional<double> depthMin;
  // Rows deeper than this [mm] are left out: the simulated phantom ends at 300 mm, and its last
  // few millimetres lack the backscatter of the deeper water a measurement has.
  double depthMax = 295.0;
  double tolerance = 0.005;  // measurement tolerance, a fraction of the reference value
  double energyLow = core::kEnergyMinMeV, energyHigh = core::kEnergyMaxMeV;  // [MeV]
  double filterLow = core::kFilterMinMm, filterHigh = core::kFilterMaxMm;    // [mm]
  std::optional<EnergyPrior> energyPrior;
  // The uncertainty beyond the scatter (the refits with the library's replicas) and the valley's
  // profile and its open-edge report; a material choice leaves them out for all but the best.
  bool fullUncertainty = true;
  // Set (by an interrupt) to stop the fit: every evaluation after it fails at once, and the fit
  // ends with a failure of kind cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// One reference value used by the objective.
struct FitPoint {
  int field = 0;
  int row = 0;
  double depth = 0.0;      // [mm]
  double reference = 0.0;  // measured TMR (or, for a measured curve, its value as measured)
  double predicted = 0.0;  // prediction at the depth (times the curve's scale for a curve)
  double sigma = 0.0;      // combined 1 sigma of the weight
  // The measured depth curve the value belongs to (1, 2 ...; 0 for a reference table's row):
  // each curve carries its own normalisation, fitted as a free scale.
  int curve = 0;
};

struct FieldDeviation {
  int points = 0;
  double rmsPercent = 0.0;  // root mean square of 100 (predicted - reference) / reference
  double maxPercent = 0.0;  // the largest |deviation| [%]
};

// One point of the valley of equal beam hardness: the best thickness at an energy, its
// chi-square (the prior's term included), its distance from the optimum, and what the beam
// looks like there.
struct ValleyPoint {
  double energy = 0.0;      // [MeV]
  double filter = 0.0;      // [mm]
  double chi2 = 0.0;        // infinite when no prediction
  double deltaChi2 = 0.0;   // chi2 - the optimum's
  double tpr = 0.0;         // TPR20,10 predicted there
  double meanEnergy = 0.0;  // fluence-weighted mean photon energy of the spectrum [MeV]
};

// A derived quantity with its 1 sigma.
struct Measured {
  double value = 0.0, sigma = 0.0;
};

// A parameter's 1 sigma region along the valley: two-sided, or one-sided when the region runs
// into an edge of the allowed range ("≥ 42 mm (1σ)").
struct ParameterInterval {
  enum class Kind { twoSided, atLeast, atMost, unbounded };
  Kind kind = Kind::twoSided;
  double low = 0.0, high = 0.0;  // the region's ends within the range
};

// What the reference determines when the valley's region reaches an edge of the range: the
// beam's hardness along it, not the point on it.
struct OpenValley {
  bool open = false;
  ParameterInterval energy, filter;
  Measured tpr;                                        // TPR20,10
  Measured meanEnergy;                                 // [MeV]
  std::array<Measured, kFields + 1> depthOfMaximum{};  // [mm], field 1 ... 10
};

// The best fit sits at the highest energy with a poor chi-square: the measured beam is harder
// than any spectrum of this model with this filter material.
struct OutOfReach {
  bool beyond = false;
  double highestTpr = 0.0;  // the highest TPR20,10 any thickness gives at the highest energy
  double atFilter = 0.0;    // [mm], the thickness that gives it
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
  std::vector<double> scales;  // the free scale of each measured curve (curve c at c - 1)
  int evaluations = 0;
  core::Material material = core::kDefaultMaterial;
  std::optional<EnergyPrior> energyPrior;
  // The profile along the valley over the whole energy range (empty when the energy is held or
  // fullUncertainty is off), and the report when its 1 sigma region reaches a range edge.
  std::vector<ValleyPoint> valley;
  OpenValley openValley;
  OutOfReach outOfReach;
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

// The chi-square along the valley of the fit, for a picture: the fit's profile points.
const std::vector<ValleyPoint>& valleyProfile(const FitResult& fit);

// "≥ 42 mm (1σ)", "≤ 3.1 MeV (1σ)", "4.2 ... 6.0 MeV (1σ)" or "anywhere in 0 ... 99.99 mm", with
// the printf pattern `number` for the values and `unit`.
std::string intervalText(const ParameterInterval& interval, const char* number, const char* unit,
                         double rangeLow, double rangeHigh);

// The lowest and highest TPR20,10 that a filter material reaches over the whole range of energy
// and thickness for target Z, on a grid (every 0.5 MeV, every 5 mm) refined at the extremes.
struct TprReach {
  double lowest = 0.0, highest = 0.0;
  double lowestEnergy = 0.0, lowestFilter = 0.0, highestEnergy = 0.0, highestFilter = 0.0;
};
core::Result<TprReach> tprReach(const KernelLibrary& library, const core::LeadCoefficients& filter,
                                double Z);

// The choice of the filter material: each one fitted, the best (lowest chi-square), and whether
// the data tell them apart. A rival is ruled out when its chi-square exceeds the best one's by
// more than kMaterialDistinctChi2 times max(1, the best's reduced chi-square): a likelihood ratio
// below e^-2 (about 0.14), the reference's own scatter allowed for.
constexpr double kMaterialDistinctChi2 = 4.0;
struct MaterialCandidate {
  core::Material material = core::kDefaultMaterial;
  bool ok = false;
  std::string failure;  // English, when the fit failed
  double energy = 0.0, filter = 0.0, chi2 = 0.0, chi2Reduced = 0.0, tpr = 0.0;
  double deltaChi2 = 0.0;  // against the best
  bool ruledOut = false;
};
struct MaterialChoice {
  std::vector<MaterialCandidate> candidates;  // in the order of core::materials()
  core::Material best = core::kDefaultMaterial;
  bool distinguished = false;  // every other material is ruled out
  FitResult fit;               // the best material's full fit
};
// The choice made by `fitOne` (the fit of one material's coefficients with its options, the
// material set in them) for each material: the fit of a reference table or of measured curves.
using MaterialFit =
    std::function<core::Result<FitResult>(const core::LeadCoefficients&, const FitOptions&)>;
core::Result<MaterialChoice> chooseMaterialWith(const std::vector<core::LeadCoefficients>& filters,
                                                const FitOptions& options,
                                                const MaterialFit& fitOne);
// `filters` holds each material's attenuation coefficients in the order of core::materials().
core::Result<MaterialChoice> chooseMaterial(const KernelLibrary& library,
                                            const std::vector<core::LeadCoefficients>& filters,
                                            const Reference& reference, const FitOptions& options);

// The fit summary as JSON (energy_MeV, energy_sigma_MeV, filter_mm, filter_sigma_mm, correlation,
// chi2_reduced, tpr_predicted, tpr_sigma, tpr_reference, fields, ...).
std::string fitJson(const FitResult& fit, const Reference& reference, const FitOptions& options,
                    double seconds);

}  // namespace tuning
