// The simulation launch dialog: B2F.dat as written, the empty-name message,
// and the process start through the recording seam (success and failure).
#include "form5.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "core/messages.h"
#include "form2.h"
#include "window_fixture.h"

// Every slot makes its own WindowFixture, whose recording launcher and message sink keep the
// starts, messages and questions that the checks read.
class Form5Test : public QObject {
  Q_OBJECT
 private slots:
  void openingResetsBoxes();
  void writesRunParametersAndStarts_data();
  void writesRunParametersAndStarts();
  void emptyNameGivesMessageAndWritesNothing();
  void refusesEntriesItCannotHandOver_data();
  void refusesEntriesItCannotHandOver();
  void asksBeforeOverwritingResult_data();
  void asksBeforeOverwritingResult();
  void asksBeforeRoundingHistoryTotal();
  void parallelRunAndTitle();
  void secondOkWhileStartingStartsNothing();
  void failingStartKeepsDialogOpen();
  void unwritableRunParametersKeepDialogOpen();
  void cancelLeavesRunParameters();
};

namespace {
// Opens the dialog and types into it, as the user would after opening.
void openAndType(Form5& form, const QString& name, const QString& histories) {
  // The dialog is opened before typing, because opening resets both boxes and would discard
  // anything typed earlier.
  form.openFromSpectrumWindow();
  auto* text1 = control<QLineEdit>(form, "Text1");
  auto* text2 = control<QLineEdit>(form, "Text2");
  // Each box is cleared before its key clicks, so the text typed replaces the opening defaults.
  text1->clear();
  QTest::keyClicks(text1, name);
  text2->clear();
  QTest::keyClicks(text2, histories);
}

// Command6 on form2 is the results button. Several tests disable it first, so its state afterwards
// shows whether a start went through.
QPushButton* resultsButton(Workbench& workbench) {
  return control<QPushButton>(workbench.form2(), "Command6");
}
}  // namespace

// Values typed at one opening must not survive the next: the name empties, the history total
// returns to 30000000, and focus goes to OK.
void Form5Test::openingResetsBoxes() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  Form5& form = s.workbench->form5();
  openAndType(form, "old", "12");
  // The dialog is hidden directly rather than through Cancel, so only the reopening path can be
  // doing the reset.
  form.hide();
  form.openFromSpectrumWindow();
  QVERIFY(form.isVisible());
  QCOMPARE(control<QLineEdit>(form, "Text1")->text(), QString());
  QCOMPARE(control<QLineEdit>(form, "Text2")->text(), QString("30000000"));
  QCOMPARE(form.focusWidget(), control<QPushButton>(form, "Command1"));  // focus on OK
  // The title is compared exactly, trailing blank included.
  QCOMPARE(form.windowTitle(), QString("TMR and TPR_20,10 Calculation "));
}

// Expected bytes follow the launch dialog's rules: the name as typed plus
// ".tmr", the history total by "0.000E+00", CR LF lines. A history total is
// read as exactly the count typed (digit groups and exponents included).
void Form5Test::writesRunParametersAndStarts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("histories");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("run1, default histories") << "run1"
                                           << "30000000" << QByteArray("run1.tmr\r\n3.000E+07\r\n");
  // "1e6" is read as 1000000 and written as 1.000E+06. The typed ".tmr" stays, so ".tmr" is
  // appended again.
  QTest::newRow("extension typed stays") << "run1.tmr"
                                         << "1e6" << QByteArray("run1.tmr.tmr\r\n1.000E+06\r\n");
  QTest::newRow("single blank name") << " "
                                     << "1000" << QByteArray(" .tmr\r\n1.000E+03\r\n");
  QTest::newRow("exponent with sign") << "r"
                                      << "2.5E+07" << QByteArray("r.tmr\r\n2.500E+07\r\n");
  // Commas and blanks between digit groups are dropped: "30,000,000" counts as 30000000, written
  // as 3.000E+07.
  QTest::newRow("digit groups are the count typed")
      << "r"
      << "30,000,000" << QByteArray("r.tmr\r\n3.000E+07\r\n");
  QTest::newRow("blank digit groups") << "r"
                                      << "30 000 000" << QByteArray("r.tmr\r\n3.000E+07\r\n");
  // A name of sixteen ASCII bytes is accepted. The refusal test shows seventeen is refused.
  QTest::newRow("sixteen bytes") << "abcdefghijklmnop"
                                 << "3.0E+07"
                                 << QByteArray("abcdefghijklmnop.tmr\r\n3.000E+07\r\n");
  QTest::newRow("four significant digits, rounding agreed")
      << "r"
      << "1234567" << QByteArray("r.tmr\r\n1.235E+06\r\n");
}

