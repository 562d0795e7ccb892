/*
 * Adds "save as PNG / SVG" context menus to plot widgets. chooseName picks the file, either
 * through an installable chooser or the toolkit's dialog in Japanese. It then forces the suffix
 * and remembers the folder for the next save, shared by all menus. PNG comes from a raster
 * callback. SVG comes either from painting with QSvgGenerator or from a ready document. For a
 * PictureBox the legend is stacked under the surface in both formats, with the same geometry.
 * ExportablePlot paints the screen, the PNG and the SVG with the same draw call.
 */
#include "plot_export.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>

#include "fonts.h"
#include "messages.h"
#include "picture_box.h"

namespace plot_export {
namespace {
// Empty until setNameChooser installs one; while empty, chooseName opens the dialog.
NameChooser& chooser() {
  static NameChooser c;
  return c;
}

QString filterOf(const QString& suffix) {
  if (suffix == QLatin1String("png")) return QStringLiteral("PNG 画像 (*.png)");
  if (suffix == QLatin1String("svg")) return QStringLiteral("SVG 画像 (*.svg)");
  // Every suffix other than png and svg gets the CSV filter.
  return QStringLiteral("CSV ファイル (*.csv)");
}
}  // namespace

void setNameChooser(NameChooser c) { chooser() = std::move(c); }

// The folder of the last file saved: the next save starts there.
QString& lastFolder() {
  static QString folder;
  return folder;
}

QString askWithDialog(QWidget* parent, const QString& suffix, const QString& proposedName) {
  QFileDialog dialog(parent, programTitle);
  // The accept mode is set before setJapaneseLabels, which reads it to label the accept button
  // "保存".
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filterOf(suffix));
  setJapaneseLabels(dialog);
  if (!lastFolder().isEmpty()) dialog.setDirectory(lastFolder());
  if (!proposedName.isEmpty()) dialog.selectFile(proposedName + QLatin1Char('.') + suffix);
  // Cancel, or an accept with no file selected, gives an empty name.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QString chooseName(QWidget* parent, const QString& suffix, const QString& proposedName) {
  QString name =
      chooser() ? chooser()(parent, suffix) : askWithDialog(parent, suffix, proposedName);
  if (name.isEmpty()) return name;
  // Compared without regard to case, so "plot.PNG" stays as it is. "plot" becomes "plot.png", and
  // "plot.txt" becomes "plot.txt.png".
  if (QFileInfo(name).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
    name += QLatin1Char('.') + suffix;
  // Only a chosen name updates the folder; a cancel keeps the last one.
  lastFolder() = QFileInfo(name).absolutePath();
  return name;
}

QString cannotWriteMessage(const QString& file) {
  return QStringLiteral("ファイル %1 に書き込めません").arg(QDir::toNativeSeparators(file));
}

bool savePng(const QImage& image, const QString& file) {
  // A null image is reported as a failure without touching the file.
  return !image.isNull() && image.save(file, "PNG");
}

bool saveSvg(const QSize& size, const QString& title, const std::function<void(QPainter&)>& draw,
             const QString& file) {
  {
    // Opening the file for writing first returns false for an unwritable place before any
    // generator is set up. The probe is closed at the end of the block, before the generator opens
    // the same file.
    QFile probe(file);
    if (!probe.open(QIODevice::WriteOnly)) return false;
  }
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setSize(size);
  // A view box equal to the size makes one SVG unit one picture pixel.
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setTitle(title);
  QPainter painter;
  if (!painter.begin(&svg)) return false;
  draw(painter);
  // The result of end() is returned, so a failure while finishing the file is reported too.
  return painter.end();
}

namespace {
// The menu; `writeSvg(file)` writes the SVG picture and says whether it could.
QMenu* makeSaveMenu(QWidget* plot, const std::function<QImage()>& raster,
                    const std::function<bool(const QString&)>& writeSvg, MessageSink& messages,
                    const std::function<QString()>& proposed = {}) {
  // An empty `proposed` function gives an empty proposal, and the dialog then offers no name.
  const auto proposal = [proposed] { return proposed ? proposed() : QString(); };
  // Parented to the plot, so the menu is deleted with it.
  auto* menu = new QMenu(plot);
  menu->setObjectName(QStringLiteral("SaveMenu"));
  auto* png = menu->addAction(QStringLiteral("図を PNG で保存…"));
  png->setObjectName(QStringLiteral("SavePng"));
  auto* svg = menu->addAction(QStringLiteral("図を SVG で保存…"));
  svg->setObjectName(QStringLiteral("SaveSvg"));
  // The plot is the context object, so the connection ends with the plot. `messages` is captured
  // by reference and must outlive the plot.
  QObject::connect(png, &QAction::triggered, plot, [plot, raster, proposal, &messages] {
    const QString file = chooseName(plot, QStringLiteral("png"), proposal());
    if (!file.isEmpty() && !savePng(raster(), file))
      messages.show(cannotWriteMessage(file), MessageSink::Icon::Exclamation);
  });
  QObject::connect(svg, &QAction::triggered, plot, [plot, writeSvg, proposal, &messages] {
    const QString file = chooseName(plot, QStringLiteral("svg"), proposal());
    if (!file.isEmpty() && !writeSvg(file))
      messages.show(cannotWriteMessage(file), MessageSink::Icon::Exclamation);
  });
  plot->setContextMenuPolicy(Qt::CustomContextMenu);
  // The request comes in plot coordinates; popup() needs screen coordinates.
  QObject::connect(plot, &QWidget::customContextMenuRequested, menu,
                   [plot, menu](const QPoint& at) { menu->popup(plot->mapToGlobal(at)); });
  return menu;
}
}  // namespace

QMenu* attachSaveMenu(QWidget* plot, const std::function<QImage()>& raster,
                      const std::function<void(QPainter&, const QSize&)>& vector,
                      MessageSink& messages) {
  return makeSaveMenu(
      plot, raster,
      [plot, vector](const QString& file) {
        // Read at save time, so the SVG has the plot's size at the moment it is saved.
        const QSize size = plot->size();
        return saveSvg(
            size, programTitle, [&](QPainter& p) { vector(p, size); }, file);
      },
      messages);
}

QMenu* attachDocumentSaveMenu(QWidget* plot, const std::function<QImage()>& raster,
                              const std::function<QByteArray()>& svgDocument,
                              MessageSink& messages) {
  return makeSaveMenu(
      plot, raster,
      [svgDocument](const QString& file) {
        const QByteArray document = svgDocument();
        QFile out(file);
        // An empty document counts as a failure. A short write or failed flush also returns false,
        // which shows the cannot-write message.
        return !document.isEmpty() && out.open(QIODevice::WriteOnly) &&
               out.write(document) == document.size() && out.flush();
      },
      messages);
}

namespace {
QFont legendFont() { return fonts::font(fonts::meiryo, 9.75); }
constexpr int kLegendMargin = 8;
constexpr int kLegendStroke = 24;  // the coloured stroke before a line's text [pixels]
}  // namespace

QSize legendSize(const QList<LegendLine>& lines) {
  if (lines.isEmpty()) return {0, 0};
  const QFontMetrics metrics(legendFont());
  int width = 0;
  for (const LegendLine& line : lines)
    width = std::max(width, kLegendStroke + 6 + metrics.horizontalAdvance(line.text));
  return {width + 2 * kLegendMargin,
          static_cast<int>(lines.size()) * metrics.lineSpacing() + 2 * kLegendMargin};
}

void drawLegend(QPainter& painter, const QRect& area, const QList<LegendLine>& lines) {
  if (lines.isEmpty()) return;
  painter.save();
  painter.fillRect(area, Qt::white);
  painter.setFont(legendFont());
  const int step = QFontMetrics(legendFont()).lineSpacing();
  int y = area.top() + kLegendMargin;
  for (const LegendLine& line : lines) {
    const int left = area.left() + kLegendMargin;
    // A line without a valid colour gets no stroke, but its text keeps the same indent.
    if (line.colour.isValid()) {
      painter.setPen(QPen(line.colour, 2));
      // The stroke runs at the vertical middle of its row.
      painter.drawLine(QPointF(left, y + step / 2.0),
                       QPointF(left + kLegendStroke, y + step / 2.0));
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(left + kLegendStroke + 6, y, area.right() - left, step),
                     Qt::AlignLeft | Qt::AlignVCenter, line.text);
    y += step;
  }
  // save() and restore() leave the caller's pen and font as they were.
  painter.restore();
}

namespace {
// The picture's size with the legend below the surface.
QSize savedSize(const PictureBox& box, const QList<LegendLine>& legend) {
  const QSize surface = box.surface().size();
  const QSize below = legendSize(legend);
  // Example: a 400×300 surface with a 146×52 legend gives 400×352.
  return {std::max(surface.width(), below.width()), surface.height() + below.height()};
}

QRect legendArea(const PictureBox& box, const QList<LegendLine>& legend) {
  const QSize size = savedSize(box, legend);
  const int top = box.surface().height();
  // The area spans the full width below the surface, so PNG and SVG place the legend identically.
  return {0, top, size.width(), size.height() - top};
}
}  // namespace

QImage pictureWithLegend(const PictureBox& box, const QList<LegendLine>& legend) {
  // Without a legend the surface itself is the picture.
  if (legend.isEmpty()) return box.surface();
  QImage out(savedSize(box, legend), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  painter.drawImage(0, 0, box.surface());
  drawLegend(painter, legendArea(box, legend), legend);
  return out;
}

bool saveVectorPicture(const PictureBox& box, const QList<LegendLine>& legend,
                       const QString& file) {
  return saveSvg(
      savedSize(box, legend), programTitle,
      [&](QPainter& painter) {
        // replay() paints the recorded primitives as vectors, in the same pixels as the surface.
        box.replay(painter);
        drawLegend(painter, legendArea(box, legend), legend);
      },
      file);
}

QMenu* attachSaveMenu(PictureBox* box, MessageSink& messages, const Legend& legend,
                      const std::function<QString()>& proposedName) {
  // The legend is asked for at each save, so the lines current at that moment are written. An
  // empty Legend function means no legend.
  const auto lines = [legend] { return legend ? legend() : QList<LegendLine>(); };
  return makeSaveMenu(
      box, [box, lines] { return pictureWithLegend(*box, lines()); },
      [box, lines](const QString& file) { return saveVectorPicture(*box, lines(), file); },
      messages, proposedName);
}

}  // namespace plot_export

ExportablePlot::ExportablePlot(QWidget* parent, MessageSink& messages) : QWidget(parent) {
  // The menu attaches to this widget. image() and draw() run only when a save is chosen.
  plot_export::attachSaveMenu(
      this, [this] { return image(); }, [this](QPainter& p, const QSize& size) { draw(p, size); },
      messages);
}

QImage ExportablePlot::image() const {
  QImage out(size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  // Antialiased like paintEvent, so the PNG matches the screen.
  p.setRenderHint(QPainter::Antialiasing);
  draw(p, size());
  return out;
}

void ExportablePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p, size());
}
