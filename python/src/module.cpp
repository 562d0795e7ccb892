// The compiled part of the Python package beamfit: the model core's readers and the tuning
// library (kernel library, prediction, fit) for notebooks. The package's Python layer
// (beamfit/__init__.py) wraps what this returns in documented classes.
#include <pybind11/stl.h>

#include <filesystem>
#include <string>

#include "core/grid.h"
#include "python/src/binding.h"
#include "tuning/fit_steps.h"
#include "tuning/prediction.h"

namespace beamfit_python {

namespace {

const char* kindWord(core::FailureKind kind) {
  switch (kind) {
    case core::FailureKind::content:
      return "content";
    case core::FailureKind::missing:
      return "missing";
    case core::FailureKind::output:
      return "output";
    case core::FailureKind::entry:
      return "entry";
    case core::FailureKind::mismatch:
      return "mismatch";
    case core::FailureKind::cancelled:
      return "cancelled";
  }
  return "content";
}

// The spectrum of electrons of `energy` [MeV] on a target of atomic number `Z` through `filter`
// [mm] of `materialWord`, with the attenuation data of `dataFolder`: as a run reads it.
py::dict spectrum(double energy, double Z, double filter, const std::string& materialWord,
                  const std::string& dataFolder) {
  const core::Material m = material(materialWord);
  const auto coefficients = take(tuning::readFilter(dataFolder, m));
  const auto s =
      take(tuning::spectrumFromParameters(coefficients, energy, Z, filter, 30000000.0, m));
  py::array_t<double> photon(core::kSpectrumBins), fluence(core::kSpectrumBins);
  tuning::BinWeights weights{};
  for (int i = 1; i <= core::kSpectrumBins; ++i) {
    photon.mutable_at(i - 1) = core::binEnergy(i) / 1000.0;
    fluence.mutable_at(i - 1) = s.relativeFluence[i];
    weights[i] = s.relativeFluence[i];
  }
  py::dict d;
  d["photon_energy"] = photon;
  d["fluence"] = fluence;
  d["energy"] = s.energy;
  d["z"] = s.Z;
  d["filter"] = s.filter;
  d["material"] = materialName(s.material);
  d["mean_energy"] = tuning::meanPhotonEnergy(weights);
  return d;
}

}  // namespace

void raise(const core::Failure& failure) {
  // The English text of the tuning tools names the file itself; that of the readers does not.
  const bool named =
      failure.file.empty() || failure.english.find(failure.file) != std::string::npos;
  const std::string english = named && !failure.english.empty()
                                  ? failure.english
                                  : core::render(failure, core::Language::english);
  py::object error = py::module_::import("beamfit.errors")
                         .attr("from_failure")(kindWord(failure.kind), english, failure.reason,
                                               failure.file, failure.line, failure.column);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

core::Material material(const std::string& word) { return take(core::materialByName(word)); }

std::string materialName(core::Material m) {
  return std::string(core::materialInfo(m).englishName);
}

}  // namespace beamfit_python

PYBIND11_MODULE(_beamfit, m) {
  namespace bp = beamfit_python;
  namespace py = pybind11;
  m.doc() = "Compiled part of beamfit: readers, kernel library, prediction, fit and agreement.";
  m.attr("SPECTRUM_BINS") = core::kSpectrumBins;
  m.attr("DEPTH_ROWS") = core::kDepthRows;
  std::vector<double> sides;
  for (int f = 1; f <= core::kFields; ++f) sides.push_back(10.0 * core::fieldSides[f]);
  m.attr("FIELD_SIDES_MM") = sides;
  std::vector<std::string> names;
  for (const auto& info : core::materials()) names.emplace_back(info.englishName);
  m.attr("MATERIALS") = names;
  m.def(
      "material_name", [](const std::string& word) { return bp::materialName(bp::material(word)); },
      py::arg("word"));
  m.def("spectrum", &bp::spectrum, py::arg("energy"), py::arg("z"), py::arg("filter"),
        py::arg("material"), py::arg("data"));
  bp::registerFiles(m);
  bp::registerLibrary(m);
  bp::registerFit(m);
  bp::registerCompare(m);
}
