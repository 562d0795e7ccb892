#include "tuning/fit_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/statistics.h"
#include "tuning/composite_bin.h"

namespace tuning {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kStepE = 0.1;  // [MeV] wide enough to span the 50 keV bin structure in E
constexpr double kStepT = 0.3;  // [mm]
// Half the width of the thickness window searched near a known point of the valley [mm]: the
// valley's thickness moves by a few mm per 0.5 MeV.
constexpr double kNearWindow = 8.0;
// A minimum closer than this to an end of that window [mm] lies at the end: the window moves on,
// at most kMaxSlides times (about 100 mm).
constexpr double kWindowEnd = 0.05;
constexpr int kMaxSlides = 12;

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

namespace {

// The rows of a reference table: the table prediction's TMR at each row's field and depth.
PointPrediction tableModel(const std::vector<FitPoint>& points) {
  return [&points](const KernelLibrary&, const BinWeights&, const Prediction& table, bool withSigma,
                   int, const BinWeights&, std::vector<double>& values,
                   std::vector<double>& sigma) -> core::Status {
    values.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
      values[i] = tmrAtDepth(table, points[i].field, points[i].depth);
    if (withSigma) {
      sigma.resize(points.size());
      for (std::size_t i = 0; i < points.size(); ++i)
        sigma[i] = sigmaAtDepth(table, points[i].field, points[i].depth);
    }
    return {};
  };
}

}  // namespace

FitObjective::FitObjective(const KernelLibrary& library, const core::LeadCoefficients& lead,
                           const Reference& reference, const FitOptions& options)
    : library_(library),
      lead_(lead),
      options_(options),
      points_(selectFitPoints(reference, options)),
      model_(tableModel(points_)),
      sigmaPrediction_(points_.size(), 0.0) {}

FitObjective::FitObjective(const KernelLibrary& library, const core::LeadCoefficients& lead,
                           std::vector<FitPoint> points, const FitOptions& options,
                           PointPrediction model, int curves)
    : library_(library),
      lead_(lead),
      options_(options),
      points_(std::move(points)),
      model_(std::move(model)),
      curves_(curves),
      condense_(true),
      sigmaPrediction_(points_.size(), 0.0) {}

void FitObjective::refreshWeights(const Prediction& p) {
  for (std::size_t i = 0; i < points_.size(); ++i)
    sigmaPrediction_[i] = sigmaAtDepth(p, points_[i].field, points_[i].depth);
}

void FitObjective::refreshWeights(const Evaluation& e) {
  if (e.sigma.size() == points_.size()) sigmaPrediction_ = e.sigma;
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
  const KernelLibrary* source = &library_;
  BinWeights sourceWeights = weights.value();
  int sourceReplica = replica;
  std::optional<KernelLibrary> condensed;
  if (condense_) {
    // The curves' ring sums come from their own projections (the model), not from the
    // composite's ring kernel.
    auto c = condenseSpectrum(library_, sourceWeights, withSigma && replica < 0, replica, false);
    if (!c) {
      failure_ = c.failure();
      return e;
    }
    condensed = c.take();
    source = &*condensed;
    sourceWeights = compositeWeights();
    sourceReplica = -1;
  }
  auto p = predict(*source, sourceWeights, withSigma && replica < 0, sourceReplica);
  if (!p) {
    failure_ = p.failure();
    return e;
  }
  e.prediction = p.take();
  if (auto m = model_(*source, sourceWeights, e.prediction, withSigma && replica < 0, sourceReplica,
                      weights.value(), e.values, e.sigma);
      !m || e.values.size() != points_.size()) {
    if (!m) failure_ = m.failure();
    return e;
  }
  if (curves_ > 0) {
    // Each curve's scale in closed form for the held weights.
    std::vector<double> pm(static_cast<std::size_t>(curves_), 0.0), pp(pm);
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const int c = points_[i].curve;
      if (c < 1 || c > curves_) continue;
      const double w = 1.0 / (sigmaOf(i) * sigmaOf(i));
      pm[c - 1] += w * e.values[i] * points_[i].reference;
      pp[c - 1] += w * e.values[i] * e.values[i];
    }
    e.scales.assign(pm.size(), 1.0);
    for (std::size_t c = 0; c < pm.size(); ++c)
      if (pp[c] > 0.0) e.scales[c] = pm[c] / pp[c];
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const int c = points_[i].curve;
      if (c < 1 || c > curves_) continue;
      e.values[i] *= e.scales[c - 1];
      if (i < e.sigma.size()) e.sigma[i] *= e.scales[c - 1];
    }
  }
  e.residuals.resize(points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double r = (e.values[i] - points_[i].reference) / sigmaOf(i);
    e.residuals[i] = r;
    e.chi2 += r * r;
  }
  if (const auto& prior = options_.energyPrior; prior && !options_.fixedEnergy) {
    // The prior is one more residual: Levenberg-Marquardt, the covariance and the valley's
    // profile all see it.
    const double r = (E - prior->mean) / prior->sigma;
    e.residuals.push_back(r);
    e.chi2 += r * r;
  }
  e.ok = std::isfinite(e.chi2);
  return e;
}

