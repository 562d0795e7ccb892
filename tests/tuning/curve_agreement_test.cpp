// Gamma, dose difference and beam-quality figures against cases worked by hand: identical
// curves, a pure shift, a pure scale, a coarse evaluated curve, and curves whose depth of
// maximum, R50, value at 100 mm and TPR20,10 follow in closed form.
#include "tuning/curve_agreement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tuning {
namespace {

using Shape = std::function<double(double)>;

std::vector<double> grid(double from, double to, double step) {
  std::vector<double> x;
  const int n = static_cast<int>(std::lround((to - from) / step));
  for (int i = 0; i <= n; ++i) x.push_back(from + step * i);
  return x;
}
std::vector<double> sample(const Shape& f, const std::vector<double>& x) {
  std::vector<double> y;
  for (double d : x) y.push_back(f(d));
  return y;
}

// A photon depth curve: a steep build-up to about 15 mm, then an exponential fall.
double pddLike(double x) { return 108.0 * (1.0 - std::exp(-x / 4.0)) * std::exp(-x / 200.0); }
// An edge as steep as 25 % per mm at 60 mm, the steepest a field edge scanned along it gives.
double edge(double x) { return 100.0 / (1.0 + std::exp((x - 60.0) / 1.0)); }
double ramp(double x) { return 100.0 - 0.4 * x; }  // 100 at 0 mm, 10 at 225 mm, 0 at 250 mm
double flat(double) { return 100.0; }

struct NamedShape {
  std::string name;
  Shape f;
  double derivativeStep = 1e-4;
  double slope(double x) const {
    return (f(x + derivativeStep) - f(x - derivativeStep)) / (2 * derivativeStep);
  }
};
const std::vector<NamedShape> kShapes = {{"pdd", pddLike}, {"edge", edge}, {"ramp", ramp}};

TEST(Gamma, IdenticalCurvesGiveZeroAtEveryPointAboveTheCutoff) {
  for (const auto& shape : kShapes)
    for (const auto& criterion : kGammaCriteria) {
      SCOPED_TRACE(shape.name);
      const auto x = grid(0, 250, 1);
      const auto y = sample(shape.f, x);
      const auto g = gammaIndex(x, y, x, y, criterion);
      double top = 0;
      for (double v : y) top = std::max(top, v);
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (y[i] < 0.1 * top)
          EXPECT_TRUE(std::isnan(g[i])) << x[i];
        else
          EXPECT_EQ(g[i], 0.0) << x[i];
      }
    }
}

// Shifted by delta, a curve of local slope s [% of the maximum per mm] has, where it is nearly
// straight, gamma = |delta s| / sqrt(dD^2 + s^2 DTA^2): never above |delta| / DTA, and close to
// it where the slope is steep (0.4975 at 10 % per mm, 2 %/2 mm).
TEST(Gamma, AOneMillimetreShiftStaysAtOrBelowHalfAndReachesItWhereTheDoseIsSteep) {
  for (const auto& shape : {kShapes[0], kShapes[1]})
    for (double delta : {1.0, -1.0}) {
      SCOPED_TRACE(shape.name + " shifted by " + std::to_string(delta));
      const auto x = grid(0, 250, 1);
      const auto y = sample(shape.f, x);
      const auto e = sample([&](double d) { return shape.f(d - delta); }, x);
      const auto g = gammaIndex(x, y, x, e, {2.0, 2.0});
      double top = 0;
      for (double v : y) top = std::max(top, v);
      int steep = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(g[i])) continue;
        EXPECT_LE(g[i], 0.5 + 1e-12) << x[i];
        const double s = std::abs(shape.slope(x[i])) * 100.0 / top;
        // Where the slope changes little over the millimetre, the straight-line value holds.
        if (x[i] >= 2 && std::abs(shape.slope(x[i] - 1) - shape.slope(x[i] + 1)) < 0.05 * s) {
          const double expected = s / std::sqrt(4.0 + 4.0 * s * s);
          EXPECT_NEAR(g[i], expected, 0.01) << x[i];
        }
        if (s >= 10.0) {
          ++steep;
          EXPECT_GT(g[i], 0.49) << x[i];
        }
      }
      EXPECT_GT(steep, 2);
    }
}

