// Measured scans handed back from Python (beamfit.ScanSet, or ScanCurve objects grouped by their
// file) as the readers' own structures, for the fit on measured curves and the comparison.
#pragma once

#include <string>
#include <vector>

#include "core/scans/scan.h"
#include "python/src/binding.h"

namespace beamfit_python {

// One measured file: its name as the user gave it, and what its reader found.
struct ScanInput {
  std::string name;
  core::scans::ScanFile scans;
};

// `files`: a list of dictionaries {"file", "format", "curves", "skipped"}, each curve a dictionary
// of the keys read_scans gives it (depth [mm], value, kind, field [mm], ssd, isocentre, energy,
// detector, source_file, scan, line), each skipped scan {scan, line, reason, reason_ja}.
// A curve whose depths and values differ in length, or are not ascending, is refused
// (EntryError naming the file and scan).
std::vector<ScanInput> scanInputs(const py::list& files);

}  // namespace beamfit_python
