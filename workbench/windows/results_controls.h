#pragma once
// The controls and tables of the results window that its helpers (the empty TMR frame, the
// uncertainty display and plot menu) work on, handed to them by the window, so that the helpers
// need nothing else of it.
#include <QCheckBox>
#include <array>
#include <cstddef>

#include "core/grid.h"
#include "core/results.h"

class PictureBox;
class QLineEdit;
class QWidget;

struct ResultsControls {
  QWidget& window;
  PictureBox& picture1;  // TMR plot, x −40 … 310 mm, y 1.05 … −0.10
  QLineEdit& text1;      // TPR20,10 of the calculated data
  QLineEdit& text2;      // TPR20,10 of the reference data
  std::array<QCheckBox*, core::kFields + 1> checks;  // field 1 ... 10; slot 0 unused
  const core::CalculatedTmrTable& calculated;
  const core::ReferenceTmrData& reference;

  QCheckBox& check(int field) const { return *checks.at(static_cast<std::size_t>(field)); }
};
