/*
 * Draws the results window's empty TMR frame in the picture's own units, with depth in mm and TMR
 * from 0 to 1. drawTmrFrame adds a reset of the two TPR text boxes and of the field check boxes.
 */
#include "tmr_frame.h"

#include <QCheckBox>
#include <QLineEdit>

#include "core/grid.h"
#include "picture_box.h"
#include "results_controls.h"
#include "style.h"

namespace {
struct FrameLabel {
  const char* text;
  double x, y;  // top-left corner [mm of depth, TMR]
};
// The x labels are in cm while the axis is in mm.
constexpr FrameLabel frameLabels[] = {
    {"1.0", -20, 1.02}, {"0.5", -20, 0.52}, {"0.0", -20, 0.02},
    {"TMR", -30, 0.85}, {"0", -3, -0.01},   {"10", 95, -0.01},
    {"20", 195, -0.01}, {"30", 295, -0.01}, {"depth (cm)", 220, -0.02},
};
}  // namespace

void drawTmrFramePicture(PictureBox& picture) {
  const QColor black = style::paletteColour(0);
  const QColor grey = style::paletteColour(8);
  picture.clear();
  picture.setDrawWidth(1);
  // The thin border goes first and the 2-pixel one after the grid, so the grid lines end under the
  // heavy border.
  picture.rectangle(0, 0, 300, 1.0, black);
  // Every 20 mm, which is the 2 cm grid, and every 0.1 of TMR.
  for (int x = 20; x <= 280; x += 20) picture.line(x, 0, x, 1.0, grey);
  for (int k = 1; k <= 9; ++k) picture.line(0, k * 0.1, 300, k * 0.1, grey);
  picture.setDrawWidth(2);
  picture.rectangle(0, 0, 300, 1.0, black);
  // The labels are drawn in the fore colour, so it is set to black before them.
  picture.setForeColour(black);
  for (const FrameLabel& label : frameLabels)
    picture.text(label.x, label.y, QString::fromLatin1(label.text));
}

void drawTmrFrame(const ResultsControls& results) {
  drawTmrFramePicture(results.picture1);
  results.text1.clear();
  results.text2.clear();
  // Fields are numbered from 1 to kFields; only kTprField ends up ticked, and every other field is
  // unticked.
  for (int f = 1; f <= core::kFields; ++f) results.check(f).setChecked(f == core::kTprField);
}
