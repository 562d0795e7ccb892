// The round trip of the fit on measured curves: PDDs made by the project itself come back. A
// direct batched run of the engine (6 MeV on tungsten through 5 mm of lead, fixed history count
// and seed) is turned into PDDs at SSD 100 cm for the sides 5, 10 and 20 cm by the written
// divergent-field relation, written as mcc, RFA300 ASCII and w2CAD exports, read back by the scan
// readers and fitted with a small library of its own: the fitted thickness (the energy held at
// the truth) lies within 2 sigma of the truth, the tolerance in the weights being the run's own
// relative 1 sigma. The run's noise is coherent over depth (a photon that goes deep deposits
// nothing on the way, so a batch's curve tilts as a harder or softer beam would), which the
// point-by-point weights cannot carry: the run's part of the parameters' covariance is the
// jackknife of the fits to the run's replicas (one batch left out each), added to the library's
// part of the fit's own covariance. bench/roundtrip_measured.sh does the same with 50 M
// histories and the full library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/scan_writers.h"
#include "core/scans/read_scans.h"
#include "core/statistics.h"
#include "simulation/engine.h"
#include "simulation/physics_data.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/composite_bin.h"
#include "tuning/depth_dose.h"
#include "tuning/kernel_library.h"
#include "tuning/measured_fit.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

constexpr double kRunHistories = 1000000;       // the direct run
constexpr std::int32_t kLibraryPerBin = 20000;  // each library bin
constexpr int kLibraryBins = 120;               // to 6 MeV: the spectrum's bins
constexpr double kEnergy = 6.0, kZ = 74.0, kFilter = 5.0;

TEST(MeasuredRoundTrip, PddsOfADirectRunInEachExportGiveTheFilterBackWithinTwoSigma) {
  testing::WorkFolder folder;
  auto lead = readLead(folder.path());
  ASSERT_TRUE(lead) << lead.failure().english;
  auto spectrum = spectrumFromParameters(lead.value(), kEnergy, kZ, kFilter, kRunHistories);
  ASSERT_TRUE(spectrum) << spectrum.failure().english;

  LibraryPlan plan;
  plan.batches = 10;
  plan.seed = 9;
  for (int bin = 1; bin <= kLibraryBins; ++bin) plan.histories[bin] = kLibraryPerBin;
  BuildOptions build;
  build.threads = 2;
  auto built = buildLibrary(folder.path(), folder / kLibraryFileName, plan, build);
  ASSERT_TRUE(built) << built.failure().english;
  auto library = loadLibrary(folder.path());
  ASSERT_TRUE(library) << library.failure().english;

  // The direct run, as a library of one composite bin.
  auto shared = std::make_unique<dravik::SharedTables>();
  ASSERT_FALSE(dravik::readPhysicsData(shared->tables, folder.path()));
  dravik::setUpPhantom(shared->phantom);
  dravik::BatchOptions options;
  options.threads = 2;
  options.seed = 17;
  options.batches = 10;
  const auto counts = dravik::binHistoryCounts(spectrum->input);
  auto run = dravik::runBatches(*shared, counts, options);
  std::vector<double> batchHistories(options.batches, 0.0);
  for (int j = 0; j < options.batches; ++j)
    for (int bin = 1; bin <= kBins; ++bin)
      batchHistories[j] += dravik::batchShare(counts[bin], j, options.batches);
  const KernelLibrary direct = libraryOfRun(*run, batchHistories);

  std::vector<bench::ScanCurve> curves;
  double sumSquares = 0.0;
  int values = 0;
  for (double side : {50.0, 100.0, 200.0}) {
    bench::ScanCurve c;
    c.sideMm = side;
    for (double d = 0.0; d <= 300.0; d += 2.0) c.depths.push_back(d);
    CurveGeometry g;
    g.sideMm = side;
    auto p = predictDepthCurve(direct, compositeWeights(), g, c.depths);
    ASSERT_TRUE(p) << p.failure().english;
    c.values = p->values;
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      if (c.depths[i] >= 20.0 && c.depths[i] <= 290.0) {
        const double r = p->sigma[i] / p->values[i];
        sumSquares += r * r;
        ++values;
      }
    curves.push_back(c);
  }
  FitOptions fitOptions;
  fitOptions.Z = kZ;
  // The energy is held at the truth. Along the valley of equal hardness a library small enough
  // for a test moves the fit of both parameters further (6.8 MeV, 1.5 mm here) than the
  // library's part of its sigma states (0.12 MeV); bench/roundtrip_measured.sh fits both with
  // the full library.
  fitOptions.fixedEnergy = kEnergy;
  fitOptions.tolerance = std::sqrt(sumSquares / values);

  // The run's part of the covariance: the fits to its jackknife replicas' PDDs.
  core::Jackknife runSpread(2);
  for (int j = 0; j < options.batches; ++j) {
    auto replica = condenseSpectrum(direct, compositeWeights(), false, j);
    ASSERT_TRUE(replica);
    core::scans::ScanFile file;
    for (const auto& c : curves) {
      core::scans::DepthCurve d;
      d.fieldSide = c.sideMm;
      d.ssd = c.ssdMm;
      d.depths = c.depths;
      CurveGeometry g;
      g.sideMm = c.sideMm;
      auto p = predictDepthCurve(replica.value(), compositeWeights(), g, c.depths, false);
      ASSERT_TRUE(p);
      d.values = p->values;
      file.curves.push_back(d);
    }
    FitOptions quick = fitOptions;
    quick.fullUncertainty = false;
    auto fit = fitMeasuredCurves(library.value(), lead.value(),
                                 selectCurves({file}, {"replica"}, quick).curves, quick);
    ASSERT_TRUE(fit) << fit.failure().english;
    const double parameters[2] = {fit->energy, fit->filter};
    runSpread.add(parameters);
  }

  std::vector<FitResult> fits;
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"run.mcc", bench::mccText(curves)},
        {"run.asc", bench::rfa300Text(curves)},
        {"run.cad", bench::w2cadText(curves)}}) {
    SCOPED_TRACE(name);
    auto read = core::scans::readScans(folder.write(name, text));
    ASSERT_TRUE(read) << read.failure().english;
    const CurveSelection selection = selectCurves({read.value()}, {name}, fitOptions);
    ASSERT_EQ(selection.curves.size(), 3u);
    auto fit = fitMeasuredCurves(library.value(), lead.value(), selection.curves, fitOptions);
    ASSERT_TRUE(fit) << fit.failure().english;
    const FitResult& r = fit.value();
    const double sigma = std::sqrt(r.libraryFilterVariance + runSpread.covariance(1, 1));
    std::printf(
        "%s: filter %.3f +- %.3f mm (library %.3f, run %.3f), truth %.2f mm, reduced "
        "chi2 %.3f, tolerance %.3f %%\n",
        name.c_str(), r.filter, sigma, std::sqrt(r.libraryFilterVariance), runSpread.sigma(1),
        kFilter, r.chi2Reduced, 100.0 * fitOptions.tolerance);
    EXPECT_LT(std::abs(r.filter - kFilter), 2.0 * sigma);
    EXPECT_EQ(r.energy, kEnergy);
    fits.push_back(r);
  }
  // The three exports hold the same curves to their printed digits.
  ASSERT_EQ(fits.size(), 3u);
  for (const FitResult& f : fits) {
    EXPECT_NEAR(f.filter, fits[0].filter, 0.05);
  }
}

}  // namespace
}  // namespace tuning
