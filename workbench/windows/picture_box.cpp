/*
 * Draws scaled pictures into a QImage the size of the widget's client area. UserCoordinates maps
 * user x/y to surface pixels. Each primitive is mapped, painted into the surface at once and
 * recorded in drawn_, so replay() can paint the same picture on another device. paintEvent only
 * copies the dirty part of the surface. resizeSurface runs before every use so the surface and
 * mapping follow the client size. It also re-places the LineControl children, which lie over the
 * box as separate widgets and move without touching the surface.
 */
#include "picture_box.h"

#include <qdrawutil.h>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

UserCoordinates::UserCoordinates(double left, double top, double right, double bottom, QSize pixels)
    : left_(left), top_(top), right_(right), bottom_(bottom), pixels_(pixels) {}

// Linear in each axis. Example: left 0, right 10, width 200 maps x 5 to pixel 100; top 1, bottom
// -1, height 100 maps y 0 to pixel 50 and y 1 to pixel 0.
QPointF UserCoordinates::map(double x, double y) const {
  return {(x - left_) / (right_ - left_) * pixels_.width(),
          (y - top_) / (bottom_ - top_) * pixels_.height()};
}

QPointF UserCoordinates::inverseMap(QPointF pixel) const {
  return {left_ + pixel.x() / pixels_.width() * (right_ - left_),
          top_ + pixel.y() / pixels_.height() * (bottom_ - top_)};
}

