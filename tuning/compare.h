// Measured depth curves set beside the model's: each curve read from a scanner's export is
// predicted in its own geometry (PDD at its SSD, TMR for TPR and TMR scans) from the kernel
// library, brought to the model's scale and analysed (curve_agreement.h). What comes out is the
// content of an agreement report (report_html.h writes it as HTML and JSON): the beam, the
// library's identity, the input files with their checksums, and per curve the numbers.
//
// The scale of a measured curve
// -----------------------------
// `beamfit compare` multiplies each measured curve by the factor that makes it agree best, in
// the least-squares sense, with the model's curve at the measured points at and beyond the
// measured depth of maximum:  s = sum(p_i m_i) / sum(m_i^2). A detector's raw signal has no
// absolute meaning, and a single normalisation point (the maximum, or 100 mm for a TPR) would
// carry that point's noise and the flat, poorly located top of the curve into every other
// point; the region beyond the maximum is where the model's shape is best determined (the
// build-up depends on contaminant electrons the model leaves out), so it sets the scale and the
// build-up is judged on that scale. A fit passes its own fitted scale per curve instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/scans/scan.h"
#include "tuning/curve_agreement.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {

constexpr const char* kProgramVersion = "beamfit 1.0";
constexpr const char* kLeastSquaresRule =
    "each measured curve scaled to the model by least squares over its points at and beyond its "
    "depth of maximum";

// One measured file, named as the user gave it, with its checksum and what its reader found.
struct MeasuredFile {
  std::string name;
  std::optional<std::uint64_t> checksum;  // FNV-1a 64 of its bytes (fileChecksum)
  core::scans::ScanFile scans;
};

// A measured curve set beside the model's.
struct ComparedCurve {
  std::string file;  // as named
  int scan = 0, line = 0;
  core::scans::CurveKind kind = core::scans::CurveKind::pdd;
  double sideMm = 0.0;
  std::optional<double> ssdMm, isocentreMm;
  std::string energy, detector;
  double scale = 1.0;         // the measured values were multiplied by this
  std::string normalisation;  // how the scale was chosen
  int leftOut = 0;            // measured points deeper than the model's 300 mm, not compared
  std::vector<double> depths, values;  // measured, scaled [mm; % or TMR]
  ModelCurve model;                    // the model at 0, 0.5, 1.5 ... 299.5, 300 mm
  std::vector<double> modelSigma;      // its 1 sigma at those depths
  CurveAgreement agreement;
  QualityGeometry geometry;
};

struct SkippedCurve {
  std::string file;
  int scan = 0, line = 0;
  std::string reason;
};

// A figure of the beam with its 1 sigma (NaN when held or unknown).
struct BeamParameter {
  std::string name;
  double value = kNoValue;
  double sigma = kNoValue;
  std::string unit;
  int decimals = 3;
  std::string note;  // "held", "given", ...
};

struct ReportLibrary {
  std::string file;  // as named
  LibraryIdentity identity;
  int batches = 0;
  std::uint64_t seed = 0;
  double histories = 0.0;                 // the plan's total
  double scale = 1.0;                     // planScale
  std::uint64_t planHash = 0;             // planHash(identity, plan)
  std::optional<std::uint64_t> checksum;  // the file's own trailing FNV-1a 64
};

struct AgreementReport {
  std::string title;    // "beamfit compare" or "beamfit fit"
  std::string command;  // the command line that made it
  std::string programVersion = kProgramVersion;
  std::string date;  // ISO 8601, UTC
  std::vector<BeamParameter> beam;
  std::string spectrum;  // where the spectrum came from, in words
  ReportLibrary library;
  std::string normalisation;
  std::vector<MeasuredFile> inputs;
  std::vector<ComparedCurve> curves;
  std::vector<SkippedCurve> skipped;  // the readers' and the comparison's, in file order
};

// The curve `curve` set beside the model of `weights`; `scale` given: that scale (a fit's),
// otherwise the least-squares rule above. A curve the model cannot be compared with fails with
// the reason (no SSD for a PDD, a side outside 3 ... 35 cm, fewer than 3 points within 0 ...
// 300 mm, none at or beyond the maximum, no positive value).
core::Result<ComparedCurve> compareCurve(const KernelLibrary& library, const BinWeights& weights,
                                         const core::scans::DepthCurve& curve,
                                         std::optional<double> scale = std::nullopt);

// The scale a caller fixes for a curve, or none for the least-squares rule.
using CurveScale = std::function<std::optional<double>(const core::scans::DepthCurve&)>;

// Every curve of `files` compared (report.curves), and every scan left aside with its reason
// (report.skipped): the readers' own and the curves compareCurve refuses. report.inputs becomes
// `files`; the rest of `report` is the caller's.
void compareFiles(const KernelLibrary& library, const BinWeights& weights,
                  std::vector<MeasuredFile> files, AgreementReport& report,
                  const CurveScale& scaleOf = {});

// The identity of the library `file` as loaded (its trailing checksum read from the file).
ReportLibrary reportLibrary(const KernelLibrary& library, const std::filesystem::path& file,
                            const std::string& name);

// The current time as ISO 8601 in UTC, "2026-12-13T07:05:00Z".
std::string utcNow();

// Reads a measured file for a report: its scans and its checksum; `path` is where to read,
// `name` how the report names it.
core::Result<MeasuredFile> readMeasuredFile(const std::filesystem::path& path,
                                            const std::string& name);

// The report of a fitted beam: the fitted parameters (`beam`, with their sigmas) set beside the
// curves of `files`, each scaled by `scaleOf` (the fit's own scale per curve). Fails when no
// curve can be compared. The caller writes it with writeReport (report_html.h).
core::Result<AgreementReport> fittedBeamReport(
    const KernelLibrary& library, const std::filesystem::path& libraryFile,
    const BinWeights& weights, std::vector<BeamParameter> beam, std::string spectrum,
    std::vector<MeasuredFile> files, const CurveScale& scaleOf, std::string command);

}  // namespace tuning
