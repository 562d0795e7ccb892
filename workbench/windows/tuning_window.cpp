#include "tuning_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <cmath>
#include <thread>
#include <type_traits>

#include "background_job.h"
#include "core/format.h"
#include "file_lists.h"
#include "fonts.h"
#include "form2.h"
#include "messages.h"
#include "style.h"
#include "tuning/prediction.h"
#include "tuning_messages.h"
#include "tuning_plots.h"
#include "workbench.h"

using tuning_text::text;

// One control of the window's layout, in twips like every window of the workbench.
struct TuningControl {
  enum class Kind {
    heading,      // the reference list's caption
    panel,        // a framed light-cyan panel behind a group
    whitePanel,   // the framed white panel behind the results
    label,        // a caption of one line
    wrapped,      // a label of several lines, text from the top left
    note,         // a blue caption
    box,          // a number box
    radio,        // an option of the fitted parameters
    button,       // a large command button
    smallButton,  // a command button in the library panel
    list,         // the reference files
    progress,     // the build's progress
    fieldChecks,  // the ten "field shown" boxes, the first at the given place
    curves,       // the fit's picture
    confidence,   // the 1 sigma region
    table,        // the per-field deviations
  };
  const char* name;
  Kind kind;
  const char* text;  // tuning_text entry, or nullptr
  int left, top, width, height;
  const char* tip = nullptr;
};

namespace {
using Kind = TuningControl::Kind;

// The window's client area and its controls [twips], in creation (and tab) order.
constexpr int kWindowWidth = 15690, kWindowHeight = 10860;
const TuningControl kLayout[] = {
    {"Label1", Kind::heading, tuning_text::referenceHead, 240, 240, 4260, 480},
    {"ReferenceList", Kind::list, nullptr, 240, 780, 4260, 2250},
    {"Label2", Kind::panel, nullptr, 240, 3180, 4260, 3540},
    {"Label3", Kind::label, tuning_text::targetZ, 420, 3330, 2700, 330},
    {"TargetZ", Kind::box, nullptr, 3210, 3270, 1080, 420},
    {"Label4", Kind::label, tuning_text::fittedParameters, 420, 3780, 3750, 330},
    {"FitBoth", Kind::radio, tuning_text::fitBoth, 600, 4110, 3690, 360},
    {"FitEnergy", Kind::radio, tuning_text::fitEnergy, 600, 4470, 3690, 360},
    {"FitFilter", Kind::radio, tuning_text::fitFilter, 600, 4830, 3690, 360},
    {"HeldValues", Kind::wrapped, nullptr, 420, 5220, 3930, 570},
    {"Label5", Kind::label, tuning_text::depthMin, 420, 5880, 2700, 330},
    {"DepthMin", Kind::box, nullptr, 3210, 5820, 1080, 420, tuning_text::depthMinTip},
    {"Label6", Kind::label, tuning_text::tolerance, 420, 6300, 2700, 330},
    {"Tolerance", Kind::box, nullptr, 3210, 6240, 1080, 420},
    {"Label7", Kind::panel, nullptr, 240, 6870, 4260, 2280},
    {"LibraryStatus", Kind::wrapped, nullptr, 390, 6960, 3990, 990},
    {"BuildProgress", Kind::progress, nullptr, 420, 7980, 3900, 300},
    {"TimeLeft", Kind::label, nullptr, 420, 8310, 3900, 300},
    {"BuildLibrary", Kind::smallButton, tuning_text::buildLibrary, 420, 8670, 2400, 390},
    {"CancelBuild", Kind::smallButton, tuning_text::cancelBuild, 2940, 8670, 1380, 390},
    {"RunFit", Kind::button, tuning_text::runFit, 240, 9300, 4260, 600},
    {"Apply", Kind::button, tuning_text::apply, 240, 10020, 2040, 600, tuning_text::applyTip},
    {"CloseTuning", Kind::button, tuning_text::close, 2460, 10020, 2040, 600},
    {"FitPlot", Kind::curves, nullptr, 4740, 240, 7500, 7050},
    {"PlotField", Kind::fieldChecks, nullptr, 4740, 7380, 1440, 330},
    {"ConfidencePlot", Kind::confidence, nullptr, 12450, 240, 3000, 3000},
    {"Label8", Kind::whitePanel, nullptr, 12360, 3360, 3210, 4710},
    {"ResultEnergy", Kind::wrapped, nullptr, 12450, 3480, 3060, 690},
    {"ResultFilter", Kind::wrapped, nullptr, 12450, 4230, 3060, 690},
    {"ResultCorrelation", Kind::wrapped, nullptr, 12450, 4980, 3060, 360},
    {"ResultChi2", Kind::wrapped, nullptr, 12450, 5400, 3060, 990},
    {"ResultTpr", Kind::wrapped, nullptr, 12450, 6450, 3060, 1500},
    {"FieldDeviations", Kind::table, nullptr, 4740, 8220, 10830, 1680},
    {"Label9", Kind::note, tuning_text::deviationsNote, 4740, 9990, 10830, 330},
};
// The field boxes: five in a row, 1500 twips apart, the second row 360 twips lower.
constexpr int kFieldStep = 1500, kFieldRowStep = 360;

QFont labelFont() { return fonts::font(fonts::meiryo, 10.5); }
QFont buttonFont() { return fonts::font(fonts::meiryo, 12); }
QFont numberFont() { return fonts::font(fonts::timesNewRoman, 12); }

QString fmt(double v, const char* pattern) {
  return QString::fromStdString(core::formatByPattern(v, pattern));
}

// A number typed into a box (blanks around it allowed); nothing when it is not one number.
std::optional<double> boxNumber(const QString& typed) {
  return core::parseNumber(typed.trimmed().toStdString());
}

// Value ± sigma with as many decimals as the sigma's first two significant digits need.
QString withSigma(double value, double sigma, const QString& unit) {
  if (!std::isfinite(sigma) || sigma <= 0)
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + unit;
  const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(sigma))), 0, 5);
  return QStringLiteral("%1 ± %2 %3")
      .arg(QString::number(value, 'f', decimals), QString::number(sigma, 'f', decimals), unit);
}

