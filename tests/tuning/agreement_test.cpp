// The library's prediction against direct batched runs of the engine, and the fit's recovery of
// known beam parameters from a synthetic reference made by a direct run. One small library (only
// the bins these spectra need, few histories, many batches) is built once for the suite; the
// tolerances come from the stated uncertainties of both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/results.h"
#include "core/run_summary.h"
#include "simulation/engine.h"
#include "simulation/physics_data.h"
#include "simulation/square_fields.h"
#include "simulation/uncertainty.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/cli.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

constexpr double kRunHistories = 600000;       // each direct run
constexpr std::int32_t kLibraryPerBin = 8000;  // each library bin
constexpr int kLibraryBatches = 10;
constexpr double kReferenceHistories = 2400000;  // the synthetic reference's direct run
constexpr int kLibraryBins = 200;                // up to 10 MeV: both spectra and the fit's range

struct DirectRun {
  std::unique_ptr<dravik::TmrTable> tmr = std::make_unique<dravik::TmrTable>();
  dravik::TmrUncertainty uncertainty;
  double tpr = 0.0;
};

class Agreement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::WorkFolder;
    auto lead = readLead(folder_->path());
    ASSERT_TRUE(lead) << lead.failure().english;
    lead_ = lead.value();
    preset_ = new core::Result<SpectrumCase>(spectrumFromFile(
        std::filesystem::path(TRANSPORT_FIXTURES) / "regression_10MV" / "S_SPCTL.dat",
        kRunHistories));
    tungsten_ =
        new core::Result<SpectrumCase>(spectrumFromParameters(lead_, 7.3, 74, 6.2, kRunHistories));
    ASSERT_TRUE(preset_->ok()) << preset_->failure().english;
    ASSERT_TRUE(tungsten_->ok()) << tungsten_->failure().english;

    LibraryPlan plan;
    plan.batches = kLibraryBatches;
    plan.seed = 5;
    for (int bin = 1; bin <= kLibraryBins; ++bin) plan.histories[bin] = kLibraryPerBin;
    BuildOptions options;
    options.threads = 2;
    auto built = buildLibrary(folder_->path(), *folder_ / kLibraryFileName, plan, options);
    ASSERT_TRUE(built) << built.failure().english;
    ASSERT_EQ(built->end, BuildEnd::complete);
    auto loaded = loadLibrary(folder_->path());
    ASSERT_TRUE(loaded) << loaded.failure().english;
    library_ = new KernelLibrary(loaded.take());
  }
  static void TearDownTestSuite() {
    delete library_;
    delete preset_;
    delete tungsten_;
    delete folder_;
  }

  // A direct batched run of `input` by the engine, with its own jackknife uncertainty.
  static DirectRun direct(const dravik::RunInput& input, std::uint64_t seed) {
    auto shared = std::make_unique<dravik::SharedTables>();
    EXPECT_FALSE(dravik::readPhysicsData(shared->tables, folder_->path()));
    dravik::setUpPhantom(shared->phantom);
    dravik::BatchOptions options;
    options.threads = 2;
    options.seed = seed;
    auto run = dravik::runBatches(*shared, dravik::binHistoryCounts(input), options);
    DirectRun d;
    EXPECT_TRUE(dravik::synthesizeSquareFields(run->kernel, *d.tmr));
    d.uncertainty = dravik::jackknifeUncertainty(run->fieldSums);
    d.tpr = dravik::tprOf(*d.tmr);
    return d;
  }

  static void compare(const char* name, const core::Result<SpectrumCase>& spectrum,
                      std::uint64_t seed) {
    const DirectRun run = direct(spectrum->input, seed);
    ASSERT_TRUE(run.uncertainty.defined);
    auto p = predict(*library_, runWeights(spectrum->input));
    ASSERT_TRUE(p) << p.failure().english;
    const Prediction& pred = p.value();

    const double tprSigma = std::hypot(pred.tprSigma, run.uncertainty.tprSigma);
    std::printf("%s: TPR20,10 predicted %.4f +- %.4f, direct %.4f +- %.4f\n", name, pred.tpr,
                pred.tprSigma, run.tpr, run.uncertainty.tprSigma);
    EXPECT_LT(std::abs(pred.tpr - run.tpr), 2.0 * tprSigma);

    // Every value deeper than 1 cm (depth bins 11 ... 300) of every field; values at a depth of
    // maximum shared by both have no spread and are left out.
    int within = 0, count = 0;
    double z2 = 0.0;
    for (int f = 1; f <= kFields; ++f)
      for (int d = 11; d <= kDepths; ++d) {
        const double s = std::hypot(pred.sigmaT(f, d), run.uncertainty.sigma.T(f, d));
        if (s == 0.0) continue;
        const double z = (pred.T(f, d) - run.tmr->T(f, d)) / s;
        ++count;
        within += std::abs(z) < 2.0;
        z2 += z * z;
      }
    const double fraction = static_cast<double>(within) / count;
    std::printf("%s: %d of %d values within 2 sigma (%.1f %%), mean z^2 %.3f\n", name, within,
                count, 100.0 * fraction, z2 / count);
    // With both sigmas estimated from batches (t-distributed ratios) 94 ... 95 % is the
    // expectation; a bias of the prediction shows as a much smaller fraction and a large z^2.
    EXPECT_GE(fraction, 0.90);
    EXPECT_LT(z2 / count, 1.3);
  }

  static testing::WorkFolder* folder_;
  static core::LeadCoefficients lead_;
  static core::Result<SpectrumCase>* preset_;
  static core::Result<SpectrumCase>* tungsten_;
  static KernelLibrary* library_;
};

