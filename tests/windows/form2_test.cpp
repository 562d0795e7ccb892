// The spectrum window driven through its real widgets: load state, presets,
// compute validation and the hand-over file, the cursor rules, the curve colours
// on the persistent surface, Clear and Exit, a bad Lead.dat, and the filter material.
#include "form2.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/grid.h"
#include "core/materials.h"
#include "core/messages.h"
#include "core/run_files.h"
#include "form1.h"
#include "form3.h"
#include "form5.h"
#include "picture_box.h"
#include "spectrum_plot.h"
#include "window_fixture.h"

namespace {
// Exact message texts of the spectrum window's compute button.
const QString conditionsMissing = QStringLiteral("計算条件が入力されていません");
// Shown only when every box is filled: with a box empty and the energy over 20, the
// missing-conditions message wins, as the 'empty wins' row of computeValidation checks.
const QString energyAboveLimit = QStringLiteral("電子加速エネルギーが上限（20）を超えています");

// Finds a control by object name among all descendants of the form. A missing or differently typed
// control stops the whole run with qFatal, so callers can use the pointer at once.
template <typename T>
T* child(QWidget& form, const char* name) {
  T* widget = form.findChild<T*>(QString::fromLatin1(name));
  if (!widget) qFatal("no control %s", name);
  return widget;
}
// Thin wrappers over child that read, set or click a control by name. QLineEdit::setText replaces
// the text without key events.
QString text(QWidget& form, const char* name) { return child<QLineEdit>(form, name)->text(); }
void setText(QWidget& form, const char* name, const QString& value) {
  child<QLineEdit>(form, name)->setText(value);
}
// QAbstractButton::click runs the button's handlers synchronously, so messages and files they
// produce can be checked on the very next line.
void click(QWidget& form, const char* name) { child<QPushButton>(form, name)->click(); }
bool checked(QWidget& form, const char* name) {
  return child<QRadioButton>(form, name)->isChecked();
}

// Focus checks need a really active window, because QApplication::focusWidget is null while no
// window of the application has focus. The tests that compare focus show the form this way first.
void showActive(QWidget& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Copies a shipped filter data file (Copper.dat, ...) beside the program of the fixture.
void copyShipped(const WindowFixture& f, const char* name) {
  // Copies from the shipped data folder named by SHIPPED_DATA into the fixture's folder.
  // QFile::copy does not overwrite, so the file must not be there yet.
  const QString file = QString::fromLatin1(name);
  QVERIFY(QFile::copy(QStringLiteral(SHIPPED_DATA "/") + file, f.path(file)));
}

// Chooses a filter material in the window's choice as the user does.
void chooseMaterial(QWidget& form, core::Material material) {
  // Each item carries a core::Material value as int data, so the index is looked up by that data
  // rather than by the shown name.
  auto* choice = child<QComboBox>(form, "FilterMaterial");
  const int index = choice->findData(static_cast<int>(material));
  QVERIFY(index >= 0);
  choice->setCurrentIndex(index);
  // setCurrentIndex alone does not emit activated, which Qt emits only for user choices. Emitting
  // it by hand runs the same handler a real pick would.
  emit choice->activated(index);
}

// The bytes of S_SPCTL.dat for the load state's beam (10.0 MeV, Z 29, 10.5 mm) through the shipped
// data of `material`, computed by the model core alone.
QByteArray expectedSpectrumFile(core::Material material) {
  // Built from the core functions alone, so a byte comparison with the window's S_SPCTL.dat shows
  // the window adds or changes nothing. Any failure aborts the run, since no test could go on
  // without the reference.
  const auto coefficients = core::readMaterialAttenuation(SHIPPED_DATA, material);
  if (!coefficients.ok()) qFatal("shipped data of a filter material unreadable");
  // The arguments run energy in MeV, Z, then thickness in mm: the figures the load state puts in
  // Text2, Text5 and Text1.
  const auto spectrum = core::schiffSpectrum(10.0, 29.0, 10.5, coefficients.value());
  if (!spectrum.ok()) qFatal("no spectrum");
  const auto text =
      core::spectrumFileText(spectrum.value().relativeFluence, 10.0, 29.0, 10.5, material);
  if (!text.ok()) qFatal("no spectrum file text");
  return QByteArray::fromStdString(text.value());
}

// Fluence-weighted mean of the bin centres in keV over bins 1 to kSpectrumBins; index 0 is not
// used. Example: fluence 1 at 25 keV and 0.5 at 75 keV give (25 + 37.5) / 1.5 ≈ 41.7 keV.
double meanEnergy(const Form2& form) {
  double sum = 0.0, weighted = 0.0;
  for (int i = 1; i <= core::kSpectrumBins; ++i) {
    sum += form.spectrum().relativeFluence[i];
    weighted += form.spectrum().relativeFluence[i] * core::binEnergy(i);
  }
  return weighted / sum;
}

// True once any UTF-16 unit is at or above U+3000, where CJK punctuation, kana and ideographs
// begin. Used to check a message's language without fixing its wording.
bool holdsJapanese(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x3000) return true;
  return false;
}
}  // namespace

