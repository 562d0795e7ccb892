#include "tuning/depth_dose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "core/grid.h"
#include "core/statistics.h"
#include "simulation/square_fields.h"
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

// The synthesis' ring weights of a square of side `sideCm`: whole rings within the half
// diagonal, at most the kernel's.
std::vector<float> ringWeights(double sideCm) {
  const float side = static_cast<float>(sideCm);
  const int n = std::min(dravik::ringCountOfSide(side), kRings);
  std::vector<float> w(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) w[i - 1] = dravik::ringWeight(i, side / 2.0f);
  return w;
}

template <class Ring>
double ringSum(const Ring& ring, const std::vector<float>& w, int depthBin) {
  double sum = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i)
    sum += static_cast<double>(w[i]) * ring[core::ringIndex(static_cast<int>(i) + 1, depthBin)];
  return sum;
}

// Where a side lies among the stored fields: the stored field itself, or the two around it and
// the fraction t between them (the nearest, t = 0, beyond the ends).
struct Bracket {
  int exact = 0;  // the stored field of this very side, 0 for none
  int k0 = 1, k1 = 1;
  double t = 0.0;
};

Bracket bracket(double sideCm) {
  Bracket b;
  for (int k = 1; k <= kFields; ++k)
    if (sideCm == core::fieldSides[k]) b.exact = k;
  if (b.exact > 0 || sideCm < core::fieldSides[1]) return b;
  if (sideCm > core::fieldSides[kFields]) {
    b.k0 = b.k1 = kFields;
    return b;
  }
  int k = 1;
  while (k < kFields - 1 && core::fieldSides[k + 1] < sideCm) ++k;
  b.k0 = k;
  b.k1 = k + 1;
  b.t = (sideCm - core::fieldSides[k]) / (core::fieldSides[k + 1] - core::fieldSides[k]);
  return b;
}

// The side of the parallel field at depth bin i [cm]: divergent for a PDD, fixed for a TMR.
double sideAt(const CurveGeometry& g, int depthBin) {
  if (g.kind == DepthCurveKind::tmr) return g.sideMm / 10.0;
  const double f = g.ssdMm;
  return g.sideMm * (f + (depthBin - 0.5)) / g.isocentreMm.value_or(f) / 10.0;
}

double inverseSquare(const CurveGeometry& g, int depthBin) {
  if (g.kind == DepthCurveKind::tmr) return 1.0;
  const double f = g.ssdMm, depth = depthBin - 0.5;
  return (f / (f + depth)) * (f / (f + depth));
}

using Curve = std::array<double, kDepths>;

// The sides a geometry needs at each depth bin: the side the beam has there, and where it lies
// among the stored fields.
struct CurveSides {
  std::array<double, kDepths> side{};
  std::array<Bracket, kDepths> bracket{};
  // The ring weights of the side at each depth bin, and of each stored field.
  std::array<std::vector<float>, kDepths> weights;
  std::array<std::vector<float>, kFields + 1> stored;
  explicit CurveSides(const CurveGeometry& g) {
    for (int d = 1; d <= kDepths; ++d) {
      side[d - 1] = sideAt(g, d);
      const Bracket& b = bracket[d - 1] = tuning::bracket(side[d - 1]);
      if (b.exact > 0) continue;
      weights[d - 1] = ringWeights(side[d - 1]);
      for (int k : {b.k0, b.k1})
        if (stored[k].empty()) stored[k] = ringWeights(core::fieldSides[k]);
    }
  }
};

// Adds w times the ring sums of `ring` (a ring kernel indexed by core::ringIndex) at the sides
// `sides` needs to `sums` (CurveRingSums layout).
template <class Ring>
void addRingSums(const Ring& ring, double w, const CurveSides& sides, CurveRingSums& sums) {
  for (int d = 1; d <= kDepths; ++d) {
    const Bracket& b = sides.bracket[d - 1];
    if (b.exact > 0) continue;
    const std::size_t at = 3 * static_cast<std::size_t>(d - 1);
    sums[at] += w * ringSum(ring, sides.weights[d - 1], d);
    sums[at + 1] += w * ringSum(ring, sides.stored[b.k0], d);
    sums[at + 2] += w * ringSum(ring, sides.stored[b.k1], d);
  }
}

