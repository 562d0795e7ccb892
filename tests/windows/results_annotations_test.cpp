// The results window with NAME.unc beside a result: TPR20,10 ± sigma, the distance to the
// reference, ±1 sigma bands; without it exactly the described window and drawing. The plot's
// menu saves the picture and the tables; the tuning buttons of both windows open the tuning
// window and sit in free space.
#include "results_annotations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include "file_lists.h"
#include "form1.h"
#include "form2.h"
#include "library_status.h"
#include "messages.h"
#include "picture_box.h"
#include "plot_export.h"
#include "style.h"
#include "tuning_window.h"
#include "window_fixture.h"

namespace {

// Field 4 holds 0.8 at 100 mm and 0.56 at 200 mm (TPR20,10 0.700); other values fall with depth.
double value(int f, int r) {
  if (f == 4 && r == 100) return 0.8;
  if (f == 4 && r == 200) return 0.56;
  return 1.0 - 0.0025 * r + 0.001 * f;
}

QByteArray table(const std::function<double(int, int)>& v) {
  QString out = QStringLiteral("  1000000.\r\n   10.0000\r\n   29.0000\r\n   10.5000\r\n");
  out += QStringLiteral(" d   4, 6, 8, 10, 12, 15, 20, 25, 30, 35cm sq\r\n");
  for (int r = 1; r <= 300; ++r) {
    out += QString::asprintf("%4d", r);
    for (int f = 1; f <= 10; ++f) out += QString::asprintf("%8.5f", v(f, r));
    out += QStringLiteral("\r\n");
  }
  return out.toLatin1();
}

// The run summary a batched run writes beside run.tmr (header values of table()).
QByteArray summary(double tprSigma, const char* histories = "1000000") {
  return QStringLiteral(
             "run summary = run.tmr\r\nhistory total = %1\r\n"
             "acceleration energy [MeV] = 10.0000\r\ntarget Z = 29\r\n"
             "filter thickness [mm] = 10.5000\r\nbatches = 32\r\nseed = 1\r\n"
             "TPR20,10 = 0.700000\r\nTPR20,10 sigma = %2\r\n"
             "depth of maximum [mm] = 1 1 1 1 1 1 1 1 1 1\r\n")
      .arg(QString::fromLatin1(histories), QString::number(tprSigma, 'f', 6))
      .toLatin1();
}

QByteArray reference(const char* tpr) {
  QByteArray out = QByteArray(tpr) + "\r\nd, 4, 6, 8, 10, 12, 15, 20, 25, 30, 35\r\n";
  for (int depth : {50, 100, 150, 200, 250})
    out += QByteArray::number(depth) + ",0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8\r\n";
  return out;
}

void choose(Form1& form, const char* list, const QString& name) {
  auto* files = control<FileListBox>(form, list);
  files->refresh();
  const auto found = files->findItems(name, Qt::MatchExactly);
  QVERIFY(!found.isEmpty());
  files->setCurrentItem(found.first());
  found.first()->setSelected(true);
}

// Loads run.tmr and ref.std and draws both kinds of curves of field 4.
void loadAndDraw(WindowFixture& s) {
  Form1& form = s.workbench->form1();
  form.openFromSpectrumWindow();
  choose(form, "File2", QStringLiteral("run.tmr"));
  control<QPushButton>(form, "Command7")->click();
  choose(form, "File1", QStringLiteral("ref.std"));
  control<QPushButton>(form, "Command6")->click();
  control<QPushButton>(form, "Command2")->click();
  control<QPushButton>(form, "Command3")->click();
}

}  // namespace

