#pragma once
// The ways into the beam-tuning window from the other windows: a "自動調整…" button, and on the
// spectrum window also the spectrum plot's right-button menu (PNG, SVG). They reach the tuning
// window through the workbench only, so no window includes it.
#include <QRect>

class QFont;
class PictureBox;
class QPushButton;
class QWidget;
class Workbench;

// The "自動調整…" button at `place` of `window`, opening the tuning window.
QPushButton* addTuningButton(QWidget& window, QRect place, const QFont& font, Workbench& workbench);

// The spectrum window's entries: the button in the free strip between the colour panel and the
// button panel, and the spectrum plot's save menu.
void addSpectrumWindowEntries(QWidget& spectrumWindow, PictureBox& plot, Workbench& workbench);
