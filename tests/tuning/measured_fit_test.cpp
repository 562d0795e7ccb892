// The fit on measured depth curves and their conversion to a reference file, on a synthetic
// library (every bin to 10 MeV, curves that harden with the bin's energy and gain scatter with
// the side): the composite bin reproduces the library's curves and replicas, the free scales
// come out in closed form whatever each curve's normalisation, the scans the fit cannot use are
// named with the reason, and the converted table holds the model's TMR exactly when the curves
// are the model's own.
#include "tuning/measured_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/grid.h"
#include "core/scans/read_scans.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/composite_bin.h"
#include "tuning/depth_dose.h"
#include "tuning/fit_steps.h"
#include "tuning/import.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

constexpr int kSyntheticBins = 200;  // to 10 MeV

// Bins 1 ... 200 of 1000 histories in 4 batches, with their ring kernels. A bin's curve rises over
// a build-up that deepens with its energy and falls with an attenuation that weakens with it; the
// scatter grows with the side and the depth; each batch perturbs it by up to 1 %.
const KernelLibrary& synthetic() {
  static const KernelLibrary library = [] {
    KernelLibrary l;
    l.plan.batches = 4;
    l.plan.histories.fill(0);
    for (int bin = 1; bin <= kSyntheticBins; ++bin) l.plan.histories[bin] = 1000;
    for (int bin = 1; bin <= kSyntheticBins; ++bin)
      for (int b = 0; b < l.plan.batches; ++b)
        for (int k = 1; k <= kFields; ++k)
          for (int d = 1; d <= kDepths; ++d) {
            const double x = d - 0.5, e = bin / 20.0;  // [mm], [MeV]
            const double buildUp = 1.0 - std::exp(-x / (2.0 + 2.0 * e));
            const double primary = std::exp(-x / (80.0 + 25.0 * e));
            const double scatter = 1.0 + 0.02 * core::fieldSides[k] * (1.0 - std::exp(-x / 60.0));
            const double noise = 1.0 + 0.01 * std::sin(1.3 * b + 0.05 * d + 0.7 * k + bin);
            l.batchMeans.push_back(static_cast<float>(e * buildUp * primary * scatter * noise));
          }
    // The ring kernels: the unperturbed curve without its scatter, all in the innermost ring
    // (every square holds it whole); the stored fields carry the side dependence.
    l.ringMeans.assign(static_cast<std::size_t>(kSyntheticBins) * kRingValues, 0.0f);
    for (int bin = 1; bin <= kSyntheticBins; ++bin)
      for (int d = 1; d <= kDepths; ++d) {
        const double x = d - 0.5, e = bin / 20.0;
        l.ringMeans[static_cast<std::size_t>(bin - 1) * kRingValues + core::ringIndex(1, d)] =
            static_cast<float>(e * (1.0 - std::exp(-x / (2.0 + 2.0 * e))) *
                               std::exp(-x / (80.0 + 25.0 * e)));
      }
    l.derive();
    return l;
  }();
  return library;
}

const core::LeadCoefficients& lead() {
  static const core::LeadCoefficients coefficients = [] {
    auto read = readLead(SHIPPED_DATA);
    EXPECT_TRUE(read) << read.failure().english;
    return read.value();
  }();
  return coefficients;
}

BinWeights spectrum(double E, double t) {
  auto w = spectrumWeights(lead(), E, 29, t);
  EXPECT_TRUE(w);
  return w.value();
}

CurveGeometry pdd(double side, double ssd = 1000.0) {
  CurveGeometry g;
  g.kind = DepthCurveKind::pdd;
  g.sideMm = side;
  g.ssdMm = ssd;
  return g;
}

CurveGeometry tmr(double side) {
  CurveGeometry g;
  g.kind = DepthCurveKind::tmr;
  g.sideMm = side;
  return g;
}

std::vector<double> everyMm(double step = 1.0) {
  std::vector<double> depths;
  for (double d = 0.0; d <= 300.0; d += step) depths.push_back(d);
  return depths;
}

