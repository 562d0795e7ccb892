// The kernel library as the Python module holds it: loaded once and shared (never copied) by
// every prediction and fit, which run without the interpreter's lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lead.h"
#include "core/materials.h"
#include "python/src/binding.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace beamfit_python {

class Library {
 public:
  // The library file `file` (it need not exist yet) checked against the data files of `data`.
  Library(std::filesystem::path file, std::filesystem::path data);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The loaded library; loads it on first use (raises what loadLibrary says is wrong).
  std::shared_ptr<const tuning::KernelLibrary> kernel();
  bool complete();  // the file holds a complete, current library (loads it)
  // The attenuation coefficients of `material` from the data folder, read once.
  const core::LeadCoefficients& filter(core::Material material);

  py::dict build(std::optional<int> threads, double scale, std::optional<int> historiesPerBin,
                 std::optional<double> maxEnergy, std::optional<int> batches, bool rebuild,
                 py::object progress);
  py::dict predict(double energy, double Z, double filter, const std::string& material,
                   std::optional<double> ssd, std::optional<double> isocentre,
                   std::optional<std::vector<double>> sides,
                   std::optional<std::vector<double>> depths);
  py::dict info();
  // The batch means [keV per history] as a read-only array over the library's own memory.
  py::array batchMeans();

  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& data() const { return data_; }

 private:
  std::filesystem::path file_, data_;
  std::shared_ptr<const tuning::KernelLibrary> library_;
  std::map<core::Material, core::LeadCoefficients> filters_;
};

// The ten-field table of a prediction: tmr and sigma (10 x 300), TPR20,10 with its sigma, the
// depth of each field's maximum [mm].
py::dict tableDict(const tuning::Prediction& prediction);

}  // namespace beamfit_python