// Each slot builds its own WindowFixture, so files, messages and window state never carry over
// between tests. A slot with a _data partner runs once per row added there.
class Form2Test : public QObject {
  Q_OBJECT
 private slots:
  void loadState();
  void presets_data();
  void presets();
  void otherTargetThenComputeIsRefused();
  void computeValidation_data();
  void computeValidation();
  void computeWritesSpectrumFile_data();
  void computeWritesSpectrumFile();
  void cursorFollowsPointer();
  void cursorAtTheTopEnd();
  void arrowKeysStopAtTheEnds();
  void firstRightArrowMarksBinOne();
  void nothingWhileNoSpectrumIsShown();
  void arrowKeysReachCursorFromAnOptionButton();
  void pointerMoveOverThePlotWidget();
  void curveColoursOnTheSurface();
  void clearErasesCurvesAndKeepsFile();
  void exitRemovesHandOverFiles_data();
  void exitRemovesHandOverFiles();
  void badLeadTable_data();
  void badLeadTable();
  void buttonsOpenTheOtherWindows();
  void filterMaterialInFreeSpace();
  void filterMaterialInSpectrumFile_data();
  void filterMaterialInSpectrumFile();
  void unreadableMaterialKeepsTheFormer_data();
  void unreadableMaterialKeepsTheFormer();
  void machineParametersCarryTheMaterial();
};

void Form2Test::loadState() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  // Loading with a readable Lead.dat raises no message.
  QVERIFY(f.messages.messages.empty());
  QCOMPARE(text(form, "Text2"), QStringLiteral("10.0"));
  QCOMPARE(text(form, "Text5"), QStringLiteral("29"));
  QCOMPARE(text(form, "Text1"), QStringLiteral("10.5"));  // not the 10.8 of the 10 MV preset
  QVERIFY(checked(form, "Option9"));
  QVERIFY(checked(form, "Option10"));
  QVERIFY(checked(form, "Option1"));
  QVERIFY(!checked(form, "Option8"));  // the design-time 6 MV gave way
  QCOMPARE(form.curveColour(), 12);
  QVERIFY(!child<QCheckBox>(form, "Check1")->isChecked());
  // The cursor read-out boxes, their captions and the two cross-hair lines stay hidden until a
  // spectrum is drawn and the pointer enters the plot.
  for (const char* hidden : {"Text3", "Text4", "Label13", "Label14", "Label15", "Line1", "Line2"})
    QVERIFY2(child<QWidget>(form, hidden)->isHidden(), hidden);
  QVERIFY(text(form, "Text3").isEmpty() && text(form, "Text4").isEmpty());
  // Command4 and Command5 act on a computed spectrum, so both start disabled. Command6 does not
  // need one.
  QVERIFY(!child<QPushButton>(form, "Command4")->isEnabled());
  QVERIFY(!child<QPushButton>(form, "Command5")->isEnabled());
  QVERIFY(child<QPushButton>(form, "Command6")->isEnabled());
  QCOMPARE(form.spectrumCount(), 0);
  QVERIFY(!form.spectrumShown());
  // 0 means no bin is marked yet; bins are numbered from 1.
  QCOMPARE(form.cursorBin(), 0);
  QCOMPARE(form.windowTitle(), QStringLiteral("  High Energy X-ray spectrum by Schiff's formula"));
  // Tooltips keep their blanks; Command5 shares Command1's.
  QCOMPARE(child<QPushButton>(form, "Command1")->toolTip(),
           QStringLiteral(" Draw spectrum graph "));
  QCOMPARE(child<QPushButton>(form, "Command5")->toolTip(),
           QStringLiteral(" Draw spectrum graph "));
  QCOMPARE(child<QPushButton>(form, "Command3")->toolTip(),
           QStringLiteral(" Clear spectra graphs "));
  QCOMPARE(child<QPushButton>(form, "Command2")->toolTip(), QStringLiteral(" bye bye "));
  QCOMPARE(form.size(), QSize(1024, 750));  // 15360 × 11250 twips
  // The empty frame is drawn at load: black frame line at the plot's left edge, mid-height.
  QCOMPARE(form.picture3().pixelAt(0, 500), QColor(0, 0, 0));
}

// Each row: an option picked first (or empty), the option clicked, then what the boxes,
// the target group and the focus show. Boxes not named by a preset keep the load values.
void Form2Test::presets_data() {
  // target names the option that must be checked afterwards. For a target preset it is the clicked
  // option itself; for an energy preset it is the target that preset selects.
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("target");     // the target option selected afterwards
  QTest::addColumn<QString>("energy");     // Text2
  QTest::addColumn<QString>("z");          // Text5
  QTest::addColumn<QString>("thickness");  // Text1
  // True for the その他 rows, which empty their boxes and move the focus to Text2 for typing.
  QTest::addColumn<bool>("focusToEnergy");
  // Text1 must keep the preset's leading blank, so the comparison is of the raw string.
  QTest::newRow(" 4 MV: tungsten, leading blank kept") << ""
                                                       << "Option7"
                                                       << "Option11"
                                                       << "4.0"
                                                       << "74"
                                                       << " 4.5" << false;
  QTest::newRow(" 6 MV") << ""
                         << "Option8"
                         << "Option11"
                         << "6.0"
                         << "74"
                         << "6.5" << false;
  // 10 MV after 4 MV must bring copper back and set 10.8 mm, unlike the load state's 10.5.
  QTest::newRow("10 MV after 4 MV") << "Option7"
                                    << "Option9"
                                    << "Option10"
                                    << "10.0"
                                    << "29"
                                    << "10.8" << false;
  QTest::newRow("15 MV") << ""
                         << "Option12"
                         << "Option10"
                         << "15.0"
                         << "29"
                         << "17.5" << false;
  // Energy その他 empties Text2 and Text1. After 4 MV it also restores copper and Z 29 rather than
  // keeping tungsten's 74.
  QTest::newRow("energy その他 after 4 MV") << "Option7"
                                            << "Option15"
                                            << "Option10"
                                            << ""
                                            << "29"
                                            << "" << true;
  // A target preset changes only Text5; energy and thickness keep the load values.
  QTest::newRow("tungsten") << ""
                            << "Option11"
                            << "Option11"
                            << "10.0"
                            << "74"
                            << "10.5" << false;
  QTest::newRow("platinum") << ""
                            << "Option14"
                            << "Option14"
                            << "10.0"
                            << "78"
                            << "10.5" << false;
  QTest::newRow("copper after platinum") << "Option14"
                                         << "Option10"
                                         << "Option10"
                                         << "10.0"
                                         << "29"
                                         << "10.5" << false;
  // Target その他 empties only Text5 yet still moves the focus to Text2.
  QTest::newRow("target その他") << ""
                                 << "Option13"
                                 << "Option13"
                                 << "10.0"
                                 << ""
                                 << "10.5" << true;
}

