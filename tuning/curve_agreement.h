// Agreement of a measured depth curve with the model's, the way a commissioning physicist
// documents it: the 1D gamma index, the dose difference beyond the depth of maximum, the
// build-up region on its own, and the beam-quality figures of both curves side by side.
//
// Both curves come in on one scale (the caller normalises; see compare.h for the rule of
// `beamfit compare`, a fit passes its own fitted scale). The measured curve is the reference,
// the model's the evaluated one.
//
// Gamma (Low, Harms, Mutic and Purdy 1998), global, in one dimension: for each reference point
// (x_r, D_r) whose dose is at least kLowDoseCutoffPercent of the reference maximum D_max,
//     gamma(x_r) = min over x_e of sqrt( ((x_e - x_r) / DTA)^2 + ((D_e(x_e) - D_r) / (dD D_max))^2
//     ),
// with the evaluated curve D_e linear between its points and sampled every kGammaStepMm or
// finer (each segment cut into equal parts no longer than the step, its end points kept), so the
// minimum does not depend on how coarsely the evaluated curve was given. A point passes when
// gamma <= 1. Points below the cut-off have no gamma (NaN) and are not counted.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace tuning {

constexpr double kLowDoseCutoffPercent = 10.0;  // of the reference maximum
constexpr double kGammaStepMm = 0.1;            // longest step of the evaluated curve [mm]
constexpr double kDoseTolerancePercent = 2.0;   // dose difference beyond the maximum [%]
constexpr double kTprSideMm = 100.0;            // TPR20,10: the 10 cm x 10 cm field
constexpr double kTprPddSsdMm = 1000.0;         // the PDD relation holds at SSD 100 cm
constexpr double kGeometryToleranceMm = 1.0;    // how near a side or SSD must be to count
constexpr double kQualityDepth10Mm = 100.0;     // PDD10, and the 10 cm depth of TPR20,10
constexpr double kQualityDepth20Mm = 200.0;     // the 20 cm depth of TPR20,10
constexpr double kPeakWindowMm = 5.0;           // half-width of the parabola at the maximum

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct GammaCriterion {
  double dosePercent = 2.0;  // of the reference maximum
  double distanceMm = 2.0;   // distance to agreement
};
// The two criteria of the report: 2 %/2 mm and 1 %/1 mm.
constexpr std::array<GammaCriterion, 2> kGammaCriteria = {GammaCriterion{2.0, 2.0},
                                                          GammaCriterion{1.0, 1.0}};

// Gamma at each reference point (NaN below the cut-off). Depths ascending [mm]; the evaluated
// curve needs at least one point; `stepMm` > 0.
std::vector<double> gammaIndex(std::span<const double> referenceDepths,
                               std::span<const double> referenceValues,
                               std::span<const double> evaluatedDepths,
                               std::span<const double> evaluatedValues, GammaCriterion criterion,
                               double cutoffPercent = kLowDoseCutoffPercent,
                               double stepMm = kGammaStepMm);

struct GammaSummary {
  int points = 0;              // reference points with a gamma (at or above the cut-off)
  int passed = 0;              // of which gamma <= 1
  double passRate = kNoValue;  // [%] of the points
  double mean = kNoValue, max = kNoValue;
};
// The summary of the gammas at the points `include` accepts (all when empty).
GammaSummary summariseGamma(std::span<const double> gamma, const std::vector<bool>& include = {});

struct DoseDifference {
  int points = 0;
  double maxAbs = kNoValue;   // largest |model - measured| [% of the measured maximum]
  double atDepth = kNoValue;  // where it is [mm]
  double rms = kNoValue;      // root mean square [%]
  bool pass = false;          // maxAbs <= kDoseTolerancePercent
};

// The maximum of a curve: the vertex of the least-squares parabola through the points within
// kPeakWindowMm of the largest value (at least three points: else, or when the parabola opens
// upwards or puts its vertex outside that window, the largest point itself). One rule for the
// measured and the model curve, so the two depths of maximum are comparable.
struct Peak {
  double depth = kNoValue;  // [mm]
  double value = kNoValue;
};
Peak peakOf(std::span<const double> depths, std::span<const double> values);

// The curve's geometry, as far as the beam-quality figures need it.
struct QualityGeometry {
  bool pdd = true;  // a PDD; otherwise a TMR or TPR
  double sideMm = 100.0;
  double ssdMm = kNoValue;  // PDD only
};

// Beam-quality figures of one curve (NaN where the curve does not give one):
//  dmax   the depth of maximum (peakOf) [mm];
//  r50    the depth beyond the maximum where the curve falls to half of it [mm];
//  d10    the value at 100 mm in percent of the maximum (PDD10 of a PDD, TMR10 of a TMR);
//  tpr    TPR20,10: of a TMR or TPR of the 10 cm x 10 cm field the ratio at 200 and 100 mm;
//         of a PDD of that field at SSD 100 cm, 1.2661 PDD20,10 - 0.0595 with PDD20,10 the ratio
//         at 200 and 100 mm (the relation fitted to measured beams in the code of practice for
//         high-energy photon beams); other geometries give none.
struct BeamQuality {
  double dmax = kNoValue, r50 = kNoValue, d10 = kNoValue, tpr = kNoValue;
};
BeamQuality beamQuality(std::span<const double> depths, std::span<const double> values,
                        const QualityGeometry& geometry);
// TPR20,10 from PDD20,10 at SSD 100 cm for the 10 cm x 10 cm field.
double tprFromPddRatio(double pdd2010);

// A figure with its 1 sigma (NaN when unknown).
struct Estimate {
  double value = kNoValue;
  double sigma = kNoValue;
};
struct BeamQualityEstimate {
  Estimate dmax, r50, d10, tpr;
};

// The model's curve: its values at `depths` and, for the uncertainty of the figures, the
// jackknife replicas of the curve at the same depths (each a curve from the library without one
// batch, normalised like the estimate). Without replicas the sigmas stay NaN.
struct ModelCurve {
  std::vector<double> depths, values;
  std::vector<std::vector<double>> replicas;
};

struct CurveAgreement {
  double referenceMaximum = kNoValue;  // largest measured value (the gamma's D_max)
  double buildUpEnd = kNoValue;        // the measured depth of maximum [mm]
  // Per measured point: model - measured [% of referenceMaximum], and the gamma of each
  // criterion of kGammaCriteria.
  std::vector<double> doseDifference;
  std::array<std::vector<double>, 2> gamma;
  std::array<GammaSummary, 2> gammaAll, gammaBuildUp;
  DoseDifference beyondMaximum;  // the points at or beyond the measured depth of maximum
  DoseDifference buildUp;        // the points before it
  BeamQuality measured;
  BeamQualityEstimate model;
};

// The whole analysis of a measured curve (depths ascending, at least one point) against the
// model's curve on the same scale.
CurveAgreement analyseCurve(std::span<const double> measuredDepths,
                            std::span<const double> measuredValues, const ModelCurve& model,
                            const QualityGeometry& geometry);

// The model's curve at `depth` [mm]: linear between its points, constant beyond the ends.
double interpolate(std::span<const double> depths, std::span<const double> values, double depth);

}  // namespace tuning
