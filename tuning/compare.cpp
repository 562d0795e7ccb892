/*
 * Compares measured depth curves from scan files with the curves a kernel library and bin weights
 * predict, and builds the agreement report of a fit. readMeasuredFile reads and checksums one
 * file. compareFiles runs compareCurve on each of its curves. compareCurve predicts the model
 * curve and one replica per batch at the model's depths, scales the measurement and analyses their
 * agreement. A curve that cannot be compared becomes a skipped entry. fittedBeamReport fills in
 * the report's header and library record before comparing.
 */
#include "tuning/compare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "core/scans/read_scans.h"
#include "tuning/depth_dose.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// The model's depths: every depth-bin centre, where the library has its values, and the two
// ends of the phantom; between them the prediction is linear, so these points are the curve.
std::vector<double> modelDepths() {
  // Bin centres sit at d - 0.5, so there are kDepths + 2 points: 0, 0.5, 1.5, … kDepths - 0.5,
  // kDepths.
  std::vector<double> depths = {0.0};
  for (int d = 1; d <= kDepths; ++d) depths.push_back(d - 0.5);
  depths.push_back(kDepths);
  return depths;
}

core::Failure refusal(const std::string& english, const std::string& japanese) {
  return failure(core::FailureKind::entry, english, japanese);
}

}  // namespace

core::Result<ComparedCurve> compareCurve(const KernelLibrary& library, const BinWeights& weights,
                                         const core::scans::DepthCurve& curve,
                                         std::optional<double> scale) {
  using core::scans::CurveKind;
  ComparedCurve c;
  c.file = curve.sourceFile;
  c.scan = curve.scan;
  c.line = curve.line;
  c.kind = curve.kind;
  c.sideMm = curve.fieldSide;
  c.ssdMm = curve.ssd;
  c.isocentreMm = curve.isocentre;
  c.energy = curve.energy;
  c.detector = curve.detector;

  CurveGeometry g;
  g.kind = curve.kind == CurveKind::pdd ? DepthCurveKind::pdd : DepthCurveKind::tmr;
  g.sideMm = curve.fieldSide;
  if (g.kind == DepthCurveKind::pdd) {
    // Only a PDD needs the SSD and isocentre; a TMR curve goes to the prediction with just its
    // side.
    if (!curve.ssd) return refusal("a PDD without an SSD", "SSD のない PDD です");
    g.ssdMm = *curve.ssd;
    g.isocentreMm = curve.isocentre;
  }
  c.geometry.pdd = g.kind == DepthCurveKind::pdd;
  c.geometry.sideMm = curve.fieldSide;
  c.geometry.ssdMm = curve.ssd.value_or(kNoValue);

  std::vector<double> raw;
  for (std::size_t i = 0; i < curve.depths.size(); ++i) {
    // Points deeper than the model reaches are counted in leftOut and dropped. The kept depths and
    // raw stay index-aligned for the scaling loop below.
    if (curve.depths[i] > kDepths) {
      ++c.leftOut;
      continue;
    }
    c.depths.push_back(curve.depths[i]);
    raw.push_back(curve.values[i]);
  }
  if (c.depths.size() < 3)
    return refusal("fewer than 3 points within 0 ... 300 mm", "0～300 mm の点が 3 点未満です");

  const std::vector<double> depths = modelDepths();
  auto predicted = predictDepthCurve(library, weights, g, depths);
  if (!predicted) return predicted.failure();
  c.model.depths = depths;
  c.model.values = predicted->values;
  c.modelSigma = predicted->sigma;
  // Each batch j gets its own prediction over the same depths, stored as one replica per batch.
  for (int j = 0; j < library.plan.batches; ++j) {
    auto replica = predictDepthCurve(library, weights, g, depths, false, j);
    if (!replica) return replica.failure();
    c.model.replicas.push_back(std::move(replica->values));
  }

  if (scale) {
    c.scale = *scale;
    c.normalisation = "the fit's scale";
  } else {
    // The scale s that minimises Σ(s·raw − model)² over points at or beyond the measured peak is Σ
    // raw·model / Σ raw². For example, raw 2 and 1 against model 1 and 0.5 give mp = 2.5, mm = 5
    // and s = 0.5.
    const double from = peakOf(c.depths, raw).depth;
    double mp = 0.0, mm = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (c.depths[i] < from) continue;
      mp += raw[i] * interpolate(c.model.depths, c.model.values, c.depths[i]);
      mm += raw[i] * raw[i];
      ++n;
    }
    // The negated comparison also refuses an NaN sum, not only zero.
    if (n < 2 || !(mm > 0.0))
      return refusal("fewer than 2 positive points at or beyond the depth of maximum",
                     "最大深以深の正の点が 2 点未満です");
    c.scale = mp / mm;
    c.normalisation = "least squares beyond the maximum";
  }
  // A scale supplied by the fit is checked here too, so zero, negative, infinite or NaN scales are
  // refused.
  if (!(c.scale > 0.0) || !std::isfinite(c.scale))
    return refusal("the curve holds no positive value to scale", "正の値がありません");
  for (double v : raw) c.values.push_back(c.scale * v);
  c.agreement = analyseCurve(c.depths, c.values, c.model, c.geometry);
  return c;
}

