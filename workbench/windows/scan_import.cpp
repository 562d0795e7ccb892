/*
 * Reads measured depth-dose scan files, lists the curves and skipped scans they hold, previews a
 * chosen curve against the model, fits the beam to the checked curves on a background job, and
 * writes either an HTML agreement report or a converted std reference file. addFiles keeps paths_
 * and files_ as parallel lists; rebuildTables flattens their curves into curves_, one table row
 * per curve in file order. chosenFiles and chosenCurves read the check boxes against that same
 * order. runFit passes a copied selection to fitJob_, and fitFinished stores the result in
 * fitted_, which the preview, agreement table, report and conversion all read. Adding or clearing
 * files drops fitted_, and updateButtons derives each button's state from the job, curves_ and
 * fitted_.
 */
#include "scan_import.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "background_job.h"
#include "core/durable_file.h"
#include "core/failure.h"
#include "core/file_safety.h"
#include "core/grid.h"
#include "core/scans/read_scans.h"
#include "fonts.h"
#include "messages.h"
#include "scan_import_messages.h"
#include "tuning/curve_agreement.h"
#include "tuning/depth_dose.h"
#include "tuning/import.h"
#include "tuning/prediction.h"
#include "tuning/report_html.h"

using import_text::text;

namespace {

QFont labelFont() { return fonts::font(fonts::meiryo, 10.5); }
QFont buttonFont() { return fonts::font(fonts::meiryo, 11); }

// Turns a failure into the Japanese text used in every message box and note of this window.
QString japanese(const core::Failure& failure) {
  return QString::fromStdString(core::render(failure, core::Language::japanese));
}

// A side, a distance or a depth given in mm, written in cm as every window writes depths:
// whole centimetres, or as many decimals as the millimetres need.
QString centimetres(double mm) {
  const double cm = mm / 10.0;
  // A value within 0.005 cm of a whole number prints with no decimals, e.g. 100 mm gives "10".
  if (std::abs(cm - std::round(cm)) < 0.005) return QString::number(std::lround(cm));
  // If the millimetres are whole (within 0.05), one decimal is enough: 15 mm gives "1.5".
  // Otherwise two are used: 12.5 mm gives "1.25", and 12.34 mm rounds to "1.23".
  return QString::number(cm, 'f', std::abs(mm - std::round(mm)) < 0.05 ? 1 : 2);
}

}  // namespace

