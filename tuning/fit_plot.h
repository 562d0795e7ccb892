// The picture of a fit: the reference points and the fitted TMR curves of the chosen fields, and
// below them a panel of the residuals (fit - reference, in percent of the reference) of the points
// the fit used. One SVG document, drawn here without Qt: beamfit writes it, and the workbench
// shows and saves the same picture.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tuning/fit.h"

namespace tuning {

// The words of the picture (UTF-8), English for beamfit; the workbench passes its own.
struct FitPlotTexts {
  std::string depthAxis = "depth [mm]";
  std::string tmrAxis = "TMR";
  std::string residualAxis = "fit - reference [%]";
  std::string fieldUnit = "cm";  // of the legend's field sides, "10 x 10 cm"
  std::vector<std::string> notes = {"lines: fit", "dots: reference", "hollow: not fitted"};
};

struct FitPlotOptions {
  double width = 900, height = 680;  // [pixels]
  bool heading = true;               // a line with the fitted values above the panels
  std::array<bool, kFields + 1> shown = {false, true, true, true, true, true,
                                         true,  true, true, true, true};  // field 1 ... 10
  std::string fontFamily = "sans-serif";
  FitPlotTexts texts;
};

// The picture as an SVG document (UTF-8, every text escaped for XML).
std::string fitSvg(const FitResult& fit, const Reference& reference,
                   const FitPlotOptions& options = {});

}  // namespace tuning