TEST(CompositeBin, GivesTheLibrarysCurvesTablesAndReplicas) {
  const KernelLibrary& library = synthetic();
  const BinWeights w = spectrum(7.0, 8.0);
  auto condensed = condenseSpectrum(library, w, true, -1);
  ASSERT_TRUE(condensed) << condensed.failure().english;
  const auto depths = everyMm(3.0);
  for (const CurveGeometry& g : {pdd(50.0), pdd(137.0, 900.0), tmr(100.0), tmr(260.0)}) {
    auto full = predictDepthCurve(library, w, g, depths);
    auto one = predictDepthCurve(condensed.value(), compositeWeights(), g, depths);
    ASSERT_TRUE(full && one);
    for (std::size_t i = 0; i < depths.size(); ++i) {
      EXPECT_NEAR(one->values[i], full->values[i], 1e-9 * (1.0 + full->values[i]));
      // The composite bin's batches are single precision like the library's: its replicas'
      // differences carry 1e-7 of the curve, far below any real library's batch spread (this
      // library's batches differ by only about 1e-6).
      EXPECT_NEAR(one->sigma[i], full->sigma[i], 1e-2 * full->sigma[i] + 1e-7 * full->values[i]);
    }
  }
  auto table = predict(library, w);
  auto tableOne = predict(condensed.value(), compositeWeights());
  ASSERT_TRUE(table && tableOne);
  EXPECT_NEAR(tableOne->tpr, table->tpr, 1e-12);
  EXPECT_NEAR(tableOne->tprSigma, table->tprSigma, 1e-2 * table->tprSigma);
  // A replica's composite bin is that replica's spectrum.
  for (int j = 0; j < library.plan.batches; ++j) {
    auto replica = condenseSpectrum(library, w, false, j);
    ASSERT_TRUE(replica);
    auto a = predict(library, w, false, j);
    auto b = predict(replica.value(), compositeWeights(), false);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(b->tpr, a->tpr, 1e-12) << "replica " << j;
  }
  // A bin without histories is refused as the prediction refuses it.
  BinWeights beyond = w;
  beyond[kSyntheticBins + 5] = 1.0;
  EXPECT_FALSE(condenseSpectrum(library, beyond, false, -1));
}

// Curves of the model at (7.3 MeV, 6.2 mm), each in its own arbitrary normalisation.
std::vector<MeasuredCurve> modelCurves(const std::vector<double>& scales, double step = 2.0) {
  const BinWeights w = spectrum(7.3, 6.2);
  const std::vector<std::pair<core::scans::CurveKind, CurveGeometry>> kinds = {
      {core::scans::CurveKind::pdd, pdd(50.0)},
      {core::scans::CurveKind::pdd, pdd(100.0)},
      {core::scans::CurveKind::pdd, pdd(200.0, 900.0)},
      {core::scans::CurveKind::tmr, tmr(100.0)},
      {core::scans::CurveKind::tpr, tmr(300.0)}};
  std::vector<MeasuredCurve> curves;
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    MeasuredCurve m;
    m.geometry = kinds[c].second;
    m.scan.kind = kinds[c].first;
    m.scan.fieldSide = m.geometry.sideMm;
    if (m.scan.kind == core::scans::CurveKind::pdd) m.scan.ssd = m.geometry.ssdMm;
    m.scan.scan = static_cast<int>(c) + 1;
    m.scan.sourceFile = "model.mcc";
    m.scan.depths = everyMm(step);
    auto p = predictDepthCurve(synthetic(), w, m.geometry, m.scan.depths, false);
    EXPECT_TRUE(p);
    for (double v : p->values) m.scan.values.push_back(scales[c] * v);
    curves.push_back(m);
  }
  return curves;
}