// The chosen measured curve (dots) against the model's curve (line) with its 1 sigma band, in
// the windows' depth unit (cm) and the curve's own normalisation.
class ScanPreviewPlot : public QWidget {
 public:
  explicit ScanPreviewPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanPreview"));
    setMinimumSize(420, 300);
  }
  // percent selects the vertical scale, 0–110 instead of 0–1.1, so it must match the curve's
  // normalisation. update() only schedules a repaint.
  void setPreview(const tuning::ComparedCurve& preview, bool percent) {
    preview_ = preview;
    percent_ = percent;
    update();
  }
  void clear() {
    preview_.reset();
    update();
  }
  bool hasPreview() const { return preview_.has_value(); }

 protected:
  // The frame, axis caption and grid are drawn even with no preview. The rectangle leaves 56 px on
  // the left for value labels, 16 px on the right, 14 px at the top, and 38 px at the bottom for
  // depth labels and the caption.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QRectF plot(56, 14, width() - 72, height() - 52);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    p.setFont(fonts::font(fonts::meiryo, 9));
    p.drawText(QRectF(plot.left(), plot.bottom() + 18, plot.width(), 18), Qt::AlignCenter,
               text(import_text::depthAxis));
    // With no preview, or a curve without depths, only the empty frame remains; the later code
    // reads c.depths.back(), so this return guards that access.
    if (!preview_ || preview_->depths.empty()) return;
    const tuning::ComparedCurve& c = *preview_;
    const std::vector<double>& md = c.model.depths;
    const std::vector<double>& mv = c.model.values;
    // The depth axis ends at the last measured depth rounded up to a multiple of 50 mm, and is
    // never shorter than 50 mm. For example, 237 mm gives ceil(4.74)·50 = 250 mm.
    const double xMax = std::max(50.0, std::ceil(c.depths.back() / 50.0) * 50.0);
    const double top = percent_ ? 110.0 : 1.1;
    // Maps depth (mm) and value to pixels. Values are clamped to 0…top, so anything below zero
    // sits on the bottom edge and anything above top sits on the top edge. Depth is not clamped;
    // the clip rectangle set below hides points beyond xMax.
    const auto at = [&](double depth, double value) {
      return QPointF(plot.left() + plot.width() * depth / xMax,
                     plot.bottom() - plot.height() * std::clamp(value / top, 0.0, 1.0));
    };
    // Six horizontal grid lines at 0, 20 … 100 % (or 0, 0.2 … 1.0), with whole-number labels in
    // percent mode and two decimals otherwise.
    for (int tick = 0; tick <= 5; ++tick) {
      const double v = (percent_ ? 20.0 : 0.2) * tick;
      const QPointF q = at(0, v);
      p.setPen(QPen(QColor(220, 220, 220), 1));
      p.drawLine(QPointF(plot.left(), q.y()), QPointF(plot.right(), q.y()));
      p.setPen(Qt::black);
      p.drawText(QRectF(0, q.y() - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(v, 'f', percent_ ? 0 : 2));
    }
    // Depth labels every 50 mm, written as whole centimetres. The extra 0.5 makes sure the tick at
    // xMax is drawn even with floating-point drift.
    for (double d = 0; d <= xMax + 0.5; d += 50.0) {
      const QPointF q = at(d, 0);
      p.drawText(QRectF(q.x() - 20, plot.bottom() + 2, 40, 16), Qt::AlignCenter,
                 QString::number(d / 10.0, 'f', 0));
    }
    // Clipping to the frame keeps the band, line and dots inside it; restore() lifts the clip
    // before the legend is drawn.
    p.save();
    p.setClipRect(plot);
    // The model's 1 sigma band and its curve, as far as the measurement goes.
    std::size_t n = 0;
    while (n < md.size() && md[n] <= xMax) ++n;
    // The band needs one sigma per model value and at least two points to enclose an area.
    if (c.modelSigma.size() == mv.size() && n > 1) {
      QPainterPath band;
      // The upper edge is traced forward over value + sigma. The next loop traces value − sigma
      // backwards (i-- > 0 runs n−1 down to 0), so the path closes as one polygon.
      for (std::size_t i = 0; i < n; ++i) {
        const QPointF q = at(md[i], mv[i] + c.modelSigma[i]);
        i == 0 ? band.moveTo(q) : band.lineTo(q);
      }
      for (std::size_t i = n; i-- > 0;) band.lineTo(at(md[i], mv[i] - c.modelSigma[i]));
      band.closeSubpath();
      // A translucent fill (alpha 110) keeps the grid visible under the band.
      p.fillPath(band, QColor(255, 160, 160, 110));
    }
    // The model line is drawn after the band so that it lies on top of it.
    QPainterPath line;
    for (std::size_t i = 0; i < n; ++i) {
      const QPointF q = at(md[i], mv[i]);
      i == 0 ? line.moveTo(q) : line.lineTo(q);
    }
    p.setPen(QPen(QColor(200, 0, 0), 1.5));
    p.drawPath(line);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 180));
    // Every measured point is drawn, not only the first n; points outside the frame are clipped
    // away.
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      p.drawEllipse(at(c.depths[i], c.values[i]), 2.2, 2.2);
    p.restore();
    // Legend.
    p.setPen(Qt::black);
    // The legend is anchored 150 px left of the frame's right edge and holds a blue dot for the
    // measurement and a red stroke for the model.
    const QPointF legend(plot.right() - 150, plot.top() + 8);
    p.setBrush(QColor(0, 0, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(legend + QPointF(8, 6), 2.5, 2.5);
    p.setPen(QPen(QColor(200, 0, 0), 1.5));
    p.drawLine(legend + QPointF(2, 24), legend + QPointF(16, 24));
    p.setPen(Qt::black);
    p.drawText(legend + QPointF(22, 10), text(import_text::measuredLegend));
    p.drawText(legend + QPointF(22, 28), text(import_text::modelLegend));
  }

 private:
  // Empty means paintEvent draws only the frame; clear() resets it.
  std::optional<tuning::ComparedCurve> preview_;
  bool percent_ = true;
};

namespace {

// QFile::encodeName gives the local 8-bit file-name encoding, so non-ASCII folder names reach
// std::filesystem as the system expects.
std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The spectrum weights of `beam` from the filter data in `folder`.
core::Result<tuning::BinWeights> beamWeights(const std::filesystem::path& folder,
                                             const ImportBeam& beam) {
  // A failure to read the filter data is returned unchanged; spectrumWeights is then never
  // reached.
  auto filter = tuning::readFilter(folder, beam.material);
  if (!filter) return filter.failure();
  return tuning::spectrumWeights(filter.value(), beam.energy, beam.Z, beam.filter);
}

QString materialName(core::Material m) {
  const std::string_view name = core::materialInfo(m).japaneseName;
  // The string_view's length is passed explicitly because a string_view need not end in a null
  // character.
  return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

// A figure of the agreement table: its decimals as the report writes them, a dash for none.
QString figure(double value, int decimals) {
  // reportNumber returns empty text when a figure has no value, and the table shows a dash for it.
  const std::string text = tuning::reportNumber(value, decimals);
  return text.empty() ? QStringLiteral("—") : QString::fromStdString(text);
}

// The fitted curves set beside the model of the fitted beam, each with its fitted scale.
std::vector<tuning::ComparedCurve> fittedAgreement(const tuning::KernelLibrary& library,
                                                   const tuning::BinWeights& weights,
                                                   const std::vector<tuning::MeasuredCurve>& curves,
                                                   const std::vector<double>& scales) {
  // The output holds only the curves that compareCurve accepts, so its indices can drift from
  // those of curves once one fails.
  std::vector<tuning::ComparedCurve> out;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    // The fit stores a scale per curve, and the comparison takes its inverse: a fit scale of 0.8
    // becomes 1.25. A missing or non-positive scale passes nullopt, which leaves the scaling to
    // compareCurve.
    const std::optional<double> scale = i < scales.size() && scales[i] > 0.0
                                            ? std::optional<double>(1.0 / scales[i])
                                            : std::nullopt;
    auto compared = tuning::compareCurve(library, weights, curves[i].scan, scale);
    if (compared) out.push_back(compared.take());
  }
  return out;
}

// Which columns of a converted table were measured, interpolated or taken from the model.
QString japaneseColumns(const tuning::ConvertedTable& t) {
  // For each source kind in turn (measured, interpolated, model), this collects the field sides
  // whose column came from it and fills that kind's caption. Kinds with no columns are left out,
  // and the parts are joined with a Japanese comma.
  QStringList parts;
  const std::pair<tuning::ColumnSource, const char*> kinds[] = {
      {tuning::ColumnSource::measured, import_text::columnMeasured},
      {tuning::ColumnSource::interpolated, import_text::columnInterpolated},
      {tuning::ColumnSource::model, import_text::columnModel}};
  for (const auto& [source, caption] : kinds) {
    QStringList sides;
    // Fields run from 1 to kFields; slot 0 of source is never read.
    for (int f = 1; f <= tuning::kFields; ++f)
      if (t.source[static_cast<std::size_t>(f)] == source)
        sides << QString::number(core::fieldSides[static_cast<std::size_t>(f)]);
    if (!sides.isEmpty()) parts << text(caption).arg(sides.join(QStringLiteral(", ")));
  }
  return parts.join(QStringLiteral("、"));
}

}  // namespace

