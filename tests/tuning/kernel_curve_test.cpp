// Depth curves of any side against the exact ring sum and against a direct run's kernel file. One
// small library (only the bins of a 4 MeV spectrum, few histories, 10 batches) and one batched
// direct run of the same spectrum through Dravik's run sequence with --kernel are made once for
// the suite; the tolerances come from the stated uncertainties of both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "core/results.h"
#include "core/ring_kernel.h"
#include "core/run_files.h"
#include "simulation/engine.h"
#include "simulation/run.h"
#include "simulation/square_fields.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/depth_dose.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

constexpr double kRunHistories = 1500000;       // the direct run
constexpr std::int32_t kLibraryPerBin = 15000;  // each library bin
constexpr int kBatches = 10;

std::vector<double> binCentres() {
  std::vector<double> depths;
  for (int d = 1; d <= kDepths; ++d) depths.push_back(d - 0.5);
  return depths;
}

class KernelCurves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::WorkFolder;
    auto lead = readLead(folder_->path());
    ASSERT_TRUE(lead) << lead.failure().english;
    auto spectrum = spectrumFromParameters(lead.value(), 4.0, 74, 5.0, kRunHistories);
    ASSERT_TRUE(spectrum) << spectrum.failure().english;
    weights_ = new BinWeights(runWeights(spectrum->input));
    const auto counts = dravik::binHistoryCounts(spectrum->input);
    for (int bin = 1; bin <= kBins; ++bin) runHistories_ += counts[bin];

    LibraryPlan plan;
    plan.batches = kBatches;
    plan.seed = 9;
    for (int bin = 1; bin <= spectrum->input.lastBin; ++bin) plan.histories[bin] = kLibraryPerBin;
    BuildOptions options;
    options.threads = 2;
    auto built = buildLibrary(folder_->path(), *folder_ / kLibraryFileName, plan, options);
    ASSERT_TRUE(built) << built.failure().english;
    auto loaded = loadLibrary(folder_->path());
    ASSERT_TRUE(loaded) << loaded.failure().english;
    library_ = new KernelLibrary(loaded.take());

    // The direct run: the spectrum and run files as the workbench writes them, a batched run
    // with its kernel file.
    ASSERT_TRUE(writeSpectrum(spectrum.value(), *folder_ / "S_SPCTL.dat"));
    auto parameters = core::runParametersText("direct", kRunHistories);
    ASSERT_TRUE(parameters);
    folder_->write("B2F.dat", parameters.value());
    dravik::RunOptions run;
    run.batched = true;
    run.batch.threads = 2;
    run.batch.batches = kBatches;
    run.batch.seed = 77;
    run.kernelFile = "direct.krn";
    std::istringstream in;
    std::ostringstream out;
    ASSERT_EQ(dravik::runSimulation(
                  in, out, [] { return dravik::ClockTime{}; }, folder_->path(), run),
              0)
        << out.str();
    auto kernel = core::readRingKernel(*folder_ / "direct.krn");
    ASSERT_TRUE(kernel) << kernel.failure().english;
    kernel_ = new core::RingKernel(kernel.take());
    tmr_ = new core::CalculatedTmrTable;
    unc_ = new core::CalculatedTmrTable;
    ASSERT_TRUE(core::loadCalculatedTable(*folder_ / "direct.tmr", *tmr_));
    ASSERT_TRUE(core::loadCalculatedTable(*folder_ / "direct.unc", *unc_));
  }
  static void TearDownTestSuite() {
    delete library_;
    delete weights_;
    delete kernel_;
    delete tmr_;
    delete unc_;
    delete folder_;
  }

  // The direct run's relative 1 sigma of a parallel field of `sideCm` at depth bin d: its TMR
  // sigma over its TMR at the stored sides around it, interpolated in the side (the nearest
  // stored side beyond the ends), the rule the library's sigma follows.
  static double directRelativeSigma(double sideCm, int d) {
    const auto relative = [&](int k) { return unc_->at(k, d) / tmr_->at(k, d); };
    if (sideCm <= core::fieldSides[1]) return relative(1);
    if (sideCm >= core::fieldSides[kFields]) return relative(kFields);
    int k = 1;
    while (core::fieldSides[k + 1] < sideCm) ++k;
    const double t =
        (sideCm - core::fieldSides[k]) / (core::fieldSides[k + 1] - core::fieldSides[k]);
    return (1.0 - t) * relative(k) + t * relative(k + 1);
  }

  static testing::WorkFolder* folder_;
  static BinWeights* weights_;
  static KernelLibrary* library_;
  static core::RingKernel* kernel_;
  static core::CalculatedTmrTable* tmr_;
  static core::CalculatedTmrTable* unc_;
  static std::int64_t runHistories_;  // the histories the direct run ran
};

testing::WorkFolder* KernelCurves::folder_ = nullptr;
BinWeights* KernelCurves::weights_ = nullptr;
KernelLibrary* KernelCurves::library_ = nullptr;
core::RingKernel* KernelCurves::kernel_ = nullptr;
core::CalculatedTmrTable* KernelCurves::tmr_ = nullptr;
core::CalculatedTmrTable* KernelCurves::unc_ = nullptr;
std::int64_t KernelCurves::runHistories_ = 0;

