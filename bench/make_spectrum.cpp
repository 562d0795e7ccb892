// Writes the hand-over files of the workbench's 10 MV preset (10.0 MeV electrons
// on a Z = 29 target, 10.8 mm of lead) into a folder, through the workbench's own
// spectrum computation: S_SPCTL.dat and a B2F.dat with the given name and
// history number. Used once to make the committed transport fixtures.
//   make_spectrum <Lead.dat> <folder> <result name> <histories>
#include <iostream>

#include "core/lead.h"
#include "core/run_files.h"
#include "core/schiff.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_spectrum <Lead.dat> <folder> <result name> <histories>\n";
    return 2;
  }
  core::SpectrumState state;
  core::LeadTable lead;
  if (auto s = core::readLeadTable(argv[1], lead, state.leadAttenuation); !s) {
    std::cerr << s.failure().message << '\n';
    return 1;
  }
  const core::SpectrumEntries entries{"10.0", "29", "10.8", false};
  state.spectrumCount = 1;
  if (auto r = core::computeSchiffSpectrum(state, entries); !r) {
    std::cerr << r.failure().message << '\n';
    return 1;
  }
  if (auto s = core::writeSpectrumFile(state, entries, argv[2]); !s) {
    std::cerr << s.failure().message << '\n';
    return 1;
  }
  if (auto s = core::writeRunParameters(argv[3], argv[4], argv[2]); !s) {
    std::cerr << s.failure().message << '\n';
    return 1;
  }
  return 0;
}
