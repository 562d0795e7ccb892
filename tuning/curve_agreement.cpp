/*
 * Compares a measured depth curve (the reference) with the model's (the evaluated one) and
 * condenses the result into report figures. gammaIndex resamples the model finely and searches
 * outward from each reference depth. summariseGamma and summariseDifference reduce the per-point
 * arrays over a chosen subset. peakOf fixes the depth of maximum, which beamQuality builds on.
 * analyseCurve runs all of these over one curve, splitting the points at the measured maximum, and
 * gets the model figures' sigmas by recomputing them on each jackknife replica.
 */
#include "tuning/curve_agreement.h"

#include <algorithm>
#include <cmath>

#include "core/statistics.h"

namespace tuning {

namespace {

// The evaluated curve cut into steps of at most `step`: each segment into equal parts, its
// first point kept exactly (an evaluated point coinciding with a reference point then gives the
// exact difference), the last point of the curve appended.
void resample(std::span<const double> x, std::span<const double> y, double step,
              std::vector<double>& xs, std::vector<double>& ys) {
  xs.clear();
  ys.clear();
  for (std::size_t j = 0; j + 1 < x.size(); ++j) {
    const double dx = x[j + 1] - x[j], dy = y[j + 1] - y[j];
    // The small subtraction stops a ratio that rounding lifts just above a whole number from
    // adding a part, and max(1, ...) still emits the start of a zero-length segment; a 1 mm
    // segment with step 0.1 gives 10 parts, at 0, 0.1 ... 0.9 mm of it.
    const int parts = std::max(1, static_cast<int>(std::ceil(dx / step - 1e-9)));
    for (int k = 0; k < parts; ++k) {
      xs.push_back(x[j] + dx * k / parts);
      ys.push_back(y[j] + dy * k / parts);
    }
  }
  // The loop emits only segment starts, so the curve's last point is added here; a one-point curve
  // yields just that point.
  xs.push_back(x.back());
  ys.push_back(y.back());
}

double largest(std::span<const double> values) {
  // An empty span gives minus infinity, which the top > 0 test in gammaIndex rejects.
  double top = -std::numeric_limits<double>::infinity();
  for (double v : values) top = std::max(top, v);
  return top;
}

DoseDifference summariseDifference(std::span<const double> depths,
                                   std::span<const double> difference,
                                   const std::vector<bool>& include) {
  DoseDifference d;
  double squares = 0.0;
  for (std::size_t i = 0; i < difference.size(); ++i) {
    // Here `include` must be as long as `difference`: unlike summariseGamma, an empty mask is not
    // taken as all.
    if (!include[i]) continue;
    ++d.points;
    squares += difference[i] * difference[i];
    // maxAbs starts as NaN, against which > is always false, so the first included point seeds it;
    // on a tie the shallower depth stays.
    if (d.points == 1 || std::abs(difference[i]) > d.maxAbs) {
      d.maxAbs = std::abs(difference[i]);
      d.atDepth = depths[i];
    }
  }
  // With no included points, maxAbs, atDepth and rms stay NaN and pass stays false.
  if (d.points == 0) return d;
  d.rms = std::sqrt(squares / d.points);
  d.pass = d.maxAbs <= kDoseTolerancePercent;
  return d;
}

// The four figures as an array, for the jackknife.
std::array<double, 4> figures(const BeamQuality& q) { return {q.dmax, q.r50, q.d10, q.tpr}; }

}  // namespace

double interpolate(std::span<const double> depths, std::span<const double> values, double depth) {
  if (depths.empty()) return kNoValue;
  if (depth <= depths.front()) return values.front();
  if (depth >= depths.back()) return values.back();
  // upper_bound finds the first depth above `depth`, so depths[i - 1] <= depth < depths[i] and the
  // divisor is positive; depths {0, 10, 20} at 15 give i = 2, t = 0.5.
  const auto at = std::upper_bound(depths.begin(), depths.end(), depth);
  const std::size_t i = static_cast<std::size_t>(at - depths.begin());
  const double t = (depth - depths[i - 1]) / (depths[i] - depths[i - 1]);
  return values[i - 1] + t * (values[i] - values[i - 1]);
}

std::vector<double> gammaIndex(std::span<const double> referenceDepths,
                               std::span<const double> referenceValues,
                               std::span<const double> evaluatedDepths,
                               std::span<const double> evaluatedValues, GammaCriterion criterion,
                               double cutoffPercent, double stepMm) {
  std::vector<double> gamma(referenceDepths.size(), kNoValue);
  if (evaluatedDepths.empty() || referenceDepths.empty()) return gamma;
  const double top = largest(referenceValues);
  // The negated test also catches NaN and an empty reference; every gamma then stays NaN.
  if (!(top > 0.0)) return gamma;
  std::vector<double> xs, ys;
  resample(evaluatedDepths, evaluatedValues, stepMm, xs, ys);
  // With a maximum of 100 and 2 %/2 mm, a dose difference of 2 counts as one unit and points below
  // 10 get no gamma.
  const double doseTolerance = criterion.dosePercent / 100.0 * top;
  const double cutoff = cutoffPercent / 100.0 * top;
  for (std::size_t r = 0; r < referenceDepths.size(); ++r) {
    const double x = referenceDepths[r], d = referenceValues[r];
    if (d < cutoff) continue;
    // Outwards from the nearest evaluated depth in both directions, stopping once the distance
    // term alone exceeds the best gamma squared found: the minimum is exact over the samples.
    double best = std::numeric_limits<double>::infinity();
    const auto consider = [&](std::size_t e) {
      const double u = (xs[e] - x) / criterion.distanceMm;
      // Samples are sorted, so once the distance term alone reaches the best squared gamma, every
      // sample further on that side is worse and the walk stops.
      if (u * u >= best) return false;
      const double v = (ys[e] - d) / doseTolerance;
      best = std::min(best, u * u + v * v);
      return true;
    };
    const std::size_t start =
        static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
    for (std::size_t e = start; e < xs.size() && consider(e); ++e) {
    }
    // The post-decrement starts the backward walk at start - 1 and ends after sample 0 without
    // wrapping the unsigned index.
    for (std::size_t e = start; e-- > 0 && consider(e);) {
    }
    gamma[r] = std::sqrt(best);
  }
  return gamma;
}

GammaSummary summariseGamma(std::span<const double> gamma, const std::vector<bool>& include) {
  GammaSummary s;
  double sum = 0.0, top = 0.0;
  for (std::size_t i = 0; i < gamma.size(); ++i) {
    if (!include.empty() && !include[i]) continue;
    if (std::isnan(gamma[i])) continue;
    ++s.points;
    // The comparison adds 1 or 0.
    s.passed += gamma[i] <= 1.0;
    sum += gamma[i];
    top = std::max(top, gamma[i]);
  }
  if (s.points == 0) return s;
  s.passRate = 100.0 * s.passed / s.points;
  s.mean = sum / s.points;
  s.max = top;
  return s;
}

Peak peakOf(std::span<const double> depths, std::span<const double> values) {
  Peak p;
  if (depths.empty()) return p;
  const std::size_t top =
      static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
  p.depth = depths[top];
  p.value = values[top];
  // Least squares of y = a + b t + c t^2, t = depth - depth of the largest point.
  double s[5] = {}, sy[3] = {};
  int n = 0;
  double low = 0.0, high = 0.0;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    // Depths are taken relative to the largest point, which keeps the powers up to t^4 small
    // within the 5 mm window.
    const double t = depths[i] - p.depth;
    if (std::abs(t) > kPeakWindowMm) continue;
    ++n;
    low = std::min(low, t);
    high = std::max(high, t);
    double power = 1.0;
    for (int k = 0; k < 5; ++k, power *= t) {
      s[k] += power;
      if (k < 3) sy[k] += power * values[i];
    }
  }
  if (n < 3) return p;
  // Normal equations [s0 s1 s2; s1 s2 s3; s2 s3 s4] (a b c) = (sy0 sy1 sy2), by Cramer's rule.
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                       double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  // The negated test also rejects a NaN determinant, as do points at coincident depths.
  if (!(std::abs(det) > 0.0)) return p;
  const double a = det3(sy[0], s[1], s[2], sy[1], s[2], s[3], sy[2], s[3], s[4]) / det;
  const double b = det3(s[0], sy[0], s[2], s[1], sy[1], s[3], s[2], sy[2], s[4]) / det;
  const double c = det3(s[0], s[1], sy[0], s[1], s[2], sy[1], s[2], s[3], sy[2]) / det;
  // Only a downward parabola has a maximum; on it b / (2c) gives the vertex. Values 98, 100, 99 at
  // t = -1, 0, 1 give b = 0.5 and c = -1.5, so the vertex is t = 0.167, value about 100.04.
  if (!(c < 0.0)) return p;
  const double t = -b / (2.0 * c);
  // The vertex must lie within the depths actually sampled, not merely within the window.
  if (!(t >= low && t <= high)) return p;
  p.depth += t;
  p.value = a + b * t + c * t * t;
  return p;
}