void Form5Test::writesRunParametersAndStarts() {
  QFETCH(QString, name);
  QFETCH(QString, histories);
  QFETCH(QByteArray, expected);
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  resultsButton(*s.workbench)->setEnabled(false);
  Form5& form = s.workbench->form5();
  openAndType(form, name, histories);
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  // B2F.dat is written into the working folder, and a single start is recorded there.
  QCOMPARE(readBytes(s.path("B2F.dat")), expected);
  QCOMPARE(s.launcher.startedIn, std::vector<QString>{s.workbench->workingFolder()});
  // The launcher is told the result file name as the name typed plus ".tmr". With the check box
  // unticked, no arguments are passed.
  QCOMPARE(s.launcher.starts[0].resultFileName, name + ".tmr");
  QCOMPARE(s.launcher.starts[0].arguments, QStringList{});  // the plain run
  QVERIFY(s.messages.messages.empty());
  // Only a count that B2F.dat holds rounded is asked about.
  QCOMPARE(s.messages.questions.size(), std::size_t{histories == "1234567" ? 1u : 0u});
  QVERIFY(!form.isVisible());
  QVERIFY(resultsButton(*s.workbench)->isEnabled());
}

// An empty name gives one message, shown with no icon here. Nothing is written and nothing is
// started.
void Form5Test::emptyNameGivesMessageAndWritesNothing() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  resultsButton(*s.workbench)->setEnabled(false);
  Form5& form = s.workbench->form5();
  form.openFromSpectrumWindow();
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(s.messages.messages.size(), std::size_t{1});
  QCOMPARE(s.messages.messages[0].text, QString(" 保存ファイル名を入力して下さい "));
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::None);
  QVERIFY(!QFileInfo::exists(s.path("B2F.dat")));
  QVERIFY(s.launcher.startedIn.empty());
  QVERIFY(form.isVisible());
  // The history total keeps its default, and the results button stays disabled because nothing
  // started.
  QCOMPARE(control<QLineEdit>(form, "Text2")->text(), QString("30000000"));
  QVERIFY(!resultsButton(*s.workbench)->isEnabled());
}

// Each row pairs one bad entry with the message constant that must be the single message shown.
void Form5Test::refusesEntriesItCannotHandOver_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("histories");
  QTest::addColumn<QString>("message");
  const auto m = [](const char* utf8) { return QString::fromUtf8(utf8); };
  using namespace core::messages;
  QTest::newRow("letters only") << "r"
                                << "abc" << m(kHistoryTotalNotANumber);
  QTest::newRow("number then letter") << "r"
                                      << "2.5E+07x" << m(kHistoryTotalNotANumber);
  // "3,5" is not read as 3.5 with a decimal comma; it is refused as not a number.
  QTest::newRow("decimal comma") << "r"
                                 << "3,5" << m(kHistoryTotalNotANumber);
  // 2.5 parses as a number but is not whole, which gives a different message from the rows above.
  QTest::newRow("fraction") << "r"
                            << "2.5" << m(kHistoryTotalNotWhole);
  QTest::newRow("zero") << "r"
                        << "0" << m(kHistoryTotalOutOfRange);
  // 2147483648 is 2^31, one past the largest 32-bit signed value. It is refused as out of range,
  // as zero is.
  QTest::newRow("2^31") << "r"
                        << "2147483648" << m(kHistoryTotalOutOfRange);
  // Seventeen ASCII bytes is one more than the sixteen-byte name accepted in the writing test.
  QTest::newRow("17 bytes") << "abcdefghijklmnopq"
                            << "30000000" << m(kResultNameTooLong);
  QTest::newRow("6 kanji, 18 bytes") << "計算結果保存名"
                                     << "30000000" << m(kResultNameTooLong);
  // A folder separator and a tab each make the name unusable as a file name.
  QTest::newRow("folder separator") << "a/b"
                                    << "30000000" << m(kResultNameNotAFileName);
  QTest::newRow("control character") << "a\tb"
                                     << "30000000" << m(kResultNameNotAFileName);
}