TEST(MeasuredFit, RecoversTheBeamAndEachCurvesOwnScale) {
  const std::vector<double> scales = {0.01, 1.0, 37.5, 250.0, 0.8123};
  std::vector<core::scans::ScanFile> files(1);
  for (const auto& m : modelCurves(scales)) files[0].curves.push_back(m.scan);
  FitOptions options;
  options.energyHigh = 10.0;
  const CurveSelection selection = selectCurves(files, {"model.mcc"}, options);
  ASSERT_EQ(selection.curves.size(), scales.size());
  auto fit = fitMeasuredCurves(synthetic(), lead(), selection.curves, options);
  ASSERT_TRUE(fit) << fit.failure().english;
  // The model's own curves: only the interpolation between the 1 mm bins stands between them.
  EXPECT_NEAR(fit->energy, 7.3, 0.02);
  EXPECT_NEAR(fit->filter, 6.2, 0.2);
  ASSERT_EQ(fit->scales.size(), scales.size());
  const auto deviations = curveDeviations(fit.value(), scales.size());
  for (std::size_t c = 0; c < scales.size(); ++c) {
    EXPECT_NEAR(fit->scales[c] / scales[c], 1.0, 1e-4) << "curve " << c + 1;
    EXPECT_LT(deviations[c].rmsPercent, 0.05) << "curve " << c + 1;
  }
  // One degree of freedom per scale and per fitted parameter.
  EXPECT_EQ(fit->degreesOfFreedom, static_cast<int>(fit->points.size() - scales.size() - 2));
  // TPR20,10 from the 10 x 10 cm TMR, measured at 100 and 200 mm.
  const auto& t = selection.curves[3].scan;
  EXPECT_NEAR(fit->tprReference, t.values[100] / t.values[50], 1e-12);
}

TEST(MeasuredFit, ScansTheFitCannotUseAreNamedWithTheReason) {
  std::vector<core::scans::ScanFile> files(2);
  const auto curves = modelCurves({1, 1, 1, 1, 1});
  files[0].format = "mcc";
  files[0].curves.push_back(curves[0].scan);  // used
  auto small = curves[1].scan;
  small.scan = 2;
  small.fieldSide = 20.0;
  files[0].curves.push_back(small);
  auto noSsd = curves[1].scan;
  noSsd.scan = 3;
  noSsd.ssd.reset();
  files[0].curves.push_back(noSsd);
  auto shallow = curves[3].scan;  // a TMR measured only to 12 mm, rising all the way
  shallow.scan = 4;
  shallow.depths.resize(7);
  shallow.values.resize(7);
  files[0].curves.push_back(shallow);
  files[0].skipped.push_back({5, 90, "profile (INPLANE_PROFILE)", "プロファイル"});
  files[1].format = "w2cad";
  files[1].skipped.push_back({1, 2, "electron beam", "電子線"});
  FitOptions options;
  const CurveSelection s = selectCurves(files, {"a.mcc", "b.cad"}, options);
  ASSERT_EQ(s.curves.size(), 1u);
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].used(), 1);
  EXPECT_EQ(s.files[1].used(), 0);
  const std::vector<std::pair<int, std::string>> expected = {{1, ""},
                                                             {2, "below the 30 mm"},
                                                             {3, "without an SSD"},
                                                             {4, "at least 3 are needed"},
                                                             {5, "profile"}};
  ASSERT_EQ(s.files[0].verdicts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CurveVerdict& v = s.files[0].verdicts[i];
    SCOPED_TRACE(v.english);
    EXPECT_EQ(v.scan, expected[i].first);
    EXPECT_EQ(v.used, expected[i].second.empty());
    if (!v.used) {
      EXPECT_NE(v.english.find(expected[i].second), std::string::npos);
    }
    EXPECT_FALSE(v.used ? v.points == 0 : v.japanese.empty());
  }
  // --depth-min counts the points from that depth: from 250 mm the PDD keeps 250 ... 294 mm.
  options.depthMin = 250.0;
  const CurveSelection deep = selectCurves(files, {"a.mcc", "b.cad"}, options);
  ASSERT_EQ(deep.curves.size(), 1u);
  EXPECT_EQ(deep.curves[0].depths.front(), 250.0);
  EXPECT_EQ(deep.curves[0].depths.back(), 294.0);
}