// ---------------------------------------------------------------- the search

double profileValley(FitObjective& objective, double E, int replica, double& chi2,
                     std::optional<double> near) {
  const FitOptions& o = objective.options();
  if (o.fixedFilter) {
    chi2 = chi2At(objective, E, *o.fixedFilter, replica);
    return *o.fixedFilter;
  }
  if (near) {  // a golden section within kNearWindow of the given thickness
    double centre = *near, best = *near;
    // Behind a thick filter the valley's thickness moves by more than the window per step in
    // energy: while the minimum sits at an end of the window inside the range, the window
    // moves on to that end and the search is repeated.
    for (int slide = 0; slide <= kMaxSlides; ++slide) {
      const double lo = std::max(o.filterLow, centre - kNearWindow);
      const double hi = std::min(o.filterHigh, centre + kNearWindow);
      const Section s = goldenSection(objective, E, lo, hi, replica);
      chi2 = std::min(s.ca, s.cb);
      best = s.ca < s.cb ? s.a : s.b;
      // The golden section never probes its ends: an end on the range's edge is probed too,
      // as the valley often runs along it.
      for (const double edge : {o.filterLow, o.filterHigh}) {
        if (edge != lo && edge != hi) continue;
        const double c = chi2At(objective, E, edge, replica);
        if (c < chi2) {
          chi2 = c;
          best = edge;
        }
      }
      if (best - lo < kWindowEnd && lo > o.filterLow)
        centre = lo;
      else if (hi - best < kWindowEnd && hi < o.filterHigh)
        centre = hi;
      else
        break;
    }
    return best;
  }
  const double step = 10.0;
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
    scanEnergies(objective, o.energyLow, o.energyHigh, 1.0, -1, best);
    if (best.parameters.E + 1.0 > o.energyHigh) {  // the last step may fall short of the edge
      double c = 0.0;
      const double t = profileValley(objective, o.energyHigh, -1, c);
      if (c < best.chi2) best = {{o.energyHigh, t}, c};
    }
    const double centre = best.parameters.E;
    scanEnergies(objective, std::max(o.energyLow, centre - 0.9),
                 std::min(o.energyHigh, centre + 0.9), 0.1, -1, best);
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
                                           int batches, const std::vector<ValleyPoint>& valley) {
  // The library's own noise is coherent over depth (one bin's batches move a whole curve), which
  // the diagonal weights cannot carry: each replica is refitted on its own.
  const FitOptions& o = objective.options();
  core::Jackknife jackknife(2);
  // The whole library's valley at E, linear between the profile's points: each replica's valley
  // lies close to it.
  auto near = [&](double E) -> std::optional<double> {
    for (std::size_t i = 1; i < valley.size(); ++i)
      if (E <= valley[i].energy + 1e-9) {
        const ValleyPoint &a = valley[i - 1], &b = valley[i];
        return a.filter + (E - a.energy) / (b.energy - a.energy) * (b.filter - a.filter);
      }
    return std::nullopt;
  };
  for (int j = 0; j < batches; ++j) {
    ScanPoint best{optimum, kInfinity};
    if (o.fixedEnergy) {
      scanEnergies(objective, optimum.E, optimum.E, 1.0, j, best);
    } else {
      for (double E = std::max(o.energyLow, optimum.E - 1.0);
           E <= std::min(o.energyHigh, optimum.E + 1.0) + 1e-9; E += 0.2) {
        double c = 0.0;
        const double t = profileValley(objective, E, j, c, near(E));
        if (c < best.chi2) best = {{E, t}, c};
      }
    }
    const FitParameters refit = levenbergMarquardt(objective, best.parameters, j);
    const double replica[2] = {refit.E, refit.t};
    jackknife.add(replica);
  }
  return {jackknife.covariance(0, 0), jackknife.covariance(1, 1), jackknife.covariance(0, 1)};
}

// ---------------------------------------------------------------- the valley

double meanPhotonEnergy(const BinWeights& weights) {
  double sum = 0.0, energy = 0.0;
  for (int bin = 1; bin <= kBins; ++bin) {
    sum += weights[bin];
    energy += weights[bin] * 0.001 * core::binEnergy(bin);
  }
  return sum > 0.0 ? energy / sum : 0.0;
}

