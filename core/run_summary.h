// The run summary NAME.sum, written beside NAME.tmr and NAME.unc by a batched run (and by a
// prediction): the one TPR20,10 uncertainty of that result, the jackknife sigma the run prints,
// so that every window shows the same value instead of recomputing its own. It names the result
// and repeats the result's header values, so a reader can tell whether it belongs to the
// NAME.tmr beside it.
//
// Layout (lines end in CR LF; a reader also accepts LF), one "key = value" per line, in order:
//   run summary = NAME.tmr
//   history total = 30000000
//   acceleration energy [MeV] = 10.0000
//   target Z = 29
//   filter thickness [mm] = 1.5000
//   batches = 32
//   seed = 1
//   TPR20,10 = 0.719031
//   TPR20,10 sigma = 0.002104
//   depth of maximum [mm] = 26 26 26 26 26 26 26 26 26 26
// and, for a filter of another material than lead, a last line naming it as the spectrum file's
// line 403 does after the thickness:
//   filter material = Cu
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/failure.h"
#include "core/grid.h"

namespace core {

struct RunSummary {
  std::string result;  // the result file's name, "NAME.tmr"
  double historyTotal = 0.0;
  double accelerationEnergy = 0.0;  // [MeV]
  int targetZ = 0;
  double filterThickness = 0.0;  // [mm]
  std::string filterMaterial;    // the word after the thickness on line 403; empty for lead
  int batches = 0;
  std::uint64_t seed = 0;
  double tpr = 0.0;                               // TPR20,10 of the run's own (unrounded) table
  double tprSigma = 0.0;                          // its 1 sigma, jackknife over the batches
  std::array<int, kFields + 1> depthOfMaximum{};  // [mm], the row of each field's maximum
};

// A file that travels with a result: "NAME.tmr" -> "NAME" + extension (".tmr" in any case);
// a name not ending in .tmr gets the extension appended.
std::string companionFileName(const std::string& resultName, const std::string& extension);
// NAME.unc: the 1 sigma of every value, in the result layout.
inline std::string uncertaintyFileName(const std::string& resultName) {
  return companionFileName(resultName, ".unc");
}
// NAME.sum: the run summary.
std::string runSummaryFileName(const std::string& resultName);

// The file's text, CR LF line ends.
std::string runSummaryText(const RunSummary& summary);

// Writes `summary` to `file` durably.
Status writeRunSummary(const std::filesystem::path& file, const RunSummary& summary);

// Reads a summary; a missing line, a wrong key or a value that is not a number fails, naming
// the file and the line. A sigma that is negative or not finite is refused.
Result<RunSummary> readRunSummary(const std::filesystem::path& file);

// Whether `summary` belongs to a result whose header holds these values (each within half a
// unit of the last printed digit).
bool summaryMatchesHeader(const RunSummary& summary, double historyTotal, double accelerationEnergy,
                          double targetZ, double filterThickness);

}  // namespace core
