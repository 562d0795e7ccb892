// The fit's picture: a panel of the chi-square along the valley below the residuals when the fit
// holds a profile, and the picture of the same size without one.
#include "tuning/fit_plot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tuning {
namespace {

FitResult fitWithValley(bool withValley) {
  FitResult fit;
  fit.energy = 9.7;
  fit.filter = 64.1;
  fit.chi2Reduced = 0.72;
  if (withValley)
    for (int i = 0; i <= 40; ++i) {
      ValleyPoint p;
      p.energy = 0.5 + 0.5 * i;
      p.filter = 2.0 * i;
      p.deltaChi2 = i == 0 ? std::numeric_limits<double>::infinity()
                           : 0.2 * (p.energy - 9.7) * (p.energy - 9.7);
      fit.valley.push_back(p);
    }
  return fit;
}

TEST(FitPlot, TheValleyPanelShowsTheProfileNearTheOptimumWithItsThicknesses) {
  Reference reference;
  reference.file = "r.std";
  const std::string plain = fitSvg(fitWithValley(false), reference);
  const std::string with = fitSvg(fitWithValley(true), reference);
  EXPECT_NE(plain.find("height=\"680\""), std::string::npos);
  EXPECT_EQ(plain.find("valley"), std::string::npos);
  EXPECT_NE(with.find("height=\"910\""), std::string::npos);
  EXPECT_NE(with.find("valley of equal hardness"), std::string::npos);
  EXPECT_NE(with.find("energy [MeV]"), std::string::npos);
  // Delta chi-square 25 is reached 11.2 MeV from the optimum: 20 MeV (40 mm) lies inside the
  // picture, 0.5 MeV (infinite chi-square) does not.
  EXPECT_NE(with.find("38.0 mm"), std::string::npos);
  EXPECT_EQ(with.find(">0.0 mm<"), std::string::npos);

  FitPlotOptions off;
  off.valleyPanel = false;
  EXPECT_EQ(fitSvg(fitWithValley(true), reference, off), plain);
  EXPECT_TRUE(valleySvg(fitWithValley(false)).empty());
  const std::string alone = valleySvg(fitWithValley(true));
  EXPECT_NE(alone.find("height=\"230\""), std::string::npos);
  EXPECT_NE(alone.find("stroke-dasharray"), std::string::npos);  // the 1 sigma level
}

// The depth numbers in mm for the console, in cm for the workbench (whose results window writes
// its depth axis in cm): the same positions, other numbers.
TEST(FitPlot, DepthNumbersInTheUnitAsked) {
  Reference reference;
  reference.file = "r.std";
  const std::string mm = fitSvg(fitWithValley(false), reference);
  FitPlotOptions inCm;
  inCm.texts.depthAxis = "depth [cm]";
  inCm.texts.depthUnit = "cm";
  const std::string cm = fitSvg(fitWithValley(false), reference, inCm);
  EXPECT_NE(mm.find(">300</text>"), std::string::npos);
  EXPECT_NE(mm.find(">150</text>"), std::string::npos);
  EXPECT_EQ(cm.find(">300</text>"), std::string::npos);
  EXPECT_EQ(cm.find(">150</text>"), std::string::npos);
  EXPECT_NE(cm.find(">30</text>"), std::string::npos);
  EXPECT_NE(cm.find(">15</text>"), std::string::npos);
  EXPECT_NE(cm.find("depth [cm]"), std::string::npos);
}

}  // namespace
}  // namespace tuning
