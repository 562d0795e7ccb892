// The agreement report: `beamfit compare` on measured scans against a small library, the HTML
// self-contained and naming its inputs with checksums, the program and the date, its numbers
// those of the JSON, the refusals, and the report of a fitted beam with the fit's own scales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/scans/read_scans.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/compare.h"
#include "tuning/report_html.h"

namespace tuning {
namespace {

using testing::beamfit;
using testing::firstLine;
using testing::Outcome;
using testing::WorkFolder;

const std::filesystem::path kFixtures = REPORT_FIXTURES;

std::string hex(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// One folder per suite with a library of the bins up to 2.05 MeV (40 histories in 3 batches
// each: built in moments) and the two session files.
class Compare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new WorkFolder;
    LibraryPlan plan;
    plan.batches = 3;
    plan.seed = 5;
    for (int bin = 1; bin <= 41; ++bin) plan.histories[bin] = 40;
    BuildOptions options;
    options.threads = 2;
    auto built = buildLibrary(folder_->path(), *folder_ / kLibraryFileName, plan, options);
    ASSERT_TRUE(built) << built.failure().english;
    for (const char* f : {"session.mcc", "nothing_to_compare.mcc"})
      std::filesystem::copy_file(kFixtures / f, *folder_ / f);
  }
  static void TearDownTestSuite() { delete folder_; }

  static Outcome compare(std::vector<std::string> args) {
    std::vector<std::string> full = {"compare"};
    full.insert(full.end(), args.begin(), args.end());
    return beamfit(full, folder_->path());
  }
  static std::string read(const std::string& name) { return folder_->read(name); }
  static const WorkFolder& folder() { return *folder_; }

 private:
  static inline WorkFolder* folder_ = nullptr;
};

const std::vector<std::string> kBeam = {"--energy", "2", "--z", "74", "--filter", "1"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(Compare, TheReportIsSelfContainedAndNamesItsInputsProgramLibraryAndDate) {
  const Outcome r =
      compare(with({"--measured", "session.mcc", "--report", "a.html", "--json", "a.json"}, kBeam));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("session.mcc: 2 curves compared"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scan 3 (line 73) not compared: profile"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scan 4 (line 102) not compared: field side 20 mm is outside"),
            std::string::npos)
      << r.out;
  const std::string html = read("a.html");
  // Nothing outside the file: no address, no linked or imported sheet, no source attribute.
  for (const char* outside : {"http", "src=", "<link", "@import", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\r\n", 0), 0u);  // CR LF line ends
  EXPECT_EQ(html.find("\n", 0), html.find("\r\n") + 1);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  // The input with its checksum, the library's identity and checksums, program and date.
  const auto sum = fileChecksum(folder() / "session.mcc");
  ASSERT_TRUE(sum);
  EXPECT_NE(html.find("session.mcc"), std::string::npos);
  EXPECT_NE(html.find("FNV-1a 64 " + hex(*sum)), std::string::npos);
  const auto identity = currentIdentity(folder().path());
  ASSERT_TRUE(identity);
  EXPECT_NE(html.find(kEngineVersion), std::string::npos);
  EXPECT_NE(html.find(hex(identity->waterChecksum)), std::string::npos);
  EXPECT_NE(html.find(hex(identity->eldatChecksum)), std::string::npos);
  EXPECT_NE(html.find(kProgramVersion), std::string::npos);
  EXPECT_TRUE(std::regex_search(html, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5]"
                                                 "[0-9]:[0-5][0-9]Z")));
  EXPECT_NE(html.find("field side 20 mm is outside"), std::string::npos);
  const std::string json = read("a.json");
  EXPECT_NE(json.find("\"fnv1a64:" + hex(*sum) + "\""), std::string::npos);
}

// Every number of the JSON is written by the one formatting function the HTML uses, so each
// decimal text of the JSON stands in the HTML too; and a figure read back from the JSON is the
// analysis' own.
TEST_F(Compare, TheReportsNumbersAreThoseOfTheJson) {
  const Outcome r =
      compare(with({"--measured", "session.mcc", "--report", "b.html", "--json", "b.json"}, kBeam));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read("b.html"), json = read("b.json");
  const std::regex decimal("-?[0-9]+\\.[0-9]+");
  int numbers = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), decimal);
       it != std::sregex_iterator(); ++it) {
    ++numbers;
    EXPECT_NE(html.find(it->str()), std::string::npos) << it->str();
  }
  EXPECT_GT(numbers, 40);

  auto scans = core::scans::readScans(folder() / "session.mcc");
  ASSERT_TRUE(scans);
  auto library = loadLibrary(folder().path());
  ASSERT_TRUE(library);
  auto filter = readLead(folder().path());
  ASSERT_TRUE(filter);
  auto weights = spectrumWeights(filter.value(), 2, 74, 1);
  ASSERT_TRUE(weights);
  auto c = compareCurve(library.value(), weights.value(), scans->curves[0]);
  ASSERT_TRUE(c) << c.failure().english;
  const std::string rate = reportNumber(c->agreement.gammaAll[0].passRate, kPercentDecimals);
  EXPECT_NE(json.find("\"pass_rate_percent\": " + rate), std::string::npos) << rate;
  EXPECT_NE(html.find(">" + rate + "<"), std::string::npos);
  const std::string scale = reportNumber(c->scale, kScaleDecimals);
  EXPECT_NE(json.find("\"scale\": " + scale), std::string::npos) << scale;
}

