#include "tuning/depth_dose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/grid.h"
#include "core/statistics.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// The parallel-beam field curves of the spectrum, unnormalised (keV per history, field-major).
using FieldSums = std::array<double, kCurveValues>;

FieldSums weightedFieldSums(const KernelLibrary& library, const BinWeights& weights,
                            const std::vector<int>& bins, int leaveOut) {
  FieldSums sums{};
  for (int bin : bins) {
    const double w = weights[bin];
    const double* m = library.mean(bin);
    for (int v = 0; v < kCurveValues; ++v) sums[v] += w * m[v];
    if (leaveOut < 0) continue;
    // The bin's mean without batch `leaveOut`.
    const double n = library.plan.histories[bin];
    const double nj = library.batchHistories(bin, leaveOut);
    if (nj <= 0.0 || nj >= n) continue;
    const double c = w * nj / (n - nj);
    const float* x = library.batch(bin, leaveOut);
    for (int v = 0; v < kCurveValues; ++v) sums[v] += c * (m[v] - x[v]);
  }
  return sums;
}

// D(depth bin; side) of the parallel field of `sideCm`: linear in the side between the two
// stored fields around it (the nearest two at the ends).
double parallelDose(const FieldSums& sums, int depthBin, double sideCm) {
  int k = 1;
  while (k < kFields - 1 && core::fieldSides[k + 1] < sideCm) ++k;
  const double s0 = core::fieldSides[k], s1 = core::fieldSides[k + 1];
  const double t = (sideCm - s0) / (s1 - s0);
  const double d0 = sums[core::curveIndex(k, depthBin)];
  const double d1 = sums[core::curveIndex(k + 1, depthBin)];
  return d0 + t * (d1 - d0);
}

// The curve at every depth-bin centre, normalised to its maximum (100 for a PDD); false when it
// holds no energy.
bool binCurve(const FieldSums& sums, const CurveGeometry& g, std::array<double, kDepths>& curve,
              int& maximumBin) {
  const double f = g.ssdMm;
  const double reference = g.kind == DepthCurveKind::pdd ? g.isocentreMm.value_or(f) : f;
  double top = 0.0;
  maximumBin = 0;
  for (int i = 1; i <= kDepths; ++i) {
    const double depth = i - 0.5;
    double value;
    if (g.kind == DepthCurveKind::pdd) {
      const double side = g.sideMm * (f + depth) / reference / 10.0;
      const double inverseSquare = (f / (f + depth)) * (f / (f + depth));
      value = parallelDose(sums, i, side) * inverseSquare;
    } else {
      value = parallelDose(sums, i, g.sideMm / 10.0);
    }
    curve[i - 1] = value;
    if (value > top) {
      top = value;
      maximumBin = i;
    }
  }
  if (!(top > 0.0)) return false;
  const double scale = (g.kind == DepthCurveKind::pdd ? 100.0 : 1.0) / top;
  for (double& v : curve) v *= scale;
  return true;
}

// The bin curve at `depth` [mm]: linear between depth-bin centres, constant beyond the outer ones.
double atDepth(const std::array<double, kDepths>& curve, double depth) {
  const double x = std::clamp(depth - 0.5, 0.0, static_cast<double>(kDepths - 1));
  const int i = std::min(static_cast<int>(x), kDepths - 2);
  const double t = x - i;
  return curve[i] + t * (curve[i + 1] - curve[i]);
}

std::string mm(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.6g", v);
  return buffer;
}

core::Status checkRequest(const CurveGeometry& g, std::span<const double> depths) {
  if (!(g.sideMm >= kMinCurveSide && g.sideMm <= kMaxCurveSide))
    return failure(core::FailureKind::entry,
                   "field side " + mm(g.sideMm) + " mm is outside 30 ... 350 mm",
                   "照射野 " + mm(g.sideMm) + " mm は 30～350 mm の範囲外です");
  if (!(g.ssdMm > 0.0) || (g.isocentreMm && !(*g.isocentreMm > 0.0)))
    return failure(core::FailureKind::entry, "the source distance must be positive",
                   "線源からの距離は正でなければなりません");
  for (double d : depths)
    if (!(d >= 0.0 && d <= kDepths))
      return failure(core::FailureKind::entry, "depth " + mm(d) + " mm is outside 0 ... 300 mm",
                     "深さ " + mm(d) + " mm は 0～300 mm の範囲外です");
  return {};
}

}  // namespace

core::Result<DepthCurvePrediction> predictDepthCurve(const KernelLibrary& library,
                                                     const BinWeights& weights,
                                                     const CurveGeometry& geometry,
                                                     std::span<const double> depths, bool withSigma,
                                                     int leaveOut) {
  if (auto bad = checkRequest(geometry, depths); !bad) return bad.failure();
  std::vector<int> bins;
  for (int bin = 1; bin <= kBins; ++bin) {
    if (weights[bin] == 0.0) continue;
    if (library.plan.histories[bin] <= 0)
      return failure(
          core::FailureKind::entry,
          "the kernel library holds no histories for spectrum bin " + std::to_string(bin),
          "カーネルライブラリにビン " + std::to_string(bin) + " のヒストリーがありません");
    bins.push_back(bin);
  }
  if (bins.empty())
    return failure(core::FailureKind::entry, "the spectrum is empty", "スペクトルが空です");

  const auto noEnergy = [] {
    return failure(core::FailureKind::content, "the predicted curve holds no energy",
                   "予測した曲線にエネルギーがありません");
  };
  std::array<double, kDepths> curve{};
  int maximumBin = 0;
  if (!binCurve(weightedFieldSums(library, weights, bins, leaveOut), geometry, curve, maximumBin))
    return noEnergy();
  DepthCurvePrediction p;
  p.depths.assign(depths.begin(), depths.end());
  p.depthOfMaximum = maximumBin - 0.5;
  for (double d : depths) p.values.push_back(atDepth(curve, d));
  if (!withSigma || leaveOut >= 0) return p;

  core::Jackknife jackknife(depths.size());
  std::vector<double> replica(depths.size());
  for (int j = 0; j < library.plan.batches; ++j) {
    int unused = 0;
    if (!binCurve(weightedFieldSums(library, weights, bins, j), geometry, curve, unused))
      return noEnergy();
    for (std::size_t i = 0; i < depths.size(); ++i) replica[i] = atDepth(curve, depths[i]);
    jackknife.add(replica);
  }
  p.sigma = jackknife.sigmas();
  return p;
}

}  // namespace tuning
