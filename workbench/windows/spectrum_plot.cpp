/*
 * Draws the spectrum window's plot in the user units the header sets, with x in keV and y in
 * thousandths of relative fluence. drawSpectrumFrame lays down grid, border and labels. Each
 * plotSpectrum call then adds one curve and redraws the border over it. Neither call erases, so
 * curves build up until the picture is cleared elsewhere.
 */
#include "spectrum_plot.h"

#include "fonts.h"
#include "picture_box.h"
#include "style.h"

namespace spectrum_plot {

void drawSpectrumFrame(PictureBox& picture) {
  const QColor gridColour = style::paletteColour(grey);
  picture.setDrawWidth(1);
  for (int x = 2000; x <= 18000; x += 2000)
    picture.line(x, 0, x, plotTop, gridColour);  // every 2 MeV
  for (int y = 100; y <= 900; y += 100) picture.line(0, y, plotRight, y, gridColour);  // every 10 %
  picture.setDrawWidth(2);
  picture.rectangle(0, 0, plotRight, plotTop, style::paletteColour(black));

  struct Label {
    const char* text;
    double x, y;  // top-left corner
  };
  // Top-left corners in plot units. Each y label sits 20 above its line ("50" at 520 for the line
  // at 500). Each x label starts a little left of its tick ("2" at 1850 for the line at 2000).
  static constexpr Label labels[] = {
      {"100", -1200, 1020},    {"50", -800, 520},        {"0", -500, 20},
      {"0", -20, 0},           {"Relative", -2800, 850}, {"Photon", -2600, 780},
      {"Fluence", -2400, 710}, {"2", 1850, 0},           {"4", 3850, 0},
      {"6", 5850, 0},          {"8", 7850, 0},           {"10", 9700, 0},
      {"12", 11700, 0},        {"14", 13700, 0},         {"16", 15700, 0},
      {"18", 17700, 0},        {"20", 19700, 0},         {"Photon energy in MeV", 13200, -50},
  };
  // Latin-1 is enough, since every label is plain ASCII.
  for (const Label& label : labels) picture.text(label.x, label.y, QString::fromLatin1(label.text));
}

void plotSpectrum(PictureBox& picture, const Fluence& fluence, int curveColour) {
  const QColor colour = style::paletteColour(curveColour);
  picture.setDrawWidth(2);
  // Sets the current point to the origin, so the first lineTo starts the curve at (0, 0).
  picture.pset(0, 0, colour);
  // Slot 0 of fluence is never read. A relative fluence of 1.0 maps to y 1000, the top of the plot
  // area.
  for (int i = 1; i <= core::kSpectrumBins; ++i)
    picture.lineTo(core::binEnergy(i), 1000.0 * fluence[i], colour);
  // Redrawn after the curve so the curve cannot cover the border.
  picture.rectangle(0, 0, plotRight, plotTop, style::paletteColour(black));
  picture.setDrawWidth(1);
}

int cursorBinAt(double x) {
  int bin = 1;
  // Inside the plot area this stops at 401 at the latest (binEnergy(401) = 20025); the cap keeps
  // a pointer far outside from walking on.
  while (x > core::binEnergy(bin) && bin < core::kSpectrumBins + 1) ++bin;
  return bin;
}

// Strict bounds, so a pointer exactly on the border counts as outside.
bool insidePlotArea(double x, double y) { return x > 0 && x < plotRight && y > 0 && y < plotTop; }

}  // namespace spectrum_plot
