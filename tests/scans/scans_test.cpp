// The readers of measured water-tank scans: each layout's curves, the scans they leave aside,
// the failures of malformed files, and line ends or a byte-order mark changing nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/scans/read_scans.h"
#include "tests/core/test_folder.h"

namespace core::scans {
namespace {

// Folder of the fixture files that the Readers and LineEnds cases name.
const std::filesystem::path kFixtures = SCAN_FIXTURES;

// Ends every line, the last too, in LF, so the k-th string is line k of the text: lf({"a", "b"})
// gives "a\nb\n".
std::string lf(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\n";
  return out;
}

// Everything a reading gave, numbers to the last bit, for comparing two readings.
std::string describe(const ScanFile& f) {
  // Writes the format, then each curve with its points, each skipped scan and each note, in the
  // reader's order, so two readings describe alike only if they agree in every field and in that
  // order; an absent SSD or isocentre prints as a dash.
  std::string out = f.format + "\n";
  char buffer[64];
  // %.17g gives enough digits for any double to read back unchanged, so numbers that differ in the
  // last bit print differently; 64 characters hold the longest such form and its space, and the
  // text is copied out before the next call reuses the buffer.
  auto g = [&](double v) {
    std::snprintf(buffer, sizeof buffer, "%.17g ", v);
    return std::string(buffer);
  };
  for (const auto& c : f.curves) {
    out += "curve " + std::to_string(c.scan) + " line " + std::to_string(c.line) + " " +
           kindName(c.kind) + " side " + g(c.fieldSide) + "ssd " + (c.ssd ? g(*c.ssd) : "- ") +
           "iso " + (c.isocentre ? g(*c.isocentre) : "- ") + c.energy + "|" + c.detector + "|" +
           c.sourceFile + "\n";
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      out += "  " + g(c.depths[i]) + g(c.values[i]) + "\n";
  }
  for (const auto& s : f.skipped)
    out += "skipped " + std::to_string(s.scan) + " line " + std::to_string(s.line) + " " +
           s.english + " / " + s.japanese + "\n";
  for (const auto& n : f.notes)
    out += "note " + std::to_string(n.scan) + " " + n.english + " / " + n.japanese + "\n";
  return out;
}

// One curve as the reader must give it; ssd stays empty where the file gives none, as for the CSV
// TMR scan.
struct ExpectedCurve {
  int scan;
  int line;
  CurveKind kind;
  double side;
  std::optional<double> ssd;
  std::string energy;
  std::string detector;
  std::vector<double> depths;
  std::vector<double> values;
};

// why is one word looked up in the English reason, not the whole reason.
struct ExpectedSkip {
  int scan;
  int line;
  std::string why;  // a word of the English reason
};

// One fixture: the format name readScans must report and, in file order, the curves it must give,
// the scans it must skip and the notes it must add.
struct ReaderCase {
  const char* fixture;
  const char* format;
  std::vector<ExpectedCurve> curves;
  std::vector<ExpectedSkip> skipped;
  std::vector<std::string> notes;  // a word of each note, in order
};

// Lets a failing case be shown by its fixture name instead of its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.fixture; }

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, GiveEachPhotonDepthCurveAndListTheRest) {
  const ReaderCase& want = GetParam();
  const auto path = kFixtures / want.fixture;
  const auto read = readScans(path);
  ASSERT_TRUE(read.ok()) << render(read.failure(), Language::english);
  const ScanFile& got = *read;
  EXPECT_EQ(got.format, want.format);
  // Asserted, not expected, so a count that differs stops here with the whole reading printed
  // instead of indexing past the end of got.curves.
  ASSERT_EQ(got.curves.size(), want.curves.size()) << describe(got);
  for (std::size_t i = 0; i < want.curves.size(); ++i) {
    SCOPED_TRACE("curve " + std::to_string(i));
    const DepthCurve& c = got.curves[i];
    const ExpectedCurve& e = want.curves[i];
    EXPECT_EQ(c.scan, e.scan);
    EXPECT_EQ(c.line, e.line);
    EXPECT_EQ(c.kind, e.kind);
    // Within 1e-9 because sides such as k133 have no exact binary value; depths are compared
    // exactly, values within 1e-12.
    EXPECT_NEAR(c.fieldSide, e.side, 1e-9);
    // Comparing the optionals makes an absent SSD equal only to an absent one.
    EXPECT_EQ(c.ssd, e.ssd);
    EXPECT_EQ(c.energy, e.energy);
    EXPECT_EQ(c.detector, e.detector);
    // The curve must carry the path exactly as it was passed to readScans.
    EXPECT_EQ(c.sourceFile, path.string());
    ASSERT_EQ(c.depths.size(), e.depths.size()) << describe(got);
    ASSERT_EQ(c.values.size(), e.values.size());
    for (std::size_t k = 0; k < e.depths.size(); ++k) {
      EXPECT_DOUBLE_EQ(c.depths[k], e.depths[k]) << "point " << k;
      EXPECT_NEAR(c.values[k], e.values[k], 1e-12) << "point " << k;
    }
  }
  // Skips and notes are matched by position and by one word of their English text, so their order
  // is checked; each must also carry a non-empty Japanese text.
  ASSERT_EQ(got.skipped.size(), want.skipped.size()) << describe(got);
  for (std::size_t i = 0; i < want.skipped.size(); ++i) {
    EXPECT_EQ(got.skipped[i].scan, want.skipped[i].scan);
    EXPECT_EQ(got.skipped[i].line, want.skipped[i].line);
    EXPECT_NE(got.skipped[i].english.find(want.skipped[i].why), std::string::npos)
        << got.skipped[i].english;
    EXPECT_FALSE(got.skipped[i].japanese.empty());
  }
  ASSERT_EQ(got.notes.size(), want.notes.size()) << describe(got);
  for (std::size_t i = 0; i < want.notes.size(); ++i) {
    EXPECT_NE(got.notes[i].english.find(want.notes[i]), std::string::npos) << got.notes[i].english;
    EXPECT_FALSE(got.notes[i].japanese.empty());
  }
}

// Equivalent square side 2ab / (a + b) of an a x b field: 50 x 200 gives 20000 / 250 = 80.
const double k80 = 80.0;                      // 2 x 50 x 200 / 250
const double k150 = 150.0;                    // 2 x 300 x 100 / 400
// 200 x 100 gives 40000 / 300 = 133.33..., which has no exact double, hence the tolerance on
// fieldSide.
const double k133 = 2.0 * 200 * 100 / 300.0;  // 133.33...

// Files holding only profiles or only electron scans still read without failure: they give no
// curves and list every scan as skipped.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Readers,
    ::testing::Values(
        ReaderCase{"photons.mcc",
                   "mcc",
                   {{1,
                     4,
                     CurveKind::pdd,
                     100.0,
                     1000.0,
                     "6.00",
                     "CHAMBER_A",
                     {0, 10, 15, 50, 100},
                     {50, 98, 100.1, 86, 67}},
                    {2,
                     24,
                     CurveKind::tpr,
                     k80,
                     900.0,
                     "10.00",
                     "CHAMBER_B",
                     {20, 100, 200},
                     {1.0, 0.8, 0.61}}},
                   {{3, 39, "profile"}},
                   {"merged", "equivalent square"}},
        ReaderCase{"profiles.mcc", "mcc", {}, {{1, 2, "profile"}, {2, 16, "profile"}}, {}},
        ReaderCase{"electrons.mcc", "mcc", {}, {{1, 2, "electron"}}, {}},
        ReaderCase{
            "photons.asc",
            "rfa300",
            {{1,
              6,
              CurveKind::pdd,
              100.0,
              1000.0,
              "6.0",
              "ION",
              {0, 15, 50, 100},
              {50, 99.9, 86, 67}},
             {3, 41, CurveKind::pdd, k150, 900.0, "15.0", "SEM", {0, 100, 200}, {40, 90, 60}}},
            {{2, 25, "profile"}},
            {"merged", "equivalent square"}},
        ReaderCase{"electrons.asc", "rfa300", {}, {{1, 3, "electron"}}, {}},
        ReaderCase{"too_large.asc",
                   "rfa300",
                   {{2, 12, CurveKind::pdd, 350.0, 1000.0, "6.0", "ION", {0, 100}, {55, 72}}},
                   {{1, 3, "larger than 350 mm"}},
                   {}},
        ReaderCase{
            "photons.cad",
            "w2cad",
            {{1,
              2,
              CurveKind::pdd,
              100.0,
              1000.0,
              "6MV",
              "CHA",
              {0, 15, 50, 100},
              {50, 100.2, 86, 67}},
             {3, 34, CurveKind::pdd, k133, 1000.0, "10MV", "CHA", {0, 100, 200}, {45, 92, 64}}},
            {{2, 19, "profile"}},
            {"negative", "merged", "equivalent square"}},
        ReaderCase{"curves.csv",
                   "csv",
                   {{1,
                     2,
                     CurveKind::pdd,
                     100.0,
                     1000.0,
                     "6 MV",
                     "CHAMBER_A",
                     {0, 10, 15, 100},
                     {50, 98, 100.1, 67}},
                    {2,
                     9,
                     CurveKind::tmr,
                     k133,
                     std::nullopt,
                     "10 MV",
                     "",
                     {20, 100, 200},
                     {1.0, 0.82, 0.63}}},
                   {},
                   {"merged", "equivalent square"}}));