TEST_F(Compare, NoUsableCurveIsAFailureThatWritesNothing) {
  const Outcome r = compare(with(
      {"--measured", "nothing_to_compare.mcc", "--report", "c.html", "--json", "c.json"}, kBeam));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no curve of the measured files can be compared"), std::string::npos);
  EXPECT_NE(r.out.find("scan 2 (line 32) not compared: field 400 x 400 mm"), std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(folder() / "c.html"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "c.json"));
}

TEST_F(Compare, SeveralFilesFollowMeasuredAndAnUnreadableOneIsNamed) {
  const Outcome both = compare(
      with({"--measured", "session.mcc", "nothing_to_compare.mcc", "--report", "d.html"}, kBeam));
  ASSERT_EQ(both.status, 0) << both.err;
  const std::string html = read("d.html");
  EXPECT_NE(html.find("nothing_to_compare.mcc"), std::string::npos);
  EXPECT_NE(html.find(hex(*fileChecksum(folder() / "nothing_to_compare.mcc"))), std::string::npos);

  const Outcome equals = compare(with({"--measured=session.mcc", "--report=g.html"}, kBeam));
  EXPECT_EQ(equals.status, 0) << equals.err;
  EXPECT_NE(read("g.html").find("session.mcc"), std::string::npos);

  const Outcome missing =
      compare(with({"--measured", "session.mcc", "absent.mcc", "--report", "e.html"}, kBeam));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(firstLine(missing.err).find("absent.mcc"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(folder() / "e.html"));
}

TEST_F(Compare, UsageErrorsExitTwo) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {with({"--report", "f.html"}, kBeam), "--measured"},
      {with({"--measured", "session.mcc"}, kBeam), "--report"},
      {{"--measured", "session.mcc", "--report", "f.html", "--energy", "2"}, "give --energy"},
      {with({"--measured", "session.mcc", "--report", "f.html", "--spectrum", "S.dat"}, kBeam),
       "not both"},
      {with({"--measured", "session.mcc", "--report", "session.mcc"}, kBeam), "session.mcc"},
  };
  for (const auto& [args, says] : cases) {
    const Outcome r = compare(args);
    SCOPED_TRACE(says);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(firstLine(r.err).find(says), std::string::npos) << r.err;
  }
  EXPECT_EQ(read("session.mcc"), core::testing::readBytes(kFixtures / "session.mcc"));
  const Outcome help = compare({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--measured FILE...", "--report NAME.html", "--json FILE",
                             "--spectrum FILE", "least squares"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A fit passes its own scale per curve: the report carries it, and the measured values are the
// file's times that scale.
TEST_F(Compare, TheReportOfAFittedBeamUsesTheFitsScales) {
  auto library = loadLibrary(folder().path());
  ASSERT_TRUE(library);
  auto filter = readLead(folder().path());
  ASSERT_TRUE(filter);
  auto weights = spectrumWeights(filter.value(), 2, 74, 1);
  ASSERT_TRUE(weights);
  auto file = readMeasuredFile(folder() / "session.mcc", "session.mcc");
  ASSERT_TRUE(file);
  const std::vector<BeamParameter> beam = {{"energy", 2.0, 0.05, "MeV", 3, "fitted"}};
  const auto scaleOf = [](const core::scans::DepthCurve& c) -> std::optional<double> {
    return c.kind == core::scans::CurveKind::pdd ? 0.97 : 101.0;
  };
  auto report = fittedBeamReport(library.value(), folder() / kLibraryFileName, weights.value(),
                                 beam, "fitted", {file.value()}, scaleOf, "beamfit fit ...");
  ASSERT_TRUE(report) << report.failure().english;
  ASSERT_EQ(report->curves.size(), 2u);
  EXPECT_EQ(report->curves[0].scale, 0.97);
  EXPECT_EQ(report->curves[1].scale, 101.0);
  const auto& measured = file->scans.curves[0];
  EXPECT_DOUBLE_EQ(report->curves[0].values[5], 0.97 * measured.values[5]);
  const std::string html = reportHtml(report.value());
  EXPECT_NE(html.find("beamfit fit"), std::string::npos);
  EXPECT_NE(html.find("0.050"), std::string::npos);  // the energy's sigma

  auto none = fittedBeamReport(library.value(), folder() / kLibraryFileName, weights.value(), beam,
                               "fitted", {}, scaleOf, "");
  EXPECT_FALSE(none);
}

// beamfit fit --measured --report writes the report of the fitted beam with the fit's own scale
// per curve (the inverse of the fit's model scale); --report without --measured is refused. Its
// own library reaches 4 MeV, so that the fit can move around the session's 2 MeV beam.
TEST(MeasuredFitReport, TheMeasuredFitWritesItsReport) {
  WorkFolder folder;
  LibraryPlan plan;
  plan.batches = 3;
  plan.seed = 5;
  for (int bin = 1; bin <= 80; ++bin) plan.histories[bin] = 40;
  BuildOptions options;
  options.threads = 2;
  ASSERT_TRUE(buildLibrary(folder.path(), folder / kLibraryFileName, plan, options));
  std::filesystem::copy_file(kFixtures / "session.mcc", folder / "session.mcc");
  const Outcome fit =
      beamfit({"fit", "--measured", "session.mcc", "--z", "74", "--filter", "1", "--output",
               "fitted", "--json", "fitted.json", "--report", "fitted.html"},
              folder.path());
  ASSERT_EQ(fit.status, 0) << fit.err;
  const std::string html = folder.read("fitted.html");
  EXPECT_NE(html.find("beamfit fit --measured session.mcc"), std::string::npos);
  EXPECT_NE(html.find(hex(*fileChecksum(folder / "session.mcc"))), std::string::npos);
  // The JSON's first curve scale s (measured = s x model) appears as 1/s in the report.
  const std::string json = folder.read("fitted.json");
  const auto at = json.find("\"scale\": ");
  ASSERT_NE(at, std::string::npos) << json;
  const double s = std::stod(json.substr(at + 9));
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(html, shown, std::regex("compared; scale ([0-9.]+) \\("))) << html;
  EXPECT_NEAR(std::stod(shown[1]) * s, 1.0, 1e-5);

  const Outcome refused =
      beamfit({"fit", "--reference", "x.std", "--z", "74", "--report", "r.html"}, folder.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(firstLine(refused.err).find("--measured"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "r.html"));
}

TEST(ReportNumber, OneTextPerValue) {
  struct Case {
    double v;
    int decimals;
    std::string text;
  };
  for (const Case& c : {Case{1.23456, 2, "1.23"}, Case{-0.001, 2, "0.00"}, Case{-0.006, 2, "-0.01"},
                        Case{99.995001, 2, "100.00"}, Case{0.68105, 4, "0.6811"}, Case{NAN, 3, ""},
                        Case{INFINITY, 1, ""}})
    EXPECT_EQ(reportNumber(c.v, c.decimals), c.text) << c.v;
}

// File names are escaped: a name with markup characters cannot open an element.
TEST(ReportHtml, FileNamesAreEscaped) {
  AgreementReport r;
  r.title = "beamfit compare";
  r.date = "2026-12-13T07:00:00Z";
  MeasuredFile f;
  f.name = "<b>&\"tank\".mcc";
  f.checksum = 0x1234;
  r.inputs.push_back(f);
  r.skipped.push_back({f.name, 1, 3, "profile <x>"});
  const std::string html = reportHtml(r);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;tank&quot;.mcc"), std::string::npos);
  EXPECT_NE(html.find("profile &lt;x&gt;"), std::string::npos);
  EXPECT_NE(html.find("FNV-1a 64 0000000000001234"), std::string::npos);
  const std::string json = reportJson(r);
  EXPECT_NE(json.find("\"<b>&\\\"tank\\\".mcc\""), std::string::npos) << json;
}

}  // namespace
}  // namespace tuning
