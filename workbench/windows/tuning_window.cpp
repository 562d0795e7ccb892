/*
 * The tuning window's whole workflow. A table of controls in twips is built on a canvas inside a
 * scrolling frame and spread out when the window grows. A kernel library is checked, loaded or
 * built in one background job, and a chosen reference file is fitted against it in another. The
 * result is shown as numbers, plots, valley details and caveats, and can be written into the
 * spectrum window with an undoable history. setState decides from state_, library_, result_ and
 * history_ which commands are enabled. The constructor creates the controls, then finds them by
 * object name, and only then connects them and clears the result, since those steps dereference
 * the found pointers.
 */
#include "tuning_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <cmath>
#include <thread>
#include <type_traits>

#include "background_job.h"
#include "core/format.h"
#include "file_lists.h"
#include "fonts.h"
#include "form2.h"
#include "messages.h"
#include "scan_import.h"
#include "scan_import_messages.h"
#include "style.h"
#include "tuning/prediction.h"
#include "tuning_messages.h"
#include "tuning_plots.h"
#include "workbench.h"

using tuning_text::text;

// One control of the window's layout, in twips like every window of the workbench.
struct TuningControl {
  // The kind picks the branch of makeControl that builds the control; fieldChecks is the one kind
  // that makes ten widgets rather than one.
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
    combo,        // the filter material
    check,        // the energy prior's switch
    valley,       // the chi-square along the valley
    history,      // the applied settings
  };
  // Becomes the widget's object name, which findControls and connectControls look the widget up
  // by, so a name they ask for must appear in kLayout exactly once.
  const char* name;
  Kind kind;
  const char* text;  // tuning_text entry, or nullptr
  // The place in twips; makeControl converts it with style::twipsRect, and spreadLayout later
  // moves or stretches it by the window's extra room.
  int left, top, width, height;
  // A tuning_text entry shown as the control's tooltip when set.
  const char* tip = nullptr;
};

namespace {
using Kind = TuningControl::Kind;

// The window's client area and its controls [twips], in creation (and tab) order.
constexpr int kWindowWidth = 15690, kWindowHeight = 16560;
// Creation order is also tab order and stacking order: a later sibling is drawn above an earlier
// one, so each panel is listed before the captions and boxes that sit on it. The constructor
// records every widget's geometry right after building this table, and spreadLayout always starts
// from those recorded places.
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
    // Below the first layout: the material and the prior, the history of 適用 with its undo, the
    // valley, and the inputs and caveats of the result.
    {"Label10", Kind::panel, nullptr, 240, 10800, 4260, 1620},
    {"Label11", Kind::label, tuning_text::material, 420, 10950, 1500, 330},
    {"FilterMaterialChoice", Kind::combo, nullptr, 1920, 10890, 2400, 420},
    {"EnergyPrior", Kind::check, tuning_text::priorUse, 420, 11400, 3870, 360,
     tuning_text::priorTip},
    {"PriorEnergy", Kind::box, nullptr, 600, 11850, 1260, 420},
    {"Label12", Kind::label, tuning_text::priorPlusMinus, 1950, 11910, 300, 330},
    {"PriorSigma", Kind::box, nullptr, 2280, 11850, 1080, 420},
    {"Label13", Kind::label, tuning_text::priorUnit, 3450, 11910, 700, 330},
    {"Label14", Kind::note, tuning_text::history, 240, 12540, 4260, 330},
    {"ApplyHistory", Kind::history, nullptr, 240, 12900, 4260, 2820},
    {"UndoApply", Kind::button, tuning_text::undo, 240, 15840, 4260, 600, tuning_text::undoTip},
    {"ValleyPlot", Kind::valley, nullptr, 4740, 10800, 6450, 2880},
    {"Label15", Kind::whitePanel, nullptr, 11340, 10800, 4230, 2100},
    {"ResultInputs", Kind::wrapped, nullptr, 11430, 10860, 4080, 1980},
    {"HoldNominal", Kind::smallButton, tuning_text::holdNominal, 11340, 13020, 4230, 600,
     tuning_text::holdNominalTip},
    {"ValleyDetails", Kind::wrapped, nullptr, 4740, 13800, 6450, 2640},
    // The measured scans' own view: depth curves read from scanner exports, fitted and compared.
    {"ImportScans", Kind::button, import_text::entryButton, 240, 16560, 4260, 600,
     import_text::entryTip},
    {"ResultNote", Kind::wrapped, nullptr, 11340, 13800, 4230, 2640},
};
// Where the room of a larger window goes [twips]: the middle and right columns start at these
// places, and the fit's picture ends at this height.
// The valley's picture and its text below the first layout widen with the picture above them.
constexpr int kMiddleLeft = 4740, kRightLeft = 11300, kPlotBottom = 7290, kBandTop = 10800;
// The field boxes: five in a row, 1500 twips apart, the second row 360 twips lower.
constexpr int kFieldStep = 1500, kFieldRowStep = 360;

// The window's three fonts: Meiryo for captions and small buttons, larger Meiryo for large buttons
// and the reference list, and Times New Roman for number boxes.
QFont labelFont() { return fonts::font(fonts::meiryo, 10.5); }
QFont buttonFont() { return fonts::font(fonts::meiryo, 12); }
QFont numberFont() { return fonts::font(fonts::timesNewRoman, 12); }

// Formats through core::formatByPattern with a pattern such as "0.000" or "#0.00", the same
// patterns used where results are written back.
QString fmt(double v, const char* pattern) {
  return QString::fromStdString(core::formatByPattern(v, pattern));
}

// A number typed into a box (blanks around it allowed); nothing when it is not one number.
std::optional<double> boxNumber(const QString& typed) {
  // Trimming first lets " 8.0 " parse as 8.0; whatever core::parseNumber refuses yields no value,
  // and callers turn that into an error message.
  return core::parseNumber(typed.trimmed().toStdString());
}

// Value ± sigma with as many decimals as the sigma's first two significant digits need.
QString withSigma(double value, double sigma, const QString& unit) {
  // A sigma that is NaN, infinite, zero or negative gives no ± part: the value alone to two
  // decimals with its unit.
  if (!std::isfinite(sigma) || sigma <= 0)
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + unit;
  // Decimals are 1 − floor(log10 sigma), clamped to 0..5. For sigma 0.05, log10 is −1.30, floor
  // −2, giving 3 decimals and "8.000 ± 0.050". For sigma 0.5 it gives 2; for sigma 12 it gives 0;
  // for sigma 1e−7 it would ask for 8 and is held at 5.
  const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(sigma))), 0, 5);
  return QStringLiteral("%1 ± %2 %3")
      .arg(QString::number(value, 'f', decimals), QString::number(sigma, 'f', decimals), unit);
}

// "エネルギー\n  8.00 ± 0.05 MeV", or the held value marked as held.
QString parameterText(const char* name, double value, double sigma, bool held, const char* unit) {
  // A held parameter was not fitted, so it gets no sigma: its value to two decimals, the unit and
  // the held marker.
  const QString u = QString::fromLatin1(unit);
  return text(name) + QStringLiteral("\n  ") +
         (held ? QString::number(value, 'f', 2) + QLatin1Char(' ') + u + text(tuning_text::held)
               : withSigma(value, sigma, u));
}

// Within a small fraction of the search interval of a bound.
bool atBound(double v, double low, double high) {
  // The margin is 0.1 % of the interval. For an interval of 4 to 20 it is 0.016, so 19.99 counts
  // as at the upper bound and 19.98 does not.
  const double margin = 1e-3 * (high - low);
  return v <= low + margin || v >= high - margin;
}