void Form2Test::presets() {
  QFETCH(QString, before);
  QFETCH(QString, option);
  QFETCH(QString, target);
  QFETCH(QString, energy);
  QFETCH(QString, z);
  QFETCH(QString, thickness);
  QFETCH(bool, focusToEnergy);
  WindowFixture f;
  Form2& form = f.workbench->form2();
  showActive(form);
  // The 'before' option is clicked on its own first, so a row can check what the second click
  // overrides.
  if (!before.isEmpty()) child<QRadioButton>(form, before.toLatin1().constData())->click();
  QPushButton* command1 = child<QPushButton>(form, "Command1");
  // Focus is put on Command1 so the test can tell whether the clicked option moved it.
  command1->setFocus();
  // Energy and target options form separate groups. Only after a target click must the earlier
  // energy option still be checked.
  const bool energyOption =
      QStringList{"Option7", "Option8", "Option9", "Option12", "Option15"}.contains(option);
  // Captured after the 'before' click but before the click under test, so it holds what that click
  // must leave alone.
  const QString energySelectedBefore = [&] {
    for (const char* n : {"Option7", "Option8", "Option9", "Option12", "Option15"})
      if (checked(form, n)) return QString::fromLatin1(n);
    return QString();
  }();
  child<QRadioButton>(form, option.toLatin1().constData())
      ->click();  // a click that does not take the focus
  QCOMPARE(text(form, "Text2"), energy);
  QCOMPARE(text(form, "Text5"), z);
  QCOMPARE(text(form, "Text1"), thickness);
  QVERIFY(checked(form, target.toLatin1().constData()));
  if (!energyOption)  // choosing a target leaves the energy option alone
    QVERIFY(checked(form, energySelectedBefore.toLatin1().constData()));
  QWidget* expectedFocus =
      focusToEnergy ? static_cast<QWidget*>(child<QLineEdit>(form, "Text2")) : command1;
  // Either Text2 took the focus, or it stayed on Command1.
  QCOMPARE(QApplication::focusWidget(), expectedFocus);
  QVERIFY(f.messages.messages.empty());
  QVERIFY(!QFile::exists(f.path("S_SPCTL.dat")));  // presets compute nothing
}

void Form2Test::otherTargetThenComputeIsRefused() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  // Target その他 empties Text5, so the compute fails the emptiness check.
  child<QRadioButton>(form, "Option13")->click();
  click(form, "Command1");
  QCOMPARE(f.messageTexts(), QStringList{conditionsMissing});
  QCOMPARE(f.messages.messages.front().icon, MessageSink::Icon::Exclamation);
}

// Each row: the three boxes, then the message (empty: accepted and computed).
void Form2Test::computeValidation_data() {
  QTest::addColumn<QString>("energy");
  QTest::addColumn<QString>("z");
  QTest::addColumn<QString>("thickness");
  QTest::addColumn<QString>("message");
  QTest::newRow("energy box empty") << ""
                                    << "29"
                                    << "10.5" << conditionsMissing;
  QTest::newRow("Z box empty") << "10.0"
                               << ""
                               << "10.5" << conditionsMissing;
  QTest::newRow("thickness box empty") << "10.0"
                                       << "29"
                                       << "" << conditionsMissing;
  // Only an exactly empty box counts as missing. One blank in the thickness box passes and
  // computes.
  QTest::newRow("thickness box one blank passes") << "10.0"
                                                  << "29"
                                                  << " "
                                                  << "";
  // The upper limit is inclusive: 20 computes and 20.01 is refused.
  QTest::newRow("energy 20 accepted") << "20"
                                      << "29"
                                      << "10.5"
                                      << "";
  QTest::newRow("energy 20.01 refused") << "20.01"
                                        << "29"
                                        << "10.5" << energyAboveLimit;
  QTest::newRow("empty wins over the limit") << "25"
                                             << ""
                                             << "10.5" << conditionsMissing;
  // A negative thickness would make the lead amplify the beam.
  QTest::newRow("negative thickness refused")
      << "10.0"
      << "29"
      << "-2.0" << QString::fromUtf8(core::messages::kThicknessNegative);
}