TEST(MeasuredFit, Pdd2010GivesTprByTheStatedRelation) {
  auto curves = modelCurves({1, 2, 3, 4, 5});
  curves.erase(curves.begin() + 3, curves.end());  // PDDs only
  const auto& ten = curves[1].scan;                // 10 x 10 cm at SSD 100 cm
  const auto pdd2010 = measuredPdd2010(curves);
  ASSERT_TRUE(pdd2010);
  EXPECT_NEAR(*pdd2010, ten.values[100] / ten.values[50], 1e-12);
  EXPECT_NEAR(measuredTpr(curves), 1.2661 * *pdd2010 - 0.0595, 1e-12);
  EXPECT_NEAR(tprFromPdd2010(0.58), 0.674838, 1e-12);
  curves.erase(curves.begin() + 1);  // without the 10 x 10 cm PDD at SSD 100 cm
  EXPECT_FALSE(measuredPdd2010(curves));
  EXPECT_EQ(measuredTpr(curves), 0.0);
}

// The model's own curves converted at the model's spectrum: every measured and interpolated
// column is the model's TMR, the PDDs through the model's scatter factors.
TEST(Import, TheModelsOwnCurvesConvertToTheModelsTmr) {
  const BinWeights w = spectrum(7.3, 6.2);
  auto curves = modelCurves({3.0, 1.0, 2.0, 5.0, 0.5}, 1.0);
  std::vector<double> scales = {3.0, 1.0, 2.0, 5.0, 0.5};
  // Sides 5 (PDD), 10 (PDD at 100 cm, TMR), 20 (PDD at SSD 90 cm) and 30 cm (TPR).
  auto converted = convertCurves(synthetic(), w, curves, scales, nullptr);
  ASSERT_TRUE(converted) << converted.failure().english;
  const ConvertedTable& t = converted.value();
  const std::vector<ColumnSource> expected = {
      ColumnSource::model,    ColumnSource::interpolated, ColumnSource::interpolated,
      ColumnSource::measured, ColumnSource::interpolated, ColumnSource::interpolated,
      ColumnSource::measured, ColumnSource::interpolated, ColumnSource::measured,
      ColumnSource::model};
  const std::vector<double> depths(kImportDepths.begin(), kImportDepths.end());
  for (int f = 1; f <= kFields; ++f) {
    SCOPED_TRACE(core::fieldSides[f]);
    EXPECT_EQ(t.source[f], expected[f - 1]);
    EXPECT_TRUE(t.modelDepths[f].empty());
    auto model = predictDepthCurve(synthetic(), w, tmr(core::fieldSides[f] * 10.0), depths, false);
    ASSERT_TRUE(model);
    for (int k = 1; k <= t.table.rows; ++k)
      EXPECT_NEAR(t.table.tmr[f][k], model->values[k - 1], 1e-9) << "depth " << t.table.depth[k];
  }
  EXPECT_EQ(t.table.rows, 30);
  EXPECT_EQ(t.table.depth[1], 0.0);
  EXPECT_EQ(t.table.depth[30], 300.0);
  EXPECT_NEAR(t.table.tpr, core::tableTpr(t.table), 1e-15);
  EXPECT_EQ(columnSummary(t), "measured 10 20 30 cm; interpolated 6 8 12 15 25 cm; model 4 35 cm");

  // Written and read back by the strict reader: the caption says which column is which.
  testing::WorkFolder folder;
  const std::string text = stdText(t);
  auto read = core::parseReferenceTable(text, "converted.std");
  ASSERT_TRUE(read) << read.failure().english;
  EXPECT_EQ(read->rows, 30);
  EXPECT_TRUE(read->warnings.empty());
  EXPECT_NEAR(read->tmr[4][15], t.table.tmr[4][15], 5e-5);
  EXPECT_NE(text.find("\r\ndepth(mm), 4cm"), std::string::npos);
  EXPECT_NE(text.find("measured 10 20 30 cm; interpolated 6 8 12 15 25 cm; model 4 35 cm"),
            std::string::npos);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), core::formatByPattern(t.table.tpr, "0.000"));
}

