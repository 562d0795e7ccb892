// The steps of the fit on their own: which reference values are used, the covariance of the
// scatter from a known Jacobian, and the per-field deviations.
#include "tuning/fit_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tuning {
namespace {

// A reference of rows at `depths` whose fields all peak at `peakRow`.
Reference peakedReference(const std::vector<double>& depths, int peakRow) {
  Reference r;
  r.rows = static_cast<int>(depths.size());
  for (int k = 1; k <= r.rows; ++k) {
    r.depth[k] = depths[static_cast<std::size_t>(k - 1)];
    for (int f = 1; f <= kFields; ++f) r.tmr[f][k] = 1.0 - 0.01 * std::abs(k - peakRow) - 0.001 * f;
  }
  return r;
}

TEST(FitSteps, PointsLieBeyondEachFieldsMaximumOrTheGivenDepth) {
  const Reference r = peakedReference({0, 10, 20, 50, 100, 200, 298}, 3);  // maxima at 20 mm
  FitOptions options;
  struct Case {
    std::optional<double> depthMin;
    double depthMax;
    std::vector<double> depths;  // of every field's points
  };
  const Case cases[] = {
      {std::nullopt, 295.0, {50, 100, 200}},  // deeper than the maximum, not beyond 295 mm
      {std::nullopt, 300.0, {50, 100, 200, 298}},
      {20.0, 295.0, {20, 50, 100, 200}},  // a depth of its own counts its own row too
      {100.0, 150.0, {100}},
  };
  for (const Case& c : cases) {
    options.depthMin = c.depthMin;
    options.depthMax = c.depthMax;
    const auto points = selectFitPoints(r, options);
    ASSERT_EQ(points.size(), kFields * c.depths.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      EXPECT_EQ(p.field, 1 + static_cast<int>(i / c.depths.size()));
      EXPECT_EQ(p.depth, c.depths[i % c.depths.size()]);
      EXPECT_EQ(p.reference, r.tmr[p.field][p.row]);
    }
  }
}

TEST(FitSteps, ScatterCovarianceInvertsTheNormalEquations) {
  // Columns (1, 0, 1) and (0, 2, 2): J^T J = [[2, 2], [2, 8]], det 12, inverse [[8, -2], [-2,
  // 2]]/12.
  Jacobian J;
  J.dE = {1.0, 0.0, 1.0};
  J.dt = {0.0, 2.0, 2.0};
  ParameterCovariance c = scatterCovariance(J, 0.5, false, false);
  EXPECT_DOUBLE_EQ(c.EE, 8.0 / 12.0);
  EXPECT_DOUBLE_EQ(c.tt, 2.0 / 12.0);
  EXPECT_DOUBLE_EQ(c.Et, -2.0 / 12.0);
  c = scatterCovariance(J, 3.0, false, false);  // widened by a reduced chi-square above 1
  EXPECT_DOUBLE_EQ(c.EE, 3.0 * 8.0 / 12.0);
  EXPECT_DOUBLE_EQ(c.Et, -3.0 * 2.0 / 12.0);
  Jacobian onlyT;
  onlyT.dt = J.dt;
  c = scatterCovariance(onlyT, 1.0, true, false);  // energy held: 1 / sum dt^2
  EXPECT_DOUBLE_EQ(c.tt, 1.0 / 8.0);
  EXPECT_EQ(c.EE, 0.0);
  Jacobian flat;
  flat.dE = {1.0, 1.0};
  flat.dt = {2.0, 2.0};  // parallel columns: no region
  c = scatterCovariance(flat, 1.0, false, false);
  EXPECT_EQ(c.EE, std::numeric_limits<double>::infinity());
}

TEST(FitSteps, FieldDeviationsInPercent) {
  std::vector<FitPoint> points = {
      {1, 1, 50.0, 1.0, 1.01, 0.0},  // +1 %
      {1, 2, 60.0, 0.5, 0.49, 0.0},  // -2 %
      {3, 1, 50.0, 0.8, 0.8, 0.0},   // 0 %
  };
  const auto d = fieldDeviations(points);
  EXPECT_EQ(d[1].points, 2);
  EXPECT_NEAR(d[1].rmsPercent, std::sqrt((1.0 + 4.0) / 2.0), 1e-9);
  EXPECT_NEAR(d[1].maxPercent, 2.0, 1e-9);
  EXPECT_EQ(d[2].points, 0);
  EXPECT_EQ(d[3].points, 1);
  EXPECT_EQ(d[3].maxPercent, 0.0);
}

}  // namespace
}  // namespace tuning