// Entries are white: the window's grey is for its background only.
void whiteEntry(QWidget* entry) {
  // Only the Base role, the colour behind the entry's text, is changed; every other colour of the
  // entry's palette stays as it was.
  QPalette p = entry->palette();
  p.setColor(QPalette::Base, Qt::white);
  entry->setPalette(p);
}

QString materialName(core::Material m) {
  // The name is converted from UTF-8 with its explicit size, so it is read from data and size and
  // not up to a terminating null.
  return QString::fromUtf8(core::materialInfo(m).japaneseName.data(),
                           static_cast<qsizetype>(core::materialInfo(m).japaneseName.size()));
}

// "≥ 42 mm (1σ)", "≤ 3.1 MeV (1σ)", "4.2 ... 6.0 MeV (1σ)" as beamfit writes them, or the
// whole range in Japanese when the region covers it.
QString intervalShown(const tuning::ParameterInterval& interval, const char* number,
                      const char* unit, double low, double high) {
  // An unbounded region covers the whole search range, so both ends of that range are shown with
  // the same printf pattern: "%.2f" with 4 and 20 gives "4.00" and "20.00". Bounded kinds are
  // worded by tuning::intervalText.
  if (interval.kind == tuning::ParameterInterval::Kind::unbounded)
    return text(tuning_text::anywhere)
        .arg(QString::asprintf(number, low), QString::asprintf(number, high),
             QString::fromLatin1(unit));
  return QString::fromStdString(tuning::intervalText(interval, number, unit, low, high));
}

// The TPR20,10 numbers as the result shows them: the TPRs to three decimals, sigma to four, and
// the difference and its multiple of sigma from those, so that they can be checked by hand.
struct TprShown {
  // All four are rounded to the decimals the result shows, so a reader can recompute the
  // difference and its multiple of sigma from the printed numbers.
  double predicted, reference, sigma, diff;
  bool hasSigma() const { return sigma > 0; }
  // Only meaningful when hasSigma is true; every caller checks that first.
  double sigmas() const { return diff / sigma; }
};
TprShown tprShown(const tuning::FitResult& fit) {
  TprShown t;
  // Example: TPR 0.7234 → 0.723, reference 0.7186 → 0.719, sigma 0.00183 → 0.0018. The difference
  // is then rounded again to strip floating-point residue, giving 0.004, and sigmas() is 0.004 /
  // 0.0018 ≈ 2.22.
  t.predicted = std::round(1000.0 * fit.prediction.tpr) / 1000.0;
  t.reference = std::round(1000.0 * fit.tprReference) / 1000.0;
  t.sigma = std::round(10000.0 * fit.prediction.tprSigma) / 10000.0;
  // Adding 0.0 turns a negative zero from the rounding into positive zero, so an exact match has
  // no sign attached.
  t.diff = std::round(1000.0 * (t.predicted - t.reference)) / 1000.0 + 0.0;
  return t;
}

QString signedText(double v, int decimals) {
  const QString digits = QString::number(std::abs(v), 'f', decimals);
  if (digits.toDouble() == 0.0) return QStringLiteral("±") + digits;
  return (v < 0 ? QStringLiteral("−") : QStringLiteral("+")) + digits;
}

// The reduced chi-square a result is applied without asking, and the TPR20,10 distance.
constexpr double kChi2ReducedLow = 0.2, kChi2ReducedHigh = 3.0, kTprSigmas = 2.0;
// Only the newest eight entries are listed; history_ itself keeps every entry, and undo can reach
// past the shown ones.
constexpr std::size_t kHistoryShown = 8;

// A text for a label of several lines: a number stays on the line of its unit, its ± and its
// sigma (no-break spaces), so that lines break between words, not inside a quantity.
QString keptTogether(QString t) {
  // A digit, a space and a unit or sign: the space becomes a no-break space, so "0.05 MeV" cannot
  // break between number and unit.
  static const QRegularExpression beforeUnit(QStringLiteral("(\\d) (MeV|mm|σ|%|±|〜|\\(1σ\\))"));
  // A sign followed by a space and a digit or sign: that space becomes a no-break space, and the
  // lookahead leaves the number unconsumed for later matches.
  static const QRegularExpression afterSign(QStringLiteral("(±|≥|≤|〜|=) (?=[\\d−+-])"));
  t.replace(beforeUnit, QStringLiteral("\\1\u00a0\\2"));
  t.replace(beforeUnit, QStringLiteral("\\1\u00a0\\2"));  // "1 ± 2 mm": both gaps
  t.replace(afterSign, QStringLiteral("\\1\u00a0"));
  static const QRegularExpression beforeSign(QStringLiteral("(\\S) (≤|≥|±|=|〜)(?=\u00a0)"));
  t.replace(beforeSign, QStringLiteral("\\1\u00a0\\2"));
  return t;
}

// Starts empty and is filled by the show methods; wrapping with top-left alignment lets texts of
// several lines grow downward within the fixed place.
QLabel* wrappedLabel(QWidget* parent, const char* name, QRect place, const QFont& font) {
  auto* l = style::makeLabel(parent, name, QString(), place, font);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}
}  // namespace

// !(seconds >= 0) is true for NaN as well as for negatives, so both show the unknown text.
// Examples: 3725 s → 1 h 2 min (3725 / 3600 = 1, 125 / 60 = 2); 125 s → 2 min 5 s; 59.6 s rounds
// to 60 and so shows 1 min 0 s.
QString timeLeftText(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return text(tuning_text::timeUnknown);
  const long s = std::lround(seconds);
  if (s >= 3600) return text(tuning_text::timeHours).arg(s / 3600).arg((s % 3600) / 60);
  if (s >= 60) return text(tuning_text::timeMinutes).arg(s / 60).arg(s % 60);
  return text(tuning_text::timeSeconds).arg(s);
}

// std::thread::hardware_concurrency may return 0, so the build is given at least one thread. The
// library and the fit have separate jobs, each with its own cancel.
TuningWindow::TuningWindow(Workbench& workbench)
    : workbench_(workbench),
      plan_(tuning::defaultPlan()),
      threads_(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))),
      libraryJob_(std::make_unique<BackgroundJob>()),
      fitJob_(std::make_unique<BackgroundJob>()) {
  setObjectName(QStringLiteral("TuningWindow"));
  setWindowTitle(text(tuning_text::title));
  // The layout keeps its size on a canvas inside a frame that scrolls when the window is made
  // smaller than the layout and shows it whole when larger.
  setWindowFlags(Qt::Window);
  // The layout's size in pixels, which becomes both the canvas's minimum size and the first window
  // size.
  const QSize layout = style::twipsSize(kWindowWidth, kWindowHeight);
  frame_ = new QScrollArea(this);
  frame_->setObjectName(QStringLiteral("TuningFrame"));
  frame_->setFrameShape(QFrame::NoFrame);
  frame_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("TuningCanvas"));
  // spreadLayout measures the extra room against this minimum, so it must equal the layout's size.
  canvas_->setMinimumSize(layout);
  canvas_->resize(layout);
  style::setBackground(canvas_, QColor(240, 240, 240));
  frame_->setWidget(canvas_);
  // With a resizable widget the canvas follows the frame's size above its minimum, sending the
  // Resize events that spreadLayout uses; below that minimum the frame scrolls instead.
  frame_->setWidgetResizable(true);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->addWidget(frame_);
  style::setBackground(this, QColor(240, 240, 240));
  // Far below the layout's size, so the window can be made small and the frame then scrolls.
  setMinimumSize(320, 240);
  resize(layout);
  // Each row of kLayout is built in order; the fieldChecks row adds its ten boxes directly to the
  // canvas.
  for (const TuningControl& control : kLayout) makeControl(control);
  // Every direct child's place is recorded after all of them exist, including panels and field
  // boxes, so spreadLayout recomputes from the original places and repeated resizes never add up.
  for (QWidget* child : canvas_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    placedAt_.emplace_back(child, child->geometry());
  canvas_->installEventFilter(this);
  // Must come before connectControls and clearResult, which use the member pointers it fills.
  findControls();
  connectControls();
  referenceList_->setFolder(workbench_.workingFolder());
  clearResult();
  // Refreshes the reference list when the folder's contents change; the folder is watched only
  // while the window is shown (showEvent and hideEvent).
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
          [this] { referenceList_->refresh(); });
  // No library is loaded yet, so the first open() starts checkLibrary.
  setState(State::checking);
}

