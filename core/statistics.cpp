/*
 * Normalises the field curves of a field-major table in place, and gives jackknife errors from
 * stored replicas. Jackknife keeps every added replica in one flat vector, with value i of replica
 * j at j*n+i. mean, covariance and sigma read that vector, so each result covers only the replicas
 * added before the call.
 */
#include "core/statistics.h"

#include <cassert>
#include <cmath>

namespace core {

bool normaliseFields(std::span<double, kCurveValues> table,
                     std::array<int, kFields + 1>* maximumRows) {
  for (int f = 1; f <= kFields; ++f) {
    double* s = table.data() + curveIndex(f, 1);
    int at = 0;
    double m = 0.0;
    // A strict > keeps the first row of a tie. For example, values 0.5, 2, 2 give row 2 and the
    // curve 0.25, 1, 1.
    for (int d = 0; d < kDepthRows; ++d)
      if (s[d] > m) {
        m = s[d];
        at = d + 1;
      }
    // Because m starts at 0, a field with no positive value fails, and the fields before it stay
    // divided.
    if (!(m > 0.0)) return false;
    for (int d = 0; d < kDepthRows; ++d) s[d] /= m;
    if (maximumRows) (*maximumRows)[f] = at;
  }
  return true;
}

void Jackknife::add(std::span<const double> replica) {
  assert(replica.size() == n_);
  data_.insert(data_.end(), replica.begin(), replica.end());
}

double Jackknife::mean(std::size_t i) const {
  const int B = replicas();
  double m = 0.0;
  for (int j = 0; j < B; ++j) m += data_[j * n_ + i];
  return m / B;
}

double Jackknife::covariance(std::size_t i, std::size_t k) const {
  const int B = replicas();
  if (B < 2) return 0.0;
  const double mi = mean(i), mk = mean(k);
  double s = 0.0;
  // Second pass over the deviations from the means: no cancellation of large sums.
  for (int j = 0; j < B; ++j) s += (data_[j * n_ + i] - mi) * (data_[j * n_ + k] - mk);
  // Worked case: two replicas holding 1 and 3 give a mean of 2, s = 2, and a covariance of 1/2 × 2
  // = 1.
  return (B - 1.0) / B * s;
}

double Jackknife::sigma(std::size_t i) const { return std::sqrt(covariance(i, i)); }

std::vector<double> Jackknife::sigmas() const {
  std::vector<double> out(n_);
  for (std::size_t i = 0; i < n_; ++i) out[i] = sigma(i);
  return out;
}

}  // namespace core