testing::WorkFolder* Agreement::folder_ = nullptr;
core::LeadCoefficients Agreement::lead_{};
core::Result<SpectrumCase>* Agreement::preset_ = nullptr;
core::Result<SpectrumCase>* Agreement::tungsten_ = nullptr;
KernelLibrary* Agreement::library_ = nullptr;

TEST_F(Agreement, PredictionOfThe10MVPresetMatchesADirectRun) {
  compare("10 MV preset", *preset_, 101);
}

TEST_F(Agreement, PredictionOfATungstenTargetSpectrumMatchesADirectRun) {
  compare("7.3 MeV, Z 74, 6.2 mm", *tungsten_, 202);
}

// A synthetic reference from a direct run at 7.3 MeV and 6.2 mm of lead on tungsten, 30 rows in
// the reference layout; the fit recovers both parameters within 2 sigma of its region.
TEST_F(Agreement, FitRecoversEnergyAndFilterOfASyntheticReference) {
  auto bigger = spectrumFromParameters(lead_, 7.3, 74, 6.2, kReferenceHistories);
  ASSERT_TRUE(bigger);
  const DirectRun run = direct(bigger->input, 303);
  Prediction asRun;  // the direct run read at the reference depths like a prediction
  for (int f = 1; f <= kFields; ++f)
    for (int d = 1; d <= kDepths; ++d) asRun.tmr[(f - 1) * kDepths + (d - 1)] = run.tmr->T(f, d);
  std::string text =
      std::to_string(run.tpr) + "\r\ndepth(mm), 4, 6, 8, 10, 12, 15, 20, 25, 30, 35\r\n";
  int rows = 0;
  for (double depth = 0.0; rows < 30; depth += depth < 30.0 ? 5.0 : 10.0, ++rows) {
    char b[32];
    std::snprintf(b, sizeof(b), "%g", depth);
    text += b;
    for (int f = 1; f <= kFields; ++f) {
      std::snprintf(b, sizeof(b), ", %.4f", tmrAtDepth(asRun, f, depth));
      text += b;
    }
    text += "\r\n";
  }
  const auto file = folder_->write("synthetic.std", text);
  auto reference = readReference(file);
  ASSERT_TRUE(reference) << reference.failure().english;
  ASSERT_EQ(reference->rows, 30);

  // The measurement tolerance of this reference is its own statistical scatter: the root mean
  // square of the direct run's relative 1 sigma over the rows deeper than 3 cm.
  double sumSquares = 0.0;
  int values = 0;
  for (int f = 1; f <= kFields; ++f)
    for (int d = 31; d <= 260; ++d) {
      const double relative = run.uncertainty.sigma.T(f, d) / run.tmr->T(f, d);
      sumSquares += relative * relative;
      ++values;
    }
  FitOptions options;
  options.Z = 74;
  options.tolerance = std::sqrt(sumSquares / values);
  options.energyHigh = 10.0;  // the suite's library holds the bins up to 10 MeV
  auto fit = fitReference(*library_, lead_, reference.value(), options);
  ASSERT_TRUE(fit) << fit.failure().english;
  const FitResult& r = fit.value();
  const double dE = r.energy - 7.3, dT = r.filter - 6.2;
  const double rho = r.correlation;
  const double m2 =
      (dE * dE / (r.energySigma * r.energySigma) + dT * dT / (r.filterSigma * r.filterSigma) -
       2 * rho * dE * dT / (r.energySigma * r.filterSigma)) /
      (1 - rho * rho);
  std::printf(
      "fit: E %.3f +- %.3f MeV, filter %.2f +- %.2f mm, correlation %.3f, reduced chi2 %.2f, "
      "Mahalanobis distance %.2f, %d evaluations, tolerance %.2f %%\n",
      r.energy, r.energySigma, r.filter, r.filterSigma, r.correlation, r.chi2Reduced, std::sqrt(m2),
      r.evaluations, 100.0 * options.tolerance);
  EXPECT_LT(std::abs(dE), 2.0 * r.energySigma);
  EXPECT_LT(std::abs(dT), 2.0 * r.filterSigma);
  EXPECT_GT(r.energySigma, 0.0);
  EXPECT_GT(r.filterSigma, 0.0);
}

