// The file readers for Python: measured scans, reference TMR tables (.std) and result tables
// (.tmr with their .unc and .sum, or a .unc alone). Each returns plain dictionaries of numbers and
// numpy arrays that beamfit/__init__.py turns into its classes.
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/reference_file.h"
#include "core/results.h"
#include "core/run_summary.h"
#include "core/scans/read_scans.h"
#include "python/src/binding.h"
#include "python/src/scans.h"
#include "tuning/fit.h"

namespace beamfit_python {

namespace {

// Turns an absent value into Python None and a present one into a float, so the ssd and isocentre
// of a curve keep their absence.
py::object optionalNumber(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// Each curve becomes a dict whose keys (depth, value, kind, field, ssd, isocentre, energy,
// detector, scan, line) are the ones depthCurve reads back when scanInputs receives the same
// dicts, and each skipped scan keeps its scan, line, reason and reason_ja for the same round trip.
py::dict scans(const std::string& path) {
  const auto file = take(core::scans::readScans(path));
  py::list curves, skipped, notes;
  for (const auto& c : file.curves) {
    py::dict d;
    d["depth"] = array(c.depths);
    d["value"] = array(c.values);
    d["kind"] = core::scans::kindName(c.kind);
    d["field"] = c.fieldSide;
    d["ssd"] = optionalNumber(c.ssd);
    d["isocentre"] = optionalNumber(c.isocentre);
    d["energy"] = c.energy;
    d["detector"] = c.detector;
    d["source_file"] = c.sourceFile;
    d["scan"] = c.scan;
    d["line"] = c.line;
    curves.append(d);
  }
  for (const auto& s : file.skipped) {
    py::dict d;
    d["scan"] = s.scan;
    d["line"] = s.line;
    d["reason"] = s.english;
    d["reason_ja"] = s.japanese;
    skipped.append(d);
  }
  for (const auto& n : file.notes) {
    py::dict d;
    d["scan"] = n.scan;
    d["text"] = n.english;
    d["text_ja"] = n.japanese;
    notes.append(d);
  }
  // The notes are returned for display only; scanInputs does not read them back.
  py::dict d;
  d["format"] = file.format;
  d["curves"] = curves;
  d["skipped"] = skipped;
  d["notes"] = notes;
  return d;
}

// Builds the reference table's arrays: depth and line with one entry per row, and tmr shaped
// (fields, rows).
py::dict reference(const core::ReferenceTable& table) {
  const py::ssize_t rows = table.rows;
  py::array_t<double> depth(rows), tmr({static_cast<py::ssize_t>(core::kFields), rows});
  py::array_t<int> line(rows);
  // The table's arrays are indexed from 1, so row k and field f land at index k - 1 and f - 1; for
  // example, row 1 of field 1 becomes tmr[0, 0].
  for (int k = 1; k <= table.rows; ++k) {
    depth.mutable_at(k - 1) = table.depth[k];
    line.mutable_at(k - 1) = table.line[k];
    for (int f = 1; f <= core::kFields; ++f) tmr.mutable_at(f - 1, k - 1) = table.tmr[f][k];
  }
  py::list warnings;
  // Warnings are rendered in English only.
  for (const auto& w : table.warnings) warnings.append(core::render(w, core::Language::english));
  py::dict d;
  d["file"] = table.file.string();
  d["tpr"] = table.tpr;
  // Both figures are returned: the table's own tpr member and the one core::tableTpr works out
  // from the table.
  d["table_tpr"] = core::tableTpr(table);
  d["depth"] = depth;
  d["tmr"] = tmr;
  d["line"] = line;
  d["warnings"] = warnings;
  return d;
}

// A table in the result layout: 10 fields x 300 rows.
py::array_t<double> resultTable(const core::CalculatedTmrTable& table) {
  // Copies the 1-based table.at(field, row) into a 0-based array of shape (kFields, kDepthRows).
  py::array_t<double> a(
      {static_cast<py::ssize_t>(core::kFields), static_cast<py::ssize_t>(core::kDepthRows)});
  for (int f = 1; f <= core::kFields; ++f)
    for (int r = 1; r <= core::kDepthRows; ++r) a.mutable_at(f - 1, r - 1) = table.at(f, r);
  return a;
}

py::dict result(const std::string& path) {
  const auto header = take(core::readResultHeader(path));
  auto table = std::make_unique<core::CalculatedTmrTable>();
  // The header and the table are read from the same path, the table into a heap-allocated
  // CalculatedTmrTable.
  const auto read = take(core::loadCalculatedTable(path, *table));
  std::string extension = std::filesystem::path(path).extension().string();
  // The extension is lower-cased so that ".UNC" counts as ".unc" too.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool sigmaOnly = extension == ".unc";
  py::dict d;
  d["file"] = path;
  d["histories"] = header.historyTotal;
  d["energy"] = header.accelerationEnergy;
  d["z"] = header.targetZ;
  d["filter"] = header.filterThickness;
  d["header"] = py::cast(std::vector<std::string>(header.lines.begin(), header.lines.end()));
  d["kind"] = sigmaOnly ? "unc" : "tmr";
  d["values"] = resultTable(*table);
  // A .unc file holds sigmas only, so it has no tpr of its own.
  d["tpr"] = sigmaOnly ? py::object(py::none()) : py::object(py::float_(read.tpr));
  // sigma and summary stay None unless a matching .unc and .sum are found beside a .tmr.
  d["sigma"] = py::none();
  d["summary"] = py::none();
  if (sigmaOnly) return d;
  // The run's own uncertainty: NAME.unc and NAME.sum beside it, when the summary's header values
  // are the result's (a summary of another run is never taken for this one's).
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string name = std::filesystem::path(path).filename().string();
  const auto summaryFile = folder / core::runSummaryFileName(name);
  const auto uncFile = folder / core::uncertaintyFileName(name);
  // Both companion files must exist; if either is missing, the result is returned without sigma or
  // summary.
  if (!std::filesystem::exists(summaryFile) || !std::filesystem::exists(uncFile)) return d;
  const auto summary = take(core::readRunSummary(summaryFile));
  // A summary whose history total, energy, target Z or filter thickness differ from this result's
  // header is ignored, and sigma stays None too.
  if (!core::summaryMatchesHeader(summary, header.historyTotal, header.accelerationEnergy,
                                  header.targetZ, header.filterThickness))
    return d;
  auto sigma = std::make_unique<core::CalculatedTmrTable>();
  (void)take(core::loadCalculatedTable(uncFile, *sigma));
  d["sigma"] = resultTable(*sigma);
  py::dict s;
  s["tpr"] = summary.tpr;
  s["tpr_sigma"] = summary.tprSigma;
  s["batches"] = summary.batches;
  s["seed"] = summary.seed;
  // An empty material in the summary is reported as lead; any other word goes through material()
  // and materialName, so it comes back in the library's spelling.
  s["material"] = summary.filterMaterial.empty() ? std::string("lead")
                                                 : materialName(material(summary.filterMaterial));
  // Element 0 is dropped, matching the 1-based indexing of the other tables here, so list entry 0
  // belongs to index 1.
  std::vector<int> dmax(summary.depthOfMaximum.begin() + 1, summary.depthOfMaximum.end());
  s["depth_of_maximum"] = dmax;
  d["summary"] = s;
  return d;
}

std::optional<double> numberOrNone(const py::handle& v) {
  if (v.is_none()) return std::nullopt;
  return v.cast<double>();
}

core::scans::CurveKind curveKind(const std::string& word, const std::string& file, int scan) {
  for (auto k :
       {core::scans::CurveKind::pdd, core::scans::CurveKind::tpr, core::scans::CurveKind::tmr})
    if (word == core::scans::kindName(k)) return k;
  raise(core::failureAt(
      core::FailureKind::entry, file, 0,
      "scan " + std::to_string(scan) + ": unknown kind of curve '" + word + "' (PDD, TPR or TMR)",
      "スキャン " + std::to_string(scan) + ": 曲線の種類が不明です"));
}

// forcecast lets integer arrays or plain lists arrive as float64, and c_style makes them
// contiguous before they are copied into vectors.
core::scans::DepthCurve depthCurve(const py::handle& c, const std::string& file) {
  core::scans::DepthCurve d;
  d.scan = c["scan"].cast<int>();
  d.line = c["line"].cast<int>();
  d.kind = curveKind(c["kind"].cast<std::string>(), file, d.scan);
  d.depths = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(c["depth"])
                 .cast<std::vector<double>>();
  d.values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(c["value"])
                 .cast<std::vector<double>>();
  d.fieldSide = c["field"].cast<double>();
  d.ssd = numberOrNone(c["ssd"]);
  d.isocentre = numberOrNone(c["isocentre"]);
  d.energy = c["energy"].cast<std::string>();
  d.detector = c["detector"].cast<std::string>();
  // The curve's source is the file name given by the caller, not the dict's source_file key.
  d.sourceFile = file;
  // The analysis relies on what the readers guarantee: one value per depth, ascending depths.
  bool ascending = d.depths.size() == d.values.size();
  for (std::size_t i = 1; ascending && i < d.depths.size(); ++i)
    ascending = d.depths[i] > d.depths[i - 1];
  if (!ascending)
    raise(core::failureAt(
        core::FailureKind::entry, file, d.line,
        "scan " + std::to_string(d.scan) + ": the depths must ascend, one value for each depth",
        "スキャン " + std::to_string(d.scan) + ": 深さは昇順で、各深さに値が一つ必要です"));
  return d;
}

}  // namespace

// Rebuilds ScanFiles from the dicts read_scans made (possibly edited in Python), keeping each
// file's format, curves and skipped scans; every curve goes through depthCurve's checks.
std::vector<ScanInput> scanInputs(const py::list& files) {
  std::vector<ScanInput> inputs;
  for (const py::handle& f : files) {
    ScanInput in;
    in.name = f["file"].cast<std::string>();
    in.scans.format = f["format"].cast<std::string>();
    for (const py::handle& c : f["curves"]) in.scans.curves.push_back(depthCurve(c, in.name));
    for (const py::handle& k : f["skipped"])
      in.scans.skipped.push_back({k["scan"].cast<int>(), k["line"].cast<int>(),
                                  k["reason"].cast<std::string>(),
                                  k["reason_ja"].cast<std::string>()});
    inputs.push_back(std::move(in));
  }
  return inputs;
}

void registerFiles(py::module_& m) {
  m.def("read_scans", &scans, py::arg("path"));
  // read_reference reads a path through tuning::readReference, and parse_reference parses text
  // already in memory under the given name; both return the same dict layout.
  m.def(
      "read_reference",
      [](const std::string& path) { return reference(take(tuning::readReference(path))); },
      py::arg("path"));
  m.def(
      "parse_reference",
      [](const std::string& text, const std::string& name) {
        return reference(take(core::parseReferenceTable(text, name)));
      },
      py::arg("text"), py::arg("name"));
  m.def("read_result", &result, py::arg("path"));
}

}  // namespace beamfit_python
