#include "simulation/uncertainty.h"

#include <cmath>
#include <span>

#include "core/statistics.h"

namespace dravik {

namespace {

constexpr int kCells = kFields * kDepthBins;
static_assert(kCells == core::kCurveValues);

// Leave-one-out estimate without batch `left`: the sums over the other batches,
// each field divided by its maximum over depth, followed by the TPR20,10 ratio
// (slot kCells). Returns false when a field has no energy without that batch.
bool leaveOneOut(const std::vector<double>& total, const TmrTable& left,
                 std::vector<double>& replica) {
  for (int c = 0; c < kCells; ++c) replica[c] = total[c] - static_cast<double>(left.values[c]);
  std::span<double, kCells> tmr(replica.data(), kCells);
  if (!core::normaliseFields(tmr)) return false;
  if (!(tmr[core::curveIndex(kTprField, core::kTprRow10)] > 0.0)) return false;
  replica[kCells] = core::tprOf(std::span<const double, kCells>(tmr));
  return true;
}

}  // namespace

// Estimator: the delete-one-batch jackknife. Every TMR value is a ratio (the
// energy of a depth bin over the largest of the field's 300 bins) and TPR20,10
// is a ratio of two such values, so their errors are not those of the depth
// bins alone: the maximum and the two depths are correlated through the same
// histories. Batch means of per-batch normalised curves would measure the
// spread of a different quantity (each batch divided by its own, noisier
// maximum), and error propagation would need every covariance with the bin of
// the maximum. The jackknife recomputes the whole estimator, normalisation and
// ratio included, on each of the B sets that leave one batch out, and
//   var = (B - 1)/B * sum_j (theta_j - mean theta)^2,
// which carries the correlations automatically. Assumptions: the batches are
// independent and alike (own generator streams, equal shares of every bin to
// within one history), and the estimator is smooth in the batch sums; ratios
// are. The maximum has a kink where two depth bins nearly tie; there the
// replicates switch bins and the estimate errs on the large side. At the depth
// of the maximum itself every replicate gives 1, so the stated uncertainty is 0.
TmrUncertainty jackknifeUncertainty(const std::vector<TmrTable>& fieldSums) {
  TmrUncertainty out;
  if (fieldSums.size() < 2) return out;
  std::vector<double> total(kCells, 0.0);
  for (const TmrTable& f : fieldSums)
    for (int c = 0; c < kCells; ++c) total[c] += static_cast<double>(f.values[c]);

  core::Jackknife jackknife(kCells + 1);
  std::vector<double> replica(kCells + 1);
  for (const TmrTable& f : fieldSums) {
    if (!leaveOneOut(total, f, replica)) return out;
    jackknife.add(replica);
  }
  for (int c = 0; c < kCells; ++c) out.sigma.values[c] = static_cast<float>(jackknife.sigma(c));
  out.tprSigma = jackknife.sigma(kCells);
  out.defined = true;
  return out;
}

double tprOf(const TmrTable& tmr) {
  return core::tprOf(std::span<const float, kCells>(tmr.values));
}

std::array<int, kFields + 1> depthOfMaximum(const TmrTable& tmr) {
  std::array<int, kFields + 1> at{};
  for (int k = 1; k <= kFields; ++k) {
    int best = 1;
    for (int d = 2; d <= kDepthBins; ++d)
      if (tmr.T(k, d) > tmr.T(k, best)) best = d;
    at[k] = best;
  }
  return at;
}

}  // namespace dravik
