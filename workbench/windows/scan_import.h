#pragma once
// The import view of measured water-tank scans ("測定データ取込…"), opened from the tuning
// window. Scan files are picked and read by the core's readers; the photon depth curves found
// are listed (kind, field, SSD, points) with a check box each, the scans left aside with the
// reason. The chosen curve is drawn against the model's curve of the current beam (the last
// fit's, or the spectrum window's values) in the geometry the file states, scaled as the
// agreement report scales it. The chosen curves are fitted (energy and filter thickness, the
// tuning window's conditions), their agreement with the fitted beam tabulated (gamma, dose
// difference, beam-quality figures), and the result saved as the agreement report (HTML) or
// converted to a reference TMR file (.std) for the results window.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/materials.h"
#include "core/scans/scan.h"
#include "tuning/compare.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"
#include "tuning/measured_fit.h"

class BackgroundJob;
class MessageSink;
class QLabel;
class QPushButton;
class QTableWidget;
class QListWidget;
class ScanPreviewPlot;

// The beam a measured curve is compared with.
struct ImportBeam {
  double energy = 0.0;  // electron acceleration energy [MeV]
  double Z = 0.0;       // atomic number of the target
  double filter = 0.0;  // filter thickness [mm]
  core::Material material = core::kDefaultMaterial;
};

// The fit's conditions as the tuning window sets them.
struct ImportFitConditions {
  tuning::FitOptions options;   // Z, material, held values, prior, tolerance, depths
  bool chooseMaterial = false;  // fit every material and take the best
};

// What a fit of the chosen curves hands back.
struct ImportFit {
  tuning::FitResult fit;
  double Z = 0.0;
  std::vector<tuning::MeasuredCurve> curves;  // the curves fitted, fit.scales in their order
  std::vector<tuning::ComparedCurve> agreement;
  std::optional<core::Failure> failure;
};

class ScanImportWindow : public QWidget {
  Q_OBJECT
 public:
  // What the view takes from the tuning window, asked for each time it is needed.
  struct Sources {
    // The loaded kernel library, or null while none is loaded.
    std::function<std::shared_ptr<const tuning::KernelLibrary>()> library;
    // The beam to compare with before a fit, or nothing when none is usable.
    std::function<std::optional<ImportBeam>()> beam;
    // The fit's conditions, or nothing (the tuning window has said why).
    std::function<std::optional<ImportFitConditions>()> fitConditions;
  };

  ScanImportWindow(QString folder, MessageSink& messages, Sources sources,
                   QWidget* parent = nullptr);
  ~ScanImportWindow() override;

  // "ファイルを選択…": a file dialog of scan exports, then addFiles.
  void chooseFiles();
  // Reads each file; a file that cannot be read is named with its line and the reason, and
  // leaves the curves already read unchanged. A file read again replaces its earlier curves.
  void addFiles(const QStringList& paths);
  // "選択を解除": forgets every file read (and the fit made on them).
  void clearFiles();
  // Draws curve `row` of the table against the model (nothing to draw: the reason shown).
  void showPreview(int row);
  // "選んだ曲線でフィット": fits the chosen curves on a thread of its own.
  void runFit();
  // "レポート保存…" and ".std に変換…": a save dialog, then the writers below.
  void saveReport();
  void convertToReference();
  // The agreement report (HTML) of the fitted beam, and the reference TMR file converted from
  // the fitted curves; false (with the reason shown) when nothing was written. Neither replaces
  // a file the programs need or a scan file read here; the reference never replaces a file.
  bool writeReportTo(const QString& path);
  bool writeReferenceTo(const QString& path);

  int curveCount() const { return static_cast<int>(curves_.size()); }
  const core::scans::DepthCurve& curve(int row) const { return curves_[row]; }
  // The curves whose check box is ticked, in the table's order.
  std::vector<core::scans::DepthCurve> chosenCurves() const;
  void setChosen(int row, bool chosen);
  QStringList skippedTexts() const;
  const std::optional<ImportFit>& fitted() const { return fitted_; }
  BackgroundJob& fitJob() { return *fitJob_; }

 signals:
  void fitDone();

 private:
  void rebuildTables();
  void fitFinished(ImportFit result);
  void showAgreement();
  void updateButtons();
  // The beam the preview and the report use: the fit's, else the tuning window's.
  std::optional<ImportBeam> currentBeam() const;
  // Says why `path` must not be written, and true, when it names a file the programs need, a
  // scan file read here, or (with neverReplace) a file that exists: a reference is never replaced.
  bool refusedTarget(const QString& path, bool neverReplace);
  // The measured files with only the chosen curves (the others listed as left aside).
  std::vector<tuning::MeasuredFile> chosenFiles() const;

  QString folder_;
  MessageSink& messages_;
  Sources sources_;
  std::vector<tuning::MeasuredFile> files_;
  std::vector<QString> paths_;  // where each of files_ was read
  std::vector<core::scans::DepthCurve> curves_;
  std::optional<ImportFit> fitted_;
  std::unique_ptr<BackgroundJob> fitJob_;

  QPushButton *chooseButton_ = nullptr, *clearButton_ = nullptr, *closeButton_ = nullptr;
  QPushButton *fitButton_ = nullptr, *reportButton_ = nullptr, *convertButton_ = nullptr;
  QTableWidget* curveTable_ = nullptr;
  QListWidget* skippedList_ = nullptr;
  QLabel* previewNote_ = nullptr;
  QLabel* fitSummary_ = nullptr;
  ScanPreviewPlot* preview_ = nullptr;
  QTableWidget* agreementTable_ = nullptr;
};
