// The filter-material registry: names, lookup by word, and each material's data file.
#include "core/materials.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "test_folder.h"

namespace core {
namespace {

// SHIPPED_DATA is set by the build to the folder holding the shipped material files.
const std::filesystem::path kShipped = SHIPPED_DATA;

struct Word {
  const char* word;
  Material material;
};
// Lookup ignores case and surrounding blanks (" lead ", "COPPER") and accepts symbols, English
// names and the aliases steel and Aluminum.
constexpr Word kWords[] = {
    {"Pb", Material::lead},
    {"pb", Material::lead},
    {"PB", Material::lead},
    {"lead", Material::lead},
    {"Lead", Material::lead},
    {" lead ", Material::lead},
    {"Cu", Material::copper},
    {"copper", Material::copper},
    {"COPPER", Material::copper},
    {"Fe", Material::iron},
    {"iron", Material::iron},
    {"steel", Material::iron},
    {"Steel", Material::iron},
    {"W", Material::tungsten},
    {"w", Material::tungsten},
    {"tungsten", Material::tungsten},
    {"Al", Material::aluminium},
    {"aluminium", Material::aluminium},
    {"Aluminum", Material::aluminium},
};

TEST(Materials, SymbolsEnglishNamesAndAliasesNameTheirMaterial) {
  for (const Word& w : kWords) {
    auto found = materialByName(w.word);
    ASSERT_TRUE(found.ok()) << "'" << w.word << "': " << found.failure().message;
    EXPECT_EQ(found.value(), w.material) << "'" << w.word << "'";
  }
}

// Refused words include inner blanks, a file name, a partial symbol and the Japanese name; each
// failure is an entry failure whose English text lists the known materials as "Cu (copper)" and
// whose Japanese reason uses full-width parentheses.
TEST(Materials, UnknownWordsAreRefusedNamingTheWordAndTheKnownOnes) {
  for (const char* word : {"", "  ", "Pbx", "le ad", "Lead.dat", "brass", "鉛", "P", "Z"}) {
    auto found = materialByName(word);
    ASSERT_FALSE(found.ok()) << "'" << word << "' was taken as a material";
    const Failure& f = found.failure();
    EXPECT_EQ(f.kind, FailureKind::entry);
    EXPECT_NE(f.english.find("unknown filter material"), std::string::npos) << f.english;
    EXPECT_NE(f.english.find("Cu (copper)"), std::string::npos) << f.english;
    EXPECT_NE(f.reason.find("Fe（鉄（鋼））"), std::string::npos) << f.reason;
    // The stored message must equal the Japanese rendering of the same failure.
    EXPECT_EQ(f.message, render(f, Language::japanese));
  }
  EXPECT_NE(materialByName("brass").failure().english.find("'brass'"), std::string::npos);
}

// Five materials with lead first; the address comparison shows materialInfo returns the registry
// entry itself, and set insertions fail on any repeated symbol or file name.
TEST(Materials, RegistryHoldsEveryMaterialOnceWithLeadAsDefault) {
  EXPECT_EQ(kDefaultMaterial, Material::lead);
  ASSERT_EQ(materials().size(), 5u);
  EXPECT_EQ(materials()[0].id, Material::lead);
  std::set<std::string_view> symbols, files;
  for (const MaterialInfo& m : materials()) {
    EXPECT_EQ(&materialInfo(m.id), &m);
    EXPECT_TRUE(symbols.insert(m.symbol).second) << m.symbol;
    EXPECT_TRUE(files.insert(m.dataFile).second) << m.dataFile;
    EXPECT_EQ(materialByName(m.symbol).value(), m.id);
    EXPECT_EQ(materialByName(m.englishName).value(), m.id);
  }
}

struct Expected {
  Material id;
  const char* english;
  const char* japanese;
  const char* symbol;
  const char* file;
  double density;
};
constexpr Expected kExpected[] = {
    {Material::lead, "lead", "鉛", "Pb", "Lead.dat", 11.35},
    {Material::copper, "copper", "銅", "Cu", "Copper.dat", 8.96},
    {Material::iron, "iron", "鉄（鋼）", "Fe", "Iron.dat", 7.874},
    {Material::tungsten, "tungsten", "タングステン", "W", "Tungsten.dat", 19.3},
    {Material::aluminium, "aluminium", "アルミニウム", "Al", "Aluminium.dat", 2.699},
};

TEST(Materials, NamesFilesAndDensities) {
  for (const Expected& e : kExpected) {
    const MaterialInfo& m = materialInfo(e.id);
    EXPECT_EQ(m.englishName, e.english);
    EXPECT_EQ(m.japaneseName, e.japanese);
    EXPECT_EQ(m.symbol, e.symbol);
    EXPECT_EQ(m.dataFile, e.file);
    EXPECT_EQ(m.density, e.density);
  }
}

// The multiplier on line 2 of each shipped file is the registry's density, and the file reads
// into coefficients equal to those of the generic reader.
TEST(Materials, ShippedFilesCarryTheRegistrysDensityAndReadThroughTheHelper) {
  // The second line of each file is read as rows, comma, multiplier: the int read stops at the
  // comma, the char takes it, and the multiplier must exactly equal the registry density.
  for (const MaterialInfo& m : materials()) {
    SCOPED_TRACE(std::string(m.dataFile));
    std::ifstream in(kShipped / m.dataFile);
    std::string title, second;
    ASSERT_TRUE(std::getline(in, title) && std::getline(in, second));
    std::istringstream fields(second);
    int rows = 0;
    char comma = 0;
    double multiplier = 0.0;
    fields >> rows >> comma >> multiplier;
    EXPECT_EQ(multiplier, m.density);

    // Three routes to the coefficients must agree exactly: the registry helper, readLeadTable on
    // the same file, and filterAttenuation of the table it filled.
    auto read = readMaterialAttenuation(kShipped, m.id);
    ASSERT_TRUE(read.ok()) << read.failure().message;
    FilterTable table;
    LeadCoefficients direct{};
    ASSERT_TRUE(readLeadTable(kShipped / m.dataFile, table, direct).ok());
    EXPECT_EQ(table.rowCount, rows);
    EXPECT_EQ(read.value(), direct);
    EXPECT_EQ(filterAttenuation(table), direct);
  }
}

// The empty temporary folder holds no data files, so the failure message must name the expected
// Tungsten.dat.
TEST(Materials, AMissingDataFileFailsNamingIt) {
  testing::TestFolder folder;
  auto read = readMaterialAttenuation(folder.path(), Material::tungsten);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.failure().message.find("Tungsten.dat"), std::string::npos)
      << read.failure().message;
}

}  // namespace
}  // namespace core
