#include "tuning/composite_bin.h"

#include <string>

#include "core/grid.h"
#include "simulation/square_fields.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// The histories of each batch of the composite bin: any equal share gives the replicas exactly.
constexpr std::int32_t kCompositeShare = 1000;
constexpr int kCompositeBin = 1;

}  // namespace

BinWeights compositeWeights() {
  BinWeights w{};
  w[kCompositeBin] = 1.0;
  return w;
}

core::Result<KernelLibrary> condenseSpectrum(const KernelLibrary& library,
                                             const BinWeights& weights, bool withSigma, int replica,
                                             bool withRings) {
  for (int bin = 1; bin <= kBins; ++bin)
    if (weights[bin] != 0.0 && library.plan.histories[bin] <= 0)
      return failure(
          core::FailureKind::entry,
          "the kernel library holds no histories for spectrum bin " + std::to_string(bin) + " (" +
              std::to_string(static_cast<int>(core::binEnergy(bin))) + " keV)",
          "カーネルライブラリにビン " + std::to_string(bin) + " のヒストリーがありません");
  const int B = library.plan.batches;
  std::vector<double> mean(kCurveValues, 0.0);
  // delta[j]: replica j minus the estimate, sum_b w_b n_bj / (n_b - n_bj) (m_b - x_bj).
  std::vector<std::vector<double>> delta(static_cast<std::size_t>(B));
  auto wanted = [&](int j) { return withSigma || j == replica; };
  for (int j = 0; j < B; ++j)
    if (wanted(j)) delta[j].assign(kCurveValues, 0.0);
  for (int bin : library.filledBins) {
    const double w = weights[bin];
    if (w == 0.0) continue;
    const double* m = library.mean(bin);
    for (int v = 0; v < kCurveValues; ++v) mean[v] += w * m[v];
    const double n = library.plan.histories[bin];
    for (int j = 0; j < B; ++j) {
      if (!wanted(j)) continue;
      const double nj = library.batchHistories(bin, j);
      if (nj <= 0.0 || nj >= n) continue;
      const double c = w * nj / (n - nj);
      const float* x = library.batch(bin, j);
      double* d = delta[j].data();
      for (int v = 0; v < kCurveValues; ++v) d[v] += c * (m[v] - x[v]);
    }
  }
  KernelLibrary out;
  out.identity = library.identity;
  out.plan.batches = B;
  out.plan.seed = library.plan.seed;
  out.plan.histories.fill(0);
  out.plan.histories[kCompositeBin] = B * kCompositeShare;
  // With equal shares the replica leaving batch j out is (B m - x_j) / (B - 1) = m + delta_j
  // for x_j = m - (B - 1) delta_j.
  out.batchMeans.resize(static_cast<std::size_t>(B) * kCurveValues);
  for (int j = 0; j < B; ++j)
    for (int v = 0; v < kCurveValues; ++v)
      out.batchMeans[static_cast<std::size_t>(j) * kCurveValues + v] = static_cast<float>(
          withSigma && !delta[j].empty() ? mean[v] - (B - 1) * delta[j][v] : mean[v]);
  out.derive();
  // The ring kernel of the spectrum (the estimate's: a replica's curves of any side follow from
  // it and the replica's stored fields, as for the library itself).
  if (withRings && library.ringMeans.size() == library.filledBins.size() * kRingValues) {
    std::vector<double> rings(kRingValues, 0.0);
    for (int bin : library.filledBins) {
      const double w = weights[bin];
      if (w == 0.0) continue;
      const float* r = library.ring(bin);
      for (int v = 0; v < kRingValues; ++v) rings[v] += w * r[v];
    }
    out.ringMeans.assign(rings.begin(), rings.end());
  }
  // The estimate in double precision (the batches only carry the replicas' differences).
  for (int v = 0; v < kCurveValues; ++v)
    out.binMeans[v] =
        replica >= 0 && !delta[replica].empty() ? mean[v] + delta[replica][v] : mean[v];
  return out;
}

KernelLibrary libraryOfRun(const dravik::BatchRun& run, const std::vector<double>& batchHistories) {
  const std::vector<dravik::TmrTable>& fieldSums = run.fieldSums;
  KernelLibrary out;
  const int B = static_cast<int>(fieldSums.size());
  out.plan.batches = B;
  out.plan.histories.fill(0);
  out.plan.histories[kCompositeBin] = B * kCompositeShare;
  out.batchMeans.resize(static_cast<std::size_t>(B) * kCurveValues);
  for (int j = 0; j < B; ++j)
    for (int f = 1; f <= kFields; ++f)
      for (int d = 1; d <= kDepths; ++d)
        out.batchMeans[static_cast<std::size_t>(j) * kCurveValues + (f - 1) * kDepths + (d - 1)] =
            static_cast<float>(fieldSums[j].T(f, d) / batchHistories[j]);
  out.ringMeans.assign(kRingValues, 0.0f);
  dravik::ringKernelPerHistory(run.kernel, run.histories, out.ringMeans.data());
  out.derive();
  return out;
}

}  // namespace tuning
