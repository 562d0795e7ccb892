// The flattening-filter materials: for each one its names, the word written after a thickness
// in files, its attenuation data file and its density. Lead is the default filter.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "core/failure.h"
#include "core/lead.h"

namespace core {

enum class Material { lead, copper, iron, tungsten, aluminium };

constexpr Material kDefaultMaterial = Material::lead;

struct MaterialInfo {
  Material id;
  std::string_view englishName;   // "lead", ... (lower case, as typed on a command line)
  std::string_view japaneseName;  // 鉛, 銅, 鉄（鋼）, タングステン, アルミニウム
  std::string_view symbol;        // Pb, Cu, Fe, W, Al: the word that follows a thickness in files
  std::string_view dataFile;      // the attenuation data file beside the programs
  double density;                 // [g/cm^3], the multiplier written in the data file
  int atomicNumber;
};

// Every material, lead first, in the order of the enum.
std::span<const MaterialInfo> materials();

const MaterialInfo& materialInfo(Material material);

// The material named by `word`: its chemical symbol or its English name, in any case
// ("pb", "Lead", "CU", "copper"); "steel" names iron (pure iron stands for the steel of real
// filters) and "aluminum" aluminium. Blanks around the word are ignored. Any other word is
// refused (FailureKind::entry) with a message listing the known words.
Result<Material> materialByName(std::string_view word);

// Reads `material`'s data file from `folder` (readFilterTable) and returns its linear
// attenuation coefficient at every bin centre [cm^-1]. Fails as readFilterTable does.
Result<LeadCoefficients> readMaterialAttenuation(const std::filesystem::path& folder,
                                                 Material material);

}  // namespace core