// fitJob_ is created in the initialiser list because updateButtons, called at the end, already
// asks it whether it is running.
ScanImportWindow::ScanImportWindow(QString folder, MessageSink& messages, Sources sources,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window),
      folder_(std::move(folder)),
      messages_(messages),
      sources_(std::move(sources)),
      fitJob_(std::make_unique<BackgroundJob>()) {
  setObjectName(QStringLiteral("ScanImport"));
  setWindowTitle(text(import_text::title));
  setFont(labelFont());
  auto* layout = new QVBoxLayout(this);
  // Every button shares the button font and gets an object name so it can be found by name.
  const auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(text(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(buttonFont());
    return b;
  };
  auto* files = new QHBoxLayout;
  chooseButton_ = button(import_text::chooseFiles, "ChooseScans");
  clearButton_ = button(import_text::clearFiles, "ClearScans");
  closeButton_ = button(import_text::close, "CloseImport");
  files->addWidget(chooseButton_);
  files->addWidget(clearButton_);
  files->addStretch(1);
  files->addWidget(closeButton_);
  layout->addLayout(files);

  layout->addWidget(new QLabel(text(import_text::curvesFound), this));
  // Column 0 holds the use check box; columns 1–6 hold file and scan, kind, field, SSD, point
  // count and energy, as filled in by rebuildTables.
  curveTable_ = new QTableWidget(0, 7, this);
  curveTable_->setObjectName(QStringLiteral("ScanCurves"));
  QStringList heads;
  for (const char* h : import_text::columns) heads << text(h);
  curveTable_->setHorizontalHeaderLabels(heads);
  curveTable_->setWordWrap(false);
  // The table is read-only and selects one whole row at a time; the current row drives the
  // preview.
  curveTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  curveTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  curveTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  curveTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  curveTable_->horizontalHeader()->setStretchLastSection(true);
  curveTable_->verticalHeader()->setVisible(false);
  // The stretch factors 2, 1, 3 and 2 share the height between the curve list, skipped list,
  // preview and agreement table.
  layout->addWidget(curveTable_, 2);

  layout->addWidget(new QLabel(text(import_text::scansSkipped), this));
  skippedList_ = new QListWidget(this);
  skippedList_->setObjectName(QStringLiteral("SkippedScans"));
  skippedList_->setWordWrap(true);
  layout->addWidget(skippedList_, 1);

  previewNote_ = new QLabel(text(import_text::previewHint), this);
  previewNote_->setObjectName(QStringLiteral("PreviewNote"));
  previewNote_->setWordWrap(true);
  layout->addWidget(previewNote_);
  preview_ = new ScanPreviewPlot(this);
  layout->addWidget(preview_, 3);

  auto* work = new QHBoxLayout;
  fitButton_ = button(import_text::fitChosen, "FitScans");
  reportButton_ = button(import_text::saveReport, "SaveReport");
  convertButton_ = button(import_text::convert, "ConvertToStd");
  work->addWidget(fitButton_);
  work->addStretch(1);
  work->addWidget(reportButton_);
  work->addWidget(convertButton_);
  layout->addLayout(work);
  fitSummary_ = new QLabel(text(import_text::noFitYet), this);
  fitSummary_->setObjectName(QStringLiteral("ScanFitSummary"));
  fitSummary_->setWordWrap(true);
  fitSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(fitSummary_);
  agreementTable_ = new QTableWidget(0, 10, this);
  agreementTable_->setObjectName(QStringLiteral("AgreementTable"));
  QStringList agreementHeads;
  for (const char* h : import_text::agreementColumns) agreementHeads << text(h);
  agreementTable_->setHorizontalHeaderLabels(agreementHeads);
  agreementTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  agreementTable_->setSelectionMode(QAbstractItemView::NoSelection);
  agreementTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  agreementTable_->verticalHeader()->setVisible(false);
  layout->addWidget(agreementTable_, 2);
  resize(1080, 980);

  connect(chooseButton_, &QPushButton::clicked, this, &ScanImportWindow::chooseFiles);
  connect(clearButton_, &QPushButton::clicked, this, &ScanImportWindow::clearFiles);
  // Close only hides the window, so loaded files and any fit remain when it is shown again.
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
  connect(fitButton_, &QPushButton::clicked, this, &ScanImportWindow::runFit);
  connect(reportButton_, &QPushButton::clicked, this, &ScanImportWindow::saveReport);
  connect(convertButton_, &QPushButton::clicked, this, &ScanImportWindow::convertToReference);
  // currentCellChanged passes the new row first, and the lambda uses just that argument.
  connect(curveTable_, &QTableWidget::currentCellChanged, this,
          [this](int row) { showPreview(row); });
  // Nothing is loaded yet, so fit, report, convert and clear all start disabled.
  updateButtons();
}

// Cancels a running fit before the members it reports back to are destroyed.
ScanImportWindow::~ScanImportWindow() { fitJob_->cancel(); }

// While a fit runs, every button except Close is disabled. Report and convert also need a finished
// fit, fit needs at least one curve, and clear needs at least one file.
void ScanImportWindow::updateButtons() {
  const bool busy = fitJob_->running();
  fitButton_->setEnabled(!busy && !curves_.empty());
  reportButton_->setEnabled(!busy && fitted_.has_value());
  convertButton_->setEnabled(!busy && fitted_.has_value());
  chooseButton_->setEnabled(!busy);
  clearButton_->setEnabled(!busy && !files_.empty());
}

void ScanImportWindow::chooseFiles() {
  QFileDialog dialog(this, text(import_text::chooseTitle), folder_);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({text(import_text::scanFilter), text(import_text::allFilter)});
  setJapaneseLabels(dialog);
  dialog.setLabelText(QFileDialog::Accept, text(import_text::open));
  // Cancelling the dialog leaves files, tables and any fit untouched.
  if (dialog.exec() != QDialog::Accepted) return;
  addFiles(dialog.selectedFiles());
}

void ScanImportWindow::addFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    auto read = tuning::readMeasuredFile(fsPath(path), name.toStdString());
    // An unreadable file is reported and skipped; the other chosen files still load.
    if (!read) {
      messages_.show(text(import_text::unreadable).arg(name, japanese(read.failure())),
                     MessageSink::Icon::Exclamation);
      continue;
    }
    // A path already loaded is re-read in place at its old index, so choosing the same file again
    // refreshes it instead of listing it twice.
    const auto same = std::find(paths_.begin(), paths_.end(), path);
    if (same != paths_.end()) {
      files_[static_cast<std::size_t>(same - paths_.begin())] = read.take();
    } else {
      paths_.push_back(path);
      files_.push_back(read.take());
    }
  }
  // The fit is dropped even if every file failed, because the list it was made from may have
  // changed.
  fitted_.reset();
  rebuildTables();
}

