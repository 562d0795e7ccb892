/*
 * Builds the controls that lead to the tuning window, reaching it only through Workbench. The
 * lambdas capture the workbench by reference, and the connection is tied to the window, so the
 * workbench must outlive the window.
 */
#include "tuning_entry.h"

#include <QPushButton>

#include "fonts.h"
#include "form2.h"
#include "plot_export.h"
#include "style.h"
#include "tuning_messages.h"
#include "workbench.h"

QPushButton* addTuningButton(QWidget& window, QRect place, const QFont& font,
                             Workbench& workbench) {
  // The object name "TuningButton" lets the button be found by name.
  auto* button =
      style::makeButton(&window, "TuningButton", tuning_text::text(tuning_text::entryButton), place,
                        font, style::lightCyan());
  button->setToolTip(tuning_text::text(tuning_text::entryTip));
  QObject::connect(button, &QPushButton::clicked, &window,
                   [&workbench] { workbench.openTuning(); });
  return button;
}

void addSpectrumWindowEntries(QWidget& window, PictureBox& plot, Workbench& workbench) {
  // The rectangle is given in twips and converted by style::twipsRect.
  addTuningButton(window, style::twipsRect(12600, 7290, 2535, 345),
                  fonts::font(fonts::meiryo, 11.25), workbench);
  // The save dialog proposes the beam the boxes name: "spectrum_10.0MeV_Z29_10.5mm".
  plot_export::attachSaveMenu(&plot, workbench.messages(), {}, [&workbench] {
    // The lambda reads the boxes when it runs, not when the menu is attached. trimmed drops
    // surrounding spaces, so " 10.0" still gives "spectrum_10.0MeV…".
    const MachineParameters m = workbench.form2().machineParameters();
    return QStringLiteral("spectrum_%1MeV_Z%2_%3mm")
        .arg(m.energy.trimmed(), m.targetZ.trimmed(), m.filter.trimmed());
  });
}