void Form2Test::computeValidation() {
  QFETCH(QString, energy);
  QFETCH(QString, z);
  QFETCH(QString, thickness);
  QFETCH(QString, message);
  WindowFixture f;
  Form2& form = f.workbench->form2();
  setText(form, "Text2", energy);
  setText(form, "Text5", z);
  setText(form, "Text1", thickness);
  click(form, "Command1");
  // An empty message column means the input must be accepted: no message, one spectrum shown and
  // S_SPCTL.dat written.
  if (message.isEmpty()) {
    QVERIFY2(f.messages.messages.empty(), qPrintable(f.messageTexts().join('|')));
    QVERIFY(form.spectrumShown());
    QCOMPARE(form.spectrumCount(), 1);
    QVERIFY(QFile::exists(f.path("S_SPCTL.dat")));
  } else {
    QCOMPARE(f.messageTexts(), QStringList{message});
    QCOMPARE(f.messages.messages.front().icon, MessageSink::Icon::Exclamation);
    QVERIFY(!form.spectrumShown());
    QCOMPARE(form.spectrumCount(), 0);
    QVERIFY(!QFile::exists(f.path("S_SPCTL.dat")));
    QVERIFY(!child<QPushButton>(form, "Command4")->isEnabled());
  }
}

// The last three lines of S_SPCTL.dat carry the leading numbers of the boxes
// (patterns "00.0", "000", "00.00"): the blank of " 4.5" is not written.
void Form2Test::computeWritesSpectrumFile_data() {
  QTest::addColumn<QString>("preset");
  QTest::addColumn<QStringList>("tail");
  // Zero-padded tail: energy with one decimal, Z with three digits, thickness with two decimals.
  // So 10.5 becomes 10.50, 29 becomes 029, and 4.0 becomes 04.0.
  QTest::newRow("load state (10 MV, 10.5 mm)") << "" << QStringList{"10.0", "029", "10.50"};
  QTest::newRow(" 4 MV") << "Option7" << QStringList{"04.0", "074", "04.50"};
  QTest::newRow("15 MV") << "Option12" << QStringList{"15.0", "029", "17.50"};
}

void Form2Test::computeWritesSpectrumFile() {
  QFETCH(QString, preset);
  QFETCH(QStringList, tail);
  WindowFixture f;
  Form2& form = f.workbench->form2();
  if (!preset.isEmpty()) child<QRadioButton>(form, preset.toLatin1().constData())->click();
  click(form, "Command1");
  QVERIFY(f.messages.messages.empty());
  const QStringList lines = f.lines("S_SPCTL.dat");
  // 400 bin lines followed by the three parameter lines, so lines.mid(400) is exactly the tail.
  QCOMPARE(lines.size(), 403);
  QCOMPARE(lines.mid(400), tail);
  // Each bin line starts with its centre energy in MeV. Centres lie 50 keV apart starting at 25
  // keV, so bin 1 prints 00.025.
  QVERIFY(lines.front().startsWith(QStringLiteral("00.025, ")));  // bin 1 centre, 25 keV
  // A successful compute enables Command4 and Command5 and shows the read-out boxes and captions.
  QVERIFY(child<QPushButton>(form, "Command4")->isEnabled());
  QVERIFY(child<QPushButton>(form, "Command5")->isEnabled());
  for (const char* shown : {"Text3", "Text4", "Label13", "Label14", "Label15"})
    QVERIFY2(!child<QWidget>(form, shown)->isHidden(), shown);
  // The spectrum is normalised to its highest bin.
  double highest = 0;
  for (int i = 1; i <= core::kSpectrumBins; ++i)
    highest = std::max(highest, form.spectrum().relativeFluence[i]);
  // QCOMPARE on doubles compares fuzzily, so the peak only has to equal 1 within rounding.
  QCOMPARE(highest, 1.0);
}

void Form2Test::cursorFollowsPointer() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  // A spectrum must be shown first; before that the plot ignores the pointer.
  click(form, "Command1");
  // Called with plot coordinates, x in keV. This bypasses the pixel mapping that
  // pointerMoveOverThePlotWidget covers.
  form.Picture3_MouseMove(30, 500);
  QCOMPARE(form.cursorBin(),
           2);  // the first centre at or right of x = 30 is 75 keV, not the nearer 25 keV
  // Text3 shows the marked centre in MeV with three decimals, so 75 keV reads 0.075.
  QCOMPARE(text(form, "Text3"), QStringLiteral("0.075"));
  QVERIFY(!child<QWidget>(form, "Line1")->isHidden() && !child<QWidget>(form, "Line2")->isHidden());
  QCOMPARE(form.picture3().cursor().shape(), Qt::CrossCursor);
  auto* line2 = static_cast<LineControl*>(child<QWidget>(form, "Line2"));
  // Line2, the vertical hair, stands at the marked bin's centre of 75 keV, not at the pointer's x
  // of 30.
  QCOMPARE(line2->x1(), 75.0);
  form.Picture3_MouseMove(10000, 500);
  QCOMPARE(form.cursorBin(),
           201);  // bin 200's centre (9975 keV) lies left of x; bin 201's (10025 keV) right
  QCOMPARE(text(form, "Text3"), QStringLiteral("10.025"));
  // On the border of the plot area: lines hidden, boxes emptied, default pointer.
  form.Picture3_MouseMove(0, 500);
  QVERIFY(child<QWidget>(form, "Line1")->isHidden() && child<QWidget>(form, "Line2")->isHidden());
  QVERIFY(text(form, "Text3").isEmpty() && text(form, "Text4").isEmpty());
  QCOMPARE(form.picture3().cursor().shape(), Qt::ArrowCursor);
}