// A window larger than the layout gives the room to the fit's picture: the controls right of it
// move right, those below it move down, and what spans past its right edge (or lies below the
// first layout in the middle) widens.
void TuningWindow::spreadLayout() {
  // Extra pixels beyond the layout's minimum; they are clamped at zero so a smaller frame, which
  // scrolls, never shrinks the controls.
  const QSize room = canvas_->size() - canvas_->minimumSize();
  const int dx = std::max(0, room.width()), dy = std::max(0, room.height());
  const int middle = style::twips(kMiddleLeft), right = style::twips(kRightLeft);
  const int plotBottom = style::twips(kPlotBottom), band = style::twips(kBandTop);
  // Example with 200 px more width and 100 more height: the fit picture grows by 200 × 100. The
  // confidence plot, at or right of the right column, moves 200 right. The field table starts
  // below the picture and ends past the right column, so it moves 100 down and widens by 200. The
  // valley picture, in the band, moves down and widens. The left column stays put.
  for (const auto& [widget, base] : placedAt_) {
    QRect place = base;
    if (widget == curves_) {
      place.setSize(base.size() + QSize(dx, dy));
    } else if (base.left() >= middle) {
      if (base.top() >= plotBottom) place.translate(0, dy);
      if (base.left() >= right)
        place.translate(dx, 0);
      else if (base.left() + base.width() > right || base.top() >= band)
        place.setWidth(base.width() + dx);
    }
    widget->setGeometry(place);
  }
}

// Only the canvas's resizes re-spread the layout; every event still goes on to the base class.
bool TuningWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvas_ && event->type() == QEvent::Resize) spreadLayout();
  return QWidget::eventFilter(watched, event);
}

TuningWindow::~TuningWindow() {
  // Both stop at once; each job then waits for its work.
  libraryJob_->cancel();
  fitJob_->cancel();
}

// Returns nullptr for the field boxes, which place themselves. Every other kind falls through to
// the common tail, which sets name, place and tooltip whether or not its helper already took the
// place.
QWidget* TuningWindow::makeControl(const TuningControl& c) {
  QWidget* const parent = canvas_;
  const QRect place = style::twipsRect(c.left, c.top, c.width, c.height);
  const QString caption = c.text ? text(c.text) : QString();
  QWidget* w = nullptr;
  switch (c.kind) {
    case Kind::heading: {
      auto* head = style::makeLabel(parent, c.name, caption, place, fonts::font(fonts::meiryo, 12));
      style::setBackground(head, style::lightYellow());
      style::setForeground(head, style::red());
      head->setAlignment(Qt::AlignCenter);
      w = head;
      break;
    }
    case Kind::panel:
    case Kind::whitePanel: {
      auto* panel = style::makeLabel(parent, c.name, QString(), place, labelFont());
      // Both panel kinds are empty labels drawn as frames; the kind chooses light cyan or white.
      style::makePanel(panel, c.kind == Kind::panel ? style::lightCyan() : QColor(Qt::white));
      w = panel;
      break;
    }
    case Kind::label:
      w = style::makeLabel(parent, c.name, caption, place, labelFont());
      break;
    case Kind::wrapped:
      w = wrappedLabel(parent, c.name, place, labelFont());
      break;
    case Kind::note:
      w = style::makeLabel(parent, c.name, caption, place, labelFont());
      style::setForeground(w, style::blue());
      break;
    case Kind::box:
      w = new QLineEdit(parent);
      w->setFont(numberFont());
      whiteEntry(w);
      break;
    case Kind::radio:
      w = new QRadioButton(caption, parent);
      w->setFont(labelFont());
      style::setBackground(w, style::lightCyan());
      break;
    case Kind::button:
    case Kind::smallButton:
      w = style::makeButton(parent, c.name, caption, place,
                            c.kind == Kind::button ? buttonFont() : labelFont());
      break;
    case Kind::list:
      w = new FileListBox(parent);
      w->setFont(buttonFont());
      whiteEntry(w);
      break;
    case Kind::progress:
      w = new QProgressBar(parent);
      w->setFont(labelFont());
      break;
    case Kind::fieldChecks:
      makeFieldChecks(place);
      // Returns before the common tail, since there is no single widget to name or place.
      return nullptr;
    case Kind::curves:
      w = new FitCurvesPlot(parent, workbench_.messages());
      break;
    case Kind::confidence:
      w = new ConfidencePlot(parent, workbench_.messages());
      break;
    case Kind::table:
      // Three rows — points, RMS % and maximum % as showFieldDeviations fills them — and one
      // column per field.
      w = new QTableWidget(3, tuning::kFields, parent);
      w->setFont(fonts::font(fonts::timesNewRoman, 10.5));
      whiteEntry(w);
      break;
    case Kind::combo:
      w = new QComboBox(parent);
      w->setFont(labelFont());
      whiteEntry(w);
      break;
    case Kind::check:
      w = new QCheckBox(caption, parent);
      w->setFont(labelFont());
      style::setBackground(w, style::lightCyan());
      break;
    case Kind::valley:
      w = new ValleyPlot(parent, workbench_.messages());
      break;
    case Kind::history:
      w = new QListWidget(parent);
      w->setFont(labelFont());
      whiteEntry(w);
      break;
  }
  // Radio buttons and check boxes already got their caption from their constructor; the tail adds
  // only name, place and tip.
  w->setObjectName(QString::fromLatin1(c.name));
  w->setGeometry(place);
  if (c.tip) w->setToolTip(text(c.tip));
  return w;
}

// Field f goes to column (f − 1) % 5 and to the second row when f > 5: field 7 sits 1500 twips
// right of and 360 twips below the first. Boxes are stored at index f, so plotFields_ is used from
// 1 to kFields.
void TuningWindow::makeFieldChecks(QRect first) {
  for (int f = 1; f <= tuning::kFields; ++f) {
    auto* box = new QCheckBox(text(tuning_text::fieldSides[f - 1]), canvas_);
    box->setObjectName(QStringLiteral("PlotField%1").arg(f));
    box->setFont(labelFont());
    box->setGeometry(first.translated(style::twips(((f - 1) % 5) * kFieldStep),
                                      f <= 5 ? 0 : style::twips(kFieldRowStep)));
    plotFields_[static_cast<std::size_t>(f)] = box;
  }
}

// Each member is found by the name makeControl gave it, with the type taken from the member's own
// pointer type. findChild searches recursively, so widgets on the canvas inside the scroll frame
// are reached. The Q_ASSERT catches a renamed row only in debug builds.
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
  find(materialChoice_, "FilterMaterialChoice");
  find(priorUse_, "EnergyPrior");
  find(priorMean_, "PriorEnergy");
  find(priorSigma_, "PriorSigma");
  find(resultInputs_, "ResultInputs");
  find(resultNote_, "ResultNote");
  find(valleyDetails_, "ValleyDetails");
  find(valley_, "ValleyPlot");
  find(holdNominal_, "HoldNominal");
  find(undo_, "UndoApply");
  find(historyList_, "ApplyHistory");
}

