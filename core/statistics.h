// The statistics every part shares: normalising a depth curve to its maximum, TPR20,10, and
// the delete-one-batch jackknife. Tables here are field-major arrays of core::kCurveValues
// values (core::curveIndex).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/grid.h"

namespace core {

// Divides each of the ten field curves of `table` by its maximum over depth, in place. The
// depth row of each maximum (the first row holding the largest value) goes to `maximumRows`
// when given. False, with `table` partly normalised, when a field holds no positive value.
bool normaliseFields(std::span<double, kCurveValues> table,
                     std::array<int, kFields + 1>* maximumRows = nullptr);

// TPR20,10 of a normalised table: T(10 x 10, 200 mm) / T(10 x 10, 100 mm); 0 when the
// denominator is 0.
template <class T>
double tprOf(std::span<const T, kCurveValues> table) {
  const double at10 = static_cast<double>(table[curveIndex(kTprField, kTprRow10)]);
  if (at10 == 0.0) return 0.0;
  return static_cast<double>(table[curveIndex(kTprField, kTprRow20)]) / at10;
}
// The same for a table held row by row, at(f, row) 1-based (the result windows' tables).
template <class Table>
double tprOfRows(const Table& table) {
  const double at10 = table.at(kTprField, kTprRow10);
  if (at10 == 0.0) return 0.0;
  return table.at(kTprField, kTprRow20) / at10;
}

// Delete-one-batch jackknife over B replicas of an estimate of n values: replica j is the
// whole estimate recomputed without batch j. Then
//   var_i = (B - 1)/B * sum_j (theta_ij - mean_j theta_ij)^2,
//   cov_ik = (B - 1)/B * sum_j (theta_ij - mean theta_i)(theta_kj - mean theta_k).
// Recomputing the whole estimator (normalisation and ratios included) on each replica carries
// the correlations between a depth, the depth of maximum and the two TPR depths into the
// result, which error propagation of independent values would not. Assumes the batches are
// independent and alike and the estimator smooth in the batch sums.
class Jackknife {
 public:
  explicit Jackknife(std::size_t values) : n_(values) {}
  // Adds replica j (n values).
  void add(std::span<const double> replica);
  int replicas() const { return static_cast<int>(data_.size() / (n_ ? n_ : 1)); }
  // 1 sigma of value i; 0 with fewer than two replicas.
  double sigma(std::size_t i) const;
  // Covariance of values i and k.
  double covariance(std::size_t i, std::size_t k) const;
  // Every sigma at once (one pass per value, the same numbers as sigma(i)).
  std::vector<double> sigmas() const;

 private:
  double mean(std::size_t i) const;
  std::size_t n_;
  std::vector<double> data_;  // replica-major
};

}  // namespace core
