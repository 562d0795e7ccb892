#pragma once
// What the results window shows beyond its tables and curves: the statistical uncertainty of a
// loaded result (NAME.unc beside NAME.tmr, the 1 sigma of every TMR value in the result layout),
// TPR20,10 ± sigma and its distance from the reference's, ±1 sigma bands under the calculated
// curves, a legend of the curves drawn, the "自動調整…" button, and the plot's right-button menu
// (picture as PNG or SVG, the loaded tables as CSV).
//
// Without a .unc file nothing of the uncertainty is shown and the plot is drawn exactly as
// before: the bands are the only drawing added to the plot surface.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/results.h"
#include "plot_export.h"
#include "results_controls.h"

class QLabel;
class QWidget;
class PictureBox;
class Workbench;
class CurveLegend;

// TPR20,10 of the loaded result and its 1 sigma: the run's own jackknife sigma from its
// summary NAME.sum (core/run_summary.h).
struct TprWithSigma {
  double tpr = 0.0;
  double sigma = 0.0;
};

// The comparison text: "差 = +0.012（2.1 σ, +1.7 %）" (sigma of the calculated TPR only; the
// reference's own uncertainty is not known).
QString tprMatchText(double calculated, double sigma, double reference);

// Why the calculated curves fall near 30 cm, shown beside the plot and saved with its legend.
QString exitFaceText();

// A table as CSV: "depth_mm" and the ten fields (then their sigmas when given), rows in CR LF.
QByteArray calculatedCsv(const core::CalculatedTmrTable& tmr,
                         const core::CalculatedTmrTable* sigma);
QByteArray referenceCsv(const core::ReferenceTmrData& reference);

class ResultsAnnotations : public QObject {
 public:
  ResultsAnnotations(const ResultsControls& controls, Workbench& workbench);

  // Hooks of the results window's handlers.
  void resultLoaded(const QString& resultFile, double tpr);        // after a successful load
  void referenceLoaded(const QString& referenceFile, double tpr);  // after a successful load
  void drawBands();                   // before the calculated curves are drawn
  void curvesDrawn(bool calculated);  // after a Graph draw
  void frameReset();                  // after drawTmrFrame

  bool hasSigma() const { return sigmaLoaded_; }
  // The legend saved with the plot's picture: for each kind of curve drawn since the frame was
  // last reset, its colour, the files drawn with the TPR20,10 shown for them (± sigma when the
  // run summary gave one), and the field sizes drawn.
  QList<plot_export::LegendLine> savedLegend() const;
  const core::CalculatedTmrTable& sigma() const { return sigma_; }
  // The name (without suffix) the save dialog proposes for the picture: the result's and the
  // reference's names drawn, "TMR" when none.
  QString proposedPictureName() const;

 private:
  void refresh();
  // Reads NAME.sum and NAME.unc beside a loaded result; says in uncNote_ why either is not used.
  void readUncertainty(const QString& resultFile);
  void showReferenceNote(double lastDepth, int rows);

  ResultsControls results_;
  Workbench& workbench_;
  core::CalculatedTmrTable sigma_;
  bool sigmaLoaded_ = false;
  std::optional<double> calculatedTpr_, referenceTpr_;
  std::optional<TprWithSigma> tprSigma_;
  QString resultName_, referenceName_;            // the files loaded last
  QStringList drawnCalculated_, drawnReference_;  // "NAME  TPR20,10 = …" of the curves drawn
  QLabel* sigmaLabel_ = nullptr;
  QLabel* matchLabel_ = nullptr;
  QLabel* uncNote_ = nullptr;        // why NAME.unc (or NAME.sum) beside the result is not used
  QLabel* referenceNote_ = nullptr;  // the rows and depths of the loaded reference
  QLabel* exitNote_ = nullptr;       // the fall of the calculated curves at the exit face
  QString uncWhy_;
  CurveLegend* legend_ = nullptr;
};