// CR LF or LF line ends and a byte-order mark read the same; so does the same text in memory.
class LineEnds : public ::testing::TestWithParam<const char*> {};

// Each fixture is read from memory under the name f, and its description becomes the baseline;
// every variant must describe the same, line numbers and sourceFile included.
TEST_P(LineEnds, ChangeNothing) {
  const std::string lfText = testing::readBytes(kFixtures / GetParam());
  ASSERT_FALSE(lfText.empty());
  std::string crlf;
  // Puts a CR before each LF, so an LF-only fixture turns into CR LF throughout.
  for (char c : lfText) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const auto base = readScanText(lfText, "f");
  ASSERT_TRUE(base.ok()) << render(base.failure(), Language::english);
  const std::string want = describe(*base);
  for (const std::string& variant :
       {crlf, "\xEF\xBB\xBF" + crlf, "\xEF\xBB\xBF" + lfText,
        crlf.substr(0, crlf.size() - 2) /* no end on the last line */}) {
    const auto got = readScanText(variant, "f");
    ASSERT_TRUE(got.ok()) << render(got.failure(), Language::english);
    EXPECT_EQ(describe(*got), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LineEnds,
                         ::testing::Values("photons.mcc", "profiles.mcc", "photons.asc",
                                           "too_large.asc", "photons.cad", "curves.csv"));

// One malformed input: name becomes the test name, and line is where the failure must point.
struct BadCase {
  const char* name;
  std::string text;
  int line;
  const char* what;  // a piece of the English reason
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class Malformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(Malformed, FailsNamingFileLineAndWhatIsWrong) {
  const BadCase& c = GetParam();
  // Written as scan.txt, whose extension names no layout, into a folder of its own so that the
  // folder can be counted afterwards.
  testing::TestFolder folder;
  const auto path = folder.write("scan.txt", c.text);
  const auto read = readScans(path);
  // The message is built only when the assertion fails, that is when read holds a ScanFile, so
  // dereferencing it there is valid.
  ASSERT_FALSE(read.ok()) << describe(*read);
  const Failure& f = read.failure();
  // Kind content, not mismatch: the text was taken as one of the layouts and then found wrong.
  EXPECT_EQ(f.kind, FailureKind::content);
  EXPECT_EQ(f.file, path.string());
  EXPECT_EQ(f.line, c.line) << f.english;
  EXPECT_NE(f.english.find(c.what), std::string::npos) << f.english;
  EXPECT_FALSE(f.reason.empty());
  const std::string english = render(f, Language::english);
  // The English rendering must hold "path, line N: " and the Japanese one " の N 行目: ", with the
  // same line number in both.
  EXPECT_NE(english.find(path.string() + ", line " + std::to_string(c.line) + ": "),
            std::string::npos)
      << english;
  const std::string japanese = render(f, Language::japanese);
  EXPECT_NE(japanese.find(" の " + std::to_string(c.line) + " 行目: "), std::string::npos)
      << japanese;
  // Only the file written by the test is in its folder: reading wrote nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// An mcc file of one PDD scan with `keys` and `rows` in it.
std::string mccPdd(const std::string& keys, const std::string& rows) {
  return "BEGIN_SCAN_DATA\n\tBEGIN_SCAN 1\n\t\tMODALITY=X\n\t\tENERGY=6\n\t\tSCAN_CURVETYPE=PDD\n" +
         keys + "\t\tBEGIN_DATA\n" + rows + "\t\tEND_DATA\n\tEND_SCAN 1\nEND_SCAN_DATA\n";
}
const std::string kField = "\t\tFIELD_INPLANE=100\n\t\tFIELD_CROSSPLANE=100\n";  // lines 6, 7
const std::string kRows = "\t\t\t0\t50\n\t\t\t100\t67\n";  // lines 9, 10 after kField

// An RFA300 file of one depth scan.
std::string rfaDpt(const std::string& body) {
  return ":MSR 1\n:SYS BDS 0\n%SCN DPT\n%FLD ION\n%BMT PHO 6\n%SSD 1000\n" + body + ":EOM\n:EOF\n";
}

// A w2CAD file of one open depth dose.
std::string cadOpd(const std::string& body) {
  return "$NUMS 1\n$STOM\n%BMTY PHO\n%TYPE OPD\n%AXIS Z\n%SSD 1000\n" + body + "$ENOM\n$ENOD\n";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Malformed,
    ::testing::Values(
        BadCase{"mcc_scan_not_ended",
                "BEGIN_SCAN_DATA\n\tBEGIN_SCAN 1\n\t\tMODALITY=X\nEND_SCAN_DATA\n", 2,
                "not ended by END_SCAN 1"},
        BadCase{"mcc_next_scan_before_end",
                "BEGIN_SCAN_DATA\n\tBEGIN_SCAN 1\n\t\tMODALITY=X\n\tBEGIN_SCAN 2\n", 2,
                "before the next scan (line 4)"},
        BadCase{"mcc_data_not_ended", mccPdd(kField, kRows + "\tEND_SCAN 1\n"), 8,
                "not ended by END_DATA"},
        BadCase{"mcc_file_not_ended", "BEGIN_SCAN_DATA\n\n", 1, "not ended by END_SCAN_DATA"},
        BadCase{"mcc_row_not_numbers", mccPdd(kField, "\t\t\t0\t50\n\t\t\t1O\t67\n"), 10,
                "not \"position signal [reference]\""},
        BadCase{"mcc_row_not_finite", mccPdd(kField, "\t\t\t0\tnan\n"), 9, "in numbers"},
        BadCase{"mcc_row_four_numbers", mccPdd(kField, "\t\t\t0\t50\t1\t2\n"), 9, "in numbers"},
        BadCase{"mcc_negative_value", mccPdd(kField, "\t\t\t0\t50\n\t\t\t10\t-0.5\n"), 10,
                "negative value"},
        BadCase{"mcc_negative_depth", mccPdd(kField, "\t\t\t-2\t50\n\t\t\t10\t60\n"), 9,
                "negative depth"},
        BadCase{"mcc_no_field", mccPdd("", kRows), 2, "no field size"},
        BadCase{"mcc_field_zero", mccPdd("\t\tFIELD_INPLANE=100\n\t\tFIELD_CROSSPLANE=0\n", kRows),
                7, "not positive"},
        BadCase{"mcc_field_not_number", mccPdd("\t\tFIELD_INPLANE=ten\n", kRows), 6,
                "FIELD_INPLANE is not a number"},
        BadCase{"mcc_no_rows", mccPdd(kField, ""), 2, "no data rows"},
        BadCase{"mcc_scan_numbers_differ",
                "BEGIN_SCAN_DATA\n\tBEGIN_SCAN 1\n\t\tMODALITY=X\n\tEND_SCAN 2\nEND_SCAN_DATA\n", 4,
                "does not end BEGIN_SCAN 1"},
        BadCase{"rfa_points_disagree", rfaDpt("%FSZ 100 100\n%PTS 3\n= 0 0 0 50\n= 0 0 100 67\n"),
                8, "%PTS gives 3 points but scan 1 holds 2"},
        BadCase{
            "rfa_scan_not_ended",
            ":MSR 1\n:SYS BDS 0\n%SCN DPT\n%BMT PHO 6\n%FSZ 100 100\n%PTS 1\n= 0 0 0 50\n:EOF\n", 3,
            "not ended by :EOM"},
        BadCase{"rfa_row_not_numbers", rfaDpt("%FSZ 100 100\n%PTS 2\n= 0 0 0 50\n= 0 0 x 67\n"), 10,
                "\"= x y z dose\""},
        BadCase{"rfa_row_short", rfaDpt("%FSZ 100 100\n%PTS 2\n= 0 0 0 50\n= 0 0 100\n"), 10,
                "\"= x y z dose\""},
        BadCase{"rfa_negative_depth", rfaDpt("%FSZ 100 100\n%PTS 2\n= 0 0 -5 50\n= 0 0 100 67\n"),
                9, "negative depth"},
        BadCase{"rfa_no_field", rfaDpt("%PTS 2\n= 0 0 0 50\n= 0 0 100 67\n"), 3, "no field size"},
        BadCase{"rfa_field_one_side", rfaDpt("%FSZ 100\n%PTS 2\n= 0 0 0 50\n= 0 0 100 67\n"), 7,
                "two field sides"},
        BadCase{"rfa_count_disagrees",
                ":MSR 2\n:SYS BDS 0\n%SCN DPT\n%BMT PHO 6\n%FSZ 100 100\n%PTS 2\n= 0 0 0 50\n"
                "= 0 0 100 67\n:EOM\n:EOF\n",
                1, ":MSR gives 2 scans but the file holds 1"},
        BadCase{"rfa_no_eof",
                ":MSR 1\n%SCN DPT\n%BMT PHO 6\n%FSZ 100 100\n%PTS 1\n= 0 0 0 50\n:EOM\n", 7,
                "ends without :EOF"},
        BadCase{"cad_scan_not_ended", "$NUMS 1\n$STOM\n%BMTY PHO\n%TYPE OPD\n$ENOD\n", 2,
                "not ended by $ENOM"},
        BadCase{"cad_points_disagree",
                cadOpd("%FLSZ 100*100\n%PNTS 1\n<0 0 -10 50>\n<0 0 -20 40>\n"), 8,
                "%PNTS gives 1 points but scan 1 holds 2"},
        BadCase{"cad_depths_both_sides",
                cadOpd("%FLSZ 100*100\n%PNTS 3\n<0 0 -10 50>\n<0 0 0 60>\n<0 0 20 40>\n"), 11,
                "both sides of the water surface"},
        BadCase{"cad_value_infinite", cadOpd("%FLSZ 100*100\n%PNTS 1\n<0 0 -10 inf>\n"), 9,
                "\"<x y z dose>\""},
        BadCase{"cad_row_not_closed", cadOpd("%FLSZ 100*100\n%PNTS 1\n<0 0 -10 50\n"), 9,
                "\"<x y z dose>\""},
        BadCase{"cad_field_without_star", cadOpd("%FLSZ 100x100\n%PNTS 1\n<0 0 -10 50>\n"), 7,
                "\"a*b\""},
        BadCase{"cad_depth_dose_across",
                "$NUMS 1\n$STOM\n%BMTY PHO\n%TYPE OPD\n%AXIS X\n"
                "%FLSZ 100*100\n%PNTS 1\n<0 0 -10 50>\n$ENOM\n$ENOD\n",
                5, "runs along axis X"},
        BadCase{"csv_row_not_numbers", "# kind=PDD field_mm=100\n0,50\n10,abc\n", 3,
                "\"depth_mm,value\""},
        BadCase{"csv_row_three_cells", "# kind=PDD field_mm=100\n0,50\n10,60,70\n", 3,
                "\"depth_mm,value\""},
        BadCase{"csv_no_kind", "# field_mm=100\n0,50\n10,60\n", 1, "no kind= line"},
        BadCase{"csv_rows_without_header", "0,50\n10,60\n", 1, "no kind= line"},
        BadCase{"csv_field_negative", "# kind=PDD\n# field_mm=-5\n0,50\n10,60\n", 2,
                "not positive"},
        BadCase{"csv_ssd_zero", "# kind=TMR, field_mm=100\n# ssd_mm=0\n0,50\n10,60\n", 2,
                "SSD of scan 1 is not positive"},
        BadCase{"csv_second_curve_no_rows",
                "# kind=PDD field_mm=100\n0,50\n10,60\n\n# kind=PDD field_mm=50\n", 5,
                "no data rows"}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

// A field wider than 35 cm on either side is refused scan by scan; the good scans of the file
// stay. At 350 mm it is still read.
TEST(FieldLimit, RefusesEachScanWiderThan350mmAndKeepsTheRest) {
  const std::string text = lf({"# kind=PDD field_mm=360", "0,50", "100,60",      // scan 1
                               "# kind=PDD field_mm=400x100", "0,50", "100,60",  // scan 2
                               "# kind=PDD field_mm=350x350", "0,51", "100,61",  // scan 3
                               "# kind=TMR field_mm=100", "0,52", "100,62"});    // scan 4
  const auto read = readScanText(text, "big.csv");
  ASSERT_TRUE(read.ok()) << render(read.failure(), Language::english);
  ASSERT_EQ(read->curves.size(), 2u);
  EXPECT_EQ(read->curves[0].scan, 3);
  EXPECT_EQ(read->curves[0].fieldSide, 350.0);
  EXPECT_EQ(read->curves[1].scan, 4);
  ASSERT_EQ(read->skipped.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(read->skipped[i].scan, i + 1);
    // With i from 0, the expected lines are 1 and 4, the headers of scans 1 and 2.
    EXPECT_EQ(read->skipped[i].line, 3 * i + 1);
    EXPECT_NE(read->skipped[i].english.find("larger than 350 mm"), std::string::npos);
    EXPECT_NE(read->skipped[i].japanese.find("350 mm を超えています"), std::string::npos);
  }
}

// Electron and wedge scans of w2CAD, and diagonal ones of mcc and RFA300, are listed too.
TEST(Skipped, ElectronWedgeAndDiagonalScansAreListedWithTheirReason) {
  const auto cad = readScanText(
      lf({"$NUMS 2", "$STOM", "%BMTY ELE 9MeV", "%TYPE OPD", "%PNTS 1", "<0 0 -10 50>", "$ENOM",
          "$STOM", "%BMTY PHO", "%TYPE WDD", "%PNTS 1", "<0 0 -10 50>", "$ENOM", "$ENOD"}),
      "e.cad");
  ASSERT_TRUE(cad.ok()) << render(cad.failure(), Language::english);
  ASSERT_EQ(cad->skipped.size(), 2u);
  EXPECT_NE(cad->skipped[0].english.find("electron"), std::string::npos);
  EXPECT_NE(cad->skipped[1].english.find("wedged"), std::string::npos);
  EXPECT_EQ(cad->skipped[1].line, 8);

  // %SCN DIA marks a diagonal scan: it is listed as skipped and gives no curve, yet the file still
  // reads.
  const auto rfa = readScanText(
      lf({":MSR 1", "%SCN DIA", "%BMT PHO 6", "%PTS 1", "= 1 1 10 50", ":EOM", ":EOF"}), "d.asc");
  ASSERT_TRUE(rfa.ok()) << render(rfa.failure(), Language::english);
  ASSERT_EQ(rfa->skipped.size(), 1u);
  EXPECT_NE(rfa->skipped[0].english.find("diagonal"), std::string::npos);
  EXPECT_TRUE(rfa->curves.empty());
}

TEST(Dispatch, RefusesOtherContentAndMissingFiles) {
  const auto other = readScanText("Depth;Dose\n0;50\n", "table.txt");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.failure().kind, FailureKind::mismatch);
  EXPECT_EQ(other.failure().line, 1);

  testing::TestFolder folder;
  const auto missing = readScans(folder / "none.mcc");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, FailureKind::missing);

  const auto empty = readScanText("", "empty.csv");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->curves.empty());
  EXPECT_TRUE(empty->skipped.empty());
}

}  // namespace
}  // namespace core::scans
