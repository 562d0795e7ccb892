// The core's shared statistics and records: the jackknife against its closed form for a mean,
// normalisation and TPR20,10 at their edges, failure renderings, and the run summary file.
#include "core/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "core/failure.h"
#include "core/run_summary.h"
#include "test_folder.h"

namespace core {
namespace {

// For the mean of n values, the jackknife sigma equals the standard error s / sqrt(n) exactly
// (s with n - 1 in the denominator): a closed form the estimator must reproduce.
TEST(Jackknife, OfAMeanIsTheStandardError) {
  const std::vector<std::vector<double>> samples = {
      {1.0, 2.0}, {3.0, 3.5, 10.0, -2.0}, {0.1, 0.2, 0.15, 0.12, 0.3, 0.11, 0.5, 0.05}};
  for (const auto& x : samples) {
    const double n = static_cast<double>(x.size());
    const double total = std::accumulate(x.begin(), x.end(), 0.0);
    const double mean = total / n;
    double ss = 0.0;
    for (double v : x) ss += (v - mean) * (v - mean);
    const double standardError = std::sqrt(ss / (n - 1.0) / n);

    Jackknife jk(2);
    for (double v : x) {
      const double leaveOut = (total - v) / (n - 1.0);
      jk.add(std::vector<double>{leaveOut, 3.0 * leaveOut + 1.0});
    }
    EXPECT_EQ(jk.replicas(), static_cast<int>(x.size()));
    EXPECT_NEAR(jk.sigma(0), standardError, 1e-12 * (1.0 + standardError));
    // A linear function of the estimate: sigma scales, and the covariance is 3 var.
    EXPECT_NEAR(jk.sigma(1), 3.0 * standardError, 1e-12 * (1.0 + standardError));
    EXPECT_NEAR(jk.covariance(0, 1), 3.0 * standardError * standardError, 1e-12);
    EXPECT_EQ(jk.sigmas()[1], jk.sigma(1));
  }
}

TEST(Jackknife, FewerThanTwoReplicasGiveNoSpread) {
  Jackknife jk(1);
  EXPECT_EQ(jk.sigma(0), 0.0);
  jk.add(std::vector<double>{5.0});
  EXPECT_EQ(jk.sigma(0), 0.0);
}

TEST(NormaliseFields, EachFieldByItsMaximumAtTheFirstRowHoldingIt) {
  std::array<double, kCurveValues> t{};
  for (int f = 1; f <= kFields; ++f)
    for (int d = 1; d <= kDepthRows; ++d) t[curveIndex(f, d)] = f + (d <= 20 + f ? d : 20 + f);
  std::array<int, kFields + 1> at{};
  ASSERT_TRUE(normaliseFields(t, &at));
  for (int f = 1; f <= kFields; ++f) {
    EXPECT_EQ(at[f], 20 + f) << f;  // the plateau after it ties; the first row wins
    EXPECT_EQ(t[curveIndex(f, 20 + f)], 1.0);
    EXPECT_EQ(t[curveIndex(f, kDepthRows)], 1.0);
    EXPECT_DOUBLE_EQ(t[curveIndex(f, 1)], (f + 1.0) / (f + 20.0 + f));
  }
  std::array<double, kCurveValues> empty{};
  empty[curveIndex(1, 5)] = 1.0;  // field 1 has energy, field 2 none
  EXPECT_FALSE(normaliseFields(empty));
}

TEST(TprOf, TakesTheTenByTenFieldAtTwentyOverTenCentimetres) {
  std::array<double, kCurveValues> t{};
  t[curveIndex(kTprField, kTprRow20)] = 0.5;
  EXPECT_EQ(tprOf(std::span<const double, kCurveValues>(t)), 0.0);  // no value at 10 cm
  t[curveIndex(kTprField, kTprRow10)] = 0.8;
  t[curveIndex(kTprField + 1, kTprRow10)] = 100.0;  // another field is not read
  EXPECT_DOUBLE_EQ(tprOf(std::span<const double, kCurveValues>(t)), 0.625);
}

TEST(Failure, RendersItsPlaceInEachLanguageFromOneTable) {
  struct Case {
    int line, column;
    const char* english;
    const char* japanese;
  } cases[] = {
      {12, 3, "FILE, line 12, column 3: bad", "FILE の 12 行目 3 列: 悪い"},
      {12, 0, "FILE, line 12: bad", "FILE の 12 行目: 悪い"},
      {0, 0, "FILE: bad", "FILE: 悪い"},
  };
  for (const Case& c : cases) {
    const Failure f = failureAt(FailureKind::content, "FILE", c.line, "bad", "悪い", c.column);
    EXPECT_EQ(render(f, Language::english), c.english);
    EXPECT_EQ(render(f, Language::japanese), c.japanese);
    EXPECT_EQ(f.message, c.japanese);
  }
  // A failure known in one language only is rendered in it for both.
  const Failure only = failureAt(FailureKind::missing, "", 0, "cannot open", "");
  EXPECT_EQ(render(only, Language::japanese), "cannot open");
}

RunSummary someSummary() {
  RunSummary s;
  s.result = "run1.tmr";
  s.historyTotal = 30000000;
  s.accelerationEnergy = 10.0;
  s.targetZ = 29;
  s.filterThickness = 1.5;
  s.batches = 32;
  s.seed = 7;
  s.tpr = 0.719031;
  s.tprSigma = 0.002104;
  for (int f = 1; f <= kFields; ++f) s.depthOfMaximum[f] = 20 + f;
  return s;
}

TEST(RunSummary, RoundTripsAndMatchesOnlyItsOwnHeader) {
  testing::TestFolder folder;
  RunSummary s = someSummary();
  ASSERT_TRUE(writeRunSummary(folder / "run1.sum", s).ok());
  const std::string text = testing::readBytes(folder / "run1.sum");
  EXPECT_NE(text.find("TPR20,10 sigma = 0.002104\r\n"), std::string::npos);
  auto back = readRunSummary(folder / "run1.sum");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->result, "run1.tmr");
  EXPECT_EQ(back->seed, 7u);
  EXPECT_EQ(back->tprSigma, 0.002104);
  EXPECT_EQ(back->depthOfMaximum, s.depthOfMaximum);
  EXPECT_TRUE(summaryMatchesHeader(*back, 30000000, 10.0, 29, 1.5));
  EXPECT_FALSE(summaryMatchesHeader(*back, 10000000, 10.0, 29, 1.5));
  EXPECT_FALSE(summaryMatchesHeader(*back, 30000000, 10.1, 29, 1.5));
  EXPECT_FALSE(summaryMatchesHeader(*back, 30000000, 10.0, 29, 1.6));

