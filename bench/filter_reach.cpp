// Mean photon energy of the 20 MeV spectrum (target Z 74) behind each filter material at a few
// thicknesses: how far each material hardens the beam within the thickness box's range.
// Run from anywhere: reads the shipped data files.
#include <cstdio>
#include <string>

#include "core/grid.h"
#include "core/materials.h"
#include "core/schiff.h"

int main() {
  const char* thicknesses[] = {"0", "30", "60", "99.99"};  // [mm]
  std::printf("mean energy [MeV] of the filtered 20 MeV spectrum, Z 74\n%-10s", "material");
  for (const char* t : thicknesses) std::printf("%10s mm", t);
  std::printf("\n");
  for (const core::MaterialInfo& m : core::materials()) {
    auto mu = core::readMaterialAttenuation(SHIPPED_DATA, m.id);
    if (!mu) {
      std::fprintf(stderr, "%s\n", core::render(mu.failure(), core::Language::english).c_str());
      return 1;
    }
    std::printf("%-10s", std::string(m.englishName).c_str());
    for (const char* t : thicknesses) {
      core::SpectrumState state;
      state.leadAttenuation = mu.value();
      state.spectrumCount = 1;
      auto outcome = core::computeSchiffSpectrum(state, {"20", "74", t, false});
      if (!outcome) {
        std::printf("%13s", "-");
        continue;
      }
      double photons = 0.0, energy = 0.0;
      for (int i = 1; i <= core::kSpectrumBins; ++i) {
        photons += state.relativeFluence[i];
        energy += state.relativeFluence[i] * core::binEnergy(i) / 1000.0;
      }
      std::printf("%13.3f", energy / photons);
    }
    std::printf("\n");
  }
  return 0;
}
