// The fit over the whole range with any filter material: the thickness's material on line 403
// of the spectrum file read back by the run's own reader, the energy prior's two limits, the
// choice of the material, the report of a valley open at a range edge and of a beam harder than
// the model reaches. One small library of every bin (few histories: the references are made from
// the library itself, so its noise cancels) is built once for the suite.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <tuple>

#include "core/beam_range.h"
#include "core/materials.h"
#include "core/run_files.h"
#include "core/run_summary.h"
#include "simulation/result_output.h"
#include "simulation/run_input.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/cli.h"
#include "tuning/fit.h"
#include "tuning/fit_steps.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

class FilterFit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::WorkFolder;
    for (const auto& m : core::materials())
      if (m.id != core::Material::lead)
        std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / m.dataFile,
                                   *folder_ / std::string(m.dataFile));
    filters_ = new std::vector<core::LeadCoefficients>;
    for (const auto& m : core::materials()) {
      auto f = readFilter(folder_->path(), m.id);
      ASSERT_TRUE(f) << f.failure().english;
      filters_->push_back(f.value());
    }
    LibraryPlan plan;
    plan.batches = 10;
    plan.seed = 11;
    for (int bin = 1; bin <= kBins; ++bin) plan.histories[bin] = 600;
    BuildOptions options;
    options.threads = 2;
    auto built = buildLibrary(folder_->path(), *folder_ / kLibraryFileName, plan, options);
    ASSERT_TRUE(built) << built.failure().english;
    auto loaded = loadLibrary(folder_->path());
    ASSERT_TRUE(loaded) << loaded.failure().english;
    library_ = new KernelLibrary(loaded.take());
  }
  static void TearDownTestSuite() {
    delete library_;
    delete filters_;
    delete folder_;
  }

  static const core::LeadCoefficients& filter(core::Material m) {
    return (*filters_)[static_cast<std::size_t>(m)];
  }

  // A reference made from the library's own prediction for a spectrum, read at the shipped
  // reference's depths (0, 5, ... 30 mm, then every 10 mm), with `harden` as the exponent of
  // every value (1 leaves the prediction as it is; below 1 the curves fall more slowly).
  static Reference referenceOf(core::Material m, double E, double t, double harden = 1.0) {
    auto w = spectrumWeights(filter(m), E, 29, t);
    EXPECT_TRUE(w);
    auto p = predict(*library_, w.value());
    EXPECT_TRUE(p);
    Reference r;
    r.file = "synthetic.std";
    r.rows = 29;
    for (int k = 1; k <= r.rows; ++k) {
      r.depth[k] = k <= 7 ? 5.0 * (k - 1) : 30.0 + 10.0 * (k - 7);
      for (int f = 1; f <= kFields; ++f)
        r.tmr[f][k] = std::pow(tmrAtDepth(p.value(), f, r.depth[k]), harden);
    }
    r.tpr = std::pow(p->tpr, harden);
    return r;
  }

  static testing::WorkFolder* folder_;
  static std::vector<core::LeadCoefficients>* filters_;
  static KernelLibrary* library_;
};

testing::WorkFolder* FilterFit::folder_ = nullptr;
std::vector<core::LeadCoefficients>* FilterFit::filters_ = nullptr;
KernelLibrary* FilterFit::library_ = nullptr;

