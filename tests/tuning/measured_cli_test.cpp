// beamfit fit --measured and beamfit import as the user runs them: each file's curves used and
// scans skipped with the reason, the JSON per curve, the reference file written for the results
// window with its columns named, and a file without a usable photon depth curve ending with
// status 1, a message and no output. One tiny library of every bin (the curves are made from it,
// so its noise cancels) is built once for the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/scan_writers.h"
#include "core/reference_file.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/depth_dose.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {
namespace {

using testing::beamfit;
using testing::firstLine;
using testing::Outcome;
using testing::WorkFolder;

// The suite builds one library and the MCC text of three PDDs predicted from it, once for all
// tests. Each test then gets a fresh folder filled with copies, so tests cannot see each other's
// outputs.
class MeasuredCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new WorkFolder;
    LibraryPlan plan;
    plan.batches = 2;
    plan.seed = 3;
    // Every bin gets 200 histories over 2 batches with a fixed seed, so the build is quick and
    // repeatable.
    for (int bin = 1; bin <= kBins; ++bin) plan.histories[bin] = 200;
    BuildOptions options;
    options.threads = 2;
    auto built = buildLibrary(source_->path(), *source_ / kLibraryFileName, plan, options);
    ASSERT_TRUE(built) << built.failure().english;
    auto loaded = loadLibrary(source_->path());
    ASSERT_TRUE(loaded) << loaded.failure().english;
    auto lead = readLead(source_->path());
    ASSERT_TRUE(lead);
    // Energy 6.0 MeV and filter 5.0 are what the import test later expects to recover ("energy =
    // 6.00", "filter = 5.0"); 74 matches the --z given on the command line.
    auto w = spectrumWeights(lead.value(), 6.0, 74, 5.0);
    ASSERT_TRUE(w);
    // PDDs of 5, 10 and 20 cm at SSD 100 cm, every 2 mm, as percentages of the library's own.
    std::vector<bench::ScanCurve> curves;
    for (double side : {50.0, 100.0, 200.0}) {
      bench::ScanCurve c;
      c.sideMm = side;
      // The depths run from 0 to 300 mm every 2 mm, 151 points per curve.
      for (double d = 0.0; d <= 300.0; d += 2.0) c.depths.push_back(d);
      CurveGeometry g;
      g.sideMm = side;
      auto p = predictDepthCurve(loaded.value(), w.value(), g, c.depths, false);
      ASSERT_TRUE(p);
      c.values = p->values;
      curves.push_back(c);
    }
    // The three curves become the text of one MCC file, written as pdd.mcc by fill.
    mcc_ = new std::string(bench::mccText(curves));
  }
  static void TearDownTestSuite() {
    delete mcc_;
    delete source_;
  }

  // A work folder with the library and the exports: pdd.mcc (three PDDs), mixed.csv (a TMR and
  // a profile) and profiles.csv (a profile alone).
  static void fill(const WorkFolder& folder) {
    std::filesystem::copy_file(*source_ / kLibraryFileName, folder / kLibraryFileName);
    folder.write("pdd.mcc", *mcc_);
    // TMR section with CRLF line ends. Its value falls by 0.003 per mm from 1.0 at 20 mm; for
    // example, 280 mm gives 1.0 − 0.003·260 = 0.22.
    std::string tmr = "# kind=TMR, field_mm=150\r\ndepth_mm,value\r\n";
    for (int d = 20; d <= 280; d += 10)
      tmr += std::to_string(d) + "," + std::to_string(1.0 - 0.003 * (d - 20)) + "\r\n";
    // A profile is not a depth curve: in mixed.csv it is the one skipped scan, and profiles.csv
    // holds nothing else.
    const std::string profile =
        "# kind=inplane profile, field_mm=100, ssd_mm=1000\r\n"
        "depth_mm,value\r\n0,50\r\n10,100\r\n";
    folder.write("mixed.csv", tmr + profile);
    folder.write("profiles.csv", profile);
  }

  static WorkFolder* source_;
  static std::string* mcc_;
};

WorkFolder* MeasuredCommands::source_ = nullptr;
std::string* MeasuredCommands::mcc_ = nullptr;

