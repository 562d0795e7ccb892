// A fresh work folder per test holding copies of the shipped data files, removed afterwards,
// and beamfit run in it with its status and both outputs kept.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/test_folder.h"
#include "tuning/cli.h"

namespace tuning::testing {

class WorkFolder : public core::testing::TestFolder {
 public:
  WorkFolder() : TestFolder("beamfit_") {
    for (const char* f : {"water20.dat", "ELDAT.dat", "Lead.dat", "10MV-standardTMR.std"})
      std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / f, path() / f);
  }

  std::string read(const std::string& name) const {
    return core::testing::readBytes(path() / name);
  }
};

// What one run of beamfit gave.
struct Outcome {
  int status = -1;
  std::string out, err;
};

inline Outcome beamfit(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  std::ostringstream out, err;
  Outcome r;
  r.status = runBeamfit(args, out, err, folder);
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace tuning::testing