TEST(FilterProvenance, Line403CarriesTheMaterialAndTheRunReaderStillReadsTheThickness) {
  testing::WorkFolder folder;
  std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / "Copper.dat",
                             folder / "Copper.dat");
  for (const auto& [material, t, line403] :
       {std::tuple{core::Material::lead, 5.0, std::string("05.00\r\n")},
        {core::Material::copper, 60.0, std::string("60.00 Cu\r\n")},
        {core::Material::copper, 99.99, std::string("99.99 Cu\r\n")}}) {
    SCOPED_TRACE(line403);
    auto coefficients = readFilter(folder.path(), material);
    ASSERT_TRUE(coefficients) << coefficients.failure().english;
    auto spectrum = spectrumFromParameters(coefficients.value(), 18.0, 29, t, 1e6, material);
    ASSERT_TRUE(spectrum) << spectrum.failure().english;
    ASSERT_TRUE(writeSpectrum(spectrum.value(), folder / core::kSpectrumFileName).ok());
    const std::string text = folder.read(core::kSpectrumFileName);
    EXPECT_EQ(text.substr(text.size() - line403.size()), line403);
    if (material == core::Material::lead) {  // lead's file is the one it always was
      auto plain = core::spectrumFileText(spectrum->relativeFluence, 18.0, 29, t);
      ASSERT_TRUE(plain);
      EXPECT_EQ(text, plain.value());
    }
    // The run's own reader, from the files in the folder.
    folder.write(core::kRunParametersFileName, "r.tmr\r\n1.000E+06\r\n");
    dravik::RunInput input;
    ASSERT_FALSE(dravik::readRunInput(input, folder.path()));
    EXPECT_FLOAT_EQ(input.spectrum.filterThickness, static_cast<float>(t));
    EXPECT_EQ(input.spectrum.targetZ, 29);
    EXPECT_EQ(input.spectrum.filterMaterial, material == core::Material::lead ? "" : "Cu");
    // ... and the run summary names it after the thickness.
    const std::string summary = core::runSummaryText(dravik::summaryHeader("r.tmr", input));
    EXPECT_EQ(summary.find("filter material = Cu\r\n") != std::string::npos,
              material != core::Material::lead)
        << summary;
    // And back through beamfit's reader, the material with it.
    auto back = spectrumFromFile(folder / core::kSpectrumFileName);
    ASSERT_TRUE(back) << back.failure().english;
    EXPECT_EQ(back->material, material);
    EXPECT_DOUBLE_EQ(back->filter, static_cast<float>(t));
  }
  // A word that names no material is refused, with the file and its line.
  std::string text = folder.read(core::kSpectrumFileName);
  text.replace(text.rfind("Cu"), 2, "Xx");
  folder.write("bad.dat", text);
  auto bad = spectrumFromFile(folder / "bad.dat");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.failure().english.find("line 403"), std::string::npos) << bad.failure().english;
  EXPECT_EQ(core::spectrumFileMaterial("x").value(), core::Material::lead);
}

TEST(BeamRange, TheCommandLineTakesTheWholeRangeAndNothingBeyond) {
  testing::WorkFolder folder;
  struct Case {
    std::vector<std::string> args;
    int status;  // 2: refused before anything is read; 1: accepted, then no library
  };
  const std::vector<Case> cases = {
      {{"predict", "--energy", "20", "--z", "29", "--filter", "99.99", "--output", "p"}, 1},
      {{"predict", "--energy", "0.5", "--z", "29", "--filter", "0", "--output", "p"}, 1},
      {{"predict", "--energy", "10", "--z", "29", "--filter", "100", "--output", "p"}, 2},
      {{"predict", "--energy", "0.4", "--z", "29", "--filter", "1", "--output", "p"}, 2},
      {{"predict", "--energy", "20.1", "--z", "29", "--filter", "1", "--output", "p"}, 2},
      {{"predict", "--energy", "6", "--z", "29", "--filter", "1", "--material", "Cu", "--output",
        "p"},
       1},
      {{"predict", "--energy", "6", "--z", "29", "--filter", "1", "--material", "gold", "--output",
        "p"},
       2},
      {{"fit", "--reference", "r.std", "--z", "29", "--filter", "99.99"}, 1},
      {{"fit", "--reference", "r.std", "--z", "29", "--filter", "100"}, 2},
      {{"fit", "--reference", "r.std", "--z", "29", "--material", "auto"}, 1},
      {{"fit", "--reference", "r.std", "--z", "29", "--energy-prior", "18:0.5"}, 1},
      {{"fit", "--reference", "r.std", "--z", "29", "--energy-prior", "18"}, 2},
      {{"fit", "--reference", "r.std", "--z", "29", "--energy-prior", "21:0.5"}, 2},
      {{"fit", "--reference", "r.std", "--z", "29", "--energy-prior", "18:0"}, 2},
      {{"fit", "--reference", "r.std", "--z", "29", "--energy-prior", "18:0.5", "--energy", "18"},
       2},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::ostringstream out, err;
    EXPECT_EQ(runBeamfit(c.args, out, err, folder.path()), c.status) << err.str();
  }
  static_assert(core::filterInRange(99.99) && !core::filterInRange(100.0));
  static_assert(core::energyInRange(0.5) && core::energyInRange(20.0) &&
                !core::energyInRange(0.49));
}