void Form2Test::cursorAtTheTopEnd() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  click(form, "Command1");
  // x = 19990 lies past bin 400's centre at 19975 keV. The cursor lands on bin 401 at 20025 keV,
  // one past the spectrum, where the read-out shows zero fluence.
  form.Picture3_MouseMove(19990, 500);
  QCOMPARE(form.cursorBin(), 401);
  QCOMPARE(text(form, "Text3"), QStringLiteral("20.025"));
  QCOMPARE(text(form, "Text4"), QStringLiteral("0.000"));
  auto* line1 = static_cast<LineControl*>(child<QWidget>(form, "Line1"));
  QCOMPARE(line1->y1(), 0.0);             // on the base line
  QTest::keyClick(&form, Qt::Key_Right);  // 402 is above 400: stays
  QCOMPARE(form.cursorBin(), 401);
  QCOMPARE(text(form, "Text3"), QStringLiteral("20.025"));
  // Left from 401 is allowed and reaches the last real bin at 19975 keV.
  QTest::keyClick(&form, Qt::Key_Left);
  QCOMPARE(form.cursorBin(), 400);
  QCOMPARE(text(form, "Text3"), QStringLiteral("19.975"));
}

void Form2Test::arrowKeysStopAtTheEnds() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  click(form, "Command1");
  // x = 20 is left of the first centre at 25 keV, so bin 1 is marked. Left from there would give
  // 0, below the first bin, and is ignored.
  form.Picture3_MouseMove(20, 500);
  QCOMPARE(form.cursorBin(), 1);
  QTest::keyClick(&form, Qt::Key_Left);
  QCOMPARE(form.cursorBin(), 1);
  QCOMPARE(text(form, "Text3"), QStringLiteral("0.025"));
  // 19960 keV marks bin 400 at 19975. Right would give 401, which the keys never reach although
  // the pointer can.
  form.Picture3_MouseMove(19960, 500);
  QCOMPARE(form.cursorBin(), 400);
  QTest::keyClick(&form, Qt::Key_Right);
  QCOMPARE(form.cursorBin(), 400);
  QTest::keyClick(&form, Qt::Key_Up);  // every other key is ignored
  QTest::keyClick(&form, Qt::Key_Down);
  QCOMPARE(form.cursorBin(), 400);
  // The keys neither show nor hide the lines: hidden by leaving the plot, they stay hidden.
  form.Picture3_MouseMove(-100, 500);
  // After x = -100 left the plot, the key still moves the bin from 400 to 399 and refills Text3.
  // The keys act on cursorBin whatever the pointer did.
  QTest::keyClick(&form, Qt::Key_Left);
  QCOMPARE(form.cursorBin(), 399);
  QVERIFY(child<QWidget>(form, "Line1")->isHidden());
  QCOMPARE(text(form, "Text3"), QStringLiteral("19.925"));
}

void Form2Test::firstRightArrowMarksBinOne() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  click(form, "Command1");
  // Computing marks no bin; the cursor stays 0 until the pointer or a key sets it.
  QCOMPARE(form.cursorBin(), 0);
  QTest::keyClick(&form, Qt::Key_Left);  // 0 − 1 is below 1: nothing
  QCOMPARE(form.cursorBin(), 0);
  QVERIFY(text(form, "Text3").isEmpty());
  // Right from 0 gives 1, which is in range, so the first Right marks bin 1.
  QTest::keyClick(&form, Qt::Key_Right);
  QCOMPARE(form.cursorBin(), 1);
  QCOMPARE(text(form, "Text3"), QStringLiteral("0.025"));
  QCOMPARE(text(form, "Text4"), QString::number(form.spectrum().relativeFluence[1] * 100.0, 'f',
                                                3));  // "##0.000" of the bin's percent
}

void Form2Test::nothingWhileNoSpectrumIsShown() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  // Before any compute, neither pointer nor keys touch the cursor or its boxes.
  form.Picture3_MouseMove(5000, 500);  // after load
  QTest::keyClick(&form, Qt::Key_Right);
  QCOMPARE(form.cursorBin(), 0);
  QVERIFY(text(form, "Text3").isEmpty());
  QVERIFY(child<QWidget>(form, "Line1")->isHidden());
  click(form, "Command1");
  form.Picture3_MouseMove(5000, 500);
  QCOMPARE(form.cursorBin(), 101);  // centre 5025 keV
  click(form, "Command3");          // Clear
  // After Clear the cursor no longer follows. The text read here must survive the later pointer
  // move and keys.
  const QString before = text(form, "Text3");
  form.Picture3_MouseMove(8000, 500);
  QTest::keyClick(&form, Qt::Key_Right);
  QTest::keyClick(&form, Qt::Key_Left);
  QCOMPARE(form.cursorBin(), 101);  // kept across Clear, not moved
  QCOMPARE(text(form, "Text3"), before);
}

// While a spectrum is shown, an arrow key at a focused option button moves the cursor and
// is taken: the option group's selection (and with it the preset) stays as it is.
void Form2Test::arrowKeysReachCursorFromAnOptionButton() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  showActive(form);
  // The compute is needed, since keys reach the cursor only while a spectrum is shown.
  click(form, "Command1");
  auto* option9 = child<QRadioButton>(form, "Option9");
  option9->setFocus();
  QCOMPARE(QApplication::focusWidget(), option9);
  // The key is sent to the option button itself. The form still moves the cursor from 0 to 1 and
  // takes the key.
  QTest::keyClick(option9, Qt::Key_Right);
  QCOMPARE(form.cursorBin(), 1);
  QVERIFY(option9->isChecked());
  // Text1 staying 10.5, not the preset's 10.8, shows the 10 MV preset did not run again.
  QCOMPARE(text(form, "Text1"), QStringLiteral("10.5"));
  // In a text box the key moves the cursor and still reaches the box (the caret moves).
  auto* text2 = child<QLineEdit>(form, "Text2");
  text2->setFocus();
  text2->setCursorPosition(0);
  // In a line edit the key is not taken: the cursor moves to bin 2 and the caret from 0 to 1.
  QTest::keyClick(text2, Qt::Key_Right);
  QCOMPARE(form.cursorBin(), 2);
  QCOMPARE(text2->cursorPosition(), 1);
}