// "エネルギー\n  8.00 ± 0.05 MeV", or the held value marked as held.
QString parameterText(const char* name, double value, double sigma, bool held, const char* unit) {
  const QString u = QString::fromLatin1(unit);
  return text(name) + QStringLiteral("\n  ") +
         (held ? QString::number(value, 'f', 2) + QLatin1Char(' ') + u + text(tuning_text::held)
               : withSigma(value, sigma, u));
}

// Within a small fraction of the search interval of a bound.
bool atBound(double v, double low, double high) {
  const double margin = 1e-3 * (high - low);
  return v <= low + margin || v >= high - margin;
}

QLabel* wrappedLabel(QWidget* parent, const char* name, QRect place, const QFont& font) {
  auto* l = style::makeLabel(parent, name, QString(), place, font);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}
}  // namespace

QString timeLeftText(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return text(tuning_text::timeUnknown);
  const long s = std::lround(seconds);
  if (s >= 3600) return text(tuning_text::timeHours).arg(s / 3600).arg((s % 3600) / 60);
  if (s >= 60) return text(tuning_text::timeMinutes).arg(s / 60).arg(s % 60);
  return text(tuning_text::timeSeconds).arg(s);
}

TuningWindow::TuningWindow(Workbench& workbench)
    : workbench_(workbench),
      plan_(tuning::defaultPlan()),
      threads_(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))),
      libraryJob_(std::make_unique<BackgroundJob>()),
      fitJob_(std::make_unique<BackgroundJob>()) {
  setObjectName(QStringLiteral("TuningWindow"));
  setWindowTitle(text(tuning_text::title));
  style::makeFixedWindow(this, style::twipsSize(kWindowWidth, kWindowHeight));
  style::setBackground(this, QColor(240, 240, 240));
  for (const TuningControl& control : kLayout) makeControl(control);
  findControls();
  connectControls();
  referenceList_->setFolder(workbench_.workingFolder());
  clearResult();
  setState(State::checking);
}

TuningWindow::~TuningWindow() {
  // Both stop at once; each job then waits for its work.
  libraryJob_->cancel();
  fitJob_->cancel();
}

