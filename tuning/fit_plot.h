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
  std::string depthUnit = "mm";  // "cm": the depth numbers in cm (0 ... 30)
  std::string tmrAxis = "TMR";
  std::string residualAxis = "fit - reference [%]";
  std::string fieldUnit = "cm";  // of the legend's field sides, "10 x 10 cm"
  std::vector<std::string> notes = {"lines: fit", "dots: reference", "hollow: not fitted"};
  // The valley panel: chi-square above its minimum against the energy, the best thickness at
  // each energy written along it.
  std::string energyAxis = "energy [MeV]";
  std::string valleyAxis = "chi2 - min";
  std::string valleyTitle =
      "along the valley of equal hardness: the best thickness at each energy; dashed: 1 sigma";
  std::string thicknessUnit = "mm";
};

struct FitPlotOptions {
  double width = 900, height = 680;  // [pixels]
  bool heading = true;               // a line with the fitted values above the panels
  std::array<bool, kFields + 1> shown = {false, true, true, true, true, true,
                                         true,  true, true, true, true};  // field 1 ... 10
  std::string fontFamily = "sans-serif";
  // Below the residuals, when the fit holds a profile along the valley (at least two points),
  // a third panel of that profile, `valleyHeight` pixels added to the height.
  bool valleyPanel = true;
  double valleyHeight = 230;
  FitPlotTexts texts;
};

// The picture as an SVG document (UTF-8, every text escaped for XML).
std::string fitSvg(const FitResult& fit, const Reference& reference,
                   const FitPlotOptions& options = {});

// The valley panel alone, `options.width` x `options.valleyHeight` (a picture of its own for the
// workbench); empty when the fit holds fewer than two profile points.
std::string valleySvg(const FitResult& fit, const FitPlotOptions& options = {});

}  // namespace tuning