// The margins equal the border, so contentsRect() is the client area the surface covers.
PictureBox::PictureBox(QWidget* parent, bool border) : QWidget(parent), border_(border ? 2 : 0) {
  // Static contents limit repaints after a resize to the newly exposed part. The opaque flag skips
  // the background erase, which paintEvent makes unneeded by painting the frame and the client
  // area itself.
  setAttribute(Qt::WA_StaticContents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tracking is on so mouseMoved fires without a button held.
  setMouseTracking(true);
  setContentsMargins(border_, border_, border_, border_);
  resizeSurface();
}

void PictureBox::setScale(double left, double top, double right, double bottom) {
  resizeSurface();
  // resizeSurface runs first so the new mapping uses the current client size.
  coords_ = UserCoordinates(left, top, right, bottom, surface_.size());
}

void PictureBox::setBackgroundColour(const QColor& colour) { background_ = colour; }

void PictureBox::clear() {
  resizeSurface();
  // Only clear() applies a new background colour to what is already drawn.
  surface_.fill(background_);
  drawn_.clear();
  currentX_ = 0;
  currentY_ = 0;
  update();
}

namespace {
QPen primitivePen(const QColor& colour, int width) {
  QPen p(colour);
  p.setWidth(width);
  // Square caps extend a line half the pen width past each end, and mitre joins keep corners
  // sharp.
  p.setCapStyle(Qt::SquareCap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

void paint(QPainter& painter, const DrawnPrimitive& d) {
  switch (d.kind) {
    case DrawnPrimitive::Kind::Fill:
      painter.fillRect(d.area, d.colour);
      break;
    case DrawnPrimitive::Kind::Line:
      painter.setPen(primitivePen(d.colour, d.width));
      painter.drawLine(d.from, d.to);
      break;
    case DrawnPrimitive::Kind::Rectangle:
      painter.setPen(primitivePen(d.colour, d.width));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(d.area);
      break;
    case DrawnPrimitive::Kind::Text:
      painter.setPen(d.colour);
      painter.setFont(d.font);
      // Not clipped, so text runs past its layout box rather than being cut.
      painter.drawText(d.area, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, d.text);
      break;
  }
}

bool continues(const DrawnPrimitive& line, const DrawnPrimitive& next) {
  // True when `next` is a line starting exactly where `line` ended, with the same colour and
  // width, as lineTo produces.
  return next.kind == DrawnPrimitive::Kind::Line && next.from == line.to &&
         next.colour == line.colour && next.width == line.width;
}
}  // namespace

void PictureBox::draw(DrawnPrimitive primitive) {
  resizeSurface();
  QPainter painter(&surface_);
  paint(painter, primitive);
  // Recorded after painting, so drawn_ holds exactly what the surface shows since the last
  // clear().
  drawn_.push_back(std::move(primitive));
  update();
}

void PictureBox::replay(QPainter& painter) const {
  resizeSurface();
  painter.save();
  // The clip keeps text, whose layout box is twice the surface, inside the picture.
  painter.setClipRect(QRect(QPoint(0, 0), surface_.size()));
  painter.fillRect(QRect(QPoint(0, 0), surface_.size()), background_);
  for (std::size_t i = 0; i < drawn_.size(); ++i) {
    const DrawnPrimitive& d = drawn_[i];
    if (d.kind != DrawnPrimitive::Kind::Line || i + 1 == drawn_.size() ||
        !continues(d, drawn_[i + 1])) {
      paint(painter, d);
      continue;
    }
    // A curve drawn point after point (lineTo): one polyline.
    QPolygonF points{d.from, d.to};
    while (i + 1 < drawn_.size() && continues(drawn_[i], drawn_[i + 1])) points << drawn_[++i].to;
    painter.setPen(primitivePen(d.colour, d.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points);
  }
  painter.restore();
}

void PictureBox::pset(double x, double y, const QColor& colour) {
  resizeSurface();
  const QPointF p = coords_.map(x, y);
  const int w = lineWidth_;
  DrawnPrimitive d;
  d.kind = DrawnPrimitive::Kind::Fill;
  // A w×w square around the pixel under the point. Example: w 3 and pixel (10.7, 5.2) fill (9, 4,
  // 3, 3), covering pixels 9–11 and 4–6. With an even w such as 2, (w-1)/2 is 0 and the square
  // grows right and down from (10, 5).
  d.area = QRectF(std::floor(p.x()) - (w - 1) / 2, std::floor(p.y()) - (w - 1) / 2, w, w);
  d.colour = colour;
  draw(std::move(d));
  currentX_ = x;
  currentY_ = y;
}

void PictureBox::lineTo(double x, double y, const QColor& colour) {
  // After clear() the current position is (0, 0), so a first lineTo starts there.
  line(currentX_, currentY_, x, y, colour);
}

void PictureBox::line(double x1, double y1, double x2, double y2, const QColor& colour) {
  resizeSurface();
  DrawnPrimitive d;
  d.kind = DrawnPrimitive::Kind::Line;
  d.from = coords_.map(x1, y1);
  d.to = coords_.map(x2, y2);
  d.colour = colour;
  d.width = lineWidth_;
  draw(std::move(d));
  currentX_ = x2;
  currentY_ = y2;
}

void PictureBox::rectangle(double x1, double y1, double x2, double y2, const QColor& colour) {
  resizeSurface();
  DrawnPrimitive d;
  d.kind = DrawnPrimitive::Kind::Rectangle;
  // Normalized so any two opposite corners give the same outline.
  d.area = QRectF(coords_.map(x1, y1), coords_.map(x2, y2)).normalized();
  d.colour = colour;
  d.width = lineWidth_;
  draw(std::move(d));
  currentX_ = x2;
  currentY_ = y2;
}

void PictureBox::text(double x, double y, const QString& text) {
  resizeSurface();
  DrawnPrimitive d;
  d.kind = DrawnPrimitive::Kind::Text;
  // A layout box twice the surface's size, so top-left aligned text never wraps. Text does not
  // move the current position.
  d.area = QRectF(coords_.map(x, y), QSizeF(surface_.width() * 2.0, surface_.height() * 2.0));
  d.colour = fore_;
  d.text = text;
  d.font = drawFont_;
  draw(std::move(d));
}

QColor PictureBox::pixelAt(double x, double y) const {
  resizeSurface();
  const QPointF p = coords_.map(x, y);
  const int i = static_cast<int>(std::floor(p.x()));
  const int j = static_cast<int>(std::floor(p.y()));
  // Outside the surface the result is an invalid QColor.
  if (!surface_.valid(i, j)) return {};
  return surface_.pixelColor(i, j);
}

void PictureBox::paintEvent(QPaintEvent* event) {
  resizeSurface();
  QPainter painter(this);
  if (border_ > 0) qDrawWinPanel(&painter, rect(), palette(), true);  // sunken, 2 pixels
  const QRect client = contentsRect();
  // The surface's origin is the client's top-left. With a border of 2, widget pixel (2, 2) shows
  // surface pixel (0, 0).
  const QRect dirty = event->rect() & client;
  painter.drawImage(dirty, surface_, dirty.translated(-client.topLeft()));
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  resizeSurface();
}

void PictureBox::resizeSurface() const {
  // At least 1×1 so the surface is never a null image.
  const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
  if (surface_.size() == size) return;
  QImage grown(size, QImage::Format_RGB32);
  grown.fill(background_);
  QPainter painter(&grown);
  // The old picture is kept at the top-left: a shrink crops it and a growth adds background. It is
  // not rescaled, and drawn_ is left unchanged.
  painter.drawImage(0, 0, surface_);
  painter.end();
  surface_ = grown;
  // The same user range is stretched over the new size, so later primitives and the line controls
  // use the new scale.
  coords_ = UserCoordinates(coords_.left(), coords_.top(), coords_.right(), coords_.bottom(), size);
  for (QObject* child : children())
    if (auto* line = dynamic_cast<LineControl*>(child))
      line->setEnds(line->x1(), line->y1(), line->x2(), line->y2());
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  resizeSurface();
  // Widget pixels are turned into surface pixels before the inverse mapping.
  const QPointF p = event->position() - QPointF(clientOrigin());
  const QPointF user = coords_.inverseMap(p);
  emit mouseMoved(user.x(), user.y());
  QWidget::mouseMoveEvent(event);
}

LineControl::LineControl(PictureBox* box, const QString& name) : QWidget(box), box_(box) {
  setObjectName(name);
  // Pointer events pass through to the box, so mouseMoved still fires under a cross-hair. No
  // system background is drawn, so paintEvent alone decides what shows.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void LineControl::setEnds(double x1, double y1, double x2, double y2) {
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  place();
}

void LineControl::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

// The widget covers the bounding box of both mapped ends in the box's widget pixels. The +1 keeps
// a horizontal or vertical line one pixel thick. Example: ends (10.4, 20.9) and (10.4, 80.2) give
// geometry (10, 20, 1, 61), with p1 (0, 0) and p2 (0, 60).
void LineControl::place() {
  const QPointF origin(box_->clientOrigin());
  const QPointF a = box_->coordinates().map(x1_, y1_) + origin;
  const QPointF b = box_->coordinates().map(x2_, y2_) + origin;
  const int left = static_cast<int>(std::floor(std::min(a.x(), b.x())));
  const int top = static_cast<int>(std::floor(std::min(a.y(), b.y())));
  const int right = static_cast<int>(std::floor(std::max(a.x(), b.x())));
  const int bottom = static_cast<int>(std::floor(std::max(a.y(), b.y())));
  setGeometry(left, top, right - left + 1, bottom - top + 1);
  p1_ = QPointF(std::floor(a.x()) - left, std::floor(a.y()) - top);
  p2_ = QPointF(std::floor(b.x()) - left, std::floor(b.y()) - top);
  update();
}

void LineControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Equal x or y means the line spans the whole widget in one direction, so filling it draws the
  // line exactly.
  if (p1_.x() == p2_.x() || p1_.y() == p2_.y()) {
    painter.fillRect(rect(), colour_);  // horizontal or vertical: the widget is the line
    return;
  }
  painter.setPen(colour_);
  painter.drawLine(p1_, p2_);
}