void Form2Test::pointerMoveOverThePlotWidget() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  showActive(form);
  click(form, "Command1");
  PictureBox& box = form.picture3();
  // Plot coordinates 5000 keV, 500 are mapped to box pixels, truncated to whole pixels, and sent
  // as a real mouse move relative to the client area.
  const QPointF pixel = box.coordinates().map(5000, 500);
  QTest::mouseMove(&box, box.clientOrigin() + QPoint(int(pixel.x()), int(pixel.y())));
  // The expected bin comes from the x that the truncated pixel maps back to, so the check does not
  // depend on how the rounding falls.
  const double x = box.coordinates().inverseMap(QPointF(int(pixel.x()), int(pixel.y()))).x();
  QCOMPARE(form.cursorBin(), spectrum_plot::cursorBinAt(x));
  QVERIFY(!child<QWidget>(form, "Line2")->isHidden());
}

void Form2Test::curveColoursOnTheSurface() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  PictureBox& box = form.picture3();
  click(form, "Command1");  // 10 MV in RED
  // The fluence is copied into a local value, because form.spectrum() reflects only the latest
  // compute.
  const spectrum_plot::Fluence first = form.spectrum().relativeFluence;
  // Changing options between computes does not clear the plot; the second curve is added to the
  // same surface.
  child<QRadioButton>(form, "Option8")->click();  // 6 MV
  child<QRadioButton>(form, "Option6")->click();  // BLACK
  click(form, "Command1");
  const spectrum_plot::Fluence second = form.spectrum().relativeFluence;
  // At 6.5 MeV (bin 130) the 6 MV curve runs along the base line, the 10 MV one well above it;
  // at 3 MeV (bin 60) the later, black curve is drawn over everything.
  QCOMPARE(second[130], 0.0);
  // The pixel at 1000 times the fluence is the curve's point at that bin. There the 6 MV curve
  // sits on the base line, so only the red curve can own it.
  QVERIFY(first[130] > 0.03);
  QCOMPARE(box.pixelAt(core::binEnergy(130), 1000 * first[130]), QColor(255, 0, 0));
  QCOMPARE(box.pixelAt(core::binEnergy(60), 1000 * second[60]), QColor(0, 0, 0));
  // Both cross-hair lines take the colour of the latest curve.
  QCOMPARE(static_cast<LineControl*>(child<QWidget>(form, "Line1"))->colour(), QColor(0, 0, 0));
  QCOMPARE(static_cast<LineControl*>(child<QWidget>(form, "Line2"))->colour(), QColor(0, 0, 0));
  // The drawing survives showing, hiding and showing the window again.
  form.show();
  form.hide();
  form.show();
  QCOMPARE(box.pixelAt(core::binEnergy(130), 1000 * first[130]), QColor(255, 0, 0));
}

void Form2Test::clearErasesCurvesAndKeepsFile() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  PictureBox& box = form.picture3();
  click(form, "Command1");
  const double y = 1000 * form.spectrum().relativeFluence[100];  // 5 MeV, on the falling side
  QCOMPARE(box.pixelAt(core::binEnergy(100), y), QColor(255, 0, 0));
  // The cursor is placed first so Clear can be seen to hide the read-out boxes.
  form.Picture3_MouseMove(5000, 500);
  click(form, "Command3");
  // Clear paints the surface white and draws the empty frame again.
  QCOMPARE(box.pixelAt(core::binEnergy(100), y), QColor(Qt::white));
  QCOMPARE(box.pixelAt(0, 500), QColor(0, 0, 0));  // the frame is drawn again
  QCOMPARE(form.spectrumCount(), 0);
  QVERIFY(!form.spectrumShown());
  QVERIFY(!child<QPushButton>(form, "Command4")->isEnabled());
  QVERIFY(child<QWidget>(form, "Text3")->isHidden());
  QVERIFY(!child<QWidget>(form, "Line1")->isHidden());  // the cross-hair lines are left as they are
  // The hand-over file from the compute stays; Clear does not delete it.
  QVERIFY(QFile::exists(f.path("S_SPCTL.dat")));
}

void Form2Test::exitRemovesHandOverFiles_data() {
  QTest::addColumn<bool>("filesPresent");
  QTest::addColumn<bool>("byClosing");
  QTest::newRow("Exit with the three files") << true << false;
  QTest::newRow("Exit with none of them") << false << false;
  QTest::newRow("closing the window") << true << true;
}

void Form2Test::exitRemovesHandOverFiles() {
  QFETCH(bool, filesPresent);
  QFETCH(bool, byClosing);
  WindowFixture f;
  Form2& form = f.workbench->form2();
  form.show();
  // These three hand-over files are deleted on exit. Any other file in the folder, here keep.tmr,
  // must stay.
  const QStringList handOver{"S_SPCTL.dat", "New_result.dat", "B2F.dat"};
  // With filesPresent false, deleting absent files must still end without a message.
  if (filesPresent)
    for (const QString& name : handOver) f.writeFile(name, "x\r\n");
  f.writeFile("keep.tmr", "x\r\n");
  // Closing the window from its frame must take the same path as Command2.
  if (byClosing)
    form.close();
  else
    click(form, "Command2");
  for (const QString& name : handOver) QVERIFY2(!QFile::exists(f.path(name)), qPrintable(name));
  QVERIFY(QFile::exists(f.path("keep.tmr")));
  QVERIFY(f.messages.messages.empty());
  // Either way the program is marked ended and asks the application to quit once.
  QVERIFY(f.workbench->programEnded());
  QCOMPARE(f.quitCalls, 1);
  QVERIFY(!form.isVisible());
}