// A PDD20,10 of 0.58 gives about 0.675.
double tprFromPddRatio(double pdd2010) { return 1.2661 * pdd2010 - 0.0595; }

BeamQuality beamQuality(std::span<const double> depths, std::span<const double> values,
                        const QualityGeometry& geometry) {
  BeamQuality q;
  const Peak peak = peakOf(depths, values);
  // An empty curve gives a NaN peak and a non-positive one fails too; every figure then stays NaN.
  if (!(peak.value > 0.0)) return q;
  q.dmax = peak.depth;
  const double half = 0.5 * peak.value;
  for (std::size_t i = 1; i < depths.size(); ++i) {
    if (depths[i] <= peak.depth || values[i] > half) continue;
    // The first point beyond the maximum at or below half of it, and the one before (the peak
    // itself when that lies before the maximum).
    const double d0 = std::max(depths[i - 1], peak.depth);
    const double v0 = depths[i - 1] >= peak.depth ? values[i - 1] : peak.value;
    // Linear between the two points bracketing half; values 60 at 150 mm and 45 at 160 mm with
    // half 50 give 156.7 mm. Equal values would divide by zero, so the deeper depth is taken.
    q.r50 = v0 == values[i] ? depths[i] : d0 + (v0 - half) * (depths[i] - d0) / (v0 - values[i]);
    break;
  }
  // Outside the curve interpolate returns the end value, so the figures at 100 and 200 mm are only
  // taken when the curve spans them.
  const bool reaches10 = depths.front() <= kQualityDepth10Mm && depths.back() >= kQualityDepth10Mm;
  const bool reaches20 = depths.front() <= kQualityDepth20Mm && depths.back() >= kQualityDepth20Mm;
  if (reaches10) q.d10 = 100.0 * interpolate(depths, values, kQualityDepth10Mm) / peak.value;
  const auto near = [](double a, double b) { return std::abs(a - b) <= kGeometryToleranceMm; };
  if (reaches10 && reaches20 && near(geometry.sideMm, kTprSideMm)) {
    const double at10 = interpolate(depths, values, kQualityDepth10Mm);
    const double ratio = at10 > 0.0 ? interpolate(depths, values, kQualityDepth20Mm) / at10 : 0.0;
    // A TMR or TPR gives the ratio directly; a PDD gives a TPR only at an SSD within 1 mm of 1000
    // mm, and a NaN SSD never counts as near.
    if (!geometry.pdd)
      q.tpr = ratio;
    else if (near(geometry.ssdMm, kTprPddSsdMm))
      q.tpr = tprFromPddRatio(ratio);
  }
  return q;
}