// Scaled by 1.03: on a plateau the dose term alone, 3 % / 2 % = 1.5 (3 at 1 %/1 mm), since a
// shift finds nothing better; on the ramp of slope 0.4 % per mm, gamma = 0.03 D / sqrt(dD^2 +
// (1.03 * 0.4 * DTA)^2). Points below 10 % of the maximum are not evaluated.
TEST(Gamma, AThreePercentScaleFailsWhereTheDoseTermAloneExceedsTheCriterion) {
  struct Case {
    std::string name;
    Shape f;
    GammaCriterion c;
    int failures;  // worked by hand from the formula above
    int evaluated;
  };
  const double slope = 1.03 * 0.4;
  const auto rampGamma = [&](double d, GammaCriterion c) {
    return 0.03 * d /
           std::sqrt(c.dosePercent * c.dosePercent + slope * slope * c.distanceMm * c.distanceMm);
  };
  // 2 %/2 mm: fails where 0.03 D > sqrt(4 + 0.6789) = 2.1630, D > 72.10, depth < 69.75 mm: 0 ...
  // 69 (70 points). 1 %/1 mm: D > 36.05, depth < 159.87: 0 ... 159 (160 points). Evaluated: the
  // depths with D >= 10, 0 ... 225 mm (226 points).
  const std::vector<Case> cases = {{"plateau 2/2", flat, {2, 2}, 251, 251},
                                   {"plateau 1/1", flat, {1, 1}, 251, 251},
                                   {"ramp 2/2", ramp, {2, 2}, 70, 226},
                                   {"ramp 1/1", ramp, {1, 1}, 160, 226}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = grid(0, 250, 1);
    const auto y = sample(c.f, x);
    const auto e = sample([&](double d) { return 1.03 * c.f(d); }, x);
    const auto g = gammaIndex(x, y, x, e, c.c);
    const auto s = summariseGamma(g);
    EXPECT_EQ(s.points, c.evaluated);
    EXPECT_EQ(s.points - s.passed, c.failures);
    EXPECT_NEAR(s.passRate, 100.0 * (c.evaluated - c.failures) / c.evaluated, 1e-9);
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(g[i])) continue;
      if (c.name.rfind("plateau", 0) == 0) {
        // Away from the ends, where a shift off the curve cannot help either.
        EXPECT_NEAR(g[i], 3.0 / c.c.dosePercent, 1e-9) << x[i];
      } else if (x[i] >= 5 && x[i] <= 220) {
        // The minimum over samples 0.1 mm apart lies at most 0.05 mm from the true one.
        const double exact = rampGamma(y[i], c.c);
        const double a = c.c.distanceMm, b = c.c.dosePercent;
        const double worst =
            std::sqrt(exact * exact + 0.0025 * (1 / (a * a) + slope * slope / (b * b)));
        EXPECT_GE(g[i], exact - 1e-9) << x[i];
        EXPECT_LE(g[i], worst + 1e-9) << x[i];
      }
    }
  }
}

