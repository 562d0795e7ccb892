/*
 * Writes and reads NAME.sum as "key = value" lines. runSummaryText lays out the values in the
 * order of kKeys and adds an optional material line, and writeRunSummary replaces the file durably
 * with that text. readRunSummary walks the same keys in the same order, so kKeys is the one layout
 * that both writer and reader follow. companionFileName derives the .sum and .unc names from the
 * result name. summaryMatchesHeader compares a summary that has been read with a result's header
 * values, allowing one unit of each value's last printed digit.
 */
#include "core/run_summary.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/durable_file.h"

namespace core {

namespace {

// Index i is line i + 1 of the file and value i in runSummaryText and readRunSummary. Inserting a
// key shifts the indices that readRunSummary uses for the numbers (1 ... 8) and for the depths
// (9).
constexpr const char* kKeys[] = {"run summary",
                                 "history total",
                                 "acceleration energy [MeV]",
                                 "target Z",
                                 "filter thickness [mm]",
                                 "batches",
                                 "seed",
                                 "TPR20,10",
                                 "TPR20,10 sigma",
                                 "depth of maximum [mm]"};
constexpr int kLines = static_cast<int>(std::size(kKeys));
constexpr const char* kMaterialKey = "filter material = ";

std::string printed(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

Failure lineFailure(const std::filesystem::path& file, int line, const std::string& english,
                    const std::string& japanese) {
  return failureAt(FailureKind::content, file.filename().string(), line, english, japanese);
}

// A whole value: a finite number and nothing after it.
bool number(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(v) && errno != ERANGE;
}

}  // namespace

std::string companionFileName(const std::string& resultName, const std::string& extension) {
  const std::string tmr = ".tmr";
  // The name must be longer than ".tmr", so ".tmr" alone becomes ".tmr.sum". Only ASCII letters
  // are folded: "RUN.TMR" gives "RUN.sum".
  if (resultName.size() > tmr.size()) {
    std::string ending = resultName.substr(resultName.size() - tmr.size());
    for (char& c : ending)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ending == tmr) return resultName.substr(0, resultName.size() - tmr.size()) + extension;
  }
  return resultName + extension;
}

std::string runSummaryFileName(const std::string& resultName) {
  return companionFileName(resultName, ".sum");
}

std::string runSummaryText(const RunSummary& s) {
  std::string dmax;
  // Joins fields 1 ... kFields with single blanks; index 0 is left out.
  for (int f = 1; f <= kFields; ++f)
    dmax += (f > 1 ? " " : "") + std::to_string(s.depthOfMaximum[f]);
  // The history total has no decimals and the energy and thickness have four, which matches the
  // units 1 and 1e-4 that summaryMatchesHeader allows. For example, 30000000 and 10.0000.
  const std::string values[kLines] = {s.result,
                                      printed("%.0f", s.historyTotal),
                                      printed("%.4f", s.accelerationEnergy),
                                      std::to_string(s.targetZ),
                                      printed("%.4f", s.filterThickness),
                                      std::to_string(s.batches),
                                      std::to_string(s.seed),
                                      printed("%.6f", s.tpr),
                                      printed("%.6f", s.tprSigma),
                                      dmax};
  std::string text;
  for (int i = 0; i < kLines; ++i) text += std::string(kKeys[i]) + " = " + values[i] + "\r\n";
  // The material line is written only when a material is named. A lead summary therefore ends
  // after the depths, and the reader takes that end as lead.
  if (!s.filterMaterial.empty()) text += std::string(kMaterialKey) + s.filterMaterial + "\r\n";
  return text;
}

Status writeRunSummary(const std::filesystem::path& file, const RunSummary& summary) {
  // The Failure is built from the Japanese description, then given the output kind and an English
  // text of its own.
  if (auto error = replaceFileDurably(file, runSummaryText(summary))) {
    Failure f{file.filename().string(), describe(*error, Language::japanese),
              file.string() + ": " + describe(*error, Language::japanese)};
    f.kind = FailureKind::output;
    f.english = "the run summary " + file.string() + " " + describe(*error, Language::english);
    return f;
  }
  return {};
}

Result<RunSummary> readRunSummary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Failure f = failureAt(FailureKind::missing, file.filename().string(), 0,
                          "the run summary cannot be opened", "実行の要約ファイルを開けません");
    return f;
  }
  std::vector<std::string> values;
  std::string line;
  // Lines are read in kKeys order. A trailing CR is stripped so that LF-only files read too. The
  // key is compared together with its " = ".
  for (int i = 0; i < kLines; ++i) {
    if (!std::getline(in, line))
      return lineFailure(file, i + 1, std::string("the line \"") + kKeys[i] + " = ...\" is missing",
                         std::string("「") + kKeys[i] + " = ...」の行がありません");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string key = std::string(kKeys[i]) + " = ";
    if (line.compare(0, key.size(), key) != 0)
      return lineFailure(file, i + 1, std::string("expected \"") + kKeys[i] + " = ...\"",
                         std::string("「") + kKeys[i] + " = ...」が必要です");
    values.push_back(line.substr(key.size()));
  }
  RunSummary s;
  s.result = values[0];
  double v[kLines] = {};
  for (int i = 1; i <= 8; ++i)
    if (!number(values[i], v[i]))
      return lineFailure(file, i + 1, "\"" + values[i] + "\" is not a number",
                         "「" + values[i] + "」は数ではありません");
  s.historyTotal = v[1];
  s.accelerationEnergy = v[2];
  // Z and batches are truncated toward zero, so "29.7" reads as 29.
  s.targetZ = static_cast<int>(v[3]);
  s.filterThickness = v[4];
  s.batches = static_cast<int>(v[5]);
  s.seed = static_cast<std::uint64_t>(v[6]);
  s.tpr = v[7];
  s.tprSigma = v[8];
  // A sigma that is not finite has already failed in number; only the sign is left to check.
  if (s.tprSigma < 0.0) return lineFailure(file, 9, "a negative sigma", "標準偏差が負の値です");
  // Exactly kFields integers must be read. "26 26" fails, and anything after the last depth is
  // ignored.
  std::istringstream dmax(values[9]);
  for (int f = 1; f <= kFields; ++f)
    if (!(dmax >> s.depthOfMaximum[f]))
      return lineFailure(file, 10, "ten depths of maximum are needed",
                         "最大深の値が 10 個必要です");
  // An optional last line must start with the key and hold a name after it. Lines after it are not
  // read.
  if (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string key = kMaterialKey;
    if (line.compare(0, key.size(), key) != 0 || line.size() == key.size())
      return lineFailure(file, kLines + 1, "expected \"filter material = ...\" or the end",
                         "「filter material = ...」の行か終わりが必要です");
    s.filterMaterial = line.substr(key.size());
  }
  return s;
}

bool summaryMatchesHeader(const RunSummary& s, double historyTotal, double accelerationEnergy,
                          double targetZ, double filterThickness) {
  // Both sides are printed values: allow one unit of the last digit for a different rounding.
  auto close = [](double a, double b, double unit) { return std::abs(a - b) <= unit * (1 + 1e-9); };
  return close(s.historyTotal, historyTotal, 1.0) &&
         close(s.accelerationEnergy, accelerationEnergy, 1e-4) && close(s.targetZ, targetZ, 1e-4) &&
         close(s.filterThickness, filterThickness, 1e-4);
}

}  // namespace core
