// The kernel library for Python: its build (progress reported, resumable, stopped by Ctrl-C)
// and the prediction of TMR and PDD curves with their 1 sigma.
#include "python/src/library.h"

#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/grid.h"
#include "tuning/depth_dose.h"
#include "tuning/fit.h"
#include "tuning/tuning_failure.h"

namespace beamfit_python {

namespace {

// Turns a build progress report into a dict for the Python callback; a negative secondsLeft
// becomes None, so Python never sees a negative remaining time.
py::dict progressDict(const tuning::BuildProgress& p) {
  py::dict d;
  d["bins_done"] = p.binsDone;
  d["bins_total"] = p.binsTotal;
  d["seconds_elapsed"] = p.secondsElapsed;
  d["seconds_left"] = p.secondsLeft >= 0 ? py::object(py::float_(p.secondsLeft)) : py::none();
  return d;
}

// The depth bins' centres [mm]: bin d covers d - 1 ... d mm.
std::vector<double> binCentres() {
  std::vector<double> depths(core::kDepthRows);
  // Bin d's centre is d - 0.5 mm, so the first entry is 0.5 and the last is kDepthRows - 0.5.
  for (int d = 1; d <= core::kDepthRows; ++d) depths[d - 1] = d - 0.5;
  return depths;
}

}  // namespace

// Converts a prediction's ten-field table to Python types; depthOfMaximum is indexed by field from
// 1, so its element 0 is dropped and the list holds one depth per field.
py::dict tableDict(const tuning::Prediction& p) {
  py::dict d;
  d["tmr"] = array(p.tmr, core::kFields, core::kDepthRows);
  d["sigma"] = array(p.sigma, core::kFields, core::kDepthRows);
  d["tpr"] = p.tpr;
  d["tpr_sigma"] = p.tprSigma;
  d["depth_of_maximum"] = std::vector<int>(p.depthOfMaximum.begin() + 1, p.depthOfMaximum.end());
  d["batches"] = p.batches;
  return d;
}

Library::Library(std::filesystem::path file, std::filesystem::path data)
    : file_(std::move(file)), data_(std::move(data)) {}

// Caches the library after the first successful load. take raises the failure of either step as a
// Python error, so a missing, stale or incomplete file surfaces here rather than as a null
// pointer.
std::shared_ptr<const tuning::KernelLibrary> Library::kernel() {
  if (library_) return library_;
  const auto identity = take(tuning::currentIdentity(data_));
  library_ =
      std::make_shared<const tuning::KernelLibrary>(take(tuning::loadLibrary(file_, identity)));
  return library_;
}

// Same loading as kernel(), but any failure of the identity check or the load gives false instead
// of raising; a success is cached, so a later kernel() reuses it.
bool Library::complete() {
  if (library_) return true;
  const auto identity = tuning::currentIdentity(data_);
  if (!identity) return false;
  auto loaded = tuning::loadLibrary(file_, identity.value());
  if (!loaded) return false;
  library_ = std::make_shared<const tuning::KernelLibrary>(loaded.take());
  return true;
}

// Each material's coefficients are read once and kept; std::map never moves its elements, so the
// returned reference stays valid after later insertions.
const core::LeadCoefficients& Library::filter(core::Material m) {
  auto at = filters_.find(m);
  if (at == filters_.end()) at = filters_.emplace(m, take(tuning::readFilter(data_, m))).first;
  return at->second;
}

py::dict Library::build(std::optional<int> threads, double scale,
                        std::optional<int> historiesPerBin, std::optional<double> maxEnergy,
                        std::optional<int> batches, bool rebuild, py::object progress) {
  tuning::LibraryPlan plan = tuning::defaultPlan(scale);
  if (historiesPerBin) {
    // A uniform plan: the same histories in every bin up to maxEnergy (a small library for tests
    // and quick looks at low energies).
    const double top = maxEnergy.value_or(20.0);
    if (!(top > 0.0 && top <= 20.0))
      raise(tuning::failure(core::FailureKind::entry, "max_energy must lie in (0, 20] MeV",
                            "最大エネルギーは 0 より大きく 20 MeV 以下です"));
    // Number of bins needed to reach top MeV; the 1e-9 keeps a top that is an exact multiple of
    // the bin width from rounding up one bin through floating-point error.
    const int last = static_cast<int>(std::ceil(top * 1000.0 / core::kBinWidth - 1e-9));
    // Clears every bin above last, and bin 0, which the loop below never sets.
    plan.histories.fill(0);
    for (int b = 1; b <= last; ++b) plan.histories[b] = *historiesPerBin;
  }
  if (batches) plan.batches = *batches;
  // complete() loads the existing library if it is current; a finished library built with
  // different histories or batches is refused unless rebuild is set, rather than silently mixed or
  // overwritten.
  if (complete() && !rebuild &&
      (library_->plan.histories != plan.histories || library_->plan.batches != plan.batches)) {
    char text[300];
    std::snprintf(text, sizeof(text),
                  "kernel library %s is complete but was built by another plan (scale %.4g, %d "
                  "batches); give rebuild=True to build it anew",
                  file_.string().c_str(), tuning::planScale(library_->plan),
                  library_->plan.batches);
    raise(tuning::failure(core::FailureKind::mismatch, text,
                          "カーネルライブラリは別の計画で作成済みです", file_.string()));
  }
  // latest is written by the builder's progress callback on its threads and read by tick on the
  // calling thread; m guards it.
  std::mutex m;
  std::optional<tuning::BuildProgress> latest;
  std::atomic<bool> cancel{false};
  tuning::BuildOptions options;
  // hardware_concurrency may return 0, hence the floor of one thread.
  options.threads =
      threads.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  options.cancel = &cancel;
  options.progress = [&](const tuning::BuildProgress& p) {
    std::lock_guard lock(m);
    latest = p;
  };
  std::function<void()> tick;
  // With no Python callback tick stays empty.
  if (!progress.is_none())
    tick = [&] {
      std::optional<tuning::BuildProgress> p;
      {
        std::lock_guard lock(m);
        // Swapping empties latest, so each report reaches Python at most once and only the newest
        // one is passed on.
        p.swap(latest);
      }
      // The Python callback runs after the lock is released, so a slow callback never blocks the
      // builder's progress updates.
      if (p) progress(progressDict(*p));
    };
  const auto start = std::chrono::steady_clock::now();
  // The same cancel flag is handed to both interruptible and buildLibrary through options.
  auto built = interruptible([&] { return tuning::buildLibrary(data_, file_, plan, options); },
                             cancel, tick);
  const auto report = take(std::move(built));
  // The cached library is dropped so the next kernel() reloads the file just built; arrays from
  // batchMeans keep the old one alive through their own shared_ptr.
  library_.reset();
  py::dict d;
  d["complete"] = report.end == tuning::BuildEnd::complete;
  d["already_complete"] = report.alreadyComplete;
  d["bins_resumed"] = report.binsResumed;
  d["units_resumed"] = report.unitsResumed;
  d["notes"] = report.notes;
  d["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return d;
}

py::dict Library::predict(double energy, double Z, double filterMm, const std::string& word,
                          std::optional<double> ssd, std::optional<double> isocentre,
                          std::optional<std::vector<double>> sides,
                          std::optional<std::vector<double>> depths) {
  // Loaded before the interpreter lock is released, so a load failure raises at once.
  const auto library = kernel();
  const core::Material m = material(word);
  const core::LeadCoefficients coefficients = filter(m);
  const std::vector<double> at = depths.value_or(binCentres());
  std::vector<double> curveSides = sides.value_or(std::vector<double>{});
  // With an SSD but no sides, PDD curves are made for the table's own field sides.
  if (ssd && curveSides.empty())
    for (int f = 1; f <= core::kFields; ++f) curveSides.push_back(10.0 * core::fieldSides[f]);

  struct Curves {
    std::vector<double> tmr, tmrSigma, pdd, pddSigma, tmrMax, pddMax;
  };
  // Results and failures leave the lock-free block through these optionals; no Python object is
  // touched and nothing is raised until the lock is held again.
  std::optional<core::Failure> failed;
  std::optional<tuning::SpectrumCase> spectrum;
  std::optional<tuning::Prediction> table;
  Curves c;
  {
    py::gil_scoped_release unlocked;
    // The spectrum a run of 30000000 histories would read, and its history counts as weights:
    // the numbers of 'beamfit predict'.
    auto s = tuning::spectrumFromParameters(coefficients, energy, Z, filterMm, 30000000.0, m);
    if (!s) {
      failed = s.failure();
    } else {
      spectrum = s.take();
      const tuning::BinWeights weights = tuning::runWeights(spectrum->input);
      auto p = tuning::predict(*library, weights);
      if (!p)
        failed = p.failure();
      else
        table = p.take();
      // Appends one row per side to values and sigma, giving a row-major sides x depths layout;
      // once any step has failed, later calls do nothing.
      auto curve = [&](tuning::DepthCurveKind kind, double side, std::vector<double>& values,
                       std::vector<double>& sigma, std::vector<double>& maxima) {
        if (failed) return;
        tuning::CurveGeometry g;
        g.kind = kind;
        g.sideMm = side;
        if (ssd) g.ssdMm = *ssd;
        g.isocentreMm = isocentre;
        auto r = tuning::predictDepthCurve(*library, weights, g, at);
        if (!r) {
          failed = r.failure();
          return;
        }
        values.insert(values.end(), r->values.begin(), r->values.end());
        sigma.insert(sigma.end(), r->sigma.begin(), r->sigma.end());
        maxima.push_back(r->depthOfMaximum);
      };
      // Given sides, each TMR curve is computed for its own side; given depths without sides, the
      // ten table fields are read at those depths; given neither, the table is returned as it
      // stands.
      if (table && sides)
        for (double side : curveSides)
          curve(tuning::DepthCurveKind::tmr, side, c.tmr, c.tmrSigma, c.tmrMax);
      if (table && !sides && depths)
        for (int f = 1; f <= core::kFields; ++f) {
          c.tmrMax.push_back(table->depthOfMaximum[f]);
          for (double z : at) {
            c.tmr.push_back(tuning::tmrAtDepth(*table, f, z));
            c.tmrSigma.push_back(tuning::sigmaAtDepth(*table, f, z));
          }
        }
      // PDD curves are computed only when an SSD is given, one per entry of curveSides.
      if (table && ssd)
        for (double side : curveSides)
          curve(tuning::DepthCurveKind::pdd, side, c.pdd, c.pddSigma, c.pddMax);
    }
  }
  // Raised after the lock is regained; past this point spectrum and table are both set, because a
  // failure of either would have set failed.
  if (failed) raise(*failed);
  // Matches the row counts produced above: one row per requested side, or one per table field.
  const auto rows = static_cast<py::ssize_t>(sides ? curveSides.size() : core::kFields);
  const auto columns = static_cast<py::ssize_t>(at.size());
  py::dict d;
  d["energy"] = spectrum->energy;
  d["z"] = spectrum->Z;
  d["filter"] = spectrum->filter;
  d["material"] = materialName(spectrum->material);
  d["table"] = tableDict(*table);
  d["depth"] = array(at);
  std::vector<double> tableSides;
  for (int f = 1; f <= core::kFields; ++f) tableSides.push_back(10.0 * core::fieldSides[f]);
  d["sides"] = array(sides ? curveSides : tableSides);
  // The default request reuses the table's arrays instead of recomputing them.
  if (!sides && !depths) {
    // The ten fields at the depth bins' centres: the table itself.
    const py::dict t = d["table"];
    d["tmr"] = t["tmr"];
    d["tmr_sigma"] = t["sigma"];
    std::vector<double> maxima(table->depthOfMaximum.begin() + 1, table->depthOfMaximum.end());
    d["tmr_depth_of_maximum"] = array(maxima);
  } else {
    d["tmr"] = array(c.tmr, rows, columns);
    d["tmr_sigma"] = array(c.tmrSigma, rows, columns);
    d["tmr_depth_of_maximum"] = array(c.tmrMax);
  }
  if (ssd) {
    d["ssd"] = *ssd;
    // With an SSD, curveSides holds either the requested sides or the ten table sides, so this row
    // count matches the curves appended.
    d["pdd"] = array(c.pdd, static_cast<py::ssize_t>(curveSides.size()), columns);
    d["pdd_sigma"] = array(c.pddSigma, static_cast<py::ssize_t>(curveSides.size()), columns);
    d["pdd_depth_of_maximum"] = array(c.pddMax);
  }
  return d;
}

py::dict Library::info() {
  const auto library = kernel();
  py::dict d;
  d["file"] = file_.string();
  d["data"] = data_.string();
  d["batches"] = library->plan.batches;
  d["seed"] = library->plan.seed;
  d["scale"] = tuning::planScale(library->plan);
  // plan.histories is indexed by bin from 1; element 0 is dropped.
  std::vector<int> histories(library->plan.histories.begin() + 1, library->plan.histories.end());
  d["histories"] = histories;
  d["bins"] = library->filledBins;
  d["engine"] = library->identity.engineVersion;
  return d;
}

// Exposes the batch means as a slots x batches x fields x depth-rows array over the library's own
// floats, without copying them.
py::array Library::batchMeans() {
  auto library = kernel();
  const auto slots = static_cast<py::ssize_t>(library->filledBins.size());
  const auto b = static_cast<py::ssize_t>(library->plan.batches);
  const float* data = library->batchMeans.data();
  // The capsule holds the library alive as long as the array (a rebuild replaces ours).
  auto* owner = new std::shared_ptr<const tuning::KernelLibrary>(std::move(library));
  py::capsule base(
      owner, [](void* p) { delete static_cast<std::shared_ptr<const tuning::KernelLibrary>*>(p); });
  py::array_t<float> a({slots, b, static_cast<py::ssize_t>(core::kFields),
                        static_cast<py::ssize_t>(core::kDepthRows)},
                       data, base);
  // The data belong to a const library shared with every prediction, so numpy is told not to allow
  // writes.
  a.attr("flags").attr("writeable") = false;
  return a;
}

// No py::arg carries a default, so every argument of build and predict must be given by the
// caller.
void registerLibrary(py::module_& m) {
  py::class_<Library>(m, "Library")
      .def(py::init([](const std::string& file, const std::string& data) {
             return std::make_unique<Library>(file, data);
           }),
           py::arg("file"), py::arg("data"))
      .def_property_readonly("file", [](const Library& l) { return l.file().string(); })
      .def_property_readonly("data", [](const Library& l) { return l.data().string(); })
      .def("complete", &Library::complete)
      .def("load", [](Library& l) { (void)l.kernel(); })
      .def("build", &Library::build, py::arg("threads"), py::arg("scale"),
           py::arg("histories_per_bin"), py::arg("max_energy"), py::arg("batches"),
           py::arg("rebuild"), py::arg("progress"))
      .def("predict", &Library::predict, py::arg("energy"), py::arg("z"), py::arg("filter"),
           py::arg("material"), py::arg("ssd"), py::arg("isocentre"), py::arg("sides"),
           py::arg("depth"))
      .def("info", &Library::info)
      .def("batch_means", &Library::batchMeans);
}

}  // namespace beamfit_python
