#include "tuning_entry.h"

#include <QPushButton>

#include "fonts.h"
#include "plot_export.h"
#include "style.h"
#include "tuning_messages.h"
#include "workbench.h"

QPushButton* addTuningButton(QWidget& window, QRect place, const QFont& font,
                             Workbench& workbench) {
  auto* button =
      style::makeButton(&window, "TuningButton", tuning_text::text(tuning_text::entryButton), place,
                        font, style::lightCyan());
  button->setToolTip(tuning_text::text(tuning_text::entryTip));
  QObject::connect(button, &QPushButton::clicked, &window,
                   [&workbench] { workbench.openTuning(); });
  return button;
}

void addSpectrumWindowEntries(QWidget& window, PictureBox& plot, Workbench& workbench) {
  addTuningButton(window, style::twipsRect(12600, 7290, 2535, 345),
                  fonts::font(fonts::meiryo, 11.25), workbench);
  plot_export::attachSaveMenu(&plot, workbench.messages());
}