void ScanImportWindow::clearFiles() {
  files_.clear();
  paths_.clear();
  fitted_.reset();
  rebuildTables();
}

// The row order here, files in load order and then each file's curves in order, is the same order
// chosenFiles walks when matching check boxes to curves; the two must change together.
void ScanImportWindow::rebuildTables() {
  using core::scans::CurveKind;
  curves_.clear();
  skippedList_->clear();
  for (const tuning::MeasuredFile& f : files_) {
    const QString name = QString::fromStdString(f.name);
    for (const core::scans::DepthCurve& c : f.scans.curves) curves_.push_back(c);
    // Both skipped scans and the readers' notes go to the same list. A note with scan 0 or below
    // concerns the whole file and uses the file-level wording.
    for (const core::scans::SkippedScan& s : f.scans.skipped)
      skippedList_->addItem(text(import_text::skippedLine)
                                .arg(name)
                                .arg(s.scan)
                                .arg(s.line)
                                .arg(QString::fromStdString(s.japanese)));
    for (const core::scans::ScanNote& n : f.scans.notes)
      skippedList_->addItem((n.scan > 0 ? text(import_text::noteLine).arg(name).arg(n.scan)
                                        : text(import_text::fileNoteLine).arg(name))
                                .arg(QString::fromStdString(n.japanese)));
  }
  {
    // Blocks currentCellChanged while rows are replaced, so showPreview never runs on rows that
    // are only partly filled.
    QSignalBlocker quiet(curveTable_);
    curveTable_->setRowCount(static_cast<int>(curves_.size()));
    for (int row = 0; row < curveTable_->rowCount(); ++row) {
      const core::scans::DepthCurve& c = curves_[static_cast<std::size_t>(row)];
      auto* use = new QTableWidgetItem;
      use->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // Every curve starts checked, so rebuilding discards any earlier unchecking.
      use->setCheckState(Qt::Checked);
      curveTable_->setItem(row, 0, use);
      // An SSD is shown only for pdd curves; other kinds show notUsed.
      const QString distance = c.ssd ? centimetres(*c.ssd) : text(import_text::notGiven);
      const QString cells[] = {QFileInfo(QString::fromStdString(c.sourceFile)).fileName() +
                                   text(import_text::scanNumber).arg(c.scan),
                               QString::fromLatin1(core::scans::kindName(c.kind)),
                               text(import_text::fieldCell).arg(centimetres(c.fieldSide)),
                               c.kind == CurveKind::pdd ? distance : text(import_text::notUsed),
                               QString::number(c.depths.size()),
                               QString::fromStdString(c.energy)};
      for (int column = 1; column <= 6; ++column)
        curveTable_->setItem(row, column, new QTableWidgetItem(cells[column - 1]));
    }
  }
  preview_->clear();
  // "No curves" appears only when files are loaded but none of them yielded a curve.
  previewNote_->setText(curves_.empty() && !files_.empty() ? text(import_text::noCurves)
                                                           : text(import_text::previewHint));
  // Callers reset fitted_ before rebuilding, so this empties the agreement table.
  showAgreement();
  updateButtons();
  if (!curves_.empty()) {
    // currentCellChanged fires only if the cell actually changes, so showPreview is also called
    // directly to make sure the first curve is drawn.
    curveTable_->setCurrentCell(0, 1);
    showPreview(0);
  }
}