// The kernel file holds what the run's result was made of: its ring sums at the stored sides are
// the result file's TMR values (4 decimals).
TEST_F(KernelCurves, TheKernelFilesRingSumsAreTheRunsResult) {
  EXPECT_EQ(kernel_->histories, runHistories_);
  const auto depths = binCentres();
  for (int k = 1; k <= kFields; ++k) {
    CurveGeometry g;
    g.kind = DepthCurveKind::tmr;
    g.sideMm = 10.0 * core::fieldSides[k];
    auto curve = depthCurveOfKernel(*kernel_, g, depths);
    ASSERT_TRUE(curve) << curve.failure().english;
    for (int d = 1; d <= kDepths; ++d)
      ASSERT_NEAR(curve->values[d - 1], tmr_->at(k, d), 6e-5) << "field " << k << " bin " << d;
  }
}

// Between stored sides the library's curve is the exact ring sum of its kernels (formed here
// from the ring means and the synthesis' weights) within 0.2 %, where the stored fields
// interpolated linearly in the side are not.
TEST_F(KernelCurves, SidesBetweenTheStoredOnesAreTheExactRingSumWhereLinearInterpolationIsNot) {
  const auto depths = binCentres();
  std::vector<double> rings(kRingValues, 0.0);
  for (int bin : library_->filledBins)
    for (int v = 0; v < kRingValues; ++v) rings[v] += (*weights_)[bin] * library_->ring(bin)[v];
  struct Case {
    double sideCm;
    int below;  // the stored field below it
  };
  for (const Case c : {Case{5.0, 1}, Case{22.0, 7}}) {
    // The exact ring sum, normalised to its maximum.
    const float half = static_cast<float>(c.sideCm) / 2.0f;
    const int n = dravik::ringCountOfSide(static_cast<float>(c.sideCm));
    std::vector<double> exact(kDepths, 0.0);
    for (int d = 1; d <= kDepths; ++d)
      for (int i = 1; i <= n; ++i)
        exact[d - 1] += dravik::ringWeight(i, half) * rings[core::ringIndex(i, d)];
    const double top = *std::max_element(exact.begin(), exact.end());
    // The unnormalised stored curves of the fields around it, interpolated linearly.
    const double t = (c.sideCm - core::fieldSides[c.below]) /
                     (core::fieldSides[c.below + 1] - core::fieldSides[c.below]);
    std::vector<double> linear(kDepths, 0.0);
    for (int bin : library_->filledBins)
      for (int d = 1; d <= kDepths; ++d)
        linear[d - 1] +=
            (*weights_)[bin] * ((1.0 - t) * library_->mean(bin)[core::curveIndex(c.below, d)] +
                                t * library_->mean(bin)[core::curveIndex(c.below + 1, d)]);
    const double linearTop = *std::max_element(linear.begin(), linear.end());

    CurveGeometry g;
    g.kind = DepthCurveKind::tmr;
    g.sideMm = 10.0 * c.sideCm;
    auto curve = predictDepthCurve(*library_, *weights_, g, depths, false);
    ASSERT_TRUE(curve) << curve.failure().english;
    double worst = 0.0, worstLinear = 0.0;
    for (int d = 1; d <= 250; ++d) {
      const double e = exact[d - 1] / top;
      worst = std::max(worst, std::abs(curve->values[d - 1] / e - 1.0));
      worstLinear = std::max(worstLinear, std::abs(linear[d - 1] / linearTop / e - 1.0));
    }
    std::printf("side %.0f cm: largest deviation from the exact ring sum %.2e, linear %.2e\n",
                c.sideCm, worst, worstLinear);
    EXPECT_LT(worst, 0.002) << c.sideCm;
    EXPECT_GT(worstLinear, 0.002) << c.sideCm;
  }
}

// The library's PDD at SSD 100 cm agrees with the same relation applied to the direct run's
// kernel file, within the combined 1 sigma of both, for stored sides and sides between them.
TEST_F(KernelCurves, LibraryPddAgreesWithTheDirectRunsKernelWithinTheCombinedSigma) {
  const auto depths = binCentres();
  int within = 0, count = 0;
  double z2 = 0.0;
  for (double sideCm : {5.0, 10.0, 22.0, 30.0}) {
    CurveGeometry g;
    g.sideMm = 10.0 * sideCm;
    g.ssdMm = 1000.0;
    auto library = predictDepthCurve(*library_, *weights_, g, depths);
    ASSERT_TRUE(library) << library.failure().english;
    auto direct = depthCurveOfKernel(*kernel_, g, depths);
    ASSERT_TRUE(direct) << direct.failure().english;
    int sideWithin = 0, sideCount = 0;
    for (int d = 11; d <= kDepths; ++d) {
      const double side = sideCm * (g.ssdMm + d - 0.5) / g.ssdMm;
      const double directSigma = direct->values[d - 1] * directRelativeSigma(side, d);
      const double s = std::hypot(library->sigma[d - 1], directSigma);
      if (s == 0.0) continue;
      const double z = (library->values[d - 1] - direct->values[d - 1]) / s;
      ++sideCount;
      sideWithin += std::abs(z) < 2.0;
      z2 += z * z;
    }
    std::printf("side %.0f cm: %d of %d depths within 2 sigma\n", sideCm, sideWithin, sideCount);
    within += sideWithin;
    count += sideCount;
  }
  const double fraction = static_cast<double>(within) / count;
  std::printf("PDD at SSD 100 cm: %.1f %% within 2 sigma, mean z^2 %.3f\n", 100.0 * fraction,
              z2 / count);
  // Both sigmas come from 10 batches (t-distributed ratios): about 94 % is the expectation; a
  // bias shows as a much smaller fraction and a large z^2.
  EXPECT_GE(fraction, 0.88);
  EXPECT_LT(z2 / count, 1.4);
}

}  // namespace
}  // namespace tuning