void Form2Test::badLeadTable_data() {
  QTest::addColumn<QByteArray>("content");  // empty: no Lead.dat at all
  QTest::newRow("missing") << QByteArray();
  // The row starting with abc cannot be read as numbers.
  QTest::newRow("malformed row") << QByteArray(
      "Lead\r\n3, 11.35\r\n0.01, 1, 2, 3, 4, 5\r\nabc, 1, 2\r\n");
}

void Form2Test::badLeadTable() {
  QFETCH(QByteArray, content);
  // The fixture leaves Lead.dat out, so each row decides whether it exists. It is written before
  // form2() is first called, and a single message is then expected.
  WindowFixture f(WindowFixture::WithoutLead);
  if (!content.isEmpty()) f.writeFile("Lead.dat", content);
  Form2& form = f.workbench->form2();
  QCOMPARE(f.messages.messages.size(), std::size_t(1));
  const QString message = f.messageTexts().front();
  QVERIFY2(message.contains(QStringLiteral("Lead.dat")), qPrintable(message));
  QVERIFY(form.leadFailure().has_value());
  QCOMPARE(text(form, "Text2"), QStringLiteral("10.0"));  // the window is loaded all the same
  // The failure is kept: each compute attempt repeats the same message and draws nothing.
  click(form, "Command1");  // no spectrum without the lead coefficients
  QCOMPARE(f.messageTexts(), (QStringList{message, message}));
  QVERIFY(!form.spectrumShown());
  QVERIFY(!QFile::exists(f.path("S_SPCTL.dat")));
}

void Form2Test::buttonsOpenTheOtherWindows() {
  WindowFixture f;
  Form2& form = f.workbench->form2();
  form.show();
  click(form, "Command1");
  // Command4 and Command5 need the spectrum computed just above.
  click(form, "Command4");
  QVERIFY(f.workbench->form3().isVisible());
  click(form, "Command5");
  QVERIFY(f.workbench->form5().isVisible());
  // Command6 shows form1 and hides this window without ending the program. showAgain brings it
  // back.
  click(form, "Command6");
  QVERIFY(f.workbench->form1().isVisible());
  QVERIFY(!form.isVisible());
  form.showAgain();
  QVERIFY(form.isVisible());
  QVERIFY(!f.workbench->programEnded());
}

void Form2Test::filterMaterialInFreeSpace() {
  WindowFixture f(WindowFixture::SpectrumWindowLoaded);
  Form2& form = f.workbench->form2();
  auto* choice = child<QComboBox>(form, "FilterMaterial");
  QStringList names;
  // Five materials in this order, with lead's name first and selected at load.
  for (int i = 0; i < choice->count(); ++i) names << choice->itemText(i);
  QCOMPARE(names,
           (QStringList{QStringLiteral("鉛"), QStringLiteral("銅"), QStringLiteral("鉄（鋼）"),
                        QStringLiteral("タングステン"), QStringLiteral("アルミニウム")}));
  QCOMPARE(choice->currentText(), QStringLiteral("鉛"));
  QVERIFY(form.rect().contains(choice->geometry()));
  // Only named direct children are compared. Menus, and Label panels that fill a background behind
  // grouped controls, may lie under the choice.
  for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == choice || other->objectName().isEmpty() || other->inherits("QMenu")) continue;
    if (other->objectName().startsWith(QStringLiteral("Label")) && other->autoFillBackground())
      continue;  // panels behind groups of controls
    QVERIFY2(!choice->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
  }
}

void Form2Test::filterMaterialInSpectrumFile_data() {
  QTest::addColumn<int>("material");
  QTest::addColumn<QString>("thicknessLine");
  // Lead keeps the thickness line as it was; other materials add their symbol after a blank.
  QTest::newRow("lead") << int(core::Material::lead) << "10.50";
  QTest::newRow("copper") << int(core::Material::copper) << "10.50 Cu";
  QTest::newRow("tungsten") << int(core::Material::tungsten) << "10.50 W";
}