void TuningWindow::connectControls() {
  // Only .std files are offered as references.
  referenceList_->setPattern(QStringLiteral("*.std"));
  fitBoth_->setChecked(true);
  depthBox_->setPlaceholderText(text(tuning_text::depthMinPlaceholder));
  // The box shows the default tolerance as a percentage; fitConditions divides the typed number by
  // 100 again.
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
  // Each box starts from the plot's own default visibility, and toggling it shows or hides that
  // field in the plot.
  for (int f = 1; f <= tuning::kFields; ++f) {
    QCheckBox* box = plotFields_[static_cast<std::size_t>(f)];
    box->setChecked(curves_->fieldShown(f));
    connect(box, &QCheckBox::toggled, this, [this, f](bool on) { curves_->setFieldShown(f, on); });
  }
  connect(buildButton_, &QPushButton::clicked, this, &TuningWindow::buildLibrary);
  connect(cancelButton_, &QPushButton::clicked, this, &TuningWindow::cancelBuild);
  connect(fitButton_, &QPushButton::clicked, this, &TuningWindow::runFit);
  connect(findChild<QPushButton*>(QStringLiteral("ImportScans")), &QPushButton::clicked, this,
          &TuningWindow::openImport);
  connect(applyButton_, &QPushButton::clicked, this, &TuningWindow::apply);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  connect(undo_, &QPushButton::clicked, this, &TuningWindow::undoApply);
  connect(holdNominal_, &QPushButton::clicked, this, &TuningWindow::holdNominal);
  // Each material's item carries its id as an int; the automatic entry carries −1, which
  // fitConditions reads as "choose the material".
  for (const auto& m : core::materials())
    materialChoice_->addItem(
        text(tuning_text::materialItem)
            .arg(materialName(m.id),
                 QString::fromLatin1(m.symbol.data(), static_cast<qsizetype>(m.symbol.size()))),
        static_cast<int>(m.id));
  materialChoice_->addItem(text(tuning_text::materialAuto), -1);
  materialChoice_->setCurrentIndex(
      materialChoice_->findData(static_cast<int>(core::kDefaultMaterial)));
  priorSigma_->setText(QStringLiteral("0.5"));
  // The prior's mean and sigma can be edited only while the prior is ticked; the call with false
  // sets the start.
  const auto enablePrior = [this](bool on) {
    priorMean_->setEnabled(on);
    priorSigma_->setEnabled(on);
  };
  connect(priorUse_, &QCheckBox::toggled, this, enablePrior);
  enablePrior(false);
  // Choosing what is fitted by hand ends a hold at the nominal energy.
  for (QRadioButton* mode : {fitBoth_, fitEnergy_, fitFilter_})
    connect(mode, &QRadioButton::clicked, this, [this] {
      nominalHold_.reset();
      showHeldValues();
    });
  // The caveats are shown in red.
  resultNote_->setPalette([this] {
    QPalette p = resultNote_->palette();
    p.setColor(QPalette::WindowText, style::red());
    return p;
  }());
  valleyDetails_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  resultInputs_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Long reference names: the middle is left out in the list, the whole name is its tip.
  referenceList_->setTextElideMode(Qt::ElideMiddle);
  // The tooltip follows the current item, so a name shortened in the middle can still be read
  // whole.
  connect(referenceList_, &QListWidget::currentTextChanged, referenceList_,
          [this](const QString& name) { referenceList_->setToolTip(name); });
  // Progress from the library job. The range is at least 0..1 because 0..0 would show a busy bar.
  // Done and total are kept so that a cancelled or partial build can still show its count, and the
  // time left is smoothed through timeLeftShown_.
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
  // The folder in the platform's file name encoding, so non-ASCII folder names reach
  // std::filesystem intact.
  return QFile::encodeName(workbench_.workingFolder()).toStdString();
}

// Each opening re-reads the spectrum window: Z is always replaced, the prior's mean only while its
// box is empty, so a typed mean is kept.
void TuningWindow::open() {
  referenceList_->setFolder(workbench_.workingFolder());
  takeResultsReference();
  Form2& spectrum = workbench_.form2();
  zBox_->setText(spectrum.machineParameters().targetZ.trimmed());
  if (priorMean_->text().trimmed().isEmpty())
    priorMean_->setText(spectrum.machineParameters().energy.trimmed());
  // Connected only once, guarded by followingSpectrum_; connecting on every opening would repeat
  // each update.
  if (!followingSpectrum_) {
    // The held values follow the spectrum window's boxes as they are typed or applied.
    followingSpectrum_ = true;
    for (const char* box : {"Text1", "Text2"})
      if (auto* edit = spectrum.findChild<QLineEdit*>(QString::fromLatin1(box)))
        connect(edit, &QLineEdit::textChanged, this, &TuningWindow::showHeldValues);
  }
  showHeldValues();
  // A library changed on disk since it was loaded (rebuilt, truncated) is checked again.
  if (!libraryJob_->running() && (!library_ || (state_ == State::ready && libraryFileChanged())))
    checkLibrary();
  // While placed_ is false the window is sized to the whole layout, capped to the screen's free
  // area less 16 × 48 pixels; the frame scrolls over the rest.
  if (!placed_) {
    // The whole layout when the screen has room for it, otherwise as much as fits (it scrolls).
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize layout = canvas_->size();
    resize(screen ? layout.boundedTo(screen->availableGeometry().size() - QSize(16, 48)) : layout);
  }
  style::showPlaced(this, placed_);
}

// The reference chosen (or loaded) in the results window, when this folder has it.
void TuningWindow::takeResultsReference() {
  // Form 1's list named File1 holds the results window's choice. The same name is selected here
  // only when this folder's list has it; otherwise the current choice stays.
  QWidget* results = workbench_.existingForm(1);
  auto* chosenThere = results ? results->findChild<FileListBox*>(QStringLiteral("File1")) : nullptr;
  const QString name = chosenThere ? chosenThere->chosenFileName() : QString();
  if (name.isEmpty()) return;
  const auto found = referenceList_->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return;
  referenceList_->setCurrentItem(found.first());
  found.first()->setSelected(true);
}

void TuningWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The folder is added only when nothing is watched, and the list is refreshed because changes
  // while hidden were not seen.
  if (watcher_->directories().isEmpty()) {
    watcher_->addPath(workbench_.workingFolder());
    referenceList_->refresh();  // files that came while the window was hidden
  }
}

void TuningWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Watching stops while hidden; showEvent adds the folder again and refreshes.
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
}

// The nominal energy is shown as held only while the filter-only mode is chosen; otherwise the
// spectrum window's energy and filter as typed.
void TuningWindow::showHeldValues() {
  if (nominalHold_ && fitFilter_->isChecked()) {
    heldLabel_->setText(text(tuning_text::heldNominal).arg(*nominalHold_, 0, 'g', 6));
    return;
  }
  const MachineParameters machine = workbench_.form2().machineParameters();
  heldLabel_->setText(
      text(tuning_text::heldValues).arg(machine.energy.trimmed(), machine.filter.trimmed()));
}

// The one place buttons are enabled. Build only without a library, fit only when ready, Apply also
// needs a result, Undo needs history and no running fit. Hold-nominal needs a ready state and a
// result whose valley is open, that is within reach, and whose energy was fitted.
void TuningWindow::setState(State state) {
  state_ = state;
  const bool building = state == State::building;
  buildButton_->setEnabled(state == State::noLibrary);
  cancelButton_->setEnabled(building);
  progress_->setVisible(building || state == State::noLibrary || state == State::fitting);
  if (state == State::fitting) {
    // The busy bar while fitting; when leaving it, the else branch restores 0..1 only if the
    // maximum is still 0, so build counts set elsewhere are kept.
    progress_->setRange(0, 0);  // busy: the fit reports no steps
  } else if (progress_->maximum() == 0) {
    progress_->setRange(0, 1);
    progress_->setValue(0);
  }
  timeLeft_->setVisible(true);  // the time left while building, else where the library lives
  // While not building, the label shows where the library file lives instead of the time left.
  if (!building) library_status::showLocation(*timeLeft_, libraryPath());
  fitButton_->setEnabled(state == State::ready);
  applyButton_->setEnabled(state == State::ready && result_.has_value());
  undo_->setEnabled(!history_.empty() && state != State::fitting);
  holdNominal_->setEnabled(state == State::ready && result_ && result_->openValley.open &&
                           !result_->outOfReach.beyond && !result_->energyHeld);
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
      // libraryChecked and buildFinished set the status text right after this call.
      break;  // the text says why, set by the caller
  }
  emit stateChanged(state);
}