// Returns copies of the checked rows' curves in table order; each row is expected to have its
// check item in column 0.
std::vector<core::scans::DepthCurve> ScanImportWindow::chosenCurves() const {
  std::vector<core::scans::DepthCurve> chosen;
  for (int row = 0; row < curveTable_->rowCount(); ++row)
    if (curveTable_->item(row, 0)->checkState() == Qt::Checked)
      chosen.push_back(curves_[static_cast<std::size_t>(row)]);
  return chosen;
}

void ScanImportWindow::setChosen(int row, bool chosen) {
  curveTable_->item(row, 0)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
}

QStringList ScanImportWindow::skippedTexts() const {
  QStringList texts;
  for (int i = 0; i < skippedList_->count(); ++i) texts << skippedList_->item(i)->text();
  return texts;
}

// Works on a copy of files_, and a single row counter runs across all files in the same order as
// rebuildTables. Each unchecked curve is moved into that file's skipped list with an English and a
// Japanese reason, so selection verdicts and the report show why it was left out.
std::vector<tuning::MeasuredFile> ScanImportWindow::chosenFiles() const {
  std::vector<tuning::MeasuredFile> out = files_;
  std::size_t row = 0;
  for (tuning::MeasuredFile& f : out) {
    std::vector<core::scans::DepthCurve> kept;
    for (core::scans::DepthCurve& c : f.scans.curves) {
      const auto* item = curveTable_->item(static_cast<int>(row++), 0);
      if (item && item->checkState() == Qt::Checked) {
        kept.push_back(std::move(c));
        continue;
      }
      f.scans.skipped.push_back({c.scan, c.line, "not chosen for the fit",
                                 "フィットに使わない曲線として選択から外されています"});
    }
    f.scans.curves = std::move(kept);
  }
  return out;
}

// After a fit, the fitted beam takes precedence over the one the sources supply; with neither, the
// result is nullopt.
std::optional<ImportBeam> ScanImportWindow::currentBeam() const {
  if (fitted_)
    return ImportBeam{fitted_->fit.energy, fitted_->Z, fitted_->fit.filter, fitted_->fit.material};
  return sources_.beam ? sources_.beam() : std::nullopt;
}

// Each early return leaves the plot empty and a note saying why. A row of −1, sent when no row is
// current, is rejected by the bounds check.
void ScanImportWindow::showPreview(int row) {
  preview_->clear();
  if (row < 0 || row >= curveCount()) return;
  const core::scans::DepthCurve& c = curves_[static_cast<std::size_t>(row)];
  const auto library = sources_.library ? sources_.library() : nullptr;
  if (!library) {
    previewNote_->setText(text(import_text::noLibrary));
    return;
  }
  const auto beam = currentBeam();
  if (!beam) {
    previewNote_->setText(text(import_text::noBeam));
    return;
  }
  auto weights = beamWeights(fsPath(folder_), *beam);
  if (!weights) {
    previewNote_->setText(text(import_text::noPreview).arg(japanese(weights.failure())));
    return;
  }
  // A fitted curve is drawn with the fit's own scale, any other by the report's rule.
  std::optional<double> scale;
  // Matches the curve to a fitted one by source file and scan number; if several match, the last
  // one wins. Its fit scale is inverted as in fittedAgreement.
  if (fitted_)
    for (std::size_t i = 0; i < fitted_->curves.size(); ++i)
      if (fitted_->curves[i].scan.sourceFile == c.sourceFile &&
          fitted_->curves[i].scan.scan == c.scan && i < fitted_->fit.scales.size() &&
          fitted_->fit.scales[i] > 0.0)
        scale = 1.0 / fitted_->fit.scales[i];
  auto compared = tuning::compareCurve(*library, weights.value(), c, scale);
  if (!compared) {
    previewNote_->setText(text(import_text::noPreview).arg(japanese(compared.failure())));
    return;
  }
  previewNote_->setText(text(fitted_ ? import_text::previewFitted : import_text::previewOf)
                            .arg(QString::fromLatin1(core::scans::kindName(c.kind)))
                            .arg(centimetres(c.fieldSide))
                            .arg(beam->energy, 0, 'f', 3)
                            .arg(beam->Z, 0, 'f', 0)
                            .arg(beam->filter, 0, 'f', 2)
                            .arg(materialName(beam->material)));
  // pdd curves are drawn on the percent scale, every other kind on the 0–1.1 scale.
  preview_->setPreview(compared.value(), c.kind == core::scans::CurveKind::pdd);
}

