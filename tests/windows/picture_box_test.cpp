// The picture box: coordinate mapping both ways, and the drawing primitives as
// seen on the persistent surface.
#include "picture_box.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgGenerator>
#include <QTest>

// Each private slot runs as one Qt Test case; the _data slot feeds its rows to the slot of the
// same name without that suffix.
class PictureBoxTest : public QObject {
  Q_OBJECT
 private slots:
  void mapsCornersAndBack_data();
  void mapsCornersAndBack();
  void drawsIntoSurfaceThatOutlivesHiding();
  void lineToStartsAtTheSetPoint();
  void clearErasesAndResetsPosition();
  void reportsPointerInUserCoordinates();
  void lineControlDoesNotTouchTheSurface();
  void replayPaintsTheSurfaceAgain();
  void replayJoinsACurveIntoOnePolylineAndForgetsCleared();
};

// The spectrum plot's scale: 805 × 469 client pixels, x −3100 … 20400, y 1020 … −130.
void PictureBoxTest::mapsCornersAndBack_data() {
  QTest::addColumn<double>("x");
  QTest::addColumn<double>("y");
  QTest::addColumn<QPointF>("pixel");
  QTest::newRow("top-left corner") << -3100.0 << 1020.0 << QPointF(0, 0);
  QTest::newRow("bottom-right corner") << 20400.0 << -130.0 << QPointF(805, 469);
  // 3100 / 23500 × 805 = 106.19…; (1020 − 0) / 1150 × 469 = 415.98…
  QTest::newRow("plot origin") << 0.0 << 0.0
                               << QPointF(3100.0 / 23500.0 * 805.0, 1020.0 / 1150.0 * 469.0);
}

void PictureBoxTest::mapsCornersAndBack() {
  QFETCH(double, x);
  QFETCH(double, y);
  QFETCH(QPointF, pixel);
  // Arguments run left, top, right, bottom, then client size, so x spans 23500 units over 805
  // pixels and y spans 1150 units over 469 pixels, with y decreasing downward.
  const UserCoordinates c(-3100, 1020, 20400, -130, QSize(805, 469));
  const QPointF p = c.map(x, y);
  // Both directions are checked to 1e-9, so map and inverseMap must stay exact inverses with no
  // pixel rounding.
  QVERIFY(qAbs(p.x() - pixel.x()) < 1e-9 && qAbs(p.y() - pixel.y()) < 1e-9);
  const QPointF back = c.inverseMap(p);
  QVERIFY(qAbs(back.x() - x) < 1e-9 && qAbs(back.y() - y) < 1e-9);
}

void PictureBoxTest::drawsIntoSurfaceThatOutlivesHiding() {
  PictureBox box;
  box.resize(104, 104);  // client 100 × 100 inside the 2-pixel border
  QCOMPARE(box.surface().size(), QSize(100, 100));
  // Top 100 and bottom 0 turn user y into 100 − pixel row, so user (50, 50) lands on client pixel
  // (50, 50).
  box.setScale(0, 100, 100, 0);
  box.clear();
  box.setDrawWidth(2);
  box.line(10, 50, 90, 50, QColor(255, 0, 0));
  box.rectangle(20, 20, 80, 80, QColor(0, 0, 255));
  // Showing, hiding and showing again checks that the drawing lives in the surface image and is
  // not lost with a repaint.
  box.show();
  box.hide();
  box.show();
  // The red line runs along y 50 while the rectangle's edges lie at 20 and 80, so (50, 50) touches
  // only the line.
  QCOMPARE(box.pixelAt(50, 50), QColor(255, 0, 0));
  QCOMPARE(box.pixelAt(20, 60), QColor(0, 0, 255));  // left side of the outline
  QCOMPARE(box.pixelAt(50, 60), QColor(Qt::white));  // outline only, not filled
  QCOMPARE(box.pixelAt(5, 50), QColor(Qt::white));   // before the line's start
}

void PictureBoxTest::lineToStartsAtTheSetPoint() {
  PictureBox box(nullptr, false);
  box.resize(100, 100);
  box.setScale(0, 100, 100, 0);
  box.clear();
  box.pset(10, 10, QColor(0, 255, 0));
  QCOMPARE(box.currentX(), 10.0);
  // The segment starts at the point pset stored, (10, 10), and lineTo then moves the current point
  // to its own end.
  box.lineTo(10, 90, QColor(0, 255, 0));
  QCOMPARE(box.currentY(), 90.0);
  QCOMPARE(box.pixelAt(10, 50), QColor(0, 255, 0));
  box.lineTo(90, 90, QColor(255, 0, 255));
  QCOMPARE(box.pixelAt(50, 90), QColor(255, 0, 255));
}