void Form2Test::filterMaterialInSpectrumFile() {
  QFETCH(int, material);
  QFETCH(QString, thicknessLine);
  const auto chosen = static_cast<core::Material>(material);
  WindowFixture f;
  // Copper and tungsten data must be beside the program before the window loads; Lead.dat comes
  // with the fixture.
  copyShipped(f, "Copper.dat");
  copyShipped(f, "Tungsten.dat");
  Form2& form = f.workbench->form2();
  click(form, "Command1");  // lead, as loaded
  const QByteArray leadFile = readBytes(f.path("S_SPCTL.dat"));
  QCOMPARE(leadFile, expectedSpectrumFile(core::Material::lead));
  const double leadMean = meanEnergy(form);

  chooseMaterial(form, chosen);
  QCOMPARE(form.filterMaterial(), chosen);
  click(form, "Command1");
  QVERIFY2(f.messages.messages.empty(), qPrintable(f.messageTexts().join('|')));
  // Index 402 is the last line, which holds the thickness.
  QCOMPARE(f.lines("S_SPCTL.dat").at(402), thicknessLine);
  QCOMPARE(readBytes(f.path("S_SPCTL.dat")), expectedSpectrumFile(chosen));
  // Copper attenuates less than lead per mm below the pair-production region: the same thickness
  // leaves more of the soft photons, a lower mean energy; tungsten, denser, the reverse.
  const double mean = meanEnergy(form);
  qInfo("mean photon energy: lead %.1f keV, chosen %.1f keV", leadMean, mean);
  // Copper must lower the mean by more than ten percent; tungsten only has to raise it.
  if (chosen == core::Material::copper) QVERIFY(mean < 0.9 * leadMean);
  if (chosen == core::Material::tungsten) QVERIFY(mean > leadMean);
  // Only when this environment variable names a folder is a picture of the window saved there, one
  // per data row.
  if (const QString shots = qEnvironmentVariable("CORVANE_SHOT_FOLDER"); !shots.isEmpty()) {
    form.show();
    form.grab().save(shots + QStringLiteral("/matwin_") +
                     QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
  }

  // The caption above the thickness names the material; with lead it reads as it always has.
  const QString name = QString::fromUtf8(core::materialInfo(chosen).japaneseName.data(),
                                         core::materialInfo(chosen).japaneseName.size());
  auto* caption = child<QLabel>(form, "Label9");
  QCOMPARE(caption->text(), QStringLiteral("（材質：%1）").arg(name));
  // Even longer material names must fit in the caption's width with its own font.
  QVERIFY(QFontMetrics(caption->font()).horizontalAdvance(caption->text()) <= caption->width());

  chooseMaterial(form, core::Material::lead);  // back to lead: today's file again
  QCOMPARE(caption->text(), QStringLiteral("（材質：鉛）"));
  // The font is compared with a fresh fixture's label, so switching materials must leave the font
  // unchanged.
  QCOMPARE(caption->font(), child<QLabel>(WindowFixture().workbench->form2(), "Label9")->font());
  // After Clear and a new compute with lead, the file must equal the first lead file byte for
  // byte.
  click(form, "Command3");
  click(form, "Command1");
  QCOMPARE(readBytes(f.path("S_SPCTL.dat")), leadFile);
}

void Form2Test::unreadableMaterialKeepsTheFormer_data() {
  QTest::addColumn<int>("former");           // the material chosen before
  QTest::addColumn<QByteArray>("tungsten");  // Tungsten.dat; empty: no file at all
  QTest::newRow("lead, file missing") << int(core::Material::lead) << QByteArray();
  // Copper.dat is always copied in; only Tungsten.dat is missing or broken.
  QTest::newRow("copper, file missing") << int(core::Material::copper) << QByteArray();
  QTest::newRow("lead, malformed row")
      << int(core::Material::lead)
      << QByteArray("Tungsten\r\n3, 19.3\r\n0.01, 1, 2, 3, 4, 5\r\nabc, 1, 2\r\n");
}

void Form2Test::unreadableMaterialKeepsTheFormer() {
  QFETCH(int, former);
  QFETCH(QByteArray, tungsten);
  const auto formerMaterial = static_cast<core::Material>(former);
  WindowFixture f;
  copyShipped(f, "Copper.dat");
  if (!tungsten.isEmpty()) f.writeFile("Tungsten.dat", tungsten);
  Form2& form = f.workbench->form2();
  chooseMaterial(form, formerMaterial);
  QVERIFY(f.messages.messages.empty());
  // Reading Tungsten.dat fails, giving one exclamation message that names the file, in Japanese.
  chooseMaterial(form, core::Material::tungsten);
  QCOMPARE(f.messages.messages.size(), std::size_t(1));
  QCOMPARE(f.messages.messages.front().icon, MessageSink::Icon::Exclamation);
  const QString message = f.messageTexts().front();
  QVERIFY2(message.contains(QStringLiteral("Tungsten.dat")) && holdsJapanese(message),
           qPrintable(message));
  // The choice springs back, and both the stored material and the shown name stay the former one.
  QCOMPARE(form.filterMaterial(), formerMaterial);
  QCOMPARE(child<QComboBox>(form, "FilterMaterial")->currentText(),
           QString::fromUtf8(core::materialInfo(formerMaterial).japaneseName.data()));
  click(form, "Command1");  // computed through the former filter, as the choice shows
  QCOMPARE(readBytes(f.path("S_SPCTL.dat")), expectedSpectrumFile(formerMaterial));
}

void Form2Test::machineParametersCarryTheMaterial() {
  WindowFixture f;
  copyShipped(f, "Copper.dat");
  Form2& form = f.workbench->form2();
  // The load state reports lead.
  QCOMPARE(form.machineParameters().material, core::Material::lead);
  // The parameters are the three box texts plus the material; setting them also sets the material
  // choice.
  const MachineParameters copper{QStringLiteral("10.0"), QStringLiteral("29"),
                                 QStringLiteral("10.5"), core::Material::copper};
  form.setMachineParameters(copper);
  QCOMPARE(form.machineParameters(), copper);
  QCOMPARE(child<QComboBox>(form, "FilterMaterial")->currentText(), QStringLiteral("銅"));
  click(form, "Command1");
  QCOMPARE(readBytes(f.path("S_SPCTL.dat")), expectedSpectrumFile(core::Material::copper));
  // Parameters written without a material name lead, as before the choice existed.
  form.setMachineParameters({QStringLiteral("10.0"), QStringLiteral("29"), QStringLiteral("10.5")});
  QCOMPARE(form.filterMaterial(), core::Material::lead);
  QVERIFY(f.messages.messages.empty());
}

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot in declaration
// order.
QTEST_MAIN(Form2Test)
#include "form2_test.moc"