TEST_F(MeasuredCommands, FitListsEachFilesCurvesAndWritesTheCurvesInTheJson) {
  WorkFolder folder;
  fill(folder);
  const Outcome r = beamfit({"fit", "--measured", "pdd.mcc", "mixed.csv", "--z", "74", "--json",
                             "fit.json", "--plot", "fit.svg"},
                            folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("pdd.mcc (mcc): 3 curves used, 0 skipped\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scan 2 (line "), std::string::npos);
  EXPECT_NE(r.out.find("used, PDD 10 x 10 cm at SSD 100 cm, "), std::string::npos);
  EXPECT_NE(r.out.find("mixed.csv (csv): 1 curve used, 1 skipped\n"), std::string::npos);
  EXPECT_NE(r.out.find("skipped"), std::string::npos);
  EXPECT_NE(r.out.find("profile"), std::string::npos);
  // Three PDDs from pdd.mcc plus the TMR from mixed.csv make the four curves.
  EXPECT_NE(r.out.find("fit of 4 measured curves"), std::string::npos);
  const std::string json = folder.read("fit.json");
  for (const char* key :
       {"\"file\": \"pdd.mcc\"", "\"scan\": 3", "\"kind\": \"PDD\"", "\"kind\": \"TMR\"",
        "\"side_mm\": 150", "\"ssd_mm\": 1000", "\"ssd_mm\": null", "\"points\": ", "\"scale\": ",
        "\"rms_percent\": ", "\"max_percent\": ", "\"energy_MeV\": "})
    EXPECT_NE(json.find(key), std::string::npos) << key;
  // rfind at position 0 checks only that the plot file begins with "<svg".
  EXPECT_EQ(folder.read("fit.svg").rfind("<svg", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(folder / "fit.tmr"));
}

TEST_F(MeasuredCommands, AFileWithoutAUsableDepthCurveEndsWithStatusOneAndNoOutput) {
  WorkFolder folder;
  fill(folder);
  // fit is refused even though pdd.mcc is usable: a single file without a depth curve ends the run
  // with status 1, as import does, after listing that file's skipped scan.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fit", "--measured", "pdd.mcc", "profiles.csv", "--z", "74",
                                 "--json", "fit.json"},
        std::vector<std::string>{"import", "profiles.csv", "--z", "74", "--output", "new.std"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome r = beamfit(args, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(firstLine(r.err),
              "beamfit: profiles.csv holds no usable photon depth curve (PDD, TPR or TMR); "
              "nothing was written");
    EXPECT_NE(r.out.find("profiles.csv (csv): 0 curves used, 1 skipped"), std::string::npos);
    // No result, summary, JSON or reference file may be left behind.
    for (const char* name : {"fit.tmr", "fit.unc", "fit.sum", "fit.json", "new.std"})
      EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  }
}

TEST_F(MeasuredCommands, UsageErrorsOfTheMeasuredCommandsExitTwo) {
  WorkFolder folder;
  fill(folder);
  // Usage errors exit 2, unlike the status 1 for unusable data. Each case is matched on the first
  // line of the error text.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"fit", "--reference", "10MV-standardTMR.std", "--measured", "pdd.mcc", "--z", "74"},
       "not both"},
      {{"import", "pdd.mcc", "--z", "74", "--output", "new.tmr"}, "does not end in .std"},
      {{"import", "pdd.mcc", "--z", "74", "--output", "10MV-standardTMR.std"}, "exists"},
      {{"import", "pdd.mcc", "--z", "74", "--output", "../new.std"}, "--output"},
      {{"import", "--z", "74", "--output", "new.std"}, "give the measured files"},
      {{"import", "pdd.mcc", "--output", "new.std"}, "--z Z is needed"},
  };
  for (const auto& [args, says] : cases) {
    const Outcome r = beamfit(args, folder.path());
    SCOPED_TRACE(firstLine(r.err));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(firstLine(r.err).find(says), std::string::npos);
  }
  // The reference file the folder already holds still begins "0.737", so the refused import with
  // that name did not touch it.
  EXPECT_EQ(folder.read("10MV-standardTMR.std").substr(0, 5), "0.737");
}

TEST_F(MeasuredCommands, ImportWritesTheReferenceFileNamingMeasuredAndInterpolatedColumns) {
  WorkFolder folder;
  fill(folder);
  const Outcome r =
      beamfit({"import", "pdd.mcc", "--z", "74", "--output", "measured.std"}, folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The library's own PDDs give back their spectrum.
  EXPECT_NE(r.out.find("energy   = 6.00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("filter   = 5.0"), std::string::npos) << r.out;
  // This columns line must appear both in the printed output and in the written file.
  const std::string columns = "measured 10 20 cm; interpolated 6 8 12 15 cm; model 4 25 30 35 cm";
  EXPECT_NE(r.out.find("columns: " + columns + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TPR20,10 from the converted TMR = 0."), std::string::npos);
  EXPECT_NE(r.out.find("TPR20,10 from PDD20,10 = 1.2661 x 0."), std::string::npos);
  EXPECT_NE(r.out.find("phantom-scatter factors: from the model"), std::string::npos);
  const std::string text = folder.read("measured.std");
  EXPECT_NE(text.find(columns), std::string::npos);
  auto table = core::readReferenceTable(folder / "measured.std");
  ASSERT_TRUE(table) << table.failure().english;
  // 30 rows, the last at 300 mm; depth is indexed from 1.
  EXPECT_EQ(table->rows, 30);
  EXPECT_EQ(table->depth[30], 300.0);
  EXPECT_TRUE(table->warnings.empty());
  // The TPR20,10 on line 1 is the one printed from the converted TMR.
  const std::string stated = text.substr(0, text.find("\r\n"));
  EXPECT_NE(r.out.find("TPR20,10 from the converted TMR = " + stated + "\n"), std::string::npos);
  // The file is never replaced.
  EXPECT_EQ(
      beamfit({"import", "pdd.mcc", "--z", "74", "--output", "measured.std"}, folder.path()).status,
      2);
}

}  // namespace
}  // namespace tuning
