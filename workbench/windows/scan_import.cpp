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

#include "core/failure.h"
#include "core/scans/read_scans.h"
#include "fonts.h"
#include "messages.h"
#include "scan_import_messages.h"
#include "tuning/depth_dose.h"
#include "tuning/prediction.h"

using import_text::text;

namespace {

QFont labelFont() { return fonts::font(fonts::meiryo, 10.5); }
QFont buttonFont() { return fonts::font(fonts::meiryo, 11); }

QString japanese(const core::Failure& failure) {
  return QString::fromStdString(core::render(failure, core::Language::japanese));
}

// A side or a distance in mm as the windows write depths: whole millimetres, or one decimal.
QString millimetres(double mm) {
  return std::abs(mm - std::round(mm)) < 0.05 ? QString::number(std::lround(mm))
                                              : QString::number(mm, 'f', 1);
}

}  // namespace

// The chosen measured curve (dots) against the model's curve (line) with its 1 sigma band, in
// the windows' depth unit (mm) and the curve's own normalisation.
class ScanPreviewPlot : public QWidget {
 public:
  explicit ScanPreviewPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanPreview"));
    setMinimumSize(420, 300);
  }
  void setPreview(const CurvePreview& preview, bool percent) {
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
    if (!preview_ || preview_->depths.empty()) return;
    const CurvePreview& c = *preview_;
    const double xMax = std::max(50.0, std::ceil(c.depths.back() / 50.0) * 50.0);
    const double top = percent_ ? 110.0 : 1.1;
    const auto at = [&](double depth, double value) {
      return QPointF(plot.left() + plot.width() * depth / xMax,
                     plot.bottom() - plot.height() * std::clamp(value / top, 0.0, 1.0));
    };
    for (int tick = 0; tick <= 4; ++tick) {
      const double v = top * tick / 4.0;
      const QPointF q = at(0, v);
      p.setPen(QPen(QColor(220, 220, 220), 1));
      p.drawLine(QPointF(plot.left(), q.y()), QPointF(plot.right(), q.y()));
      p.setPen(Qt::black);
      p.drawText(QRectF(0, q.y() - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(v, 'f', percent_ ? 0 : 2));
    }
    for (double d = 0; d <= xMax + 0.5; d += 50.0) {
      const QPointF q = at(d, 0);
      p.drawText(QRectF(q.x() - 20, plot.bottom() + 2, 40, 16), Qt::AlignCenter,
                 QString::number(d, 'f', 0));
    }
    // The model's band and line.
    if (!c.sigma.empty()) {
      QPainterPath band;
      for (std::size_t i = 0; i < c.depths.size(); ++i) {
        const QPointF q = at(c.depths[i], c.model[i] + c.sigma[i]);
        i == 0 ? band.moveTo(q) : band.lineTo(q);
      }
      for (std::size_t i = c.depths.size(); i-- > 0;)
        band.lineTo(at(c.depths[i], c.model[i] - c.sigma[i]));
      band.closeSubpath();
      p.fillPath(band, QColor(255, 160, 160, 110));
    }
    QPainterPath line;
    for (std::size_t i = 0; i < c.depths.size(); ++i) {
      const QPointF q = at(c.depths[i], c.model[i]);
      i == 0 ? line.moveTo(q) : line.lineTo(q);
    }
    p.setPen(QPen(QColor(200, 0, 0), 1.5));
    p.drawPath(line);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 180));
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      p.drawEllipse(at(c.depths[i], c.measured[i]), 2.2, 2.2);
    // Legend.
    p.setPen(Qt::black);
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
  std::optional<CurvePreview> preview_;
  bool percent_ = true;
};