QWidget* TuningWindow::makeControl(const TuningControl& c) {
  const QRect place = style::twipsRect(c.left, c.top, c.width, c.height);
  const QString caption = c.text ? text(c.text) : QString();
  QWidget* w = nullptr;
  switch (c.kind) {
    case Kind::heading: {
      auto* head = style::makeLabel(this, c.name, caption, place, fonts::font(fonts::meiryo, 12));
      style::setBackground(head, style::lightYellow());
      style::setForeground(head, style::red());
      head->setAlignment(Qt::AlignCenter);
      w = head;
      break;
    }
    case Kind::panel:
    case Kind::whitePanel: {
      auto* panel = style::makeLabel(this, c.name, QString(), place, labelFont());
      style::makePanel(panel, c.kind == Kind::panel ? style::lightCyan() : QColor(Qt::white));
      w = panel;
      break;
    }
    case Kind::label:
      w = style::makeLabel(this, c.name, caption, place, labelFont());
      break;
    case Kind::wrapped:
      w = wrappedLabel(this, c.name, place, labelFont());
      break;
    case Kind::note:
      w = style::makeLabel(this, c.name, caption, place, labelFont());
      style::setForeground(w, style::blue());
      break;
    case Kind::box:
      w = new QLineEdit(this);
      w->setFont(numberFont());
      break;
    case Kind::radio:
      w = new QRadioButton(caption, this);
      w->setFont(labelFont());
      style::setBackground(w, style::lightCyan());
      break;
    case Kind::button:
    case Kind::smallButton:
      w = style::makeButton(this, c.name, caption, place,
                            c.kind == Kind::button ? buttonFont() : labelFont());
      break;
    case Kind::list:
      w = new FileListBox(this);
      w->setFont(buttonFont());
      break;
    case Kind::progress:
      w = new QProgressBar(this);
      w->setFont(labelFont());
      break;
    case Kind::fieldChecks:
      makeFieldChecks(place);
      return nullptr;
    case Kind::curves:
      w = new FitCurvesPlot(this, workbench_.messages());
      break;
    case Kind::confidence:
      w = new ConfidencePlot(this, workbench_.messages());
      break;
    case Kind::table:
      w = new QTableWidget(3, tuning::kFields, this);
      w->setFont(fonts::font(fonts::timesNewRoman, 10.5));
      break;
  }
  w->setObjectName(QString::fromLatin1(c.name));
  w->setGeometry(place);
  if (c.tip) w->setToolTip(text(c.tip));
  return w;
}

void TuningWindow::makeFieldChecks(QRect first) {
  for (int f = 1; f <= tuning::kFields; ++f) {
    auto* box = new QCheckBox(text(tuning_text::fieldSides[f - 1]), this);
    box->setObjectName(QStringLiteral("PlotField%1").arg(f));
    box->setFont(labelFont());
    box->setGeometry(first.translated(style::twips(((f - 1) % 5) * kFieldStep),
                                      f <= 5 ? 0 : style::twips(kFieldRowStep)));
    plotFields_[static_cast<std::size_t>(f)] = box;
  }
}

void TuningWindow::findControls() {
  const auto find = [this](auto*& member, const char* name) {
    member = findChild<std::remove_reference_t<decltype(*member)>*>(QString::fromLatin1(name));
    Q_ASSERT(member);
  };
  find(referenceList_, "ReferenceList");
  find(zBox_, "TargetZ");
  find(depthBox_, "DepthMin");
  find(toleranceBox_, "Tolerance");
  find(fitBoth_, "FitBoth");
  find(fitEnergy_, "FitEnergy");
  find(fitFilter_, "FitFilter");
  find(heldLabel_, "HeldValues");
  find(libraryStatus_, "LibraryStatus");
  find(progress_, "BuildProgress");
  find(timeLeft_, "TimeLeft");
  find(buildButton_, "BuildLibrary");
  find(cancelButton_, "CancelBuild");
  find(fitButton_, "RunFit");
  find(applyButton_, "Apply");
  find(closeButton_, "CloseTuning");
  find(energyResult_, "ResultEnergy");
  find(filterResult_, "ResultFilter");
  find(correlationResult_, "ResultCorrelation");
  find(chi2Result_, "ResultChi2");
  find(tprResult_, "ResultTpr");
  find(fieldTable_, "FieldDeviations");
  find(curves_, "FitPlot");
  find(confidence_, "ConfidencePlot");
}

