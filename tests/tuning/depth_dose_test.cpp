// Depth curves in the measured geometry from a small synthetic library: the TMR of a stored side
// is the table prediction's, the PDD follows the inverse-square relation, a side between stored
// ones has their relative sigma, and bad requests fail.
#include "tuning/depth_dose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/grid.h"

namespace tuning {
namespace {

// Three bins of 1000 histories in 4 batches. Field k's curve rises over the first 15 mm and falls
// exponentially beyond, times (1 + side / 100); each batch perturbs it by a few per cent. The ring
// kernel holds the unperturbed curve in its first ring.
KernelLibrary syntheticLibrary(bool sideIndependent = false) {
  KernelLibrary library;
  library.plan.batches = 4;
  library.plan.histories.fill(0);
  const std::vector<int> bins = {100, 140, 200};
  for (int bin : bins) library.plan.histories[bin] = 1000;
  for (int bin : bins)
    for (int b = 0; b < library.plan.batches; ++b)
      for (int k = 1; k <= kFields; ++k)
        for (int d = 1; d <= kDepths; ++d) {
          const double x = d - 0.5;
          const double shape = (1.0 - std::exp(-x / 5.0)) * std::exp(-x / (150.0 + bin / 4.0));
          const double side = sideIndependent ? 1.0 : 1.0 + core::fieldSides[k] / 100.0;
          const double noise =
              1.0 + 0.02 * std::sin(0.7 * b + 0.01 * d * (sideIndependent ? 1 : k) + bin);
          library.batchMeans.push_back(static_cast<float>(shape * side * noise));
        }
  // The ring kernels: everything in the innermost ring, which every square holds whole, so their
  // ring sums do not depend on the side.
  library.ringMeans.assign(bins.size() * kRingValues, 0.0f);
  for (std::size_t slot = 0; slot < bins.size(); ++slot)
    for (int d = 1; d <= kDepths; ++d) {
      const double x = d - 0.5;
      library.ringMeans[slot * kRingValues + core::ringIndex(1, d)] = static_cast<float>(
          (1.0 - std::exp(-x / 5.0)) * std::exp(-x / (150.0 + bins[slot] / 4.0)));
    }
  library.derive();
  return library;
}

BinWeights weightsOf(const KernelLibrary& library) {
  BinWeights w{};
  for (int bin : library.filledBins) w[bin] = 1.0 + bin / 100.0;
  return w;
}

std::vector<double> binCentres() {
  std::vector<double> depths;
  for (int d = 1; d <= kDepths; ++d) depths.push_back(d - 0.5);
  return depths;
}

TEST(DepthDose, TmrOfAStoredSideIsTheTablePredictionWithItsSigma) {
  const auto library = syntheticLibrary();
  const auto weights = weightsOf(library);
  const auto table = predict(library, weights);
  ASSERT_TRUE(table);
  const auto depths = binCentres();
  for (int k : {1, 4, 10}) {
    CurveGeometry g;
    g.kind = DepthCurveKind::tmr;
    g.sideMm = core::fieldSides[k] * 10.0;
    const auto curve = predictDepthCurve(library, weights, g, depths);
    ASSERT_TRUE(curve) << curve.failure().message;
    for (int d = 1; d <= kDepths; ++d) {
      EXPECT_NEAR(curve->values[d - 1], table->T(k, d), 1e-12) << "field " << k << " bin " << d;
      EXPECT_NEAR(curve->sigma[d - 1], table->sigmaT(k, d), 1e-9) << "field " << k << " bin " << d;
    }
    EXPECT_EQ(curve->depthOfMaximum, table->depthOfMaximum[k] - 0.5);
  }
}

TEST(DepthDose, PddIsTheParallelCurveTimesTheInverseSquareNormalisedAtItsMaximum) {
  // Curves that do not depend on the side isolate the inverse square.
  const auto library = syntheticLibrary(true);
  const auto weights = weightsOf(library);
  CurveGeometry tmr;
  tmr.kind = DepthCurveKind::tmr;
  const auto depths = binCentres();
  const auto t = predictDepthCurve(library, weights, tmr, depths, false);
  ASSERT_TRUE(t);
  for (double ssd : {800.0, 1000.0}) {
    CurveGeometry g;
    g.ssdMm = ssd;
    const auto p = predictDepthCurve(library, weights, g, depths, false);
    ASSERT_TRUE(p);
    std::vector<double> expected(depths.size());
    double top = 0.0;
    for (std::size_t i = 0; i < depths.size(); ++i) {
      const double q = ssd / (ssd + depths[i]);
      expected[i] = t->values[i] * q * q;
      top = std::max(top, expected[i]);
    }
    for (std::size_t i = 0; i < depths.size(); ++i)
      EXPECT_NEAR(p->values[i], 100.0 * expected[i] / top, 1e-9) << "SSD " << ssd << " " << i;
  }
}

// A side between stored ones takes its relative sigma from the stored sides around it (within a
// few per cent: the normalisation of each replica mixes in the spread at the maximum), and its
// curve joins the stored field's as the side reaches it.
TEST(DepthDose, ASideBetweenStoredOnesHasItsNeighboursRelativeSigmaAndJoinsThemContinuously) {
  const auto library = syntheticLibrary();
  const auto weights = weightsOf(library);
  const auto depths = binCentres();
  auto tmrOf = [&](double sideMm) {
    CurveGeometry g;
    g.kind = DepthCurveKind::tmr;
    g.sideMm = sideMm;
    auto p = predictDepthCurve(library, weights, g, depths);
    EXPECT_TRUE(p) << sideMm;
    return p.take();
  };
  const auto four = tmrOf(40.0), five = tmrOf(50.0), six = tmrOf(60.0), near = tmrOf(40.0001);
  int between = 0;
  for (int d = 20; d <= kDepths; ++d) {
    const double r4 = four.sigma[d - 1] / four.values[d - 1];
    const double r6 = six.sigma[d - 1] / six.values[d - 1];
    const double r5 = five.sigma[d - 1] / five.values[d - 1];
    EXPECT_GE(r5, std::min(r4, r6) * 0.97) << d;
    EXPECT_LE(r5, std::max(r4, r6) * 1.03) << d;
    between += std::abs(r5 - r4) > 1e-6 && std::abs(r5 - r6) > 1e-6;
    EXPECT_NEAR(near.values[d - 1], four.values[d - 1], 1e-6) << d;
    EXPECT_NEAR(near.sigma[d - 1], four.sigma[d - 1], 1e-6) << d;
  }
  EXPECT_GT(between, 200);  // neither neighbour's sigma copied
  // Without ring kernels the library cannot give a side between the stored ones.
  KernelLibrary bare = library;
  bare.ringMeans.clear();
  CurveGeometry g;
  g.sideMm = 50.0;
  auto refused = predictDepthCurve(bare, weights, g, depths);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.failure().english.find("run `beamfit library` to build it"), std::string::npos);
}

TEST(DepthDose, SidesDistancesAndDepthsOutsideTheModelAreRefused) {
  const auto library = syntheticLibrary();
  const auto weights = weightsOf(library);
  struct Case {
    double side, ssd, depth;
  };
  for (const Case c : {Case{29.0, 1000.0, 10.0}, Case{351.0, 1000.0, 10.0}, Case{100.0, 0.0, 10.0},
                       Case{100.0, 1000.0, 300.5}, Case{100.0, 1000.0, -1.0}}) {
    CurveGeometry g;
    g.sideMm = c.side;
    g.ssdMm = c.ssd;
    const std::vector<double> depths = {c.depth};
    const auto p = predictDepthCurve(library, weights, g, depths);
    EXPECT_FALSE(p) << c.side << " " << c.ssd << " " << c.depth;
  }
}

}  // namespace
}  // namespace tuning