TEST_F(FilterFit, ThePriorsLimitsAreTheFreeFitAndTheHeldEnergy) {
  const Reference reference = referenceOf(core::Material::lead, 8.0, 10.0);
  FitOptions options;
  options.Z = 29;
  auto free = fitReference(*library_, filter(core::Material::lead), reference, options);
  ASSERT_TRUE(free) << free.failure().english;

  FitOptions wide = options;
  wide.energyPrior = EnergyPrior{12.0, 1e6};
  auto loose = fitReference(*library_, filter(core::Material::lead), reference, wide);
  ASSERT_TRUE(loose) << loose.failure().english;
  EXPECT_NEAR(loose->energy, free->energy, 1e-6);
  EXPECT_NEAR(loose->filter, free->filter, 1e-4);
  EXPECT_NEAR(loose->energySigma, free->energySigma, 1e-4 * free->energySigma);

  FitOptions narrow = options;
  narrow.energyPrior = EnergyPrior{9.0, 1e-6};
  auto tight = fitReference(*library_, filter(core::Material::lead), reference, narrow);
  ASSERT_TRUE(tight) << tight.failure().english;
  FitOptions held = options;
  held.fixedEnergy = 9.0;
  auto fixed = fitReference(*library_, filter(core::Material::lead), reference, held);
  ASSERT_TRUE(fixed) << fixed.failure().english;
  EXPECT_NEAR(tight->energy, 9.0, 1e-5);
  EXPECT_NEAR(tight->filter, fixed->filter, 0.05);
  EXPECT_LT(tight->energySigma, 1e-4);
  // The prior moved the fit: the held energy is not the free optimum.
  EXPECT_GT(std::abs(free->energy - 9.0), 0.3);
}

TEST_F(FilterFit, TheMaterialChoicePicksTheMaterialOfTheReference) {
  for (const auto& [material, E, t] :
       {std::tuple{core::Material::copper, 12.0, 40.0}, {core::Material::aluminium, 6.0, 60.0}}) {
    SCOPED_TRACE(std::string(core::materialInfo(material).englishName));
    const Reference reference = referenceOf(material, E, t);
    FitOptions options;
    options.Z = 29;
    options.tolerance = 0.001;
    auto choice = chooseMaterial(*library_, *filters_, reference, options);
    ASSERT_TRUE(choice) << choice.failure().english;
    EXPECT_EQ(choice->best, material);
    EXPECT_EQ(choice->fit.material, material);
    ASSERT_EQ(choice->candidates.size(), core::materials().size());
    for (const auto& c : choice->candidates) {
      EXPECT_TRUE(c.ok) << c.failure;
      EXPECT_GE(c.deltaChi2, 0.0);
      EXPECT_EQ(c.deltaChi2 == 0.0, c.material == material);
    }
    EXPECT_NEAR(choice->fit.energy, E, 0.2);
  }
}

TEST_F(FilterFit, AnOptimumAtAnEdgeIsReportedAsAOneSidedRegion) {
  // A bare beam: the thickness runs into its lower edge at 0 mm.
  const Reference reference = referenceOf(core::Material::lead, 6.0, 0.0);
  FitOptions options;
  options.Z = 29;
  auto fit = fitReference(*library_, filter(core::Material::lead), reference, options);
  ASSERT_TRUE(fit) << fit.failure().english;
  EXPECT_TRUE(fit->openValley.open);
  EXPECT_EQ(fit->openValley.filter.kind, ParameterInterval::Kind::atMost);
  const std::string text = intervalText(fit->openValley.filter, "%.1f", "mm", 0.0, 99.99);
  EXPECT_EQ(text.rfind("\u2264 ", 0), 0u) << text;
  EXPECT_NE(text.find("mm (1\u03c3)"), std::string::npos) << text;
  // What the reference does fix, with its sigma.
  EXPECT_NEAR(fit->openValley.tpr.value, reference.tpr, 0.01);
  EXPECT_GT(fit->openValley.tpr.sigma, 0.0);
  EXPECT_GT(fit->openValley.meanEnergy.value, 0.5);
  EXPECT_LT(fit->openValley.meanEnergy.value, 6.0);
  for (int f = 1; f <= kFields; ++f) EXPECT_GT(fit->openValley.depthOfMaximum[f].sigma, 0.0);
  // The profile spans the energy range, its minimum at the optimum.
  const auto& valley = valleyProfile(fit.value());
  ASSERT_EQ(valley.size(), 40u);
  EXPECT_DOUBLE_EQ(valley.front().energy, core::kEnergyMinMeV);
  EXPECT_DOUBLE_EQ(valley.back().energy, core::kEnergyMaxMeV);
  double lowest = 1e300;
  for (const auto& p : valley) lowest = std::min(lowest, p.deltaChi2);
  EXPECT_GT(lowest, -1e-6);
  EXPECT_LT(lowest, 1.0);
  const std::string json = fitJson(fit.value(), reference, options, 1.0);
  for (const char* key : {"\"open_valley\": true", "\"filter_interval\": {\"kind\": \"at_most\"",
                          "\"valley\": [", "\"filter_material\": \"Pb\"", "\"energy_prior\": null"})
    EXPECT_NE(json.find(key), std::string::npos) << key;

  // The interval's words for each kind.
  ParameterInterval i{ParameterInterval::Kind::atLeast, 42.0, 99.99};
  EXPECT_EQ(intervalText(i, "%.0f", "mm", 0, 99.99), "\u2265 42 mm (1\u03c3)");
  i.kind = ParameterInterval::Kind::twoSided;
  EXPECT_EQ(intervalText(i, "%.0f", "mm", 0, 99.99), "42 ... 100 mm (1\u03c3)");
}

