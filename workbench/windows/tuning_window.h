#pragma once
// The beam-tuning window: from a measured (reference) TMR file to the acceleration energy and
// filter thickness of the machine (lead by default, another material or the best of all), with
// their uncertainty, without leaving the workbench.
//
// The kernel library is checked, built (with progress, time left and cancel; a cancelled build
// resumes later) and loaded, and the fit runs, each on a thread of its own; the window and every
// other window stay responsive. "適用" writes the fitted values into the spectrum window and
// computes the spectrum there exactly as its compute button does, after asking when the result
// is doubtful; the settings it replaced are kept for a one-step undo. A fit that is refused keeps
// the result shown before, and the result names the inputs it belongs to. When the depth curves
// fix only the beam's hardness (an open valley of equal hardness), the window says so, draws the
// chi-square along the valley and offers to hold the energy at the machine's nominal value.
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form2.h"
#include "library_status.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"

class BackgroundJob;
class ConfidencePlot;
class FileListBox;
class FitCurvesPlot;
class QCheckBox;
class ScanImportWindow;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QScrollArea;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class ValleyPlot;
class Workbench;
struct TuningControl;  // one row of the window's layout table

class TuningWindow : public QWidget {
  Q_OBJECT
 public:
  enum class State {
    checking,   // the library is being read and checked
    noLibrary,  // missing, stale or incomplete: a build is offered
    building,   // the library is being built
    ready,      // the library is loaded; a fit can run
    fitting,    // a fit is running
  };

  explicit TuningWindow(Workbench& workbench);
  ~TuningWindow() override;

  // Opens the window: the reference list re-reads the working folder, Z and the held values are
  // taken from the spectrum window, and the library is checked unless it is already loaded.
  void open();

  // Handlers.
  void buildLibrary();  // "ライブラリを作成"
  void cancelBuild();   // "中止"
  void runFit();        // "フィット実行"
  void apply();         // "適用"
  void openImport();    // "測定データ取込…": the import view of measured scans
  // The import view (made on first use), which fits with this window's conditions.
  ScanImportWindow& importView();
  void undoApply();    // "元に戻す": the spectrum window's settings before the last 適用
  void holdNominal();  // "公称エネルギーに固定して再フィット"

  State state() const { return state_; }
  bool hasResult() const { return result_.has_value(); }
  const tuning::FitResult* result() const { return result_ ? &*result_ : nullptr; }
  // The work of the library and of the fit, for tests that drive progress and cancel.
  BackgroundJob& libraryJob() { return *libraryJob_; }
  BackgroundJob& fitJob() { return *fitJob_; }
  // The plan a build uses (the default plan unless a test sets a small one) and its threads.
  void setBuildPlan(const tuning::LibraryPlan& plan) { plan_ = plan; }
  void setBuildThreads(int threads) { threads_ = threads; }
  // The settings of the spectrum window each 適用 replaced, the latest last.
  struct Applied {
    MachineParameters before, after;
    QString reference;  // the reference file the applied result was fitted to
    QString time;       // when, "HH:mm"
  };
  const std::vector<Applied>& appliedHistory() const { return history_; }
  // The conditions of the shown result (reference, Z, material, mode, tolerance, prior).
  const tuning::FitOptions& resultOptions() const { return resultOptions_; }
  // Why the shown result needs a confirmation before 適用 (empty: none), one line each.
  QStringList applyDoubts() const;

 signals:
  // The window has entered `state` (tests wait on it).
  void stateChanged(TuningWindow::State state);

 protected:
  // Closing while the library is being built asks first (the build goes on in the background).
  void closeEvent(QCloseEvent* event) override;

 private:
  // What a check of the library hands back from its thread.
  struct LibraryCheck {
    std::optional<core::Result<tuning::KernelLibrary>> loaded;
    bool fileExists = false, partialExists = false;
  };
  // What a fit hands back from its thread.
  struct FitRun {
    std::optional<core::Failure> leadError;              // a filter's data file could not be read
    core::Material unreadable = core::kDefaultMaterial;  // whose
    std::optional<core::Result<tuning::FitResult>> fitted;
    std::optional<tuning::MaterialChoice> choice;  // every material fitted ("自動")
    std::vector<core::Material> reaching;          // out of reach: the materials that reach it
  };
  // The fit's conditions as the window takes them from its boxes.
  struct FitRequest {
    tuning::FitOptions options;
    bool automaticMaterial = false;
  };