void TuningWindow::connectControls() {
  referenceList_->setPattern(QStringLiteral("*.std"));
  fitBoth_->setChecked(true);
  depthBox_->setPlaceholderText(text(tuning_text::depthMinPlaceholder));
  toleranceBox_->setText(QString::number(100.0 * tuning::FitOptions{}.tolerance, 'g', 4));
  QStringList rows, columns;
  for (const char* row : tuning_text::tableRows) rows << text(row);
  for (const char* side : tuning_text::fieldSides) columns << text(side);
  fieldTable_->setVerticalHeaderLabels(rows);
  fieldTable_->setHorizontalHeaderLabels(columns);
  fieldTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fieldTable_->setSelectionMode(QAbstractItemView::NoSelection);
  for (QHeaderView* header : {fieldTable_->verticalHeader(), fieldTable_->horizontalHeader()}) {
    header->setFont(labelFont());
    header->setSectionResizeMode(QHeaderView::Stretch);
  }
  for (int f = 1; f <= tuning::kFields; ++f) {
    QCheckBox* box = plotFields_[static_cast<std::size_t>(f)];
    box->setChecked(curves_->fieldShown(f));
    connect(box, &QCheckBox::toggled, this, [this, f](bool on) { curves_->setFieldShown(f, on); });
  }
  connect(buildButton_, &QPushButton::clicked, this, &TuningWindow::buildLibrary);
  connect(cancelButton_, &QPushButton::clicked, this, &TuningWindow::cancelBuild);
  connect(fitButton_, &QPushButton::clicked, this, &TuningWindow::runFit);
  connect(applyButton_, &QPushButton::clicked, this, &TuningWindow::apply);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  connect(libraryJob_.get(), &BackgroundJob::progress, this,
          [this](int done, int total, double secondsLeft) {
            progress_->setRange(0, std::max(1, total));
            progress_->setValue(done);
            buildDone_ = done;
            buildTotal_ = total;
            const double now = library_status::steadySeconds();
            timeLeftShown_.report(now, secondsLeft);
            timeLeft_->setText(timeLeftText(timeLeftShown_.shown(now)));
          });
}

std::filesystem::path TuningWindow::folder() const {
  return QFile::encodeName(workbench_.workingFolder()).toStdString();
}

void TuningWindow::open() {
  referenceList_->setFolder(workbench_.workingFolder());
  zBox_->setText(workbench_.form2().machineParameters().targetZ.trimmed());
  showHeldValues();
  // A library changed on disk since it was loaded (rebuilt, truncated) is checked again.
  if (!libraryJob_->running() && (!library_ || (state_ == State::ready && libraryFileChanged())))
    checkLibrary();
  style::showPlaced(this, placed_);
}

void TuningWindow::showHeldValues() {
  const MachineParameters machine = workbench_.form2().machineParameters();
  heldLabel_->setText(
      text(tuning_text::heldValues).arg(machine.energy.trimmed(), machine.filter.trimmed()));
}

void TuningWindow::setState(State state) {
  state_ = state;
  const bool building = state == State::building;
  buildButton_->setEnabled(state == State::noLibrary);
  cancelButton_->setEnabled(building);
  progress_->setVisible(building || state == State::noLibrary || state == State::fitting);
  if (state == State::fitting) {
    progress_->setRange(0, 0);  // busy: the fit reports no steps
  } else if (progress_->maximum() == 0) {
    progress_->setRange(0, 1);
    progress_->setValue(0);
  }
  timeLeft_->setVisible(true);  // the time left while building, else where the library lives
  if (!building) library_status::showLocation(*timeLeft_, libraryPath());
  fitButton_->setEnabled(state == State::ready);
  applyButton_->setEnabled(state == State::ready && result_.has_value());
  switch (state) {
    case State::checking:
      showLibraryStatus(text(tuning_text::checking));
      break;
    case State::building:
      showLibraryStatus(text(tuning_text::building));
      break;
    case State::ready:
      showLibraryStatus(
          text(tuning_text::ready)
              .arg(library_ ? static_cast<int>(library_->filledBins.size()) : 0)
              .arg(library_ ? library_->plan.batches : 0) +
          QLatin1Char('\n') +
          library_status::sizeAndCost(loadedSize_, library_ ? library_->plan : plan_, threads_) +
          (partialBeside_ ? QLatin1Char('\n') + library_status::stalePartialNote() : QString()));
      break;
    case State::fitting:
      showLibraryStatus(text(tuning_text::fitting));
      break;
    case State::noLibrary:
      break;  // the text says why, set by the caller
  }
  emit stateChanged(state);
}