std::vector<ValleyPointDetail> profileAlongValley(FitObjective& objective, double step,
                                                  const FitParameters& optimum,
                                                  double optimumChi2) {
  const FitOptions& o = objective.options();
  const int n = static_cast<int>(std::ceil((o.energyHigh - o.energyLow) / step - 1e-9));
  std::vector<ValleyPointDetail> profile(static_cast<std::size_t>(n) + 1);
  // From the optimum's grid point outward, each thickness searched near its neighbour's.
  int start = std::clamp(static_cast<int>(std::lround((optimum.E - o.energyLow) / step)), 0, n);
  auto at = [&](int i, std::optional<double> near) {
    const double E = std::min(o.energyHigh, o.energyLow + i * step);
    ValleyPointDetail& d = profile[static_cast<std::size_t>(i)];
    double c = 0.0;
    d.point.energy = E;
    d.point.filter = profileValley(objective, E, -1, c, near);
    auto e = objective.evaluate(E, d.point.filter, false);
    auto w = spectrumWeights(objective.filter(), E, o.Z, d.point.filter);
    d.point.chi2 = e.ok ? e.chi2 : kInfinity;
    d.point.deltaChi2 = d.point.chi2 - optimumChi2;
    if (e.ok) {
      d.point.tpr = e.prediction.tpr;
      d.depthOfMaximum = e.prediction.depthOfMaximum;
    }
    if (w) d.point.meanEnergy = meanPhotonEnergy(w.value());
    return d.point.filter;
  };
  const double centre = at(start, optimum.t);
  double t = centre;
  for (int i = start + 1; i <= n; ++i) t = at(i, t);
  t = centre;
  for (int i = start - 1; i >= 0; --i) t = at(i, t);
  return profile;
}

namespace {

// Spread of a quantity over the region: half its range.
struct Spread {
  double low = kInfinity, high = -kInfinity;
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  double half() const { return high >= low ? 0.5 * (high - low) : 0.0; }
};

ParameterInterval intervalOf(const Spread& s, bool lowEdge, bool highEdge) {
  ParameterInterval i;
  i.low = s.low;
  i.high = s.high;
  if (lowEdge && highEdge)
    i.kind = ParameterInterval::Kind::unbounded;
  else if (highEdge)
    i.kind = ParameterInterval::Kind::atLeast;
  else if (lowEdge)
    i.kind = ParameterInterval::Kind::atMost;
  return i;
}

}  // namespace

OpenValley valleyRegion(const std::vector<ValleyPointDetail>& profile, const FitOptions& options,
                        double level, const ValleyPointDetail& at, double tprLibrarySigma) {
  constexpr double kEdge = 1e-6;
  Spread E, t, tpr, mean;
  std::array<Spread, kFields + 1> depth{};
  auto take = [&](const ValleyPointDetail& d, double energy, double filter) {
    E.add(energy);
    t.add(filter);
    tpr.add(d.point.tpr);
    mean.add(d.point.meanEnergy);
    for (int f = 1; f <= kFields; ++f) depth[f].add(d.depthOfMaximum[f]);
  };
  take(at, at.point.energy, at.point.filter);
  for (std::size_t i = 0; i < profile.size(); ++i) {
    const auto& d = profile[i];
    if (d.point.deltaChi2 <= level) {
      take(d, d.point.energy, d.point.filter);
      continue;
    }
    // Where the region ends between this point and an inner neighbour: linear in deltaChi2.
    for (const std::size_t j : {i - 1, i + 1}) {
      if (j >= profile.size() || !(profile[j].point.deltaChi2 <= level)) continue;
      const auto& in = profile[j].point;
      const double a = (level - in.deltaChi2) / (d.point.deltaChi2 - in.deltaChi2);
      take(profile[j], in.energy + a * (d.point.energy - in.energy),
           in.filter + a * (d.point.filter - in.filter));
    }
  }
  OpenValley v;
  const bool eLow = !options.fixedEnergy && E.low <= options.energyLow + kEdge;
  const bool eHigh = !options.fixedEnergy && E.high >= options.energyHigh - kEdge;
  const bool tLow = !options.fixedFilter && t.low <= options.filterLow + kEdge;
  const bool tHigh = !options.fixedFilter && t.high >= options.filterHigh - kEdge;
  v.open = eLow || eHigh || tLow || tHigh;
  v.energy = intervalOf(E, eLow, eHigh);
  v.filter = intervalOf(t, tLow, tHigh);
  v.tpr = {at.point.tpr, std::hypot(tpr.half(), tprLibrarySigma)};
  v.meanEnergy = {at.point.meanEnergy, mean.half()};
  // A depth of maximum is read on the 1 mm grid: its rounding adds 1 / sqrt(12) mm.
  for (int f = 1; f <= kFields; ++f)
    v.depthOfMaximum[f] = {static_cast<double>(at.depthOfMaximum[f]),
                           std::hypot(depth[f].half(), 1.0 / std::sqrt(12.0))};
  return v;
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