// D(d; s(d)) of the library at every depth bin: the stored field at a stored side, otherwise the
// ring sum with the stored curves' difference from their ring sums interpolated (depth_dose.h).
class LibraryCurves {
 public:
  // `rings`: the spectrum's ring sums at the sides the geometry needs (CurveRingSums).
  LibraryCurves(const FieldSums& fields, const CurveGeometry& g, const CurveRingSums& rings)
      : fields_(fields), sides_(g) {
    for (int d = 1; d <= kDepths; ++d) {
      const Bracket& b = sides_.bracket[d - 1];
      if (b.exact > 0) {
        parallel_[d - 1] = fields_[core::curveIndex(b.exact, d)];
        continue;
      }
      const std::size_t at = 3 * static_cast<std::size_t>(d - 1);
      parallel_[d - 1] = rings[at] +
                         (1.0 - b.t) * (fields_[core::curveIndex(b.k0, d)] - rings[at + 1]) +
                         b.t * (fields_[core::curveIndex(b.k1, d)] - rings[at + 2]);
    }
  }
  // D(d; s(d)) at depth bin d.
  const Curve& parallel() const { return parallel_; }
  // Replica j from its field sums `replica`.
  Curve replica(const FieldSums& replica) const {
    Curve out{};
    for (int d = 1; d <= kDepths; ++d) {
      const Bracket& b = sides_.bracket[d - 1];
      if (b.exact > 0) {
        out[d - 1] = replica[core::curveIndex(b.exact, d)];
        continue;
      }
      const auto ratio = [&](int k) {
        const double m = fields_[core::curveIndex(k, d)];
        return m > 0.0 ? replica[core::curveIndex(k, d)] / m : 1.0;
      };
      out[d - 1] = parallel_[d - 1] * ((1.0 - b.t) * ratio(b.k0) + b.t * ratio(b.k1));
    }
    return out;
  }

 private:
  const FieldSums& fields_;
  CurveSides sides_;
  Curve parallel_{};
};