void PictureBoxTest::clearErasesAndResetsPosition() {
  PictureBox box(nullptr, false);
  box.resize(50, 50);
  box.setScale(0, 50, 50, 0);
  box.clear();
  box.line(0, 25, 50, 25, Qt::black);
  box.clear();
  QCOMPARE(box.pixelAt(25, 25), QColor(Qt::white));
  // Clear sends the current point back to (0, 0) as well as erasing, so a later lineTo starts from
  // the origin.
  QCOMPARE(box.currentX(), 0.0);
  QCOMPARE(box.currentY(), 0.0);
}

void PictureBoxTest::reportsPointerInUserCoordinates() {
  PictureBox box;
  box.resize(104, 104);
  box.setScale(0, 100, 100, 0);
  box.show();
  QSignalSpy spy(&box, &PictureBox::mouseMoved);
  QTest::mouseMove(&box, QPoint(2 + 25, 2 + 75));  // client pixel (25, 75)
  QVERIFY(!spy.isEmpty());
  // Client (25, 75) maps to user x 25 and user y 100 − 75 = 25, which the signal reports as its
  // first two arguments.
  QCOMPARE(spy.last().at(0).toDouble(), 25.0);
  QCOMPARE(spy.last().at(1).toDouble(), 25.0);
}

void PictureBoxTest::lineControlDoesNotTouchTheSurface() {
  PictureBox box(nullptr, false);
  box.resize(100, 100);
  box.setScale(0, 100, 100, 0);
  box.clear();
  LineControl line(&box, QStringLiteral("Line1"));
  line.setEnds(0, 40, 100, 40);
  line.setColour(Qt::red);
  // User y 40 is pixel row 60; the width of 101 counts both end pixels 0 and 100, and the height
  // of 1 is the single row.
  QCOMPARE(line.geometry(), QRect(0, 60, 101, 1));
  line.setEnds(30, 0, 30, 100);  // vertical now
  QCOMPARE(line.geometry(), QRect(30, 0, 1, 101));
  // The control is its own widget, so the surface under its new position stays white.
  QCOMPARE(box.pixelAt(30, 40), QColor(Qt::white));
}

// Primitives that do not join (points, single lines, outlines, text) replayed on an image of the
// surface's size give the surface pixel for pixel.
void PictureBoxTest::replayPaintsTheSurfaceAgain() {
  PictureBox box(nullptr, false);
  box.resize(120, 90);
  box.setScale(-10, 1.0, 110, -0.5);
  box.setBackgroundColour(QColor(250, 250, 240));
  box.clear();
  box.setDrawWidth(3);
  box.pset(5, 0.5, QColor(0, 128, 0));
  box.setDrawWidth(2);
  box.line(0, 0.9, 100, 0.1, QColor(255, 0, 0));
  box.rectangle(0, 0, 100, 1.0, QColor(0, 0, 0));
  box.setDrawWidth(1);
  box.line(10, -0.2, 90, -0.4, QColor(0, 0, 255));
  box.text(20, 0.6, QStringLiteral("TMR 10×10"));
  // Five records, one per call: pset, two lines, the rectangle and the text, while setDrawWidth
  // adds none.
  QCOMPARE(box.drawn().size(), std::size_t{5});
  QImage again(box.surface().size(), box.surface().format());
  again.fill(Qt::black);  // replay paints the background itself
  QPainter painter(&again);
  box.replay(painter);
  painter.end();
  QCOMPARE(again, box.surface());
}

// A curve drawn with pset and lineTo is replayed as one polyline per colour run, and what clear()
// erased is not replayed.
void PictureBoxTest::replayJoinsACurveIntoOnePolylineAndForgetsCleared() {
  PictureBox box(nullptr, false);
  box.resize(100, 100);
  box.setScale(0, 100, 100, 0);
  box.clear();
  box.line(0, 0, 100, 100, Qt::black);
  box.clear();
  // The line drawn before the second clear leaves no record.
  QVERIFY(box.drawn().empty());
  box.pset(10, 10, Qt::blue);
  for (int x = 20; x <= 90; x += 10) box.lineTo(x, x / 2.0, Qt::blue);
  for (int x = 80; x >= 10; x -= 10) box.lineTo(x, 90, Qt::red);
  // One pset, eight blue lineTo calls for x 20 to 90, and eight red ones for x 80 down to 10.
  QCOMPARE(box.drawn().size(), std::size_t{1 + 8 + 8});
  QBuffer svg;
  QSvgGenerator generator;
  generator.setOutputDevice(&svg);
  generator.setSize(QSize(100, 100));
  QPainter painter(&generator);
  box.replay(painter);
  painter.end();
  const QByteArray text = svg.data();
  QCOMPARE(text.count("<polyline"), qsizetype{2});  // 8 blue segments, then 8 red ones
  QVERIFY(text.contains("#0000ff") && text.contains("#ff0000"));
  // No embedded image shows that the replay wrote vector elements and not a raster copy of the
  // surface.
  QVERIFY(!text.contains("<image"));
}

// Expands to a main that creates the application and runs every slot of PictureBoxTest.
QTEST_MAIN(PictureBoxTest)
#include "picture_box_test.moc"
