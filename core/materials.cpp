/*
 * Keeps one fixed row per filter material and answers lookups against it. materialInfo finds a row
 * by enum value, and materialByName matches a typed word against symbols, English names and a
 * short alias list. readMaterialAttenuation joins a row's data file name to a folder and passes
 * the path to readFilterTable.
 */
#include "core/materials.h"

#include <array>
#include <string>

namespace core {
namespace {

// Densities of the pure elements at room temperature [g/cm^3]; the data files carry the same
// numbers as their multipliers (tools/make_filter.py).
constexpr std::array<MaterialInfo, 5> kMaterials = {{
    {Material::lead, "lead", "鉛", "Pb", "Lead.dat", 11.35, 82},
    {Material::copper, "copper", "銅", "Cu", "Copper.dat", 8.96, 29},
    {Material::iron, "iron", "鉄（鋼）", "Fe", "Iron.dat", 7.874, 26},
    {Material::tungsten, "tungsten", "タングステン", "W", "Tungsten.dat", 19.3, 74},
    {Material::aluminium, "aluminium", "アルミニウム", "Al", "Aluminium.dat", 2.699, 13},
}};

// Further words for a material, beside its symbol and English name.
struct Alias {
  std::string_view word;
  Material material;
};
constexpr std::array<Alias, 2> kAliases = {{
    {"steel", Material::iron},
    {"aluminum", Material::aluminium},
}};

// Folds ASCII capitals only, so the bytes of UTF-8 text pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ASCII words without regard to case: "CU" and "Cu" both fold to "cu" and match. Words of
// different lengths fail before any byte is compared.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Strips spaces, tabs and line ends from both ends, so " pb\n" becomes "pb". An all-blank word
// becomes empty and then matches nothing.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const MaterialInfo> materials() { return kMaterials; }

const MaterialInfo& materialInfo(Material material) {
  for (const MaterialInfo& m : kMaterials)
    if (m.id == material) return m;
  return kMaterials[0];  // unreachable: every enumerator has a row
}

// Symbols and English names are tried row by row before the aliases. A refusal quotes the trimmed
// word and lists each row as symbol and name, as in "Pb (lead), Cu (copper)", in both languages.
Result<Material> materialByName(std::string_view word) {
  const std::string_view w = trimmed(word);
  for (const MaterialInfo& m : kMaterials)
    if (sameWord(w, m.symbol) || sameWord(w, m.englishName)) return m.id;
  for (const Alias& a : kAliases)
    if (sameWord(w, a.word)) return a.material;
  std::string english, japanese;
  for (const MaterialInfo& m : kMaterials) {
    const std::string sep = english.empty() ? "" : ", ";
    english += sep + std::string(m.symbol) + " (" + std::string(m.englishName) + ")";
    japanese += (japanese.empty() ? "" : "、") + std::string(m.symbol) + "（" +
                std::string(m.japaneseName) + "）";
  }
  const std::string shown(w);
  return failureAt(
      FailureKind::entry, "", 0,
      "unknown filter material '" + shown + "'; known: " + english + ", steel",
      "フィルタの材質「" + shown + "」はありません。使える材質: " + japanese + "、steel（鉄）", 0);
}

// The table is local and is dropped after the call. On failure, readFilterTable's failure, which
// names the file, is passed on unchanged.
Result<LeadCoefficients> readMaterialAttenuation(const std::filesystem::path& folder,
                                                 Material material) {
  FilterTable table;
  LeadCoefficients mu{};
  Status status = readFilterTable(folder / materialInfo(material).dataFile, table, mu);
  if (!status) return status.failure();
  return mu;
}

}  // namespace core
