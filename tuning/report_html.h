// The agreement report as a physicist files it: one self-contained HTML file (inline style and
// SVG plots, no reference to any other file or to the network) holding the beam with its
// uncertainties, the kernel library's identity, every input file with its checksum, the
// program's version, the date, and per curve the gamma, dose-difference and beam-quality tables
// beside a plot; and the same numbers as JSON. Every number of both is written by one function
// (reportNumber), so the two agree character for character.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/failure.h"
#include "tuning/compare.h"

namespace tuning {

// `value` with `decimals` decimals ("%.*f", a negative zero written without its sign); empty
// for NaN or infinity (JSON null, a dash in the HTML).
std::string reportNumber(double value, int decimals);

// Decimals of each kind of figure, one place for both renderings.
constexpr int kGammaDecimals = 3;
constexpr int kPercentDecimals = 2;  // dose differences, PDD10, pass rates
constexpr int kDepthDecimals = 1;    // dmax, R50 [mm]
constexpr int kTprDecimals = 4;
constexpr int kScaleDecimals = 6;

std::string reportHtml(const AgreementReport& report);
std::string reportJson(const AgreementReport& report);

// Writes the HTML to `folder` / `html` and, when given, the JSON to `folder` / `json`, each
// durably with CR LF line ends.
core::Status writeReport(const AgreementReport& report, const std::filesystem::path& folder,
                         const std::string& html, const std::optional<std::string>& json);

}  // namespace tuning
