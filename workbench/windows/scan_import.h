#pragma once
// The import view of measured water-tank scans ("測定データ取込…"), opened from the tuning
// window: scan files are picked and read by the core's readers; the photon depth curves found
// are listed (kind, field, SSD, points) with a check box each, the scans left aside with the
// reason, and the chosen curve is drawn against the model's curve of the current beam (the last
// fit's, or the spectrum window's values) in the geometry the file states.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/materials.h"
#include "core/scans/scan.h"
#include "tuning/kernel_library.h"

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

// One measured curve on the model's scale, with the model's curve at the same depths.
struct CurvePreview {
  std::vector<double> depths;    // [mm], the measured depths within the kernel (0 ... 300 mm)
  std::vector<double> measured;  // normalised like the model: 100 (PDD) or 1 (TMR) at maximum
  std::vector<double> model;     // the model's curve at the depths
  std::vector<double> sigma;     // the model's 1 sigma
};

// The measured curve normalised to its maximum and the model's curve of `beam` at its depths, in
// the curve's geometry (PDD at its SSD, the side stated at the surface or at the isocentre; TMR
// and TPR as TMR). Fails with the reason when the curve lies outside what the library predicts or
// the filter's data cannot be read from `folder`.
core::Result<CurvePreview> previewCurve(const tuning::KernelLibrary& library,
                                        const std::filesystem::path& folder, const ImportBeam& beam,
                                        const core::scans::DepthCurve& curve);

class ScanImportWindow : public QWidget {
  Q_OBJECT
 public:
  // What the view takes from the tuning window, asked for each time it is needed.
  struct Sources {
    // The loaded kernel library, or null while none is loaded.
    std::function<std::shared_ptr<const tuning::KernelLibrary>()> library;
    // The beam to compare with, or nothing (with the reason shown) when none is usable.
    std::function<std::optional<ImportBeam>()> beam;
  };

  ScanImportWindow(QString folder, MessageSink& messages, Sources sources,
                   QWidget* parent = nullptr);

  // "ファイルを選択…": a file dialog of scan exports, then addFiles.
  void chooseFiles();
  // Reads each file; a file that cannot be read is named with its line and the reason, and
  // leaves the curves already read unchanged. A file read again replaces its earlier curves.
  void addFiles(const QStringList& paths);
  // "選択を解除": forgets every file read.
  void clearFiles();
  // Draws curve `row` of the table against the model (nothing to draw: the reason shown).
  void showPreview(int row);

  int curveCount() const { return static_cast<int>(curves_.size()); }
  const core::scans::DepthCurve& curve(int row) const { return curves_[row]; }
  // The curves whose check box is ticked, in the table's order.
  std::vector<core::scans::DepthCurve> chosenCurves() const;
  void setChosen(int row, bool chosen);
  QStringList skippedTexts() const;

 private:
  void rebuildTables();

  QString folder_;
  MessageSink& messages_;
  Sources sources_;
  struct FileScans {
    QString path;
    core::scans::ScanFile scans;
  };
  std::vector<FileScans> files_;
  std::vector<core::scans::DepthCurve> curves_;

  QPushButton *chooseButton_ = nullptr, *clearButton_ = nullptr, *closeButton_ = nullptr;
  QTableWidget* curveTable_ = nullptr;
  QListWidget* skippedList_ = nullptr;
  QLabel* previewNote_ = nullptr;
  ScanPreviewPlot* preview_ = nullptr;
};