// Behind a thick filter the best thickness changes by more than 10 mm per 0.5 MeV: each profile
// point near the optimum is still about the best thickness at its energy, as a fit with that
// energy held finds it.
TEST_F(FilterFit, TheValleyProfileFollowsAFastMovingThickness) {
  const Reference reference = referenceOf(core::Material::lead, 9.7, 64.0);
  FitOptions options;
  options.Z = 29;
  auto fit = fitReference(*library_, filter(core::Material::lead), reference, options);
  ASSERT_TRUE(fit) << fit.failure().english;
  const auto& valley = valleyProfile(fit.value());
  ASSERT_FALSE(valley.empty());
  int checked = 0;
  double steepest = 0.0;
  for (std::size_t i = 0; i < valley.size(); ++i) {
    const ValleyPoint& p = valley[i];
    if (std::abs(p.energy - fit->energy) > 1.2) continue;
    FitOptions held = options;
    held.fixedEnergy = p.energy;
    auto best = fitReference(*library_, filter(core::Material::lead), reference, held);
    ASSERT_TRUE(best) << best.failure().english;
    SCOPED_TRACE(p.energy);
    // The walk weighs with the prediction's sigma at each point, the held fit with its own
    // optimum's: the thicknesses agree to a few mm, far below the valley's step here.
    EXPECT_NEAR(p.filter, best->filter, 3.0);
    if (i > 0) steepest = std::max(steepest, std::abs(p.filter - valley[i - 1].filter));
    ++checked;
  }
  EXPECT_GE(checked, 4);
  EXPECT_GT(steepest, 8.0);  // faster than the search window the walk starts from
}

TEST_F(FilterFit, ABeamHarderThanTheModelReachesIsSaidSoWithTheHighestTpr) {
  const Reference reference = referenceOf(core::Material::lead, 20.0, 10.0, 0.6);
  FitOptions options;
  options.Z = 29;
  auto fit = fitReference(*library_, filter(core::Material::lead), reference, options);
  ASSERT_TRUE(fit) << fit.failure().english;
  ASSERT_TRUE(fit->outOfReach.beyond) << fit->energy << " MeV, chi2/dof " << fit->chi2Reduced;
  EXPECT_GE(fit->outOfReach.highestTpr, fit->prediction.tpr);
  EXPECT_LT(fit->outOfReach.highestTpr, reference.tpr);
  // The reach over the whole range holds the highest energy's (this small library's lowest bins
  // are too noisy for more).
  auto reach = tprReach(*library_, filter(core::Material::lead), 29);
  ASSERT_TRUE(reach);
  EXPECT_GE(reach->highest, fit->outOfReach.highestTpr - 1e-9);
  EXPECT_LT(reach->lowest, reach->highest);

  // A reference the model does reach is not out of reach.
  auto fine = fitReference(*library_, filter(core::Material::lead),
                           referenceOf(core::Material::lead, 12.0, 10.0), options);
  ASSERT_TRUE(fine);
  EXPECT_FALSE(fine->outOfReach.beyond);

  // beamfit says so in words and suggests what else to try.
  folder_->write("hard.std", [&] {
    std::string text = std::to_string(reference.tpr) + "\r\ndepth\r\n";
    for (int k = 1; k <= reference.rows; ++k) {
      text += std::to_string(reference.depth[k]);
      for (int f = 1; f <= kFields; ++f) text += ", " + std::to_string(reference.tmr[f][k]);
      text += "\r\n";
    }
    return text;
  }());
  std::ostringstream out, err;
  ASSERT_EQ(runBeamfit({"fit", "--reference", "hard.std", "--z", "29", "--json", "hard.json"}, out,
                       err, folder_->path()),
            0)
      << err.str();
  EXPECT_NE(out.str().find("the measured beam is harder than any spectrum of this model with a "
                           "lead filter: its highest TPR20,10 is"),
            std::string::npos)
      << out.str();
  EXPECT_NE(folder_->read("hard.json").find("\"out_of_reach\": {\"highest_tpr\""),
            std::string::npos);
}

}  // namespace
}  // namespace tuning
