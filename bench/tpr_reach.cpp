// The lowest and highest TPR20,10 each filter material reaches over the whole range of energy
// and thickness, predicted from the kernel library of a run folder (beamfit library).
//   tpr_reach [RUN_FOLDER] [Z]       (default: the current folder, Z 29)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/materials.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
  const double Z = argc > 2 ? std::atof(argv[2]) : 29.0;
  auto library = tuning::loadLibrary(folder);
  if (!library) {
    std::fprintf(stderr, "%s\n", library.failure().english.c_str());
    return 1;
  }
  std::printf("TPR20,10 over 0.5 ... 20 MeV and 0 ... 99.99 mm, target Z %g\n", Z);
  std::printf("%-10s %8s %18s %8s %18s\n", "material", "lowest", "at", "highest", "at");
  for (const auto& m : core::materials()) {
    auto filter = tuning::readFilter(folder, m.id);
    if (!filter) {
      std::fprintf(stderr, "%s\n", filter.failure().english.c_str());
      return 1;
    }
    auto reach = tuning::tprReach(library.value(), filter.value(), Z);
    if (!reach) {
      std::fprintf(stderr, "%s\n", reach.failure().english.c_str());
      return 1;
    }
    std::printf("%-10s %8.4f %7.1f MeV %5.1f mm %8.4f %7.1f MeV %5.1f mm\n",
                std::string(m.englishName).c_str(), reach->lowest, reach->lowestEnergy,
                reach->lowestFilter, reach->highest, reach->highestEnergy, reach->highestFilter);
  }
  return 0;
}