// Depths the curves a column needs do not reach come from the model, and the file says so.
TEST(Import, DepthsBeyondTheCurvesAreTheModelsAndNamed) {
  const BinWeights w = spectrum(7.3, 6.2);
  auto curves = modelCurves({1, 1, 1, 1, 1}, 1.0);
  curves.resize(3);  // the PDDs of 5, 10 and 20 cm
  auto& ten = curves[1].scan;
  ten.depths.resize(251);  // 0 ... 250 mm
  ten.values.resize(251);
  for (auto& d : ten.values) d *= 1.02;  // 2 % above the model where measured
  auto converted = convertCurves(synthetic(), w, curves, {1.0, 1.0, 1.0}, nullptr);
  ASSERT_TRUE(converted) << converted.failure().english;
  const ConvertedTable& t = converted.value();
  const std::vector<double> beyond = {260, 280, 290, 300};
  EXPECT_EQ(t.modelDepths[4], beyond);  // 10 cm: its one curve ends at 250 mm
  // 12 and 15 cm lie between the nearest sides reaching each depth: 10 and 20 cm down to
  // 250 mm, 5 and 20 cm beyond.
  for (int f = 1; f <= kFields; ++f)
    if (f != 4) {
      EXPECT_TRUE(t.modelDepths[f].empty()) << core::fieldSides[f];
    }
  for (int f : {4, 5, 6}) {
    SCOPED_TRACE(core::fieldSides[f]);
    auto model = predictDepthCurve(synthetic(), w, tmr(core::fieldSides[f] * 10.0),
                                   std::vector<double>{100.0, 300.0}, false);
    ASSERT_TRUE(model);
    EXPECT_GT(t.table.tmr[f][15] / model->values[0], 1.001);  // 100 mm: the measurement
  }
  auto model10 = predictDepthCurve(synthetic(), w, tmr(100.0), std::vector<double>{300.0}, false);
  ASSERT_TRUE(model10);
  EXPECT_NEAR(t.table.tmr[4][30], model10->values[0], 1e-12);  // 300 mm: the model's
  EXPECT_NE(stdText(t).find("depths the curves do not reach from the model"), std::string::npos);
}

TEST(Import, AUsersScatterTableIsUsedOnlyWithinItsSides) {
  const BinWeights w = spectrum(7.3, 6.2);
  auto curves = modelCurves({1, 1, 1, 1, 1});
  curves.resize(2);  // the PDDs of 5 and 10 cm
  testing::WorkFolder folder;
  folder.write("sp.txt", "# side_cm, Sp\r\n4, 1.0\r\n10, 1.000\r\n20, 1.0\r\n");
  auto table = readScatterTable(folder / "sp.txt");
  ASSERT_TRUE(table) << table.failure().english;
  auto withTable = convertCurves(synthetic(), w, curves, {1.0, 1.0}, &table.value());
  auto withModel = convertCurves(synthetic(), w, curves, {1.0, 1.0}, nullptr);
  ASSERT_TRUE(withTable && withModel);
  // A flat table (no scatter growing with the side) changes the deep TMR of the 10 cm column.
  EXPECT_GT(std::abs(withTable->table.tmr[4][25] - withModel->table.tmr[4][25]), 1e-3);
  // The 10 cm field reaches 13 cm at 300 mm: a table ending at 12 cm is not extrapolated.
  folder.write("short.txt", "4 0.97\n12 1.01\n");
  auto shortTable = readScatterTable(folder / "short.txt");
  ASSERT_TRUE(shortTable);
  auto refused = convertCurves(synthetic(), w, curves, {1.0, 1.0}, &shortTable.value());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.failure().english.find("short.txt"), std::string::npos);
  EXPECT_NE(refused.failure().english.find("not extrapolated"), std::string::npos);
  // Bad tables name the file and the line.
  for (const auto& [text, line] : {std::pair<std::string, int>{"4 0.97\n10 x\n", 2},
                                   {"4 0.97\n3 1.0\n", 2},
                                   {"4 0.97\n10 -1\n", 2},
                                   {"4 0.97 1\n", 1}}) {
    folder.write("bad.txt", text);
    auto bad = readScatterTable(folder / "bad.txt");
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.failure().line, line) << text;
    EXPECT_NE(bad.failure().english.find("bad.txt, line " + std::to_string(line)),
              std::string::npos);
  }
  folder.write("one.txt", "10 1.0\n");
  EXPECT_FALSE(readScatterTable(folder / "one.txt"));
}

}  // namespace
}  // namespace tuning