  // LF line ends are read as well.
  std::string lf = text;
  for (std::size_t p; (p = lf.find('\r')) != std::string::npos;) lf.erase(p, 1);
  EXPECT_TRUE(readRunSummary(folder.write("lf.sum", lf)).ok());

  // A filter of another material is named on a last line, read back; lead's file has none.
  EXPECT_EQ(text.find("filter material"), std::string::npos);
  s.filterMaterial = "Cu";
  const std::string copper = runSummaryText(s);
  EXPECT_EQ(copper.substr(text.size()), "filter material = Cu\r\n");
  auto withMaterial = readRunSummary(folder.write("cu.sum", copper));
  ASSERT_TRUE(withMaterial.ok());
  EXPECT_EQ(withMaterial->filterMaterial, "Cu");
  auto trailing = readRunSummary(folder.write("tail.sum", text + "something = 1\r\n"));
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.failure().line, 11);
}

TEST(RunSummary, ABrokenSummaryNamesItsLine) {
  testing::TestFolder folder;
  const std::string good = runSummaryText(someSummary());
  struct Case {
    const char* name;
    std::string from, to;
    int line;
  } cases[] = {
      {"value not a number", "batches = 32", "batches = many", 6},
      {"key changed", "target Z = 29", "target = 29", 4},
      {"negative sigma", "sigma = 0.002104", "sigma = -0.002104", 9},
      {"infinite sigma", "sigma = 0.002104", "sigma = 1e999", 9},
      {"nine depths", "= 21 22", "= 22", 10},
  };
  for (const Case& c : cases) {
    std::string text = good;
    text.replace(text.find(c.from), c.from.size(), c.to);
    auto read = readRunSummary(folder.write("bad.sum", text));
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.failure().line, c.line) << c.name;
    EXPECT_EQ(read.failure().file, "bad.sum") << c.name;
  }
  auto cut = readRunSummary(folder.write("cut.sum", good.substr(0, good.find("seed"))));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.failure().line, 7);
  EXPECT_EQ(readRunSummary(folder / "none.sum").failure().kind, FailureKind::missing);
}

TEST(RunSummary, CompanionNamesFollowTheResultName) {
  EXPECT_EQ(runSummaryFileName("a.tmr"), "a.sum");
  EXPECT_EQ(runSummaryFileName("b.TMR"), "b.sum");
  EXPECT_EQ(uncertaintyFileName("plain"), "plain.unc");
  EXPECT_EQ(uncertaintyFileName("c.txt"), "c.txt.unc");
}

}  // namespace
}  // namespace core