  QWidget* makeControl(const TuningControl& control);
  void makeFieldChecks(QRect first);
  void findControls();
  void connectControls();
  void setState(State state);
  void checkLibrary();
  void libraryChecked(LibraryCheck check);
  void buildFinished(const core::Result<tuning::BuildReport>& built);
  // The library file: its path, whether it changed on disk since it was loaded (checked again
  // then), and the status text fitted into its label with the location line below.
  QString libraryPath() const;
  bool libraryFileChanged() const;
  void showLibraryStatus(const QString& status);
  // The fit's conditions from the boxes and the spectrum window; nothing (and a message shown)
  // when one is not usable.
  std::optional<FitRequest> fitConditions();
  bool energyPrior(tuning::FitOptions& options);
  void fitFinished(const FitRun& run, const FitRequest& request,
                   const tuning::Reference& reference);
  void keepPrevious();  // a refused fit: the result shown before stays, marked as such
  void showNote(bool previous);
  void showResult();
  QString parameterShown(bool energy) const;
  void showInputs();
  void showValley();
  void showFieldDeviations(const tuning::FitResult& fit);
  void clearResult();
  void showError(const QString& text);
  static QString failureText(const core::Failure& failure);
  void showHeldValues();  // the spectrum window's energy and thickness, held when not fitted
  void showHistory();
  void takeResultsReference();  // the reference chosen in the results window
  std::filesystem::path folder() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Workbench& workbench_;
  QScrollArea* frame_ = nullptr;                      // the window scrolls its layout when shrunk
  QWidget* canvas_ = nullptr;                         // the layout's controls
  std::vector<std::pair<QWidget*, QRect>> placedAt_;  // each control where the layout puts it
  void spreadLayout();
  tuning::LibraryPlan plan_;
  int threads_ = 1;
  bool placed_ = false;

  // The work runs on the thread pool and hands its result back by value to the methods above;
  // only the user-interface thread writes the members below.
  std::unique_ptr<BackgroundJob> libraryJob_, fitJob_;
  std::unique_ptr<ScanImportWindow> import_;
  std::shared_ptr<const tuning::KernelLibrary> library_;

  State state_ = State::checking;
  std::optional<tuning::FitResult> result_;
  std::optional<tuning::Reference> reference_;
  tuning::FitOptions resultOptions_;
  bool resultAutomatic_ = false;
  std::optional<tuning::MaterialChoice> resultChoice_;
  std::vector<core::Material> resultReaching_;
  std::optional<double> nominalHold_;  // the energy held at the nominal value (the offer)
  std::vector<Applied> history_;
  bool followingSpectrum_ = false;
  QFileSystemWatcher* watcher_ = nullptr;  // the working folder, while shown

  FileListBox* referenceList_ = nullptr;
  QLineEdit *zBox_ = nullptr, *depthBox_ = nullptr, *toleranceBox_ = nullptr;
  QRadioButton *fitBoth_ = nullptr, *fitEnergy_ = nullptr, *fitFilter_ = nullptr;
  QLabel* heldLabel_ = nullptr;
  QLabel* libraryStatus_ = nullptr;
  QPushButton *buildButton_ = nullptr, *cancelButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  QPushButton *fitButton_ = nullptr, *applyButton_ = nullptr, *closeButton_ = nullptr;
  QLabel *energyResult_ = nullptr, *filterResult_ = nullptr, *correlationResult_ = nullptr,
         *chi2Result_ = nullptr, *tprResult_ = nullptr;
  QTableWidget* fieldTable_ = nullptr;
  FitCurvesPlot* curves_ = nullptr;
  ConfidencePlot* confidence_ = nullptr;
  std::array<QCheckBox*, tuning::kFields + 1> plotFields_{};
  QComboBox* materialChoice_ = nullptr;
  QCheckBox* priorUse_ = nullptr;
  QLineEdit *priorMean_ = nullptr, *priorSigma_ = nullptr;
  QLabel *resultInputs_ = nullptr, *resultNote_ = nullptr, *valleyDetails_ = nullptr;
  ValleyPlot* valley_ = nullptr;
  QPushButton *holdNominal_ = nullptr, *undo_ = nullptr;
  QListWidget* historyList_ = nullptr;

  // The library's file as loaded, watched while the window lives; the last build's progress
  // and its time left, kept over a cancel for the resume.
  QFileSystemWatcher* libraryWatcher_ = nullptr;
  qint64 loadedSize_ = -1;
  qint64 loadedModified_ = 0;  // [ms since the epoch]
  bool partialBeside_ = false;
  int buildDone_ = 0, buildTotal_ = 0;
  library_status::TimeLeft timeLeftShown_;
};

// Text of a number of seconds left, "残り 約 3 分 20 秒" (negative: not yet known).
QString timeLeftText(double seconds);