core::Result<CurvePreview> previewCurve(const tuning::KernelLibrary& library,
                                        const std::filesystem::path& folder, const ImportBeam& beam,
                                        const core::scans::DepthCurve& curve) {
  using core::scans::CurveKind;
  auto filter = tuning::readFilter(folder, beam.material);
  if (!filter) return filter.failure();
  auto weights = tuning::spectrumWeights(filter.value(), beam.energy, beam.Z, beam.filter);
  if (!weights) return weights.failure();
  tuning::CurveGeometry geometry;
  geometry.kind =
      curve.kind == CurveKind::pdd ? tuning::DepthCurveKind::pdd : tuning::DepthCurveKind::tmr;
  geometry.sideMm = curve.fieldSide;
  if (curve.ssd) geometry.ssdMm = *curve.ssd;
  geometry.isocentreMm = curve.isocentre;
  CurvePreview out;
  std::vector<double> raw;
  for (std::size_t i = 0; i < curve.depths.size(); ++i)
    if (curve.depths[i] >= 0.0 && curve.depths[i] <= 300.0) {
      out.depths.push_back(curve.depths[i]);
      raw.push_back(curve.values[i]);
    }
  if (out.depths.empty())
    return core::failureAt(core::FailureKind::content, curve.sourceFile, curve.line,
                           "no measured depth lies within 0 ... 300 mm",
                           "0 〜 300 mm の深さに測定点がありません");
  auto model = tuning::predictDepthCurve(library, weights.value(), geometry, out.depths, true);
  if (!model) return model.failure();
  const double full = geometry.kind == tuning::DepthCurveKind::pdd ? 100.0 : 1.0;
  const double peak = *std::max_element(raw.begin(), raw.end());
  if (!(peak > 0.0))
    return core::failureAt(core::FailureKind::content, curve.sourceFile, curve.line,
                           "the measured curve has no positive value",
                           "測定値に正の値がありません");
  for (double v : raw) out.measured.push_back(full * v / peak);
  out.model = std::move(model.value().values);
  out.sigma = std::move(model.value().sigma);
  return out;
}

ScanImportWindow::ScanImportWindow(QString folder, MessageSink& messages, Sources sources,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window),
      folder_(std::move(folder)),
      messages_(messages),
      sources_(std::move(sources)) {
  setObjectName(QStringLiteral("ScanImport"));
  setWindowTitle(text(import_text::title));
  setFont(labelFont());
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  chooseButton_ = new QPushButton(text(import_text::chooseFiles), this);
  chooseButton_->setObjectName(QStringLiteral("ChooseScans"));
  clearButton_ = new QPushButton(text(import_text::clearFiles), this);
  clearButton_->setObjectName(QStringLiteral("ClearScans"));
  closeButton_ = new QPushButton(text(import_text::close), this);
  closeButton_->setObjectName(QStringLiteral("CloseImport"));
  for (QPushButton* b : {chooseButton_, clearButton_}) {
    b->setFont(buttonFont());
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  closeButton_->setFont(buttonFont());
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  auto* found = new QLabel(text(import_text::curvesFound), this);
  layout->addWidget(found);
  curveTable_ = new QTableWidget(0, 7, this);
  curveTable_->setObjectName(QStringLiteral("ScanCurves"));
  QStringList heads;
  for (const char* h : import_text::columns) heads << text(h);
  curveTable_->setHorizontalHeaderLabels(heads);
  curveTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  curveTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  curveTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  curveTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  curveTable_->horizontalHeader()->setStretchLastSection(true);
  curveTable_->verticalHeader()->setVisible(false);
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
  resize(760, 820);

  connect(chooseButton_, &QPushButton::clicked, this, &ScanImportWindow::chooseFiles);
  connect(clearButton_, &QPushButton::clicked, this, &ScanImportWindow::clearFiles);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
  connect(curveTable_, &QTableWidget::currentCellChanged, this,
          [this](int row) { showPreview(row); });
}

void ScanImportWindow::chooseFiles() {
  QFileDialog dialog(this, text(import_text::chooseTitle), folder_);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({text(import_text::scanFilter), text(import_text::allFilter)});
  setJapaneseLabels(dialog);
  dialog.setLabelText(QFileDialog::Accept, text(import_text::open));
  if (dialog.exec() != QDialog::Accepted) return;
  addFiles(dialog.selectedFiles());
}

void ScanImportWindow::addFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    auto read = core::scans::readScans(QFile::encodeName(path).toStdString());
    if (!read) {
      messages_.show(
          text(import_text::unreadable).arg(QFileInfo(path).fileName(), japanese(read.failure())),
          MessageSink::Icon::Exclamation);
      continue;
    }
    const auto same = std::find_if(files_.begin(), files_.end(),
                                   [&](const FileScans& f) { return f.path == path; });
    if (same != files_.end())
      same->scans = std::move(read.value());
    else
      files_.push_back({path, std::move(read.value())});
  }
  rebuildTables();
}

