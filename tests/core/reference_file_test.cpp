// The strict reference reader of the tuning tools: the shipped table reads cleanly; rows that
// span lines, repeat or reverse depths, depths in cm and implausible values are refused at their
// line; a shallow table or a stated TPR20,10 that disagrees with the table is warned about.
#include "core/reference_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_folder.h"

namespace core {
namespace {

// A table of `rows` rows every 10 mm from 10 mm, field f's TMR 1 - 0.002 d + 0.001 f.
std::string table(int rows, const std::string& tpr = "0.659", int step = 10) {
  std::string out = tpr + "\r\nd, 4, 6, 8, 10, 12, 15, 20, 25, 30, 35\r\n";
  for (int k = 1; k <= rows; ++k) {
    const int d = step * k;
    out += std::to_string(d);
    for (int f = 1; f <= 10; ++f) {
      char v[16];
      std::snprintf(v, sizeof v, ", %.4f", 1.0 - 0.002 * d + 0.001 * f);
      out += v;
    }
    out += "\r\n";
  }
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ReferenceTable, ReadsTheShippedReferenceWithoutWarnings) {
  auto t = readReferenceTable(std::filesystem::path(SHIPPED_DATA) / "10MV-standardTMR.std");
  ASSERT_TRUE(t.ok()) << render(t.failure(), Language::english);
  EXPECT_EQ(t->tpr, 0.737);
  EXPECT_EQ(t->rows, 29);
  EXPECT_EQ(t->depth[1], 0.0);
  EXPECT_EQ(t->tmr[1][1], 0.263);
  EXPECT_EQ(t->line[1], 3);
  EXPECT_TRUE(t->warnings.empty()) << render(t->warnings.front(), Language::english);
}

TEST(ReferenceTable, RefusesBadRowsAtTheirLine) {
  const std::string good = table(25);  // rows 10 ... 250 mm on lines 3 ... 27
  struct Case {
    const char* name;
    std::string text;
    int line;
    int column;
    const char* says;
  } cases[] = {
      // One value short, then one value long: the first is refused, nothing is shifted.
      {"row one value short then long",
       replaced(replaced(good, ", 0.9700\r\n30", "\r\n30"), "\r\n40", ", 0.9\r\n40"), 4, 0,
       "holds 10 values"},
      {"duplicated depth", replaced(good, "\r\n40,", "\r\n30,"), 6, 1, "must rise strictly"},
      {"reverse order", replaced(good, "\r\n20,", "\r\n5,"), 4, 1, "does not follow"},
      {"not a number", replaced(good, "\r\n110, 0.7810", "\r\n110, abc"), 13, 2,
       "\"abc\" is not a number"},
      {"TMR of zero", replaced(good, "\r\n50, 0.9010", "\r\n50, 0"), 7, 2, "not in (0, 1.5]"},
      {"depth beyond the phantom", replaced(good, "\r\n250,", "\r\n350,"), 27, 1,
       "outside 0 ... 300 mm"},
      {"depths in cm", table(25, "0.659", 1), 27, 1, "look like centimetres"},
      {"more than 30 rows", table(31, "0.659", 9), 33, 0, "more than 30 rows"},
      {"only the TPR line", "0.737\r\n", 1, 0, "no table rows"},
      {"no TPR", replaced(good, "0.659", "TPR"), 1, 0, "must begin with the TPR20,10"},
      {"blank line inside", replaced(good, "\r\n60,", "\r\n\r\n60,"), 8, 0, "holds 0 values"},
  };
  testing::TestFolder folder;
  for (const Case& c : cases) {
    auto t = readReferenceTable(folder.write("bad.std", c.text));
    ASSERT_FALSE(t.ok()) << c.name;
    const Failure& f = t.failure();
    EXPECT_EQ(f.line, c.line) << c.name << ": " << render(f, Language::english);
    EXPECT_EQ(f.column, c.column) << c.name;
    EXPECT_NE(render(f, Language::english).find(c.says), std::string::npos)
        << c.name << ": " << render(f, Language::english);
    EXPECT_FALSE(f.reason.empty()) << c.name;
  }
}

TEST(ReferenceTable, AByteOrderMarkAndLfLineEndsReadTheSame) {
  const std::string crlf = table(25);
  std::string lf = crlf;
  for (std::size_t p; (p = lf.find('\r')) != std::string::npos;) lf.erase(p, 1);
  for (const std::string& text : {"\xEF\xBB\xBF" + crlf, lf, crlf + "\r\n\r\n"}) {
    auto t = parseReferenceTable(text, "x.std");
    ASSERT_TRUE(t.ok()) << render(t.failure(), Language::english);
    EXPECT_EQ(t->rows, 25);
    EXPECT_EQ(t->tpr, 0.659);
    EXPECT_EQ(t->tmr[10][25], 1.0 - 0.5 + 0.01);
  }
}

TEST(ReferenceTable, WarnsAboutAShallowTableAndADisagreeingTpr) {
  // Field 4 at 100 mm: 0.804; at 200 mm: 0.604; the table's TPR20,10 is 0.7512...
  auto agreeing = parseReferenceTable(table(25, "0.751"), "x.std");
  ASSERT_TRUE(agreeing.ok());
  EXPECT_TRUE(agreeing->warnings.empty());
  EXPECT_NEAR(tableTpr(*agreeing), 0.604 / 0.804, 1e-12);

  auto disagreeing = parseReferenceTable(table(25, "0.700"), "x.std");
  ASSERT_TRUE(disagreeing.ok());
  ASSERT_EQ(disagreeing->warnings.size(), 1u);
  EXPECT_EQ(disagreeing->warnings[0].line, 1);
  EXPECT_NE(render(disagreeing->warnings[0], Language::english).find("table's own 0.751"),
            std::string::npos);

  auto shallow = parseReferenceTable(table(8, "0.751"), "x.std");  // down to 80 mm
  ASSERT_TRUE(shallow.ok());
  ASSERT_EQ(shallow->warnings.size(), 1u);
  EXPECT_EQ(shallow->warnings[0].line, 10);
  EXPECT_LT(tableTpr(*shallow), 0.0);
}

}  // namespace
}  // namespace core