// The worker captures only a copy of the folder path, not the window; its LibraryCheck is handed
// to libraryChecked.
void TuningWindow::checkLibrary() {
  setState(State::checking);
  libraryJob_->start(
      [dir = folder()](JobControl&) {
        LibraryCheck check;
        const auto file = dir / tuning::kLibraryFileName;
        auto partial = file;
        partial += ".partial";
        std::error_code ec;
        // With an error code, exists returns false on failure, so an unreadable folder counts as
        // having no file.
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

// Compares the file with the size and time recorded at loading; loadedSize_ is −1 while nothing is
// loaded, so any existing file then counts as changed.
bool TuningWindow::libraryFileChanged() const {
  const QFileInfo file(libraryPath());
  return !file.exists() || file.size() != loadedSize_ ||
         file.lastModified().toMSecsSinceEpoch() != loadedModified_;
}

void TuningWindow::showLibraryStatus(const QString& status) {
  library_status::fitText(*libraryStatus_, status, labelFont().pointSizeF());
}

// The watcher is created once and watches both the folder and the library file. Its handler
// re-adds the file whenever the file exists but is not watched, and re-checks only a ready library
// whose file has changed while no library job runs.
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
    // The loaded library is shared as const, so a running fit keeps its own copy of the pointer
    // even if library_ is later replaced.
    library_ = std::make_shared<const tuning::KernelLibrary>(check.loaded->take());
    const QFileInfo file(libraryPath());
    loadedSize_ = file.size();
    loadedModified_ = file.lastModified().toMSecsSinceEpoch();
    setState(State::ready);
    return;
  }
  // Nothing loaded: size −1 makes libraryFileChanged report any file as changed.
  library_.reset();
  loadedSize_ = -1;
  const QString error = check.loaded ? failureText(check.loaded->failure()) : QString();
  QString why;
  // Three cases: no file but a partial one (with the count done so far when this session saw a
  // build), no file at all, or a file that exists but could not be used, with its error.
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
  // A resumable partial file keeps its bar at the bins already done rather than at 0.
  progress_->setRange(0, resumable ? buildTotal_ : 1);
  progress_->setValue(resumable ? buildDone_ : 0);
  setState(State::noLibrary);
  // After setState, which shows the bar for noLibrary: a partial file whose count is unknown hides
  // it.
  progress_->setVisible(!check.partialExists || resumable);  // no false 0 % for a partial file
  showLibraryStatus(why + QLatin1Char('\n') + library_status::sizeAndCost(-1, plan_, threads_));
}

// A build starts only from noLibrary. With a partial file the counts and the time estimate carry
// on; otherwise they start from zero.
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
  // The worker captures copies of folder, plan and thread count. It passes the job's cancel flag
  // and forwards each progress report to the handler set in connectControls.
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

// Cancelling only asks the job to stop; the button is disabled so it is not pressed twice, and the
// final state comes from buildFinished.
void TuningWindow::cancelBuild() {
  if (state_ != State::building) return;
  libraryJob_->cancel();
  showLibraryStatus(text(tuning_text::cancelling));
  cancelButton_->setEnabled(false);
}

void TuningWindow::buildFinished(const core::Result<tuning::BuildReport>& built) {
  // A complete build is loaded through checkLibrary rather than used directly, so the same checks
  // and file records apply.
  if (built.ok() && built->end == tuning::BuildEnd::complete) {
    timeLeftShown_.reset();
    buildDone_ = buildTotal_ = 0;
    checkLibrary();
    return;
  }
  library_.reset();
  setState(State::noLibrary);
  // Finished without error but not complete means cancelled: the clock stops and the count so far
  // stays shown.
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
  // Renders the failure in Japanese, then passes it through localiseSystemTexts.
  return localiseSystemTexts(
      QString::fromStdString(core::render(failure, core::Language::japanese)));
}

void TuningWindow::closeEvent(QCloseEvent* event) {
  // Closing during a build asks first; declining ignores the close.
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

// Checks the boxes in order and stops at the first bad one with its own message. Z must be 1..100,
// the tolerance above 0 and at most 50 %, and the depth, when typed, in [0, 30) cm, stored in mm:
// 2.5 cm gives 25 mm. An empty depth box leaves depthMin unset.
std::optional<TuningWindow::FitRequest> TuningWindow::fitConditions() {
  FitRequest request;
  tuning::FitOptions& options = request.options;
  const auto Z = boxNumber(zBox_->text());
  if (!Z || *Z < 1 || *Z > 100) {
    showError(text(tuning_text::badZ));
    return std::nullopt;
  }
  options.Z = *Z;
  const auto tolerance = boxNumber(toleranceBox_->text());
  // !(tolerance > 0) also refuses NaN.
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
  const int material = materialChoice_->currentData().toInt();
  request.automaticMaterial = material < 0;
  // For the automatic choice the default material stands in the options; the job then reads every
  // material.
  options.material = material < 0 ? core::kDefaultMaterial : static_cast<core::Material>(material);
  showHeldValues();  // the spectrum window's boxes may have changed since the opening
  // With both parameters fitted, only the prior remains to check.
  if (fitBoth_->isChecked()) {
    if (!energyPrior(options)) return std::nullopt;
    return request;
  }
  // holdFilter is true in the energy-only mode, where the filter is held. In the filter-only mode
  // the energy is held, at the nominal hold when one is set, otherwise at the spectrum window's
  // energy.
  const bool holdFilter = fitEnergy_->isChecked();
  if (!holdFilter && nominalHold_) {
    options.fixedEnergy = *nominalHold_;
  } else {
    const MachineParameters machine = workbench_.form2().machineParameters();
    const QString typed = holdFilter ? machine.filter : machine.energy;
    const auto held = boxNumber(typed);
    // The held value must parse and lie within the fit's search range for that parameter; the
    // message repeats the text as typed.
    if (!held || (holdFilter ? (*held < options.filterLow || *held > options.filterHigh)
                             : (*held < options.energyLow || *held > options.energyHigh))) {
      showError(
          text(holdFilter ? tuning_text::badHeldFilter : tuning_text::badHeldEnergy).arg(typed));
      return std::nullopt;
    }
    (holdFilter ? options.fixedFilter : options.fixedEnergy) = *held;
  }
  // The prior is about the energy, so it is used when the energy is fitted and refused when the
  // energy is held.
  if (holdFilter && !energyPrior(options)) return std::nullopt;
  if (!holdFilter && priorUse_->isChecked()) {
    showError(text(tuning_text::priorWithHeldEnergy));
    return std::nullopt;
  }
  return request;
}

// "公称エネルギー ± σ" when ticked: a mean within the energy range and a positive sigma.
bool TuningWindow::energyPrior(tuning::FitOptions& options) {
  if (!priorUse_->isChecked()) return true;
  const auto mean = boxNumber(priorMean_->text());
  const auto sigma = boxNumber(priorSigma_->text());
  if (!mean || *mean < options.energyLow || *mean > options.energyHigh || !sigma || !(*sigma > 0) ||
      !std::isfinite(*sigma)) {
    showError(text(tuning_text::badPrior));
    return false;
  }
  options.energyPrior = tuning::EnergyPrior{*mean, *sigma};
  return true;
}

// The reference file is read here, before the job starts, so a bad file is reported at once and
// leaves the previous result shown.
void TuningWindow::runFit() {
  if (state_ != State::ready || !library_) return;
  if (referenceList_->chosenFileName().isEmpty()) {
    showError(text(tuning_text::chooseReference));
    return;
  }
  const auto request = fitConditions();
  if (!request) return;
  const QString name = referenceList_->chosenFileName();
  auto read =
      tuning::readReference(QFile::encodeName(referenceList_->chosenFilePath()).toStdString());
  if (!read.ok()) {
    showError(text(tuning_text::badReference).arg(name, failureText(read.failure())));
    keepPrevious();
    return;
  }
  setState(State::fitting);
  // The job captures the shared library pointer, the reference and the request by value, so later
  // changes in the window do not reach a running fit.
  fitJob_->start(
      [dir = folder(), library = library_, reference = read.value(),
       request = *request](JobControl&) {
        FitRun run;
        // The filters the fit needs: the chosen one, or every material for the choice.
        std::vector<core::LeadCoefficients> filters;
        // One entry per material in the order of core::materials(), with an empty entry for each
        // material not read, so the chosen one can be taken by its id as index below.
        for (const auto& m : core::materials()) {
          if (!request.automaticMaterial && m.id != request.options.material) {
            filters.emplace_back();
            continue;
          }
          auto filter = tuning::readFilter(dir, m.id);
          // The first unreadable filter file ends the job, naming that material.
          if (!filter.ok()) {
            run.leadError = filter.failure();
            run.unreadable = m.id;
            return run;
          }
          filters.push_back(filter.value());
        }
        tuning::FitOptions options = request.options;
        // The automatic choice fits every material and keeps the full comparison, with its best
        // fit; a failed choice is stored as the fit's failure.
        if (request.automaticMaterial) {
          auto chosen = tuning::chooseMaterial(*library, filters, reference, options);
          if (chosen.ok()) {
            run.choice = chosen.take();
            run.fitted = run.choice->fit;
          } else {
            run.fitted = chosen.failure();
          }
        } else {
          run.fitted = tuning::fitReference(
              *library, filters[static_cast<std::size_t>(options.material)], reference, options);
        }
        // Harder than this material reaches: which other materials reach the reference.
        if (run.fitted->ok() && run.fitted->value().outOfReach.beyond)
          for (const auto& m : core::materials()) {
            if (m.id == run.fitted->value().material) continue;
            auto filter = tuning::readFilter(dir, m.id);
            if (!filter.ok()) continue;
            auto reach = tuning::tprReach(*library, filter.value(), options.Z);
            if (reach.ok() && reach->highest >= run.fitted->value().tprReference)
              run.reaching.push_back(m.id);
          }
        return run;
      },
      [this, reference = read.value(), request = *request](const FitRun& run) {
        fitFinished(run, request, reference);
      });
}

// Four outcomes: an unreadable filter, a failed fit, a fit with non-finite chi-square or
// non-finite sigma of a fitted parameter, or a result. The first three keep the previous result
// and its note. Every outcome ends in ready, which re-enables the commands.
void TuningWindow::fitFinished(const FitRun& run, const FitRequest& request,
                               const tuning::Reference& reference) {
  const QString name = QString::fromStdString(reference.file.filename().string());
  const tuning::FitResult* fit = run.fitted && run.fitted->ok() ? &run.fitted->value() : nullptr;
  if (run.leadError) {
    const core::MaterialInfo& m = core::materialInfo(run.unreadable);
    showError(m.id == core::Material::lead
                  ? text(tuning_text::noLead).arg(failureText(*run.leadError))
                  : text(tuning_text::badFilterData)
                        .arg(materialName(m.id),
                             QString::fromLatin1(m.dataFile.data(),
                                                 static_cast<qsizetype>(m.dataFile.size())),
                             failureText(*run.leadError)));
    keepPrevious();
  } else if (!fit) {
    showError(text(tuning_text::fitFailed)
                  .arg(name, run.fitted ? failureText(run.fitted->failure()) : QString()));
    keepPrevious();
  } else if (!std::isfinite(fit->chi2) || (!fit->energyHeld && !std::isfinite(fit->energySigma)) ||
             (!fit->filterHeld && !std::isfinite(fit->filterSigma))) {
    showError(text(tuning_text::notConverged));
    keepPrevious();
  } else {
    // A value at the edge of the range, an open valley or a beam out of reach is a result: it is
    // shown with its caveat, and 適用 asks before it writes it.
    result_ = *fit;
    reference_ = reference;
    resultOptions_ = request.options;
    resultOptions_.material = fit->material;
    resultAutomatic_ = request.automaticMaterial;
    resultChoice_ = run.choice;
    resultReaching_ = run.reaching;
    showResult();
  }
  setState(State::ready);
}

void TuningWindow::keepPrevious() {
  // A previous result, when there is one, is marked as previous, with its caveats repeated.
  if (result_) showNote(true);
}

// The result's caveats, one line each, after the word that it is the previous one when a newer
// fit was refused.
void TuningWindow::showNote(bool previous) {
  // The keptPrevious line first when a newer fit was refused, then one line for each caveat from
  // applyDoubts.
  QStringList items;
  if (previous) items << text(tuning_text::keptPrevious);
  for (const QString& doubt : applyDoubts()) items << text(tuning_text::reasonItem).arg(doubt);
  resultNote_->setText(keptTogether(items.join(QLatin1Char('\n'))));
}

// The table cells are recreated empty because showFieldDeviations writes into item(r, c) without
// checking that the cell exists.
void TuningWindow::clearResult() {
  result_.reset();
  reference_.reset();
  resultChoice_.reset();
  resultReaching_.clear();
  energyResult_->setText(text(tuning_text::energy) + text(tuning_text::emptyValue));
  filterResult_->setText(text(tuning_text::filter) + text(tuning_text::emptyValue));
  correlationResult_->setText(text(tuning_text::correlationNone));
  chi2Result_->setText(text(tuning_text::chi2None));
  tprResult_->setText(text(tuning_text::tprNone));
  resultInputs_->setText(text(tuning_text::inputsNone));
  resultNote_->clear();
  valleyDetails_->clear();
  for (int r = 0; r < fieldTable_->rowCount(); ++r)
    for (int c = 0; c < fieldTable_->columnCount(); ++c)
      fieldTable_->setItem(r, c, new QTableWidgetItem());
  curves_->clearFit();
  confidence_->clearFit();
  valley_->clearFit();
}

// "エネルギー\n  8.00 ± 0.05 MeV", in an open valley "エネルギー\n  ≥ 9.2 MeV (1σ)\n  最良 9.70
// MeV".
QString TuningWindow::parameterShown(bool energy) const {
  // Needs result_. With a closed valley or a held parameter: value ± sigma. In an open valley: the
  // 1σ interval, then the best value to two decimals. The interval's energy uses two decimals, the
  // filter one.
  const tuning::FitResult& fit = *result_;
  const tuning::FitOptions& o = resultOptions_;
  const bool held = energy ? fit.energyHeld : fit.filterHeld;
  const double value = energy ? fit.energy : fit.filter;
  const char* unit = energy ? "MeV" : "mm";
  if (!fit.openValley.open || held)
    return parameterText(energy ? tuning_text::energy : tuning_text::filter, value,
                         energy ? fit.energySigma : fit.filterSigma, held, unit);
  const QString interval =
      energy ? intervalShown(fit.openValley.energy, "%.2f", unit, o.energyLow, o.energyHigh)
             : intervalShown(fit.openValley.filter, "%.1f", unit, o.filterLow, o.filterHigh);
  return text(energy ? tuning_text::energy : tuning_text::filter) + QStringLiteral("\n  ") +
         interval + QStringLiteral("\n  ") + text(tuning_text::best) + QLatin1Char(' ') +
         QString::number(value, 'f', 2) + QLatin1Char(' ') + QString::fromLatin1(unit);
}

// The plots are given the fit before showValley, because showValley asks the valley plot whether
// it has a profile.
void TuningWindow::showResult() {
  const tuning::FitResult& fit = *result_;
  energyResult_->setText(parameterShown(true));
  filterResult_->setText(parameterShown(false));
  // With one parameter held there is no correlation to show.
  correlationResult_->setText(
      fit.energyHeld || fit.filterHeld
          ? text(tuning_text::correlationHeld)
          : text(tuning_text::correlation).arg(QString::number(fit.correlation, 'f', 3)));
  chi2Result_->setText(text(tuning_text::chi2)
                           .arg(QString::number(fit.chi2, 'f', 1))
                           .arg(fit.degreesOfFreedom)
                           .arg(QString::number(fit.chi2Reduced, 'f', 2))
                           .arg(fit.covarianceScaled ? text(tuning_text::sigmaScaled) : QString()));
  const TprShown t = tprShown(fit);
  tprResult_->setText(text(tuning_text::tpr)
                          .arg(fmt(t.predicted, "0.000"))
                          .arg(fmt(t.sigma, "0.0000"))
                          .arg(fmt(t.reference, "0.000"))
                          .arg(signedText(t.diff, 3))
                          .arg(t.hasSigma() ? signedText(t.sigmas(), 1) : text(tuning_text::dash)));
  showFieldDeviations(fit);
  curves_->setFit(fit, *reference_);
  confidence_->setFit(fit);
  valley_->setFit(fit);
  showInputs();
  showValley();
  showNote(false);
}

// The inputs the shown result belongs to.
void TuningWindow::showInputs() {
  const tuning::FitResult& fit = *result_;
  const tuning::FitOptions& o = resultOptions_;
  QString material = materialName(fit.material);
  if (resultAutomatic_)
    material = text(tuning_text::materialChosen)
                   .arg(material, resultChoice_ && !resultChoice_->distinguished
                                      ? text(tuning_text::materialsNotApart)
                                      : QString());
  // The mode follows what was held: the energy held means only the filter was fitted, and the
  // reverse.
  const QString mode = fit.energyHeld ? text(tuning_text::modeFilter).arg(fit.energy, 0, 'g', 6)
                       : fit.filterHeld
                           ? text(tuning_text::modeEnergy).arg(QString::number(fit.filter, 'f', 2))
                           : text(tuning_text::modeBoth);
  const QString depth = o.depthMin ? text(tuning_text::depthValue).arg(*o.depthMin / 10.0)
                                   : text(tuning_text::depthAtMaximum);
  const QString prior = fit.energyPrior ? text(tuning_text::priorText)
                                              .arg(fit.energyPrior->mean, 0, 'g', 6)
                                              .arg(fit.energyPrior->sigma, 0, 'g', 4)
                                        : text(tuning_text::priorNone);
  resultInputs_->setText(text(tuning_text::inputs)
                             .arg(QString::fromStdString(reference_->file.filename().string()),
                                  QString::number(o.Z, 'g', 4), material, mode,
                                  QString::number(100.0 * o.tolerance, 'g', 4), depth, prior));
  resultInputs_->setToolTip(QString::fromStdString(reference_->file.string()));
}

// What the depth curves determine along the valley, or why no spectrum of the model reaches them.
void TuningWindow::showValley() {
  // Up to three parts: why the model cannot reach the reference and which materials could, the
  // automatic comparison of materials, and what an open valley still determines.
  const tuning::FitResult& fit = *result_;
  QStringList lines;
  if (fit.outOfReach.beyond) {
    lines << text(tuning_text::outOfReach)
                 .arg(materialName(fit.material))
                 .arg(QString::number(fit.outOfReach.highestTpr, 'f', 4))
                 .arg(QString::number(core::kEnergyMaxMeV, 'f', 1))
                 .arg(QString::number(fit.outOfReach.atFilter, 'f', 1))
                 .arg(QString::number(fit.tprReference, 'f', 4));
    QStringList reaching;
    for (core::Material m : resultReaching_) reaching << materialName(m);
    lines << (reaching.isEmpty() ? text(tuning_text::noMaterialReaches)
                                 : text(tuning_text::tryMaterials)
                                       .arg(reaching.join(text(tuning_text::listSeparator))));
  }
  if (resultChoice_) {
    // The automatic choice: each material's chi-square above the best one's.
    QStringList compared;
    for (const tuning::MaterialCandidate& c : resultChoice_->candidates)
      compared << (c.ok ? text(tuning_text::materialCompared)
                              .arg(materialName(c.material), QString::number(c.deltaChi2, 'f', 2),
                                   c.material == resultChoice_->best
                                       ? text(tuning_text::materialBest)
                                       : (c.ruledOut ? text(tuning_text::materialRuledOut)
                                                     : QString()))
                        : text(tuning_text::materialNoFit).arg(materialName(c.material)));
    lines << text(tuning_text::materialsCompared)
                 .arg(QString::number(tuning::kMaterialDistinctChi2, 'g', 3),
                      compared.join(text(tuning_text::listSeparator)));
  }
  const tuning::OpenValley& v = fit.openValley;
  if (v.open) {
    QStringList depths;
    double depthSigma = 0.0;
    for (int f = 1; f <= tuning::kFields; ++f) {
      const tuning::Measured& d = v.depthOfMaximum[static_cast<std::size_t>(f)];
      depths << QString::number(d.value / 10.0, 'f', 1);  // [cm], as every depth shown
      // The largest sigma over all fields is shown as the depths' one uncertainty, in cm.
      depthSigma = std::max(depthSigma, d.sigma / 10.0);
    }
    // The open-valley line is left out when out of reach, whose own text already explains the open
    // region.
    if (!fit.outOfReach.beyond) lines << text(tuning_text::valleyOpen);
    lines << text(tuning_text::valleyDetermined)
                 .arg(QString::number(v.tpr.value, 'f', 4), QString::number(v.tpr.sigma, 'f', 4),
                      QString::number(v.meanEnergy.value, 'f', 3),
                      QString::number(v.meanEnergy.sigma, 'f', 3), depths.join(QLatin1Char(' ')),
                      QString::number(depthSigma, 'f', 2));
  } else if (!fit.outOfReach.beyond && valley_->hasValley()) {
    lines << text(tuning_text::valleyClosed);
  }
  valleyDetails_->setText(keptTogether(lines.join(QLatin1Char('\n'))));
}

QStringList TuningWindow::applyDoubts() const {
  QStringList doubts;
  // Without a result there is nothing to doubt, and Apply would not run.
  if (!result_) return doubts;
  const tuning::FitResult& fit = *result_;
  const tuning::FitOptions& o = resultOptions_;
  const QString chi2 = QString::number(fit.chi2Reduced, 'f', 2);
  if (fit.chi2Reduced < kChi2ReducedLow) doubts << text(tuning_text::reasonChi2Low).arg(chi2);
  if (fit.chi2Reduced > kChi2ReducedHigh) doubts << text(tuning_text::reasonChi2High).arg(chi2);
  const TprShown t = tprShown(fit);
  if (t.hasSigma() && std::abs(t.sigmas()) > kTprSigmas)
    doubts << text(tuning_text::reasonTpr)
                  .arg(fmt(t.predicted, "0.000"), fmt(t.sigma, "0.0000"), fmt(t.reference, "0.000"),
                       signedText(t.sigmas(), 1));
  // Adds a reason only when the value lies within the margin of atBound at either end of its
  // search range.
  const auto edge = [&](const char* what, double value, double low, double high, const char* unit,
                        int decimals) {
    if (!atBound(value, low, high)) return;
    doubts << text(tuning_text::reasonEdge)
                  .arg(text(what), QString::number(value, 'f', decimals), QString::fromLatin1(unit),
                       QString::number(low), QString::number(high));
  };
  // Out of reach says why the optimum sits at the highest energy and why the region is open.
  if (fit.outOfReach.beyond) {
    // Out of reach returns early: the edge and open-valley reasons would only repeat it.
    doubts << text(tuning_text::reasonOutOfReach);
    return doubts;
  }
  if (!fit.energyHeld) edge(tuning_text::energy, fit.energy, o.energyLow, o.energyHigh, "MeV", 2);
  if (!fit.filterHeld) edge(tuning_text::filter, fit.filter, o.filterLow, o.filterHigh, "mm", 2);
  if (fit.openValley.open) doubts << text(tuning_text::reasonOpen);
  return doubts;
}

void TuningWindow::showFieldDeviations(const tuning::FitResult& fit) {
  // Rows are point count, RMS % and maximum %; a field without points shows 0 and leaves the
  // percentages blank.
  for (int f = 1; f <= tuning::kFields; ++f) {
    const auto& d = fit.fields[static_cast<std::size_t>(f)];
    const bool any = d.points > 0;
    fieldTable_->item(0, f - 1)->setText(QString::number(d.points));
    fieldTable_->item(1, f - 1)->setText(any ? QString::number(d.rmsPercent, 'f', 2) : QString());
    fieldTable_->item(2, f - 1)->setText(any ? QString::number(d.maxPercent, 'f', 2) : QString());
    for (int r = 0; r < 3; ++r) fieldTable_->item(r, f - 1)->setTextAlignment(Qt::AlignCenter);
  }
}

// Only a shown result and a ready window; with doubts, the user must confirm the listed reasons
// first.
void TuningWindow::apply() {
  if (!result_ || state_ != State::ready) return;
  // A doubtful result is written only when the user says so, having read why it is doubtful.
  const QStringList doubts = applyDoubts();
  if (!doubts.isEmpty()) {
    QStringList items;
    for (const QString& d : doubts) items << text(tuning_text::reasonItem).arg(d);
    if (!workbench_.messages().ask(
            text(tuning_text::confirmApply).arg(items.join(QLatin1Char('\n')))))
      return;
  }
  Form2& spectrum = workbench_.form2();
  const MachineParameters before = spectrum.machineParameters();
  MachineParameters machine = before;
  // The energy to 1 keV and the thickness to 0.01 mm (as the spectrum file keeps it), both far
  // below the fit's uncertainty; the energy with only the decimals it has (12.263, 11.99, 10.0),
  // which the spectrum file, the run and the results window then repeat unrounded. A held value
  // is written back as it was typed; a value held at the nominal energy as that energy.
  if (!result_->energyHeld || nominalHold_)
    machine.energy = QString::fromStdString(
        core::formatKeepingDecimals(std::round(1000.0 * result_->energy) / 1000.0, "#0.0", 3));
  // The thickness is written to two decimals; a held thickness stays as typed.
  if (!result_->filterHeld) machine.filter = fmt(result_->filter, "#0.00");
  // Z is rewritten only when the typed text does not parse to the fitted Z: "74.0" with Z 74 is
  // kept as typed.
  if (boxNumber(machine.targetZ) != resultOptions_.Z)
    machine.targetZ = QString::number(resultOptions_.Z);
  machine.material = result_->material;
  spectrum.setMachineParameters(machine);
  if (spectrum.spectrumShown()) spectrum.selectNextCurveColour();
  spectrum.compute();
  spectrum.showAgain();
  // The entry keeps the settings before and, as read back from the spectrum window, after, so the
  // history shows what was actually stored.
  history_.push_back({before, spectrum.machineParameters(),
                      QString::fromStdString(reference_->file.filename().string()),
                      QTime::currentTime().toString(QStringLiteral("HH:mm"))});
  showHistory();
  showHeldValues();
  // Re-running setState with the same state refreshes Undo and the other buttons now that history_
  // has changed.
  setState(state_);
}

// "元に戻す": the spectrum window's settings before the last 適用, computed again.
void TuningWindow::undoApply() {
  // Restores the settings from before the latest Apply and drops that entry; the spectrum is
  // computed again as after Apply.
  if (history_.empty() || state_ == State::fitting) return;
  const Applied last = history_.back();
  history_.pop_back();
  Form2& spectrum = workbench_.form2();
  spectrum.setMachineParameters(last.before);
  if (spectrum.spectrumShown()) spectrum.selectNextCurveColour();
  spectrum.compute();
  spectrum.showAgain();
  showHistory();
  showHeldValues();
  setState(state_);
}

void TuningWindow::showHistory() {
  // Newest first, up to kHistoryShown entries.
  historyList_->clear();
  for (auto it = history_.rbegin();
       it != history_.rend() && historyList_->count() < static_cast<int>(kHistoryShown); ++it) {
    const MachineParameters& a = it->after;
    historyList_->addItem(text(tuning_text::historyItem)
                              .arg(it->time, a.energy.trimmed(), a.filter.trimmed(),
                                   materialName(a.material), a.targetZ.trimmed(), it->reference));
  }
}

// The offer of an open valley: the energy held at the nominal value (the prior's, or else the
// spectrum window's), the thickness fitted alone.
void TuningWindow::holdNominal() {
  if (state_ != State::ready) return;
  // The nominal energy is the prior's mean when typed, else the spectrum window's energy; it is
  // checked against the default energy search range.
  const QString typed = priorMean_->text().trimmed().isEmpty()
                            ? workbench_.form2().machineParameters().energy
                            : priorMean_->text();
  const auto nominal = boxNumber(typed);
  const tuning::FitOptions limits;
  if (!nominal || *nominal < limits.energyLow || *nominal > limits.energyHigh) {
    showError(text(tuning_text::badNominal).arg(typed.trimmed()));
    return;
  }
  fitFilter_->setChecked(true);
  nominalHold_ = *nominal;
  // Unticking the prior is needed, because fitConditions refuses a prior while the energy is held.
  priorUse_->setChecked(false);  // the held energy replaces the prior
  showHeldValues();
  // The same path as the fit button, so every check in runFit and fitConditions still applies.
  runFit();
}

ScanImportWindow& TuningWindow::importView() {
  // Created once, on first use. Its sources are callbacks that read the window's current state
  // each time the import view asks.
  if (!import_) {
    ScanImportWindow::Sources sources;
    sources.library = [this] { return library_; };
    // Before a fit the curves are compared with the beam the spectrum window holds.
    sources.beam = [this]() -> std::optional<ImportBeam> {
      const MachineParameters m = workbench_.form2().machineParameters();
      // No beam is given unless energy, Z and filter all parse as numbers.
      const auto E = boxNumber(m.energy), Z = boxNumber(m.targetZ), t = boxNumber(m.filter);
      if (!E || !Z || !t) return std::nullopt;
      return ImportBeam{*E, *Z, *t, m.material};
    };
    sources.fitConditions = [this]() -> std::optional<ImportFitConditions> {
      // Uses the same checks and error messages as a fit in this window.
      const auto request = fitConditions();
      if (!request) return std::nullopt;
      return ImportFitConditions{request->options, request->automaticMaterial};
    };
    import_ = std::make_unique<ScanImportWindow>(workbench_.workingFolder(), workbench_.messages(),
                                                 std::move(sources));
  }
  return *import_;
}

void TuningWindow::openImport() {
  // Shows the view, brings it to the front and gives it focus, whether or not it was already open.
  ScanImportWindow& view = importView();
  view.show();
  view.raise();
  view.activateWindow();
}