CurveAgreement analyseCurve(std::span<const double> measuredDepths,
                            std::span<const double> measuredValues, const ModelCurve& model,
                            const QualityGeometry& geometry) {
  CurveAgreement a;
  const std::size_t n = measuredDepths.size();
  if (n == 0 || model.depths.empty()) return a;
  // The largest measured point, not the parabola's vertex, is the denominator: a model value of
  // 98.5 against a measured 100 with maximum 100 gives -1.5 %.
  a.referenceMaximum = largest(measuredValues);
  a.buildUpEnd = peakOf(measuredDepths, measuredValues).depth;
  a.doseDifference.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    a.doseDifference[i] =
        100.0 * (interpolate(model.depths, model.values, measuredDepths[i]) - measuredValues[i]) /
        a.referenceMaximum;
  std::vector<bool> buildUp(n), beyond(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Points strictly shallower than the refined measured maximum form the build-up; the rest
    // count as beyond it.
    buildUp[i] = measuredDepths[i] < a.buildUpEnd;
    beyond[i] = !buildUp[i];
  }
  for (std::size_t c = 0; c < kGammaCriteria.size(); ++c) {
    a.gamma[c] =
        gammaIndex(measuredDepths, measuredValues, model.depths, model.values, kGammaCriteria[c]);
    a.gammaAll[c] = summariseGamma(a.gamma[c]);
    a.gammaBuildUp[c] = summariseGamma(a.gamma[c], buildUp);
  }
  a.beyondMaximum = summariseDifference(measuredDepths, a.doseDifference, beyond);
  a.buildUp = summariseDifference(measuredDepths, a.doseDifference, buildUp);
  a.measured = beamQuality(measuredDepths, measuredValues, geometry);

  const auto estimate = figures(beamQuality(model.depths, model.values, geometry));
  std::array<double, 4> sigma;
  sigma.fill(kNoValue);
  // A spread needs at least two replicas; with fewer, every model sigma stays NaN.
  if (model.replicas.size() >= 2) {
    core::Jackknife jackknife(4);
    for (const auto& replica : model.replicas) {
      const auto f = figures(beamQuality(model.depths, replica, geometry));
      jackknife.add(f);
    }
    for (std::size_t k = 0; k < 4; ++k) sigma[k] = jackknife.sigma(k);
  }
  Estimate* out[4] = {&a.model.dmax, &a.model.r50, &a.model.d10, &a.model.tpr};
  for (std::size_t k = 0; k < 4; ++k) {
    out[k]->value = estimate[k];
    // A figure the model curve itself cannot give keeps a NaN sigma, even if some replicas gave
    // it.
    out[k]->sigma = std::isnan(estimate[k]) ? kNoValue : sigma[k];
  }
  return a;
}

}  // namespace tuning