void ScanImportWindow::runFit() {
  // Only one fit may run at a time; the button is also disabled, but this guard covers direct
  // calls.
  if (fitJob_->running()) return;
  const auto library = sources_.library ? sources_.library() : nullptr;
  if (!library) {
    messages_.show(text(import_text::noLibrary), MessageSink::Icon::Exclamation);
    return;
  }
  const auto conditions = sources_.fitConditions ? sources_.fitConditions() : std::nullopt;
  // Returns without any message of its own when no conditions are available.
  if (!conditions) return;
  // chosenFiles has already turned unchecked curves into skipped scans, so selectCurves sees them
  // with their reason.
  const std::vector<tuning::MeasuredFile> chosen = chosenFiles();
  std::vector<core::scans::ScanFile> scans;
  std::vector<std::string> names;
  for (const tuning::MeasuredFile& f : chosen) {
    scans.push_back(f.scans);
    names.push_back(f.name);
  }
  tuning::CurveSelection selection = tuning::selectCurves(scans, names, conditions->options);
  // When selection leaves nothing to fit, every unused curve's verdict is listed in one message,
  // using the same line format as the skipped list.
  if (selection.curves.empty()) {
    QStringList reasons;
    for (const tuning::FileSelection& f : selection.files)
      for (const tuning::CurveVerdict& v : f.verdicts)
        if (!v.used)
          reasons << text(import_text::skippedLine)
                         .arg(QString::fromStdString(f.file))
                         .arg(v.scan)
                         .arg(v.line)
                         .arg(QString::fromStdString(v.japanese));
    messages_.show(text(import_text::nothingToFit).arg(reasons.join(QLatin1Char('\n'))),
                   MessageSink::Icon::Exclamation);
    return;
  }
  fitSummary_->setText(text(import_text::fitting));
  const std::filesystem::path folder = fsPath(folder_);
  // The job works only on the values it captures, not on the window's members; the curves are
  // moved in and handed back in ImportFit.
  fitJob_->start(
      [library, folder, conditions = *conditions,
       curves = std::move(selection.curves)](JobControl& job) mutable {
        ImportFit out;
        out.Z = conditions.options.Z;
        // The job's cancel flag is passed into the fit options, so cancel() from the destructor
        // can stop the fit.
        conditions.options.cancel = &job.cancelFlag();
        std::vector<core::LeadCoefficients> filters;
        // filters gets one entry per material in materials() order; materials that will not be
        // used get a default placeholder. The later lookups by material id rely on that order, and
        // a failed read of any needed filter ends the job with that failure.
        for (const core::MaterialInfo& m : core::materials()) {
          if (!conditions.chooseMaterial && m.id != conditions.options.material) {
            filters.emplace_back();
            continue;
          }
          auto f = tuning::readFilter(folder, m.id);
          if (!f) {
            out.failure = f.failure();
            return out;
          }
          filters.push_back(f.take());
        }
        // With chooseMaterial, each material is tried against the curves and the chosen material's
        // fit is taken; otherwise the given material's filter is fitted directly.
        core::Result<tuning::FitResult> fit =
            conditions.chooseMaterial ? [&]() -> core::Result<tuning::FitResult> {
          auto choice =
              tuning::chooseMaterialMeasured(*library, filters, curves, conditions.options);
          if (!choice) return choice.failure();
          return choice.value().fit;
        }()
            : tuning::fitMeasuredCurves(
                  *library, filters[static_cast<std::size_t>(conditions.options.material)], curves,
                  conditions.options);
        if (!fit) {
          out.failure = fit.failure();
          return out;
        }
        out.fit = fit.take();
        auto weights = tuning::spectrumWeights(filters[static_cast<std::size_t>(out.fit.material)],
                                               out.fit.energy, out.Z, out.fit.filter);
        // If the weights cannot be built, the fit is still delivered, just with an empty agreement
        // list.
        if (weights)
          out.agreement = fittedAgreement(*library, weights.value(), curves, out.fit.scales);
        // The curves are kept in the same order as fit.scales, which the scale lookups in the
        // preview and report depend on.
        out.curves = std::move(curves);
        return out;
      },
      [this](ImportFit result) { fitFinished(std::move(result)); });
  updateButtons();
}