void ScanImportWindow::clearFiles() {
  files_.clear();
  rebuildTables();
}

void ScanImportWindow::rebuildTables() {
  using core::scans::CurveKind;
  curves_.clear();
  skippedList_->clear();
  for (const FileScans& f : files_) {
    const QString name = QFileInfo(f.path).fileName();
    for (const core::scans::DepthCurve& c : f.scans.curves) curves_.push_back(c);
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
  QSignalBlocker quiet(curveTable_);
  curveTable_->setRowCount(static_cast<int>(curves_.size()));
  for (int row = 0; row < curveTable_->rowCount(); ++row) {
    const core::scans::DepthCurve& c = curves_[static_cast<std::size_t>(row)];
    auto* use = new QTableWidgetItem;
    use->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    use->setCheckState(Qt::Checked);
    curveTable_->setItem(row, 0, use);
    const QString distance = c.ssd ? millimetres(*c.ssd) : text(import_text::notGiven);
    const QString cells[] = {QFileInfo(QString::fromStdString(c.sourceFile)).fileName() +
                                 text(import_text::scanNumber).arg(c.scan),
                             QString::fromLatin1(core::scans::kindName(c.kind)),
                             text(import_text::fieldCell).arg(millimetres(c.fieldSide)),
                             c.kind == CurveKind::pdd ? distance : text(import_text::notUsed),
                             QString::number(c.depths.size()),
                             QString::fromStdString(c.energy)};
    for (int column = 1; column <= 6; ++column)
      curveTable_->setItem(row, column, new QTableWidgetItem(cells[column - 1]));
  }
  preview_->clear();
  previewNote_->setText(curves_.empty() && !files_.empty() ? text(import_text::noCurves)
                                                           : text(import_text::previewHint));
  if (!curves_.empty()) {
    curveTable_->setCurrentCell(0, 1);
    showPreview(0);
  }
}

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

void ScanImportWindow::showPreview(int row) {
  preview_->clear();
  if (row < 0 || row >= curveCount()) return;
  const core::scans::DepthCurve& c = curves_[static_cast<std::size_t>(row)];
  const auto library = sources_.library ? sources_.library() : nullptr;
  if (!library) {
    previewNote_->setText(text(import_text::noLibrary));
    return;
  }
  const auto beam = sources_.beam ? sources_.beam() : std::nullopt;
  if (!beam) {
    previewNote_->setText(text(import_text::noBeam));
    return;
  }
  auto preview = previewCurve(*library, QFile::encodeName(folder_).toStdString(), *beam, c);
  if (!preview) {
    previewNote_->setText(text(import_text::noPreview).arg(japanese(preview.failure())));
    return;
  }
  const QString material =
      QString::fromUtf8(core::materialInfo(beam->material).japaneseName.data(),
                        static_cast<int>(core::materialInfo(beam->material).japaneseName.size()));
  previewNote_->setText(text(import_text::previewOf)
                            .arg(QString::fromLatin1(core::scans::kindName(c.kind)))
                            .arg(millimetres(c.fieldSide))
                            .arg(beam->energy, 0, 'f', 2)
                            .arg(beam->Z, 0, 'f', 0)
                            .arg(beam->filter, 0, 'f', 2)
                            .arg(material));
  preview_->setPreview(preview.value(), c.kind == core::scans::CurveKind::pdd);
}