// The curve from D(d; s(d)) at every depth-bin centre, normalised to its maximum (100 for a
// PDD); false when it holds no energy.
bool binCurve(const Curve& parallel, const CurveGeometry& g, Curve& curve, int& maximumBin) {
  double top = 0.0;
  maximumBin = 0;
  for (int i = 1; i <= kDepths; ++i) {
    const double value = parallel[i - 1] * inverseSquare(g, i);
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
double atDepth(const Curve& curve, double depth) {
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

core::Failure noEnergy() {
  return failure(core::FailureKind::content, "the predicted curve holds no energy",
                 "予測した曲線にエネルギーがありません");
}

// The prediction's values at `depths` from D(d; s(d)).
core::Result<DepthCurvePrediction> curveAt(const Curve& parallel, const CurveGeometry& g,
                                           std::span<const double> depths) {
  Curve curve{};
  int maximumBin = 0;
  if (!binCurve(parallel, g, curve, maximumBin)) return noEnergy();
  DepthCurvePrediction p;
  p.depths.assign(depths.begin(), depths.end());
  p.depthOfMaximum = maximumBin - 0.5;
  for (double d : depths) p.values.push_back(atDepth(curve, d));
  return p;
}

}  // namespace

core::Result<DepthCurvePrediction> predictDepthCurve(const KernelLibrary& library,
                                                     const BinWeights& weights,
                                                     const CurveGeometry& geometry,
                                                     std::span<const double> depths, bool withSigma,
                                                     int leaveOut, const CurveRingSums* rings) {
  if (auto bad = checkRequest(geometry, depths); !bad) return bad.failure();
  if (!rings && library.ringMeans.size() != library.filledBins.size() * kRingValues)
    return failure(core::FailureKind::mismatch,
                   "the kernel library holds no ring kernels; run `beamfit library` to build it",
                   "カーネルライブラリにリングカーネルがありません（beamfit library で作成し直して"
                   "下さい）");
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

  const FieldSums fields = weightedFieldSums(library, weights, bins, -1);
  CurveRingSums spectrumRings;
  if (!rings) {
    // The spectrum's ring kernel first (one pass over the bins), then its sums at the sides.
    const CurveSides sides(geometry);
    std::size_t reach = 0;
    for (const auto& w : sides.weights) reach = std::max(reach, w.size());
    for (const auto& w : sides.stored) reach = std::max(reach, w.size());
    std::vector<double> kernel(kRingValues, 0.0);
    for (int bin : bins) {
      const double w = weights[bin];
      const float* r = library.ring(bin);
      for (int d = 1; d <= kDepths; ++d) {
        const int at = core::ringIndex(1, d);
        for (std::size_t i = 0; i < reach; ++i) kernel[at + i] += w * r[at + i];
      }
    }
    spectrumRings.assign(3 * kDepths, 0.0);
    addRingSums(kernel, 1.0, sides, spectrumRings);
    rings = &spectrumRings;
  }
  const LibraryCurves curves(fields, geometry, *rings);
  if (leaveOut >= 0)
    return curveAt(curves.replica(weightedFieldSums(library, weights, bins, leaveOut)), geometry,
                   depths);
  auto p = curveAt(curves.parallel(), geometry, depths);
  if (!p || !withSigma) return p;

  core::Jackknife jackknife(depths.size());
  std::vector<double> replica(depths.size());
  Curve curve{};
  for (int j = 0; j < library.plan.batches; ++j) {
    int unused = 0;
    if (!binCurve(curves.replica(weightedFieldSums(library, weights, bins, j)), geometry, curve,
                  unused))
      return noEnergy();
    for (std::size_t i = 0; i < depths.size(); ++i) replica[i] = atDepth(curve, depths[i]);
    jackknife.add(replica);
  }
  p.value().sigma = jackknife.sigmas();
  return p;
}

std::vector<double> projectRings(const KernelLibrary& library, const CurveGeometry& geometry) {
  const CurveSides sides(geometry);
  std::vector<double> out(library.filledBins.size() * 3 * kDepths, 0.0);
  if (library.ringMeans.size() != library.filledBins.size() * kRingValues) return {};
  for (std::size_t slot = 0; slot < library.filledBins.size(); ++slot) {
    CurveRingSums one(3 * kDepths, 0.0);
    addRingSums(library.ring(library.filledBins[slot]), 1.0, sides, one);
    std::copy(one.begin(), one.end(),
              out.begin() + static_cast<std::ptrdiff_t>(slot * 3 * kDepths));
  }
  return out;
}

CurveRingSums weightedRingSums(const KernelLibrary& library, const std::vector<double>& projection,
                               const BinWeights& weights) {
  CurveRingSums sums(3 * kDepths, 0.0);
  for (std::size_t slot = 0; slot < library.filledBins.size(); ++slot) {
    const double w = weights[library.filledBins[slot]];
    if (w == 0.0) continue;
    const double* p = projection.data() + slot * 3 * kDepths;
    for (int v = 0; v < 3 * kDepths; ++v) sums[v] += w * p[v];
  }
  return sums;
}

core::Result<DepthCurvePrediction> depthCurveOfKernel(const core::RingKernel& kernel,
                                                      const CurveGeometry& geometry,
                                                      std::span<const double> depths) {
  if (auto bad = checkRequest(geometry, depths); !bad) return bad.failure();
  Curve parallel{};
  for (int d = 1; d <= kDepths; ++d)
    parallel[d - 1] = ringSum(kernel.values, ringWeights(sideAt(geometry, d)), d);
  return curveAt(parallel, geometry, depths);
}

}  // namespace tuning