// An evaluated curve given every 2 mm, at depths between the reference's (-1, 1, 3 ... mm),
// gives the gamma of the same curve given every 0.1 mm (the points of its broken line): the
// evaluated curve is resampled, not read at its points. Read at its points alone, gamma would be
// larger wherever the nearest point is 1 mm away and the dose steep.
TEST(Gamma, ACoarseEvaluatedCurveGivesTheGammaOfAFinelySampledOne) {
  for (const auto& shape : kShapes)
    for (double shift : {0.0, 0.7}) {
      SCOPED_TRACE(shape.name + " shift " + std::to_string(shift));
      const auto x = grid(0, 250, 1);
      const auto y = sample(shape.f, x);
      const auto coarse = grid(-1, 251, 2);
      const auto coarseValues = sample([&](double d) { return shape.f(d - shift); }, coarse);
      const auto fine = grid(-1, 251, 0.1);
      const auto fineValues =
          sample([&](double d) { return interpolate(coarse, coarseValues, d); }, fine);
      for (const auto& c : kGammaCriteria) {
        const auto gc = gammaIndex(x, y, coarse, coarseValues, c);
        const auto gf = gammaIndex(x, y, fine, fineValues, c);
        const auto pointsOnly = gammaIndex(x, y, coarse, coarseValues, c, 10.0, 1e6);
        int larger = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
          if (std::isnan(gf[i])) continue;
          EXPECT_NEAR(gc[i], gf[i], 1e-9) << x[i];
          larger += pointsOnly[i] > gc[i] + 0.05;
        }
        EXPECT_GT(larger, 0);
      }
    }
}

TEST(Gamma, DoseDifferenceBeyondTheMaximumAndTheBuildUpAreSummarisedApart) {
  // A measured peak of 97.5 between 10 and 11 mm (slopes 5 per mm), a plateau of 75 beyond
  // 15.5 mm; the model 3 low up to 10 mm and 1 high from 11 mm: 3.077 % and 1.026 % of the
  // measured maximum.
  const auto x = grid(0, 100, 1);
  const Shape m = [](double d) { return d < 15.5 ? 100.0 - 5.0 * std::abs(d - 10.5) : 75.0; };
  const auto measured = sample(m, x);
  ModelCurve model;
  model.depths = grid(0, 100, 0.5);
  model.values =
      sample([&](double d) { return d < 10.75 ? m(d) - 3.0 : m(d) + 1.0; }, model.depths);
  const auto a = analyseCurve(x, measured, model, {false, 100.0});
  EXPECT_GT(a.buildUpEnd, 10.0);
  EXPECT_LT(a.buildUpEnd, 11.0);
  EXPECT_EQ(a.beyondMaximum.points, 90);
  EXPECT_NEAR(a.beyondMaximum.maxAbs, 100.0 / 97.5, 1e-12);
  EXPECT_NEAR(a.beyondMaximum.rms, 100.0 / 97.5, 1e-12);
  EXPECT_TRUE(a.beyondMaximum.pass);
  EXPECT_EQ(a.buildUp.points, 11);
  EXPECT_NEAR(a.buildUp.maxAbs, 300.0 / 97.5, 1e-12);
  EXPECT_NEAR(a.buildUp.rms, 300.0 / 97.5, 1e-12);
  EXPECT_FALSE(a.buildUp.pass);
  // In the build-up the slope (5.1 % per mm) lets a shift of well under 1 mm agree at 2 %/2 mm.
  EXPECT_EQ(a.gammaBuildUp[0].points, 11);
  EXPECT_EQ(a.gammaBuildUp[0].passed, 11);
  // On the plateau, parallel curves: the dose term alone, 1.026 / 2 and 1.026 / 1.
  EXPECT_NEAR(a.gammaAll[0].max, 0.5 * 100.0 / 97.5, 1e-9);
  EXPECT_NEAR(a.gammaAll[1].max, 100.0 / 97.5, 1e-9);
  EXPECT_EQ(a.gammaAll[0].points, 101);
}

TEST(BeamQuality, TheDepthOfMaximumIsTheVertexOfTheParabolaThroughThePointsNearIt) {
  const auto x = grid(0, 40, 1);
  const auto y = sample([](double d) { return 100.0 - 0.3 * (d - 17.3) * (d - 17.3); }, x);
  const Peak p = peakOf(x, y);
  EXPECT_NEAR(p.depth, 17.3, 1e-9);
  EXPECT_NEAR(p.value, 100.0, 1e-9);
}