void ScanImportWindow::fitFinished(ImportFit result) {
  // The tooltip holds the last successful summary, so a failed run puts that text back in place of
  // "fitting".
  if (result.failure) {
    // The previous fit, if any, stays shown and usable.
    messages_.show(text(import_text::fitFailed).arg(japanese(*result.failure)),
                   MessageSink::Icon::Exclamation);
    fitSummary_->setText(fitted_ ? fitSummary_->toolTip() : text(import_text::noFitYet));
  } else {
    // fitted_ is replaced only on success, which keeps the previous fit usable after a failure.
    fitted_ = std::move(result);
    const tuning::FitResult& f = fitted_->fit;
    const QString summary = text(import_text::fitSummary)
                                .arg(f.energy, 0, 'f', 3)
                                .arg(f.energySigma, 0, 'f', 3)
                                .arg(f.filter, 0, 'f', 2)
                                .arg(f.filterSigma, 0, 'f', 2)
                                .arg(materialName(f.material))
                                .arg(f.chi2Reduced, 0, 'f', 3)
                                .arg(static_cast<int>(fitted_->curves.size()))
                                .arg(fitted_->Z, 0, 'f', 0);
    fitSummary_->setText(summary);
    fitSummary_->setToolTip(summary);
    // Redraws the current curve with the fitted beam and its fit scale.
    showPreview(curveTable_->currentRow());
  }
  showAgreement();
  updateButtons();
  // fitDone is emitted only after fitted_, the table and the buttons are all updated.
  emit fitDone();
}

// With no fit, the table is emptied. Each row shows file, scan, kind and field, two gamma results,
// the beyond-maximum and build-up figures, and measured/model pairs for dmax, R50 and TPR.
void ScanImportWindow::showAgreement() {
  const std::vector<tuning::ComparedCurve> none;
  const std::vector<tuning::ComparedCurve>& rows = fitted_ ? fitted_->agreement : none;
  agreementTable_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < agreementTable_->rowCount(); ++r) {
    const tuning::ComparedCurve& c = rows[static_cast<std::size_t>(r)];
    const tuning::CurveAgreement& a = c.agreement;
    const auto pair = [](double measured, double model, int decimals) {
      return figure(measured, decimals) + QStringLiteral(" / ") + figure(model, decimals);
    };
    const QString cells[] = {
        QFileInfo(QString::fromStdString(c.file)).fileName() +
            text(import_text::scanNumber).arg(c.scan) + QStringLiteral("  ") +
            QString::fromLatin1(core::scans::kindName(c.kind)) + QStringLiteral(" ") +
            text(import_text::fieldCell).arg(centimetres(c.sideMm)),
        figure(a.gammaAll[0].passRate, tuning::kPercentDecimals),
        figure(a.gammaAll[0].max, tuning::kGammaDecimals),
        figure(a.gammaAll[1].passRate, tuning::kPercentDecimals),
        figure(a.beyondMaximum.maxAbs, tuning::kPercentDecimals),
        figure(a.beyondMaximum.rms, tuning::kPercentDecimals),
        figure(a.buildUp.maxAbs, tuning::kPercentDecimals),
        pair(a.measured.dmax / 10.0, a.model.dmax.value / 10.0, tuning::kDepthDecimals + 1),
        pair(a.measured.r50 / 10.0, a.model.r50.value / 10.0, tuning::kDepthDecimals + 1),
        pair(a.measured.tpr, a.model.tpr.value, tuning::kTprDecimals)};
    for (int column = 0; column < 10; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // Column 4, the beyond-maximum maximum deviation, turns red when that check does not pass.
      if (column == 4 && !a.beyondMaximum.pass) item->setForeground(QColor(200, 0, 0));
      agreementTable_->setItem(r, column, item);
    }
  }
}