// Refused with the message, exclamation icon: nothing written, nothing started, dialog open.
void Form5Test::refusesEntriesItCannotHandOver() {
  QFETCH(QString, name);
  QFETCH(QString, histories);
  QFETCH(QString, message);
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  writeBytes(s.path("B2F.dat"), "before.tmr\r\n1.000E+03\r\n");
  Form5& form = s.workbench->form5();
  form.openFromSpectrumWindow();
  // setText puts each entry in as given, tab included, without going through key clicks.
  control<QLineEdit>(form, "Text1")->setText(name);
  control<QLineEdit>(form, "Text2")->setText(histories);
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(s.messageTexts(), QStringList{message});
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::Exclamation);
  QCOMPARE(readBytes(s.path("B2F.dat")), QByteArray("before.tmr\r\n1.000E+03\r\n"));
  QVERIFY(s.launcher.startedIn.empty());
  QVERIFY(form.isVisible());
  // The refused history total stays in its box.
  QCOMPARE(control<QLineEdit>(form, "Text2")->text(), histories);
}

void Form5Test::asksBeforeOverwritingResult_data() {
  QTest::addColumn<bool>("answer");
  QTest::newRow("yes: the run starts") << true;
  QTest::newRow("no: nothing happens") << false;
}

// An existing run1.tmr makes OK ask first. The queued answer decides whether the run starts.
void Form5Test::asksBeforeOverwritingResult() {
  QFETCH(bool, answer);
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  writeBytes(s.path("run1.tmr"), "earlier result");
  s.messages.answers = {answer};
  Form5& form = s.workbench->form5();
  openAndType(form, "run1", "30000000");
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(
      s.messages.questions,
      std::vector<QString>{QString::fromUtf8(core::messages::kResultFileExists).arg("run1.tmr")});
  // B2F.dat is written and the run started only on yes. On yes the dialog closes; on no it stays
  // open.
  QCOMPARE(QFileInfo::exists(s.path("B2F.dat")), answer);
  QCOMPARE(s.launcher.startedIn.size(), std::size_t{answer ? 1u : 0u});
  QCOMPARE(form.isVisible(), !answer);
  // The dialog itself never touches the existing result file, and the recording launcher runs
  // nothing, so the earlier content remains.
  QCOMPARE(readBytes(s.path("run1.tmr")), QByteArray("earlier result"));
  QVERIFY(s.messages.messages.empty());

  // A folder of that name cannot be replaced by the result file: refused, not asked.
  WindowFixture t(WindowFixture::SpectrumWindowLoaded);
  // A folder named run1.tmr stands where the result file would go, so the entry is refused with a
  // message instead of a question.
  QVERIFY(QDir(t.folder.path()).mkdir("run1.tmr"));
  Form5& other = t.workbench->form5();
  openAndType(other, "run1", "30000000");
  QTest::mouseClick(control<QPushButton>(other, "Command1"), Qt::LeftButton);
  QVERIFY(t.messages.questions.empty());
  QCOMPARE(t.messageTexts(),
           QStringList{QString::fromUtf8(core::messages::kResultNameIsAFolder).arg("run1.tmr")});
  QVERIFY(t.launcher.startedIn.empty());
}

// The rounding question receives the text as typed, its four-digit written form and the count that
// form stands for. For "1,234,567" these are 1.235E+06 and 1235000.
void Form5Test::asksBeforeRoundingHistoryTotal() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  // Answering no to the rounding question leaves nothing written or started, and the dialog stays
  // open.
  s.messages.answers = {false};
  Form5& form = s.workbench->form5();
  openAndType(form, "r", "1,234,567");
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(s.messages.questions,
           std::vector<QString>{QString::fromUtf8(core::messages::kHistoryTotalRounded)
                                    .arg("1,234,567", "1.235E+06", "1235000")});
  QVERIFY(!QFileInfo::exists(s.path("B2F.dat")));
  QVERIFY(s.launcher.startedIn.empty());
  QVERIFY(form.isVisible());
}

// The check box asks for the parallel run; unticked at start, it keeps its choice.
void Form5Test::parallelRunAndTitle() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  Form5& form = s.workbench->form5();
  form.openFromSpectrumWindow();
  auto* box = control<QCheckBox>(form, "Check1");
  // The label shows QThread::idealThreadCount(), so the expected text is built from the same call.
  QCOMPARE(box->text(), QString("並列計算（%1 コア）と不確かさ").arg(QThread::idealThreadCount()));
  QVERIFY(box->isEnabled());
  QVERIFY(!box->isChecked());
  // In the free band between the name box and the buttons, overlapping nothing.
  for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (other != box)
      QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
  // The check box must lie wholly inside the dialog, as well as clear of every direct child.
  QVERIFY(form.rect().contains(box->geometry()));
  box->setChecked(true);
  openAndType(form, "par", "1e6");
  QVERIFY(box->isChecked());  // kept when the dialog is opened again
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(s.launcher.starts.size(), std::size_t{1});
  // A ticked box adds "--threads auto" to the start.
  QCOMPARE(s.launcher.starts[0].arguments, (QStringList{"--threads", "auto"}));
  QCOMPARE(s.launcher.starts[0].resultFileName, QString("par.tmr"));
  form.openFromSpectrumWindow();
  QVERIFY(box->isChecked());
}