// A parabolic top 1 - k (d - 20)^2 out to 26 mm, then an exponential fall c exp(-mu (d - 26)),
// c = 1 - 36 k: depth of maximum 20 mm, R50 = 26 + ln(2c) / mu, value at 100 mm
// 100 c exp(-74 mu), ratio at 200 and 100 mm exp(-100 mu); as a PDD of 10 x 10 at SSD 100 cm,
// TPR20,10 = 1.2661 exp(-100 mu) - 0.0595.
double topThenFall(double d, double mu) {
  const double k = 0.0002, c = 1.0 - 36.0 * k;
  return d <= 26.0 ? 1.0 - k * (d - 20.0) * (d - 20.0) : c * std::exp(-mu * (d - 26.0));
}

TEST(BeamQuality, FiguresOfAnExponentialCurveFollowInClosedForm) {
  const double mu = 0.005, top = 1.0 - 36.0 * 0.0002;
  const auto x = grid(0, 300, 0.5);
  const auto y = sample([&](double d) { return topThenFall(d, mu); }, x);
  struct Case {
    std::string name;
    QualityGeometry g;
    double tpr;  // NaN: none
  };
  const double ratio = std::exp(-100 * mu);
  const std::vector<Case> cases = {
      {"TMR 10x10", {false, 100.0}, ratio},
      {"TMR 15x15", {false, 150.0}, kNoValue},
      {"PDD 10x10 SSD 100", {true, 100.0, 1000.0}, 1.2661 * ratio - 0.0595},
      {"PDD 10x10 SSD 90", {true, 100.0, 900.0}, kNoValue},
      {"PDD 20x20 SSD 100", {true, 200.0, 1000.0}, kNoValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BeamQuality q = beamQuality(x, y, c.g);
    EXPECT_NEAR(q.dmax, 20.0, 1e-9);
    EXPECT_NEAR(q.r50, 26.0 + std::log(2.0 * top) / mu, 0.01);
    EXPECT_NEAR(q.d10, 100.0 * top * std::exp(-74 * mu), 1e-4);
    if (std::isnan(c.tpr))
      EXPECT_TRUE(std::isnan(q.tpr));
    else
      EXPECT_NEAR(q.tpr, c.tpr, 1e-5);
  }
  // A curve that never falls to half has no R50; one that stops short of 200 mm no TPR20,10.
  const auto shallow = grid(0, 150, 0.5);
  const BeamQuality q =
      beamQuality(shallow, sample([&](double d) { return y[0] + 0 * d; }, shallow), {false, 100.0});
  EXPECT_TRUE(std::isnan(q.r50));
  EXPECT_TRUE(std::isnan(q.tpr));
}

// The model's sigma is the jackknife over its replicas: sqrt((B-1)/B sum (t_j - mean)^2).
TEST(BeamQuality, TheModelsSigmaIsTheJackknifeOverItsReplicas) {
  const auto x = grid(0, 300, 0.5);
  const auto curve = [&](double mu) {
    return sample([&](double d) { return topThenFall(d, mu); }, x);
  };
  ModelCurve model;
  model.depths = x;
  model.values = curve(0.005);
  const std::vector<double> mus = {0.0049, 0.0051, 0.00505, 0.00495};
  double mean = 0;
  for (double mu : mus) {
    model.replicas.push_back(curve(mu));
    mean += std::exp(-100 * mu) / 4;
  }
  double sum = 0;
  for (double mu : mus) sum += std::pow(std::exp(-100 * mu) - mean, 2);
  const auto a = analyseCurve(x, model.values, model, {false, 100.0});
  EXPECT_NEAR(a.model.tpr.value, std::exp(-0.5), 1e-9);
  EXPECT_NEAR(a.model.tpr.sigma, std::sqrt(0.75 * sum), 1e-9);
  EXPECT_NEAR(a.model.dmax.sigma, 0.0, 1e-9);  // every replica peaks at 20 mm
  EXPECT_GT(a.model.r50.sigma, 1.0);
  EXPECT_NEAR(a.measured.tpr, a.model.tpr.value, 1e-12);
}

}  // namespace
}  // namespace tuning