void ScanImportWindow::saveReport() {
  QFileDialog dialog(this, text(import_text::saveReportTitle), folder_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({text(import_text::htmlFilter)});
  dialog.setDefaultSuffix(QStringLiteral("html"));
  dialog.selectFile(QStringLiteral("agreement.html"));
  setJapaneseLabels(dialog);
  // A cancelled dialog, or one with no selection, writes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  writeReportTo(dialog.selectedFiles().front());
}

void ScanImportWindow::convertToReference() {
  QFileDialog dialog(this, text(import_text::convertTitle), folder_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({text(import_text::stdFilter)});
  dialog.setDefaultSuffix(QStringLiteral("std"));
  dialog.selectFile(QStringLiteral("measured.std"));
  // Overwrite confirmation is switched off because refusedTarget refuses any existing target for a
  // reference file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);  // an existing one is refused
  setJapaneseLabels(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  writeReferenceTo(dialog.selectedFiles().front());
}

// Returns true, after showing the reason, when path may not be written. The checks run in order:
// the program's own file names, then any scan file loaded here, then, with neverReplace, any
// existing file.
bool ScanImportWindow::refusedTarget(const QString& path, bool neverReplace) {
  const QString name = QFileInfo(path).fileName();
  const char* why = nullptr;
  if (core::ownFileName(name.toStdString()))
    why = import_text::ownFile;  // a data file, a hand-over file, a program or the library
  else if (std::find(paths_.begin(), paths_.end(), QFileInfo(path).absoluteFilePath()) !=
               paths_.end() ||
           std::find(paths_.begin(), paths_.end(), path) != paths_.end())
    why = import_text::readFile;
  else if (neverReplace && QFileInfo::exists(path))
    why = import_text::existingReference;
  if (!why) return false;
  messages_.show(text(why).arg(name), MessageSink::Icon::Exclamation);
  return true;
}

bool ScanImportWindow::writeReportTo(const QString& path) {
  const auto library = sources_.library ? sources_.library() : nullptr;
  // Because fitted_ is checked here, currentBeam below returns the fitted beam and dereferencing
  // it is valid.
  if (!fitted_ || !library || refusedTarget(path, false)) return false;
  const tuning::FitResult& f = fitted_->fit;
  auto weights = beamWeights(fsPath(folder_), *currentBeam());
  if (!weights) {
    messages_.show(text(import_text::notWritten).arg(path, japanese(weights.failure())),
                   MessageSink::Icon::Exclamation);
    return false;
  }
  // A held parameter gets kNoValue as its sigma and is marked "held"; a fitted one carries its
  // sigma. Z is always reported as given.
  std::vector<tuning::BeamParameter> beam = {
      {"energy", f.energy, f.energyHeld ? tuning::kNoValue : f.energySigma, "MeV", 3,
       f.energyHeld ? "held" : "fitted"},
      {"target Z", fitted_->Z, tuning::kNoValue, "", 0, "given"},
      {"filter (" + std::string(core::materialInfo(f.material).englishName) + ")", f.filter,
       f.filterHeld ? tuning::kNoValue : f.filterSigma, "mm", 2, f.filterHeld ? "held" : "fitted"}};
  // Uses the same matching and inversion as showPreview, except that the first matching curve
  // wins.
  const auto scaleOf = [this](const core::scans::DepthCurve& c) -> std::optional<double> {
    for (std::size_t i = 0; i < fitted_->curves.size(); ++i)
      if (fitted_->curves[i].scan.sourceFile == c.sourceFile &&
          fitted_->curves[i].scan.scan == c.scan && i < fitted_->fit.scales.size() &&
          fitted_->fit.scales[i] > 0.0)
        return 1.0 / fitted_->fit.scales[i];
    return std::nullopt;
  };
  // The report lists chosenFiles(), meaning the current check states, which can differ from those
  // when the fit ran.
  auto report = tuning::fittedBeamReport(*library, fsPath(folder_) / tuning::kLibraryFileName,
                                         weights.value(), std::move(beam),
                                         "fitted to the chosen measured curves in the workbench",
                                         chosenFiles(), scaleOf, "Corvane 測定データ取込");
  if (!report) {
    messages_.show(text(import_text::notWritten).arg(path, japanese(report.failure())),
                   MessageSink::Icon::Exclamation);
    return false;
  }
  const QFileInfo info(path);
  // writeReport is given the directory and the file name separately.
  auto written = tuning::writeReport(report.value(), fsPath(info.absolutePath()),
                                     info.fileName().toStdString(), std::nullopt);
  if (!written) {
    messages_.show(text(import_text::notWritten).arg(path, japanese(written.failure())),
                   MessageSink::Icon::Exclamation);
    return false;
  }
  messages_.show(text(import_text::written).arg(info.fileName()), MessageSink::Icon::None);
  return true;
}

bool ScanImportWindow::writeReferenceTo(const QString& path) {
  const auto library = sources_.library ? sources_.library() : nullptr;
  if (!fitted_ || !library || refusedTarget(path, true)) return false;
  auto weights = beamWeights(fsPath(folder_), *currentBeam());
  if (!weights) {
    messages_.show(text(import_text::notWritten).arg(path, japanese(weights.failure())),
                   MessageSink::Icon::Exclamation);
    return false;
  }
  // Converts the fitted curves, not the currently checked ones, using their fit scales.
  auto converted = tuning::convertCurves(*library, weights.value(), fitted_->curves,
                                         fitted_->fit.scales, nullptr);
  if (!converted) {
    messages_.show(text(import_text::notWritten).arg(path, japanese(converted.failure())),
                   MessageSink::Icon::Exclamation);
    return false;
  }
  // replaceFileDurably returns an error value only on failure; its text is rendered in Japanese
  // for the message.
  if (auto error = core::replaceFileDurably(fsPath(path), tuning::stdText(converted.value()))) {
    messages_.show(
        text(import_text::notWritten)
            .arg(path, QString::fromStdString(core::describe(*error, core::Language::japanese))),
        MessageSink::Icon::Exclamation);
    return false;
  }
  // The success message names each field side's column source, as built by japaneseColumns.
  messages_.show(text(import_text::convertedTo)
                     .arg(QFileInfo(path).fileName(), japaneseColumns(converted.value())),
                 MessageSink::Icon::None);
  return true;
}