void TuningWindow::checkLibrary() {
  setState(State::checking);
  libraryJob_->start(
      [dir = folder()](JobControl&) {
        LibraryCheck check;
        const auto file = dir / tuning::kLibraryFileName;
        auto partial = file;
        partial += ".partial";
        std::error_code ec;
        check.fileExists = std::filesystem::exists(file, ec);
        check.partialExists = std::filesystem::exists(partial, ec);
        check.loaded = tuning::loadLibrary(dir);
        return check;
      },
      [this](LibraryCheck check) { libraryChecked(std::move(check)); });
}

QString TuningWindow::libraryPath() const {
  return QDir(workbench_.workingFolder()).filePath(QString::fromLatin1(tuning::kLibraryFileName));
}

bool TuningWindow::libraryFileChanged() const {
  const QFileInfo file(libraryPath());
  return !file.exists() || file.size() != loadedSize_ ||
         file.lastModified().toMSecsSinceEpoch() != loadedModified_;
}

void TuningWindow::showLibraryStatus(const QString& status) {
  library_status::fitText(*libraryStatus_, status, labelFont().pointSizeF());
}

void TuningWindow::libraryChecked(LibraryCheck check) {
  partialBeside_ = check.partialExists;
  if (!libraryWatcher_) {  // a library rebuilt, truncated or removed while loaded is checked again
    libraryWatcher_ = new QFileSystemWatcher(this);
    const auto changed = [this] {
      if (!libraryWatcher_->files().contains(libraryPath()) && QFile::exists(libraryPath()))
        libraryWatcher_->addPath(libraryPath());
      if (state_ == State::ready && !libraryJob_->running() && libraryFileChanged()) checkLibrary();
    };
    connect(libraryWatcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(libraryWatcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    libraryWatcher_->addPath(workbench_.workingFolder());
  }
  if (QFile::exists(libraryPath()) && !libraryWatcher_->files().contains(libraryPath()))
    libraryWatcher_->addPath(libraryPath());
  if (check.loaded && check.loaded->ok()) {
    library_ = std::make_shared<const tuning::KernelLibrary>(check.loaded->take());
    const QFileInfo file(libraryPath());
    loadedSize_ = file.size();
    loadedModified_ = file.lastModified().toMSecsSinceEpoch();
    setState(State::ready);
    return;
  }
  library_.reset();
  loadedSize_ = -1;
  const QString error = check.loaded ? failureText(check.loaded->failure()) : QString();
  QString why;
  if (!check.fileExists)
    why =
        check.partialExists
            ? text(tuning_text::partialLibrary) +
                  (buildTotal_ > 0 ? library_status::doneSoFar(buildDone_, buildTotal_) : QString())
            : text(tuning_text::noLibrary).arg(QString::fromLatin1(tuning::kLibraryFileName));
  else
    why = library_status::unusableText(error, workbench_.workingFolder());
  // The bins a cancelled build left stay shown, not 0 %.
  const bool resumable = check.partialExists && buildTotal_ > 0;
  progress_->setRange(0, resumable ? buildTotal_ : 1);
  progress_->setValue(resumable ? buildDone_ : 0);
  setState(State::noLibrary);
  progress_->setVisible(!check.partialExists || resumable);  // no false 0 % for a partial file
  showLibraryStatus(why + QLatin1Char('\n') + library_status::sizeAndCost(-1, plan_, threads_));
}

void TuningWindow::buildLibrary() {
  if (state_ != State::noLibrary) return;
  std::error_code ec;
  if (!std::filesystem::exists(
          QFile::encodeName(libraryPath() + QStringLiteral(".partial")).toStdString(),
          ec)) {  // a fresh build: nothing of an earlier one counts
    timeLeftShown_.reset();
    buildDone_ = buildTotal_ = 0;
  }
  progress_->setRange(0, std::max(1, buildTotal_));
  progress_->setValue(buildDone_);
  setState(State::building);
  const double now = library_status::steadySeconds();
  timeLeftShown_.start(now);
  timeLeft_->setText(timeLeftText(timeLeftShown_.shown(now)));
  libraryJob_->start(
      [dir = folder(), plan = plan_, threads = threads_](JobControl& job) {
        tuning::BuildOptions options;
        options.threads = threads;
        options.cancel = &job.cancelFlag();
        options.progress = [&job](const tuning::BuildProgress& p) {
          job.reportProgress(p.binsDone, p.binsTotal, p.secondsLeft);
        };
        return tuning::buildLibrary(dir, dir / tuning::kLibraryFileName, plan, options);
      },
      [this](const core::Result<tuning::BuildReport>& built) { buildFinished(built); });
}

void TuningWindow::cancelBuild() {
  if (state_ != State::building) return;
  libraryJob_->cancel();
  showLibraryStatus(text(tuning_text::cancelling));
  cancelButton_->setEnabled(false);
}

void TuningWindow::buildFinished(const core::Result<tuning::BuildReport>& built) {
  if (built.ok() && built->end == tuning::BuildEnd::complete) {
    timeLeftShown_.reset();
    buildDone_ = buildTotal_ = 0;
    checkLibrary();
    return;
  }
  library_.reset();
  setState(State::noLibrary);
  if (built.ok()) {  // cancelled: the finished bins stay in the partial file
    timeLeftShown_.stop(library_status::steadySeconds());
    showLibraryStatus(
        text(tuning_text::cancelled) +
        (buildTotal_ > 0 ? library_status::doneSoFar(buildDone_, buildTotal_) : QString()));
    return;
  }
  timeLeftShown_.reset();
  showLibraryStatus(text(tuning_text::buildFailed));
  showError(text(tuning_text::cannotBuild).arg(failureText(built.failure())));
}

// A failure as the window shows it: in Japanese, with its file and line.
QString TuningWindow::failureText(const core::Failure& failure) {
  return localiseSystemTexts(
      QString::fromStdString(core::render(failure, core::Language::japanese)));
}

void TuningWindow::closeEvent(QCloseEvent* event) {
  if (state_ == State::building &&
      !workbench_.messages().ask(QStringLiteral(
          "ライブラリを作成しています。画面を閉じても作成は続きます（止めるには「中止」）。\n"
          "閉じますか？"))) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TuningWindow::showError(const QString& message) {
  workbench_.messages().show(message, MessageSink::Icon::Exclamation);
}

std::optional<tuning::FitOptions> TuningWindow::fitConditions() {
  tuning::FitOptions options;
  const auto Z = boxNumber(zBox_->text());
  if (!Z || *Z < 1 || *Z > 100) {
    showError(text(tuning_text::badZ));
    return std::nullopt;
  }
  options.Z = *Z;
  const auto tolerance = boxNumber(toleranceBox_->text());
  if (!tolerance || !(*tolerance > 0) || *tolerance > 50) {
    showError(text(tuning_text::badTolerance));
    return std::nullopt;
  }
  options.tolerance = *tolerance / 100.0;
  if (!depthBox_->text().trimmed().isEmpty()) {
    const auto depth = boxNumber(depthBox_->text());
    if (!depth || *depth < 0 || *depth >= 30) {  // typed in cm, as every depth shown
      showError(text(tuning_text::badDepth));
      return std::nullopt;
    }
    options.depthMin = 10.0 * *depth;  // [mm]
  }
  showHeldValues();  // the spectrum window's boxes may have changed since the opening
  if (fitBoth_->isChecked()) return options;
  const bool holdFilter = fitEnergy_->isChecked();
  const MachineParameters machine = workbench_.form2().machineParameters();
  const QString typed = holdFilter ? machine.filter : machine.energy;
  const auto held = boxNumber(typed);
  if (!held || (holdFilter ? (*held < options.filterLow || *held > options.filterHigh)
                           : (*held < options.energyLow || *held > options.energyHigh))) {
    showError(
        text(holdFilter ? tuning_text::badHeldFilter : tuning_text::badHeldEnergy).arg(typed));
    return std::nullopt;
  }
  (holdFilter ? options.fixedFilter : options.fixedEnergy) = *held;
  return options;
}

void TuningWindow::runFit() {
  if (state_ != State::ready || !library_) return;
  if (referenceList_->chosenFileName().isEmpty()) {
    showError(text(tuning_text::chooseReference));
    return;
  }
  const auto options = fitConditions();
  if (!options) return;
  const QString name = referenceList_->chosenFileName();
  auto read =
      tuning::readReference(QFile::encodeName(referenceList_->chosenFilePath()).toStdString());
  if (!read.ok()) {
    showError(text(tuning_text::badReference).arg(name, failureText(read.failure())));
    return;
  }
  clearResult();  // a failed fit must not leave an earlier result to apply
  setState(State::fitting);
  fitJob_->start(
      [dir = folder(), library = library_, reference = read.value(),
       options = *options](JobControl&) {
        FitRun run;
        auto lead = tuning::readLead(dir);
        if (!lead.ok())
          run.leadError = lead.failure();
        else
          run.fitted = tuning::fitReference(*library, lead.value(), reference, options);
        return run;
      },
      [this, reference = read.value(), options = *options](const FitRun& run) {
        fitFinished(run, options, reference);
      });
}

void TuningWindow::fitFinished(const FitRun& run, const tuning::FitOptions& options,
                               const tuning::Reference& reference) {
  const QString name = QString::fromStdString(reference.file.filename().string());
  const tuning::FitResult* fit = run.fitted && run.fitted->ok() ? &run.fitted->value() : nullptr;
  if (run.leadError) {
    showError(text(tuning_text::noLead).arg(failureText(*run.leadError)));
  } else if (!fit) {
    showError(text(tuning_text::fitFailed)
                  .arg(name, run.fitted ? failureText(run.fitted->failure()) : QString()));
  } else if (atSearchEdge(*fit, options)) {
    // the message is shown; nothing is kept
  } else if (!std::isfinite(fit->chi2) || (!fit->energyHeld && !std::isfinite(fit->energySigma)) ||
             (!fit->filterHeld && !std::isfinite(fit->filterSigma))) {
    showError(text(tuning_text::notConverged));
  } else {
    result_ = *fit;
    reference_ = reference;
    resultOptions_ = options;
    showResult();
  }
  setState(State::ready);
}

// A value at the edge of its search range is where the search stopped, not an optimum.
bool TuningWindow::atSearchEdge(const tuning::FitResult& fit, const tuning::FitOptions& o) {
  const auto atEdge = [this](const char* what, double value, double low, double high,
                             const char* unit) {
    if (!atBound(value, low, high)) return false;
    showError(text(tuning_text::atEdge)
                  .arg(text(what))
                  .arg(value, 0, 'f', 2)
                  .arg(QString::fromLatin1(unit))
                  .arg(low)
                  .arg(high));
    return true;
  };
  return (!fit.energyHeld &&
          atEdge(tuning_text::energy, fit.energy, o.energyLow, o.energyHigh, "MeV")) ||
         (!fit.filterHeld &&
          atEdge(tuning_text::filter, fit.filter, o.filterLow, o.filterHigh, "mm"));
}

void TuningWindow::clearResult() {
  result_.reset();
  reference_.reset();
  energyResult_->setText(text(tuning_text::energy) + text(tuning_text::emptyValue));
  filterResult_->setText(text(tuning_text::filter) + text(tuning_text::emptyValue));
  correlationResult_->setText(text(tuning_text::correlationNone));
  chi2Result_->setText(text(tuning_text::chi2None));
  tprResult_->setText(text(tuning_text::tprNone));
  for (int r = 0; r < fieldTable_->rowCount(); ++r)
    for (int c = 0; c < fieldTable_->columnCount(); ++c)
      fieldTable_->setItem(r, c, new QTableWidgetItem());
  curves_->clearFit();
  confidence_->clearFit();
}

void TuningWindow::showResult() {
  const tuning::FitResult& fit = *result_;
  energyResult_->setText(
      parameterText(tuning_text::energy, fit.energy, fit.energySigma, fit.energyHeld, "MeV"));
  filterResult_->setText(
      parameterText(tuning_text::filter, fit.filter, fit.filterSigma, fit.filterHeld, "mm"));
  correlationResult_->setText(
      fit.energyHeld || fit.filterHeld
          ? text(tuning_text::correlationHeld)
          : text(tuning_text::correlation).arg(QString::number(fit.correlation, 'f', 3)));
  chi2Result_->setText(text(tuning_text::chi2)
                           .arg(QString::number(fit.chi2, 'f', 1))
                           .arg(fit.degreesOfFreedom)
                           .arg(QString::number(fit.chi2Reduced, 'f', 2))
                           .arg(fit.covarianceScaled ? text(tuning_text::sigmaScaled) : QString()));
  // The difference and its multiple of sigma from the numbers shown beside them (TPRs to three
  // decimals, sigma to four), with their signs, so that they can be checked by hand.
  const double predicted = std::round(1000.0 * fit.prediction.tpr) / 1000.0;
  const double reference = std::round(1000.0 * fit.tprReference) / 1000.0;
  const double sigma = std::round(10000.0 * fit.prediction.tprSigma) / 10000.0;
  const double diff = std::round(1000.0 * (predicted - reference)) / 1000.0 + 0.0;
  const auto signedText = [](double v, int decimals) {
    const QString digits = QString::number(std::abs(v), 'f', decimals);
    if (digits.toDouble() == 0.0) return QStringLiteral("±") + digits;
    return (v < 0 ? QStringLiteral("−") : QStringLiteral("+")) + digits;
  };
  tprResult_->setText(text(tuning_text::tpr)
                          .arg(fmt(predicted, "0.000"))
                          .arg(fmt(sigma, "0.0000"))
                          .arg(fmt(reference, "0.000"))
                          .arg(signedText(diff, 3))
                          .arg(sigma > 0 ? signedText(diff / sigma, 1) : text(tuning_text::dash)));
  showFieldDeviations(fit);
  curves_->setFit(fit, *reference_);
  confidence_->setFit(fit);
}

void TuningWindow::showFieldDeviations(const tuning::FitResult& fit) {
  for (int f = 1; f <= tuning::kFields; ++f) {
    const auto& d = fit.fields[static_cast<std::size_t>(f)];
    const bool any = d.points > 0;
    fieldTable_->item(0, f - 1)->setText(QString::number(d.points));
    fieldTable_->item(1, f - 1)->setText(any ? QString::number(d.rmsPercent, 'f', 2) : QString());
    fieldTable_->item(2, f - 1)->setText(any ? QString::number(d.maxPercent, 'f', 2) : QString());
    for (int r = 0; r < 3; ++r) fieldTable_->item(r, f - 1)->setTextAlignment(Qt::AlignCenter);
  }
}

void TuningWindow::apply() {
  if (!result_ || state_ != State::ready) return;
  Form2& spectrum = workbench_.form2();
  MachineParameters machine = spectrum.machineParameters();
  // The energy to 1 keV and the thickness to 0.01 mm (as the spectrum file keeps it), both far
  // below the fit's uncertainty; the energy with only the decimals it has (12.263, 11.99, 10.0),
  // which the spectrum file, the run and the results window then repeat unrounded. A held value
  // is written back as it was typed.
  if (!result_->energyHeld)
    machine.energy = QString::fromStdString(
        core::formatKeepingDecimals(std::round(1000.0 * result_->energy) / 1000.0, "#0.0", 3));
  if (!result_->filterHeld) machine.filter = fmt(result_->filter, "#0.00");
  if (boxNumber(machine.targetZ) != resultOptions_.Z)
    machine.targetZ = QString::number(resultOptions_.Z);
  spectrum.setMachineParameters(machine);
  if (spectrum.spectrumShown()) spectrum.selectNextCurveColour();
  spectrum.compute();
  spectrum.showAgain();
}