// The program end to end on the suite's library: predict writes a result pair the workbench's
// reader takes, fit writes the JSON summary, the plot and a spectrum file a run can read.
TEST_F(Agreement, BeamfitPredictsAndFitsThroughItsFiles) {
  std::ostringstream out, err;
  ASSERT_EQ(runBeamfit({"predict", "--energy", "7.3", "--z", "74", "--filter", "6.2", "--histories",
                        "600000", "--output", "p"},
                       out, err, folder_->path()),
            0)
      << err.str();
  auto table = std::make_unique<core::CalculatedTmrTable>();
  auto tpr = core::loadCalculatedTable(*folder_ / "p.tmr", *table);
  ASSERT_TRUE(tpr) << tpr.failure().reason;
  auto sigma = std::make_unique<core::CalculatedTmrTable>();
  ASSERT_TRUE(core::loadCalculatedTable(*folder_ / "p.unc", *sigma));
  auto direct = predict(*library_, runWeights((*tungsten_)->input));
  EXPECT_NEAR(tpr.value().tpr, direct->tpr, 2e-4);  // 4 decimals in the file
  EXPECT_NE(out.str().find("TPR20,10 = " + tpr.value().text.substr(0, 4)), std::string::npos)
      << out.str();
  EXPECT_NEAR(sigma->at(4, 200), direct->sigmaT(4, 200), 1e-4);
  // The run summary carries the prediction's own TPR20,10 sigma, the one beamfit printed.
  auto summary = core::readRunSummary(*folder_ / "p.sum");
  ASSERT_TRUE(summary.ok()) << summary.failure().english;
  EXPECT_EQ(summary->tprSigma, std::round(direct->tprSigma * 1e6) / 1e6);
  EXPECT_EQ(summary->batches, library_->plan.batches);
  EXPECT_TRUE(core::summaryMatchesHeader(*summary, 600000, 7.3, 74, 6.2));

  out.str("");
  err.str("");
  ASSERT_EQ(runBeamfit({"fit", "--reference", "10MV-standardTMR.std", "--z", "29", "--energy", "7",
                        "--json", "f.json", "--plot", "f.svg", "--spectrum-out", "s.dat"},
                       out, err, folder_->path()),
            0)
      << err.str();
  EXPECT_NE(out.str().find("energy   = 7.000 MeV (held)"), std::string::npos) << out.str();
  const std::string json = folder_->read("f.json");
  for (const char* key :
       {"\"energy_MeV\": 7,", "\"energy_sigma_MeV\": 0,", "\"filter_mm\"", "\"filter_sigma_mm\"",
        "\"correlation\": null", "\"chi2_reduced\"", "\"tpr_predicted\"", "\"tpr_sigma\"",
        "\"tpr_reference\": 0.737", "\"fields\"", "\"rms_percent\"", "\"max_percent\""})
    EXPECT_NE(json.find(key), std::string::npos) << key;
  const std::string svg = folder_->read("f.svg");
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  auto spectrum = spectrumFromFile(*folder_ / "s.dat");
  ASSERT_TRUE(spectrum) << spectrum.failure().english;
  EXPECT_EQ(spectrum->input.spectrum.targetZ, 29);
  EXPECT_EQ(spectrum->input.lastBin, 140);  // 7 MeV fills 140 bins
  EXPECT_TRUE(std::filesystem::exists(*folder_ / "fit.tmr"));
  EXPECT_TRUE(std::filesystem::exists(*folder_ / "fit.unc"));
}

}  // namespace
}  // namespace tuning
