// The fit of the acceleration energy and the filter thickness to measured depth curves: every
// photon depth curve of a scanner's export (PDD at its SSD, TPR or TMR), of any number of sides
// and files, compared with the library's curve in the same geometry (depth_dose.h).
//
// Normalisation. A measured curve carries its own normalisation (a reading at some depth, a
// monitor unit, a percentage of its own maximum), which says nothing about the beam. Each curve
// therefore gets a free scale, solved in closed form inside the objective (fit_steps.h): for the
// held weights the scale that minimises the chi-square is exact, so the energy and thickness are
// fitted on the chi-square profiled over the scales, and each scale costs one degree of freedom.
// Normalising each curve at its own maximum instead would put the noise of that one reading, and
// the steep build-up around it, on every point of the curve; the free scale spreads the
// normalisation over all the points the fit uses.
//
// Points used: per curve the depths deeper than its own measured maximum (or at and below
// --depth-min when given) and not deeper than depthMax (295 mm by default; the kernel ends at
// 300 mm), with a positive value; at least 3 of them. The weight of a point combines the
// tolerance (a fraction of the measured value) with the prediction's 1 sigma times the scale.
//
// A TPR is a TMR renormalised at 10 cm: with the free scale both compare with the same curve.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/lead.h"
#include "core/scans/scan.h"
#include "simulation/state.h"
#include "tuning/composite_bin.h"
#include "tuning/curve_agreement.h"
#include "tuning/depth_dose.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"

namespace tuning {

// A measured curve the fit uses: the scan as read, its geometry, and the points it contributes.
struct MeasuredCurve {
  core::scans::DepthCurve scan;
  CurveGeometry geometry;
  std::vector<double> depths, values;  // the points used [mm], values as measured
};

// What became of one scan of a file: used (with its points) or skipped (with the reason).
struct CurveVerdict {
  int scan = 0, line = 0;
  std::string description;  // "PDD 10 x 10 cm at SSD 100 cm", "TMR 5 x 5 cm", "" when unknown
  bool used = false;
  int points = 0;
  std::string english, japanese;  // why it was skipped
};

struct FileSelection {
  std::string file;                    // as given
  std::string format;                  // of the reader
  std::vector<CurveVerdict> verdicts;  // in the file's scan order
  std::vector<core::scans::ScanNote> notes;
  int used() const;
};

struct CurveSelection {
  std::vector<FileSelection> files;
  std::vector<MeasuredCurve> curves;  // in the order of the files and their scans
};

// "PDD 10 x 10 cm at SSD 100 cm" / "TPR 5 x 5 cm" of a scan.
std::string curveDescription(const core::scans::DepthCurve& curve);

// The curves the fit can use from files already read (`names` as the user gave them), with the
// verdict on every scan: the reader's skipped scans, and the curves refused here (a side below
// 30 mm, a PDD without an SSD, fewer than 3 points in the depths used).
CurveSelection selectCurves(const std::vector<core::scans::ScanFile>& files,
                            const std::vector<std::string>& names, const FitOptions& options);

// Per curve: its points, the fitted scale and the deviations of the fit from the measurement.
struct CurveDeviation {
  int points = 0;
  double scale = 0.0;       // measured value per unit of the model (PDD 100, TMR 1 at maximum)
  double rmsPercent = 0.0;  // of 100 (scale x model - measured) / measured
  double maxPercent = 0.0;
};

// The fit of one filter material to `curves` (fitObjective on the curves' points): the result's
// points carry their curve numbers (1 ...) and its scales one value per curve.
core::Result<FitResult> fitMeasuredCurves(const KernelLibrary& library,
                                          const core::LeadCoefficients& filter,
                                          const std::vector<MeasuredCurve>& curves,
                                          const FitOptions& options);

// Each material fitted (filters in the order of core::materials()), the best chosen.
core::Result<MaterialChoice> chooseMaterialMeasured(
    const KernelLibrary& library, const std::vector<core::LeadCoefficients>& filters,
    const std::vector<MeasuredCurve>& curves, const FitOptions& options);

// The deviations per curve (index c - 1 for curve c) from a fit's points and scales.
std::vector<CurveDeviation> curveDeviations(const FitResult& fit, std::size_t curves);

// PDD(200 mm) / PDD(100 mm) of the first PDD of a 10 x 10 cm field at SSD 100 cm that reaches
// both depths (linear between its points), and TPR20,10 from it by the relation for that field
// and distance, TPR20,10 = 1.2661 PDD20,10 - 0.0595.
std::optional<double> measuredPdd2010(const std::vector<MeasuredCurve>& curves);
// TMR(200 mm) / TMR(100 mm) of the first TMR or TPR of a 10 x 10 cm field reaching both depths,
// else TPR20,10 from PDD20,10; 0 when the curves hold neither.
double measuredTpr(const std::vector<MeasuredCurve>& curves);

// The JSON summary of a measured fit: the keys of the fit of a reference file (fitJson), the
// files, and per curve file, scan, kind, side, SSD, points used, scale and rms/max deviation [%].
std::string measuredFitJson(const FitResult& fit, const CurveSelection& selection,
                            const FitOptions& options, double seconds);

// Every measured point of every curve (not only those the fit used) beside the fitted model
// times the curve's scale, with the model's 1 sigma: what an agreement report compares.
struct CurveComparison {
  std::size_t curve = 0;  // index into the curves
  double scale = 1.0;
  std::vector<double> depths, measured, predicted, sigma;
  std::vector<bool> used;  // whether the fit used the point
};
core::Result<std::vector<CurveComparison>> compareCurves(const KernelLibrary& library,
                                                         const core::LeadCoefficients& filter,
                                                         const FitResult& fit,
                                                         const std::vector<MeasuredCurve>& curves,
                                                         const FitOptions& options);

// The picture of a measured fit as an SVG document: each curve's measured points divided by its
// scale (PDD in %, 100 at the model's maximum, and TMR / TPR times 100 on the same axis) with the
// fitted model as a line, hollow where the fit did not use the point, and below a panel of the
// deviations 100 (fit - measured) / measured of the points used.
std::string measuredFitSvg(const FitResult& fit, const std::vector<MeasuredCurve>& curves,
                           const std::vector<CurveComparison>& compared);

}  // namespace tuning