void compareFiles(const KernelLibrary& library, const BinWeights& weights,
                  std::vector<MeasuredFile> files, AgreementReport& report,
                  const CurveScale& scaleOf) {
  for (const MeasuredFile& file : files) {
    // The readers' skips and the comparison's refusals in scan order.
    std::vector<std::pair<int, SkippedCurve>> skipped;
    for (const auto& s : file.scans.skipped)
      skipped.push_back({s.scan, SkippedCurve{file.name, s.scan, s.line, s.english}});
    for (const auto& curve : file.scans.curves) {
      auto compared =
          compareCurve(library, weights, curve, scaleOf ? scaleOf(curve) : std::optional<double>{});
      if (!compared) {
        skipped.push_back({curve.scan, SkippedCurve{file.name, curve.scan, curve.line,
                                                    compared.failure().english}});
        continue;
      }
      ComparedCurve c = compared.take();
      c.file = file.name;
      report.curves.push_back(std::move(c));
    }
    std::stable_sort(skipped.begin(), skipped.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& s : skipped) report.skipped.push_back(std::move(s.second));
  }
  // The files are moved into the report only after the loop, because the loop reads their scans.
  report.inputs = std::move(files);
}

ReportLibrary reportLibrary(const KernelLibrary& library, const std::filesystem::path& file,
                            const std::string& name) {
  ReportLibrary r;
  r.file = name;
  r.identity = library.identity;
  r.batches = library.plan.batches;
  r.seed = library.plan.seed;
  // Sums bins 1 to kBins; index 0 of histories is not counted.
  for (int bin = 1; bin <= kBins; ++bin) r.histories += library.plan.histories[bin];
  r.scale = planScale(library.plan);
  r.planHash = planHash(library.identity, library.plan);
  // The library ends in the FNV-1a 64 of every byte before it, checked when it was loaded.
  std::ifstream in(file, std::ios::binary);
  unsigned char b[8];
  // The last 8 bytes are read as a little-endian number; bytes 01 00 00 00 00 00 00 00 give 1. If
  // the seek or read fails, the checksum keeps its default.
  if (in.seekg(-8, std::ios::end) && in.read(reinterpret_cast<char*>(b), 8)) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | b[k];
    r.checksum = v;
  }
  return r;
}

std::string utcNow() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r is the POSIX reentrant form. The result is an ISO 8601 UTC time to the second.
  gmtime_r(&t, &utc);
  char b[32];
  std::strftime(b, sizeof(b), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return b;
}

core::Result<MeasuredFile> readMeasuredFile(const std::filesystem::path& path,
                                            const std::string& name) {
  auto scans = core::scans::readScans(path);
  if (!scans) return scans.failure();
  MeasuredFile file;
  file.name = name;
  file.checksum = fileChecksum(path);
  file.scans = scans.take();
  // Each curve takes the display name, so compared and skipped entries name the file as the report
  // does.
  for (auto& curve : file.scans.curves) curve.sourceFile = name;
  return file;
}

core::Result<AgreementReport> fittedBeamReport(
    const KernelLibrary& library, const std::filesystem::path& libraryFile,
    const BinWeights& weights, std::vector<BeamParameter> beam, std::string spectrum,
    std::vector<MeasuredFile> files, const CurveScale& scaleOf, std::string command) {
  AgreementReport report;
  report.title = "beamfit fit";
  report.command = std::move(command);
  report.date = utcNow();
  report.beam = std::move(beam);
  report.spectrum = std::move(spectrum);
  report.library = reportLibrary(library, libraryFile, libraryFile.filename().string());
  report.normalisation = "each measured curve scaled by the fit's own scale for it";
  compareFiles(library, weights, std::move(files), report, scaleOf);
  // The command fails only when every curve was refused. Otherwise the refusals are listed in
  // report.skipped.
  if (report.curves.empty())
    return failure(core::FailureKind::content,
                   "no curve of the measured files can be compared with the model",
                   "測定ファイルにモデルと比べられる曲線がありません");
  return report;
}

}  // namespace tuning