// While the start is watched the buttons are disabled and no event is processed
// inside OK: a second click queued behind the first starts nothing.
void Form5Test::secondOkWhileStartingStartsNothing() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  // With holdVerdict set, the recording launcher keeps the start pending until held() is called.
  // This keeps the dialog in its starting state.
  s.launcher.holdVerdict = true;
  resultsButton(*s.workbench)->setEnabled(false);
  Form5& form = s.workbench->form5();
  openAndType(form, "run1", "30000000");
  auto* ok = control<QPushButton>(form, "Command1");
  const QPoint centre = ok->rect().center();
  // A press and release are posted before the real click, so they wait in the event queue behind
  // it. If OK processed events while starting, this queued click would reach OK again.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(ok, new QMouseEvent(type, centre, ok->mapToGlobal(centre),
                                                    Qt::LeftButton, Qt::LeftButton, {}));
  QTest::mouseClick(ok, Qt::LeftButton);
  QCoreApplication::processEvents();
  QTest::mouseClick(ok, Qt::LeftButton);
  // Despite three clicks, exactly one start is recorded.
  QCOMPARE(s.launcher.startedIn.size(), std::size_t{1});
  QVERIFY(form.starting());
  QVERIFY(!ok->isEnabled());
  QVERIFY(!control<QPushButton>(form, "Command2")->isEnabled());
  QVERIFY(form.isVisible());
  QVERIFY(!resultsButton(*s.workbench)->isEnabled());
  // Releasing the verdict with std::nullopt ends the starting state. The dialog closes and the
  // buttons come back.
  s.launcher.held(std::nullopt);  // the run has started
  QVERIFY(!form.starting());
  QVERIFY(!form.isVisible());
  QVERIFY(resultsButton(*s.workbench)->isEnabled());
  QVERIFY(ok->isEnabled());
  QVERIFY(s.messages.messages.empty());
}

void Form5Test::failingStartKeepsDialogOpen() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  // The launcher is set to fail with this text. The dialog must show that text unchanged as its
  // one message, with the exclamation icon.
  s.launcher.failure = QStringLiteral("シミュレーションプログラム Dravik が見つかりません");
  resultsButton(*s.workbench)->setEnabled(false);
  Form5& form = s.workbench->form5();
  openAndType(form, "run1", "30000000");
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(s.launcher.startedIn.size(), std::size_t{1});
  QCOMPARE(s.messageTexts(), QStringList{*s.launcher.failure});
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::Exclamation);
  QVERIFY(form.isVisible());
  // After a failed start the typed name stays, the dialog stays open and the results button stays
  // disabled.
  QCOMPARE(control<QLineEdit>(form, "Text1")->text(), QString("run1"));
  QVERIFY(!resultsButton(*s.workbench)->isEnabled());
}

// A folder in the way of B2F.dat: the file cannot be created (whoever runs the test).
void Form5Test::unwritableRunParametersKeepDialogOpen() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  // A folder named B2F.dat blocks the file, so writing fails whatever the rights of the user
  // running the test.
  QVERIFY(QDir(s.folder.path()).mkdir("B2F.dat"));
  resultsButton(*s.workbench)->setEnabled(false);
  Form5& form = s.workbench->form5();
  openAndType(form, "run1", "30000000");
  QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
  QCOMPARE(s.messages.messages.size(), std::size_t{1});
  // The message names B2F.dat, and no start follows a failed write.
  QVERIFY2(s.messages.messages[0].text.contains("B2F.dat"),
           qPrintable(s.messages.messages[0].text));
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::Exclamation);
  QVERIFY(s.launcher.startedIn.empty());
  QVERIFY(form.isVisible());
  QVERIFY(!resultsButton(*s.workbench)->isEnabled());
}

void Form5Test::cancelLeavesRunParameters() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  writeBytes(s.path("B2F.dat"), "before.tmr\r\n1.000E+03\r\n");
  Form5& form = s.workbench->form5();
  openAndType(form, "run2", "5");
  QTest::mouseClick(control<QPushButton>(form, "Command2"), Qt::LeftButton);
  QVERIFY(!form.isVisible());
  QCOMPARE(readBytes(s.path("B2F.dat")), QByteArray("before.tmr\r\n1.000E+03\r\n"));
  QVERIFY(s.launcher.startedIn.empty());
  QVERIFY(s.messages.messages.empty());
}

QTEST_MAIN(Form5Test)
#include "form5_test.moc"