class ResultsAnnotationsTest : public QObject {
  Q_OBJECT
 private slots:
  // The boxes and the save dialog speak Japanese: every button, label and tip of them, walked
  // without opening them, holds no English word (file kinds and units aside).
  void dialogsHaveNoEnglishWords() {
    QVERIFY(installJapaneseTranslations(*QCoreApplication::instance()));
    const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    const QStringList allowed = {QStringLiteral("OK"),  QStringLiteral("PNG"),
                                 QStringLiteral("SVG"), QStringLiteral("CSV"),
                                 QStringLiteral("png"), QStringLiteral("svg"),
                                 QStringLiteral("csv"), QStringLiteral("Corvane")};
    const auto english = [&](const QString& text) {
      QStringList found;
      for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (!allowed.contains(w)) found << w;
      }
      return found;
    };
    QMessageBox box(QMessageBox::Question, programTitle, QStringLiteral("続けますか"),
                    QMessageBox::Yes | QMessageBox::No);
    setJapaneseButtons(box);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ"));

    QFileDialog dialog(nullptr, programTitle);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("SVG 画像 (*.svg)"));
    setJapaneseLabels(dialog);
    QStringList words;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      if (auto* label = qobject_cast<QLabel*>(w)) words << english(label->text());
      if (auto* button = qobject_cast<QAbstractButton*>(w)) words << english(button->text());
      words << english(w->toolTip());
    }
    for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                       QFileDialog::Accept, QFileDialog::Reject})
      words << english(dialog.labelText(label));
    QVERIFY2(words.isEmpty(), qPrintable(words.join(QLatin1Char(' '))));
  }

  // The sigma shown is the run's own jackknife sigma from its summary, the value the run's
  // console printed, not one recomputed from the two .unc values.
  void sigmaAndDistanceFromTheRunSummary() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("run.unc"), table([](int, int) { return 0.004; }));
    writeBytes(s.path("run.sum"), summary(0.0061));
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    QCOMPARE(form.text1().text(), QStringLiteral("0.700"));  // the described box is unchanged
    auto* sigma = control<QLabel>(form, "TprSigma");
    QVERIFY(sigma->isVisible());
    QCOMPARE(sigma->text(), QStringLiteral("± 0.0061  (1σ)"));
    auto* match = control<QLabel>(form, "TprMatch");
    QVERIFY(match->isVisible());
    // From the shown numbers: 0.700 − 0.690 = +0.010, +0.010 / 0.0061 = +1.6 σ, with signs.
    QVERIFY2(match->text().contains(QStringLiteral("+0.010\n")), qPrintable(match->text()));
    QVERIFY(match->text().contains(QStringLiteral("+1.6 σ")));
    QVERIFY(match->text().contains(QStringLiteral("+1.45 %")));
    // Graph Clear empties the TPR boxes and with them the sigma and the distance.
    control<QPushButton>(form, "Command5")->click();
    QVERIFY(!sigma->isVisible());
    QVERIFY(!match->isVisible());
  }

  // A .unc without a run summary, or a summary of another run's header, belongs to an earlier
  // run of the same name: no sigma is shown then.
  void staleUncFileIsNotShown_data() {
    QTest::addColumn<bool>("withSummary");
    QTest::addColumn<bool>("otherHeader");
    QTest::newRow("no run summary") << false << false;
    QTest::newRow("another run's summary") << true << true;
  }
  void staleUncFileIsNotShown() {
    QFETCH(bool, withSummary);
    QFETCH(bool, otherHeader);
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.unc"), table([](int, int) { return 0.004; }));
    writeBytes(s.path("run.tmr"), table(value));
    if (withSummary)
      writeBytes(s.path("run.sum"), summary(0.0061, otherHeader ? "2000000" : "1000000"));
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    QCOMPARE(form.text1().text(), QStringLiteral("0.700"));
    QVERIFY(!control<QLabel>(form, "TprSigma")->isVisible());
    QVERIFY(!control<QLabel>(form, "TprMatch")->isVisible());
  }

  // A NAME.unc (or NAME.sum) that is not used says why, next to where the sigma would be.
  void unusedUncertaintySaysWhy_data() {
    QTest::addColumn<QByteArray>("sum");  // empty: no run summary
    QTest::addColumn<QByteArray>("unc");  // empty: no .unc
    QTest::addColumn<QString>("says");    // empty: the note stays hidden
    QTest::addColumn<bool>("sigmaShown");
    const QByteArray unc = table([](int, int) { return 0.004; });
    QTest::newRow("another run's histories")
        << summary(0.0061, "3000000") << unc
        << "run.unc は別の計算のものです: 履歴数 3,000,000（この結果は 1,000,000）" << false;
    QTest::newRow("no run summary")
        << QByteArray() << unc << "run.unc は使いません: 計算の要約 run.sum がなく" << false;
    QTest::newRow("damaged run summary") << summary(0.0061).replace("target Z", "target X") << unc
                                         << "run.unc は使いません: " << false;
    QTest::newRow("a summary of another run without .unc")
        << summary(0.0061, "2000000") << QByteArray()
        << "run.sum は別の計算のものです: 履歴数 2,000,000" << false;
    QTest::newRow("damaged .unc") << summary(0.0061) << unc.left(unc.size() / 2)
                                  << "run.unc は使いません: " << true;
    QTest::newRow("negative sigma") << summary(0.0061)
                                    << QByteArray(unc).replace("\r\n   7 0.00400 0.00400 0.00400",
                                                               "\r\n   7 0.00400 0.00400 -0.0010")
                                    << "run.unc は使いません: 12 行目 8×8 の σ が負です" << true;
    QTest::newRow("all well") << summary(0.0061) << unc << QString() << true;
  }
  void unusedUncertaintySaysWhy() {
    QFETCH(QByteArray, sum);
    QFETCH(QByteArray, unc);
    QFETCH(QString, says);
    QFETCH(bool, sigmaShown);
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    if (!sum.isEmpty()) writeBytes(s.path("run.sum"), sum);
    if (!unc.isEmpty()) writeBytes(s.path("run.unc"), unc);
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    auto* note = control<QLabel>(form, "UncNote");
    QCOMPARE(control<QLabel>(form, "TprSigma")->isVisible(), sigmaShown);
    QCOMPARE(form.annotations().hasSigma(), says.isEmpty());
    if (says.isEmpty()) {
      QVERIFY(!note->isVisible());
      return;
    }
    QVERIFY(note->isVisible());
    const QString shown = note->toolTip();  // the whole text; the label may break it
    QVERIFY2(shown.startsWith(says), qPrintable(shown));
    QVERIFY2(!shown.contains(s.folder.path()), qPrintable(shown));  // the name, not the path
    // It fits its box and overlaps neither the sigma nor the tuning button.
    QVERIFY(library_status::fits(*note, note->text()));
    for (const char* other : {"TprSigma", "TprMatch", "TuningButton"}) {
      auto* w = control<QWidget>(form, other);
      QVERIFY2(!w->isVisible() || !w->geometry().intersects(note->geometry()), other);
    }
    control<QPushButton>(form, "Command5")->click();  // Graph Clear empties the TPR box
    QVERIFY(!note->isVisible());
  }

  // A reference table is described by its rows and depths (in cm, as the plot's axis); one that
  // ends before 20 cm is called short, with the depth its curves end at.
  void referenceRowsAndDepthsAreSaid() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("ref.std"), reference("0.690"));
    writeBytes(s.path("short.std"),
               "0.7\r\nd,4,6,8,10,12,15,20,25,30,35\r\n"
               "0,0.3,0.3,0.3,0.3,0.3,0.3,0.3,0.3,0.3,0.3\r\n"
               "5,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6\r\n"
               "10,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8\r\n");
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    auto* note = control<QLabel>(form, "ReferenceNote");
    QVERIFY(note->isVisible());
    QCOMPARE(note->toolTip(), QStringLiteral("ref.std: 5 行、深さ 5〜25 cm"));
    choose(form, "File1", QStringLiteral("short.std"));
    control<QPushButton>(form, "Command6")->click();
    QCOMPARE(note->toolTip(),
             QStringLiteral("short.std: 3 行、深さ 0〜1 cm\n短い表です: 曲線は 1 cm で終わります"));
    QVERIFY(library_status::fits(*note, note->text()));
    QVERIFY(!note->geometry().intersects(control<QWidget>(form, "File1")->geometry()));
    QVERIFY(!note->geometry().intersects(control<QWidget>(form, "Command6")->geometry()));
  }

  // Once calculated curves are drawn, their fall at the 30 cm exit face is explained beside the
  // plot and in the saved legend; Graph Clear takes the note away; reference curves alone, which
  // end where the measurement ended, bring no note.
  void exitFaceIsExplained() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("ref.std"), reference("0.690"));
    Form1& form = s.workbench->form1();
    form.openFromSpectrumWindow();
    choose(form, "File1", QStringLiteral("ref.std"));
    control<QPushButton>(form, "Command6")->click();
    control<QPushButton>(form, "Command3")->click();
    auto* note = control<QLabel>(form, "ExitFaceNote");
    QVERIFY(!note->isVisible());
    const auto legendHasNote = [&] {
      for (const auto& line : form.annotations().savedLegend())
        if (line.text.contains(exitFaceText())) return true;
      return false;
    };
    QVERIFY(!legendHasNote());
    choose(form, "File2", QStringLiteral("run.tmr"));
    control<QPushButton>(form, "Command7")->click();
    control<QPushButton>(form, "Command2")->click();
    QVERIFY(note->isVisible());
    QVERIFY(note->toolTip().contains(QStringLiteral("出口面")));
    QVERIFY(library_status::fits(*note, note->text()));
    for (const char* other : {"Command3", "Command1"})
      QVERIFY(!note->geometry().intersects(control<QWidget>(form, other)->geometry()));
    QVERIFY(legendHasNote());
    control<QPushButton>(form, "Command5")->click();
    QVERIFY(!note->isVisible());
    QVERIFY(!legendHasNote());
  }

  // The save dialog itself (no chooser set): it proposes a name from the files drawn and opens
  // in the folder of the last save.
  void saveDialogProposesANameAndKeepsTheFolder() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("ref.std"), reference("0.690"));
    QVERIFY(QDir(s.folder.path()).mkdir(QStringLiteral("pictures")));
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    auto* menu = form.picture1().findChild<QMenu*>(QStringLiteral("SaveMenu"));
    QString proposed, openedIn;
    const auto answer = [&](const QString& saveAs) {
      QTimer::singleShot(0, [&proposed, &openedIn, saveAs] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        proposed = dialog->selectedFiles().value(0);
        openedIn = dialog->directory().absolutePath();
        if (saveAs.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(saveAs);
          QMetaObject::invokeMethod(dialog, "accept");
        }
      });
    };
    answer(s.path("pictures/first.svg"));
    menu->findChild<QAction*>(QStringLiteral("SaveSvg"))->trigger();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("run_ref.svg"));
    QVERIFY(QFile::exists(s.path("pictures/first.svg")));
    answer(QString());
    menu->findChild<QAction*>(QStringLiteral("SavePng"))->trigger();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("run_ref.png"));
    QCOMPARE(openedIn, QFileInfo(s.path("pictures")).absoluteFilePath());
    answer(QString());
    menu->findChild<QAction*>(QStringLiteral("SaveReferenceCsv"))->trigger();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("ref.csv"));
    QVERIFY(s.messages.messages.empty());
    // The spectrum plot proposes the beam of the spectrum window's boxes.
    Form2& spectrum = s.workbench->form2();
    spectrum.Command1_Click();
    answer(QString());
    spectrum.picture3()
        .findChild<QMenu*>(QStringLiteral("SaveMenu"))
        ->findChild<QAction*>(QStringLiteral("SaveSvg"))
        ->trigger();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("spectrum_10.0MeV_Z29_10.5mm.svg"));
    QCOMPARE(openedIn, QFileInfo(s.path("pictures")).absoluteFilePath());
  }

  // The calculated curve is drawn over a light band of ±1 sigma in its colour.
  void bandsUnderTheCalculatedCurves() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("run.unc"), table([](int, int) { return 0.03; }));
    writeBytes(s.path("run.sum"), summary(0.03));
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    PictureBox& plot = s.workbench->form1().picture1();
    const double t = value(4, 150);
    QCOMPARE(plot.pixelAt(149.5, t), QColor(0, 0, 255));
    QCOMPARE(plot.pixelAt(149.5, t + 0.02), QColor(176, 176, 255));
    QCOMPARE(plot.pixelAt(149.5, t - 0.02), QColor(176, 176, 255));
    QCOMPARE(plot.pixelAt(149.5, t + 0.05), QColor(Qt::white));
  }

  // A .unc holding a value beyond double precision ("1e999", read as infinity) draws no band.
  void uncWithAnInfiniteSigmaDrawsNoBand() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    QByteArray unc = table([](int, int) { return 0.03; });
    unc.replace(" 0.03000 0.03000 0.03000", " 1e999   0.03000 0.03000");
    writeBytes(s.path("run.unc"), unc);
    writeBytes(s.path("run.sum"), summary(0.03));
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    QVERIFY(!s.workbench->form1().annotations().hasSigma());
  }

  // Without NAME.unc: no sigma, no distance, and the plot surface is pixel for pixel the one the
  // described steps draw (frame, then blue and red curves with the primitives).
  void withoutUncTheWindowIsAsDescribed() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    QVERIFY(!control<QLabel>(form, "TprSigma")->isVisible());
    QVERIFY(!control<QLabel>(form, "TprMatch")->isVisible());
    QVERIFY(!form.annotations().hasSigma());

    WindowFixture bare(WindowFixture::SpectrumWindowLoaded);
    Form1& other = bare.workbench->form1();
    other.openFromSpectrumWindow();
    PictureBox& p = other.picture1();
    p.setDrawWidth(2);
    p.pset(1.5, value(4, 2), QColor(0, 0, 255));
    for (int r = 3; r <= 300; ++r) p.lineTo(r - 0.5, value(4, r), QColor(0, 0, 255));
    p.rectangle(0, 0, 300, 1.0, QColor(0, 0, 0));
    p.setDrawWidth(2);
    p.pset(50, 0.8, QColor(255, 0, 0));
    for (int depth : {100, 150, 200, 250}) p.lineTo(depth, 0.8, QColor(255, 0, 0));
    p.rectangle(0, 0, 300, 1.0, QColor(0, 0, 0));
    QVERIFY(form.picture1().surface() == p.surface());
  }

  void menuSavesPictureAndTables() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    writeBytes(s.path("run.tmr"), table(value));
    writeBytes(s.path("run.unc"), table([](int, int) { return 0.004; }));
    writeBytes(s.path("run.sum"), summary(0.0061));
    writeBytes(s.path("ref.std"), reference("0.690"));
    loadAndDraw(s);
    Form1& form = s.workbench->form1();
    auto* menu = form.picture1().findChild<QMenu*>(QStringLiteral("SaveMenu"));
    QVERIFY(menu);
    QString target;
    plot_export::setNameChooser([&](QWidget*, const QString&) { return target; });
    target = s.path("plot");  // the suffix is added
    menu->findChild<QAction*>(QStringLiteral("SavePng"))->trigger();
    // The surface as drawn, with the legend below it.
    const QImage png(s.path("plot.png"));
    const QImage& surface = form.picture1().surface();
    QVERIFY(png.height() > surface.height() && png.width() >= surface.width());
    QCOMPARE(png.copy(QRect(QPoint(0, 0), surface.size())), surface.convertToFormat(png.format()));
    int legendInk = 0;  // dark pixels of the legend's text
    for (int j = surface.height(); j < png.height(); ++j)
      for (int i = 0; i < png.width(); ++i)
        if (qGray(png.pixel(i, j)) < 96) ++legendInk;
    QVERIFY2(legendInk > 100, qPrintable(QString::number(legendInk)));
    menu->findChild<QAction*>(QStringLiteral("SaveSvg"))->trigger();
    // Vector graphics: curves as polylines, no embedded picture, and the legend as text.
    const QByteArray svg = readBytes(s.path("plot.svg"));
    QXmlStreamReader xml(svg);
    int curves = 0, images = 0;
    QString text;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("polyline") || name == QLatin1String("path") ||
            name == QLatin1String("line"))
          ++curves;
        if (name == QLatin1String("image")) ++images;
      }
      if (xml.isCharacters()) text += xml.text();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(images, 0);
    QVERIFY(curves >= 2);  // a blue and a red curve at least
    for (const QString& shown :
         {QStringLiteral("run.tmr"), QStringLiteral("ref.std"), QStringLiteral("TPR20,10 = 0.700"),
          QStringLiteral("± 0.0061"), QStringLiteral("TPR20,10 = 0.690"), QStringLiteral("10×10")})
      QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" in ") + text));
    QVERIFY(!text.contains(QStringLiteral("4×4")));  // only the ticked fields were drawn

    target = s.path("calculated.csv");
    menu->findChild<QAction*>(QStringLiteral("SaveCalculatedCsv"))->trigger();
    const QList<QByteArray> rows = readBytes(target).split('\n');
    QCOMPARE(rows.size(), 302);  // header, 300 rows, nothing after the last line end
    QVERIFY(rows[0].startsWith("depth_mm,4x4,6x6,"));
    QVERIFY(rows[0].contains(",sigma_35x35\r"));
    const QList<QByteArray> row100 = rows[100].trimmed().split(',');
    QCOMPARE(row100.size(), 21);
    QCOMPARE(row100[0], QByteArray("99.5"));
    QCOMPARE(row100[4].toDouble(), 0.8);
    QCOMPARE(row100[14].toDouble(), 0.004);

    target = s.path("reference.csv");
    menu->findChild<QAction*>(QStringLiteral("SaveReferenceCsv"))->trigger();
    const QList<QByteArray> ref = readBytes(target).split('\n');
    QCOMPARE(ref.size(), 7);
    QCOMPARE(ref[1], QByteArray("50,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8,0.8\r"));

    target = s.path("no/such/folder/x.csv");
    menu->findChild<QAction*>(QStringLiteral("SaveReferenceCsv"))->trigger();
    QCOMPARE(s.messages.messages.size(), std::size_t{1});
    QVERIFY(s.messages.messages[0].text.contains(QStringLiteral("書き込めません")));
    plot_export::setNameChooser({});
  }

  void spectrumPlotSavesAsPngAndSvg() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    Form2& spectrum = s.workbench->form2();
    spectrum.Command1_Click();
    auto* menu = spectrum.picture3().findChild<QMenu*>(QStringLiteral("SaveMenu"));
    QVERIFY(menu);
    plot_export::setNameChooser([&](QWidget*, const QString&) { return s.path("spectrum"); });
    menu->findChild<QAction*>(QStringLiteral("SavePng"))->trigger();
    const QImage png(s.path("spectrum.png"));
    QCOMPARE(png, spectrum.picture3().surface().convertToFormat(png.format()));
    menu->findChild<QAction*>(QStringLiteral("SaveSvg"))->trigger();
    const QByteArray svg = readBytes(s.path("spectrum.svg"));  // vector graphics
    QVERIFY(svg.contains("<svg") && !svg.contains("<image"));
    QVERIFY(svg.contains("<polyline") || svg.contains("<path"));
    plot_export::setNameChooser({});
    QVERIFY(s.messages.messages.empty());
  }

  // The tuning buttons open the tuning window and overlap no described control.
  void tuningButtonsInFreeSpace() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    for (QWidget* window : {static_cast<QWidget*>(&s.workbench->form1()),
                            static_cast<QWidget*>(&s.workbench->form2())}) {
      auto* button = control<QPushButton>(*window, "TuningButton");
      for (QWidget* other : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == button || other->objectName().isEmpty() || other->inherits("QMenu")) continue;
        if (other->objectName().startsWith(QStringLiteral("Label")) && other->autoFillBackground())
          continue;  // panels behind groups of controls
        QVERIFY2(!button->geometry().intersects(other->geometry()),
                 qPrintable(window->objectName() + QStringLiteral(": ") + other->objectName()));
      }
      button->click();
      QVERIFY(s.workbench->tuning().isVisible());
      s.workbench->tuning().hide();
    }
  }
};

QTEST_MAIN(ResultsAnnotationsTest)
#include "results_annotations_test.moc"
