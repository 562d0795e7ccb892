#include "tuning/fit_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/statistics.h"

namespace tuning {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kStepE = 0.1;  // [MeV] wide enough to span the 50 keV bin structure in E
constexpr double kStepT = 0.3;  // [mm]

double clampE(const FitOptions& o, double E) { return std::clamp(E, o.energyLow, o.energyHigh); }
double clampT(const FitOptions& o, double t) { return std::clamp(t, o.filterLow, o.filterHigh); }

double chi2At(FitObjective& objective, double E, double t, int replica) {
  auto e = objective.evaluate(E, t, false, replica);
  return e.ok ? e.chi2 : kInfinity;
}

// Golden section for the minimum of the chi-square over t in [lo, hi] at energy E, down to an
// interval of 0.02 mm; the two last probes and their chi-squares.
struct Section {
  double a = 0.0, b = 0.0, ca = 0.0, cb = 0.0;
};
Section goldenSection(FitObjective& objective, double E, double lo, double hi, int replica) {
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  Section s;
  s.a = hi - g * (hi - lo);
  s.b = lo + g * (hi - lo);
  s.ca = chi2At(objective, E, s.a, replica);
  s.cb = chi2At(objective, E, s.b, replica);
  while (hi - lo > 0.02) {
    if (s.ca < s.cb) {
      hi = s.b;
      s.b = s.a;
      s.cb = s.ca;
      s.a = hi - g * (hi - lo);
      s.ca = chi2At(objective, E, s.a, replica);
    } else {
      lo = s.a;
      s.a = s.b;
      s.ca = s.cb;
      s.b = lo + g * (hi - lo);
      s.cb = chi2At(objective, E, s.b, replica);
    }
  }
  return s;
}

// The normal equations J^T J of the free parameters and the gradient J^T r.
struct Normal {
  double A00 = 0.0, A01 = 0.0, A11 = 0.0, g0 = 0.0, g1 = 0.0;
};
Normal normalEquations(const Jacobian& J, const std::vector<double>& residuals, bool holdE,
                       bool holdT) {
  Normal n;
  for (std::size_t i = 0; i < residuals.size(); ++i) {
    const double r = residuals[i];
    if (!holdE) {
      n.A00 += J.dE[i] * J.dE[i];
      n.g0 += J.dE[i] * r;
    }
    if (!holdT) {
      n.A11 += J.dt[i] * J.dt[i];
      n.g1 += J.dt[i] * r;
    }
    if (!holdE && !holdT) n.A01 += J.dE[i] * J.dt[i];
  }
  return n;
}

// The damped step (dE, dt) for damping lambda; false when the system is singular.
bool dampedStep(const Normal& n, double lambda, bool holdE, bool holdT, double& dE, double& dT) {
  const double a = n.A00 * (1 + lambda), d = n.A11 * (1 + lambda);
  dE = 0;
  dT = 0;
  if (!holdE && !holdT) {
    const double det = a * d - n.A01 * n.A01;
    if (det == 0) return false;
    dE = -(d * n.g0 - n.A01 * n.g1) / det;
    dT = -(a * n.g1 - n.A01 * n.g0) / det;
  } else if (!holdE && a > 0) {
    dE = -n.g0 / a;
  } else if (!holdT && d > 0) {
    dT = -n.g1 / d;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- the objective

std::vector<FitPoint> selectFitPoints(const Reference& reference, const FitOptions& options) {
  std::vector<FitPoint> points;
  for (int f = 1; f <= kFields; ++f) {
    double cut = 0.0;
    if (options.depthMin) {
      cut = *options.depthMin;
    } else {  // deeper than the field's own depth of maximum in the reference
      double m = -1.0;
      for (int k = 1; k <= reference.rows; ++k)
        if (reference.tmr[f][k] > m) {
          m = reference.tmr[f][k];
          cut = reference.depth[k];
        }
    }
    for (int k = 1; k <= reference.rows; ++k) {
      const bool used = (options.depthMin ? reference.depth[k] >= cut : reference.depth[k] > cut) &&
                        reference.depth[k] <= options.depthMax;
      if (used) points.push_back({f, k, reference.depth[k], reference.tmr[f][k], 0.0, 0.0});
    }
  }
  return points;
}

FitObjective::FitObjective(const KernelLibrary& library, const core::LeadCoefficients& lead,
                           const Reference& reference, const FitOptions& options)
    : library_(library),
      lead_(lead),
      options_(options),
      points_(selectFitPoints(reference, options)),
      sigmaPrediction_(points_.size(), 0.0) {}

void FitObjective::refreshWeights(const Prediction& p) {
  for (std::size_t i = 0; i < points_.size(); ++i)
    sigmaPrediction_[i] = sigmaAtDepth(p, points_[i].field, points_[i].depth);
}

double FitObjective::sigmaOf(std::size_t i) const {
  const double m = options_.tolerance * points_[i].reference;
  return std::sqrt(m * m + sigmaPrediction_[i] * sigmaPrediction_[i]);
}

Evaluation FitObjective::evaluate(double E, double t, bool withSigma, int replica) {
  Evaluation e;
  if (options_.cancel && options_.cancel->load()) {
    failure_ = fitCancelled();
    return e;
  }
  ++evaluations_;
  auto weights = spectrumWeights(lead_, E, options_.Z, t);
  if (!weights) return e;
  auto p = predict(library_, weights.value(), withSigma, replica);
  if (!p) {
    failure_ = p.failure();
    return e;
  }
  e.prediction = p.take();
  e.residuals.resize(points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double r =
        (tmrAtDepth(e.prediction, points_[i].field, points_[i].depth) - points_[i].reference) /
        sigmaOf(i);
    e.residuals[i] = r;
    e.chi2 += r * r;
  }
  e.ok = std::isfinite(e.chi2);
  return e;
}

// ---------------------------------------------------------------- the search

double profileValley(FitObjective& objective, double E, int replica, double& chi2) {
  const FitOptions& o = objective.options();
  if (o.fixedFilter) {
    chi2 = chi2At(objective, E, *o.fixedFilter, replica);
    return *o.fixedFilter;
  }
  const double step = 5.0;
  double bestT = o.filterLow, bestC = chi2At(objective, E, o.filterLow, replica);
  for (double t = o.filterLow + step; t < o.filterHigh + step - 1e-9; t += step) {
    const double tt = std::min(t, o.filterHigh);
    const double c = chi2At(objective, E, tt, replica);
    if (c < bestC) {
      bestC = c;
      bestT = tt;
    }
  }
  const Section s = goldenSection(objective, E, std::max(o.filterLow, bestT - step),
                                  std::min(o.filterHigh, bestT + step), replica);
  chi2 = std::min({s.ca, s.cb, bestC});
  return chi2 == bestC ? bestT : (s.ca < s.cb ? s.a : s.b);
}

void scanEnergies(FitObjective& objective, double from, double to, double step, int replica,
                  ScanPoint& best) {
  for (double E = from; E <= to + 1e-9; E += step) {
    double c = 0.0;
    const double t = profileValley(objective, E, replica, c);
    if (c < best.chi2) best = {{E, t}, c};
  }
}

ScanPoint coarseSearch(FitObjective& objective) {
  // Energy and filter trade against each other along a narrow curved valley of equal beam
  // hardness, which a plain grid steps over: the scan follows its profile instead.
  const FitOptions& o = objective.options();
  ScanPoint best{{o.fixedEnergy ? *o.fixedEnergy : o.energyLow, 0.0}, kInfinity};
  if (o.fixedEnergy) {
    scanEnergies(objective, *o.fixedEnergy, *o.fixedEnergy, 1.0, -1, best);
  } else {
    scanEnergies(objective, o.energyLow, o.energyHigh, 0.5, -1, best);
    const double centre = best.parameters.E;
    scanEnergies(objective, std::max(o.energyLow, centre - 0.4),
                 std::min(o.energyHigh, centre + 0.4), 0.1, -1, best);
  }
  return best;
}

// ---------------------------------------------------------------- Levenberg-Marquardt

bool residualJacobian(FitObjective& objective, const FitParameters& p, int replica, Jacobian& J) {
  const FitOptions& o = objective.options();
  J.dE.clear();
  J.dt.clear();
  if (!o.fixedEnergy) {
    const double a = clampE(o, p.E - kStepE), b = clampE(o, p.E + kStepE);
    auto lo = objective.evaluate(a, p.t, false, replica);
    auto hi = objective.evaluate(b, p.t, false, replica);
    if (!lo.ok || !hi.ok) return false;
    for (std::size_t i = 0; i < lo.residuals.size(); ++i)
      J.dE.push_back((hi.residuals[i] - lo.residuals[i]) / (b - a));
  }
  if (!o.fixedFilter) {
    const double a = clampT(o, p.t - kStepT), b = clampT(o, p.t + kStepT);
    auto lo = objective.evaluate(p.E, a, false, replica);
    auto hi = objective.evaluate(p.E, b, false, replica);
    if (!lo.ok || !hi.ok) return false;
    for (std::size_t i = 0; i < lo.residuals.size(); ++i)
      J.dt.push_back((hi.residuals[i] - lo.residuals[i]) / (b - a));
  }
  return true;
}

FitParameters levenbergMarquardt(FitObjective& objective, FitParameters p, int replica) {
  const FitOptions& o = objective.options();
  const bool holdE = o.fixedEnergy.has_value(), holdT = o.fixedFilter.has_value();
  auto current = objective.evaluate(p.E, p.t, false, replica);
  double lambda = 1e-2;
  Jacobian J;
  for (int iteration = 0; iteration < 60 && current.ok; ++iteration) {
    if (!residualJacobian(objective, p, replica, J)) break;
    const Normal n = normalEquations(J, current.residuals, holdE, holdT);
    bool improved = false;
    for (int tries = 0; tries < 12 && !improved; ++tries) {
      double dE = 0, dT = 0;
      if (!dampedStep(n, lambda, holdE, holdT, dE, dT)) break;
      const FitParameters trial{holdE ? p.E : clampE(o, p.E + dE),
                                holdT ? p.t : clampT(o, p.t + dT)};
      auto e = objective.evaluate(trial.E, trial.t, false, replica);
      if (e.ok && e.chi2 < current.chi2) {
        const double gain = current.chi2 - e.chi2;
        p = trial;
        current = std::move(e);
        lambda = std::max(lambda / 3.0, 1e-7);
        improved = true;
        if (gain < 1e-6 * current.chi2) return p;
      } else {
        lambda *= 4.0;
      }
    }
    if (!improved) break;
  }
  return p;
}

// ---------------------------------------------------------------- uncertainty

ParameterCovariance scatterCovariance(const Jacobian& J, double chi2Reduced, bool holdE,
                                      bool holdT) {
  const std::size_t n = holdE ? J.dt.size() : J.dE.size();
  const Normal A = normalEquations(J, std::vector<double>(n, 0.0), holdE, holdT);
  const double s = std::max(1.0, chi2Reduced);
  ParameterCovariance c;
  if (!holdE && !holdT) {
    const double det = A.A00 * A.A11 - A.A01 * A.A01;
    if (det > 0) {
      c.EE = A.A11 / det * s;
      c.tt = A.A00 / det * s;
      c.Et = -A.A01 / det * s;
    } else {
      c.EE = c.tt = kInfinity;
    }
  } else if (!holdE) {
    c.EE = A.A00 > 0 ? s / A.A00 : kInfinity;
  } else {
    c.tt = A.A11 > 0 ? s / A.A11 : kInfinity;
  }
  return c;
}

ParameterCovariance libraryRefitCovariance(FitObjective& objective, const FitParameters& optimum,
                                           int batches) {
  // The library's own noise is coherent over depth (one bin's batches move a whole curve), which
  // the diagonal weights cannot carry: each replica is refitted on its own.
  const FitOptions& o = objective.options();
  core::Jackknife jackknife(2);
  for (int j = 0; j < batches; ++j) {
    ScanPoint best{optimum, kInfinity};
    if (o.fixedEnergy)
      scanEnergies(objective, optimum.E, optimum.E, 1.0, j, best);
    else
      scanEnergies(objective, std::max(o.energyLow, optimum.E - 1.0),
                   std::min(o.energyHigh, optimum.E + 1.0), 0.2, j, best);
    const FitParameters refit = levenbergMarquardt(objective, best.parameters, j);
    const double replica[2] = {refit.E, refit.t};
    jackknife.add(replica);
  }
  return {jackknife.covariance(0, 0), jackknife.covariance(1, 1), jackknife.covariance(0, 1)};
}

std::array<FieldDeviation, kFields + 1> fieldDeviations(const std::vector<FitPoint>& points) {
  std::array<FieldDeviation, kFields + 1> fields{};
  for (const auto& p : points) {
    const double dev = 100.0 * (p.predicted - p.reference) / p.reference;
    auto& fd = fields[p.field];
    ++fd.points;
    fd.rmsPercent += dev * dev;
    fd.maxPercent = std::max(fd.maxPercent, std::abs(dev));
  }
  for (int f = 1; f <= kFields; ++f)
    if (fields[f].points > 0)
      fields[f].rmsPercent = std::sqrt(fields[f].rmsPercent / fields[f].points);
  return fields;
}

}  // namespace tuning
