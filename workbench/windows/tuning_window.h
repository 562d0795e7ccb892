#pragma once
// The beam-tuning window: from a measured (reference) TMR file to the acceleration energy and
// lead filter thickness of the machine, with their uncertainty, without leaving the workbench.
//
// The kernel library is checked, built (with progress, time left and cancel; a cancelled build
// resumes later) and loaded, and the fit runs, each on a thread of its own; the window and every
// other window stay responsive. "適用" writes the fitted values into the spectrum window and
// computes the spectrum there exactly as its compute button does.
#include <QRect>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "library_status.h"
#include "tuning/fit.h"
#include "tuning/kernel_library.h"

class BackgroundJob;
class ConfidencePlot;
class FileListBox;
class FitCurvesPlot;
class QCheckBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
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

  State state() const { return state_; }
  bool hasResult() const { return result_.has_value(); }
  const tuning::FitResult* result() const { return result_ ? &*result_ : nullptr; }
  // The work of the library and of the fit, for tests that drive progress and cancel.
  BackgroundJob& libraryJob() { return *libraryJob_; }
  BackgroundJob& fitJob() { return *fitJob_; }
  // The plan a build uses (the default plan unless a test sets a small one) and its threads.
  void setBuildPlan(const tuning::LibraryPlan& plan) { plan_ = plan; }
  void setBuildThreads(int threads) { threads_ = threads; }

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
    std::optional<core::Failure> leadError;  // Lead.dat could not be read
    std::optional<core::Result<tuning::FitResult>> fitted;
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
  std::optional<tuning::FitOptions> fitConditions();
  void fitFinished(const FitRun& run, const tuning::FitOptions& options,
                   const tuning::Reference& reference);
  bool atSearchEdge(const tuning::FitResult& fit, const tuning::FitOptions& options);
  void showResult();
  void showFieldDeviations(const tuning::FitResult& fit);
  void clearResult();
  void showError(const QString& text);
  static QString failureText(const core::Failure& failure);
  void showHeldValues();  // the spectrum window's energy and thickness, held when not fitted
  std::filesystem::path folder() const;

  Workbench& workbench_;
  tuning::LibraryPlan plan_;
  int threads_ = 1;
  bool placed_ = false;

  // The work runs on the thread pool and hands its result back by value to the methods above;
  // only the user-interface thread writes the members below.
  std::unique_ptr<BackgroundJob> libraryJob_, fitJob_;
  std::shared_ptr<const tuning::KernelLibrary> library_;

  State state_ = State::checking;
  std::optional<tuning::FitResult> result_;
  std::optional<tuning::Reference> reference_;
  tuning::FitOptions resultOptions_;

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
