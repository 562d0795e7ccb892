// Every dialog and message of the windows speaks Japanese: each window is walked through the
// situations that raise its messages and questions, and the real message box and save dialog are
// opened on the offscreen platform; every text seen may hold no English word, file names, paths,
// units and a few names aside.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "file_lists.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "form5.h"
#include "messages.h"
#include "picture_box.h"
#include "plot_export.h"
#include "tuning_window.h"
#include "window_fixture.h"

namespace {

// Units, file kinds, the programs' names and the symbols of the windows' quantities.
const QStringList allowed = {
    QStringLiteral("MeV"), QStringLiteral("keV"), QStringLiteral("mm"),
    QStringLiteral("cm"),  QStringLiteral("MB"),  QStringLiteral("OK"),
    QStringLiteral("TMR"), QStringLiteral("TPR"), QStringLiteral("PNG"),
    QStringLiteral("SVG"), QStringLiteral("CSV"), QStringLiteral("Corvane"),
    QStringLiteral("Pb"),  QStringLiteral("Cu"),  QStringLiteral("Fe"),
    QStringLiteral("Al"),  QStringLiteral("RMS"), QStringLiteral("Dravik")};

// The English words of `text`: runs of two or more Latin letters outside file names and paths
// that are not allowed above.
QStringList englishWords(QString text) {
  static const QRegularExpression fileName(
      QStringLiteral(R"([\w.\-]*\.(tmr|std|unc|sum|lib|partial|dat|csv|png|svg|old|lock)\b)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression path(QStringLiteral(R"((/[^\s/「」（）()、:：]+)+/?)"));
  static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|「[^」]*」"));
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  text.remove(quoted).remove(fileName).remove(path);
  QStringList found;
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString w = it.next().captured();
    if (!allowed.contains(w)) found << w;
  }
  return found;
}

// Every text a dialog shows: labels, buttons, boxes, the headings of its lists and what its file
// list says of each file (its kind and date, not its name), tips.
QStringList visibleTexts(QWidget& dialog) {
  QStringList texts{dialog.windowTitle()};
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&dialog)) continue;
    texts << w->toolTip();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->placeholderText();
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
    if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
      QAbstractItemModel* m = v->model();
      for (int c = 0; c < m->columnCount(v->rootIndex()); ++c)
        texts << m->headerData(c, Qt::Horizontal).toString();
      // A file list's kinds and dates are the dialog's words (its first column names files).
      for (int r = 0; r < m->rowCount(v->rootIndex()) && r < 20; ++r)
        for (int c = 2; c < m->columnCount(v->rootIndex()); ++c)
          texts << m->index(r, c, v->rootIndex()).data().toString();
    }
  }
  for (QAction* a : dialog.findChildren<QAction*>()) texts << a->text() << a->toolTip();
  return texts;
}

QStringList englishIn(const QStringList& texts) {
  QStringList out;
  for (const QString& t : texts)
    for (const QString& w : englishWords(t)) out << w + QStringLiteral("  in  ") + t;
  return out;
}

void choose(FileListBox& list, const QString& name) {
  list.refresh();
  const auto found = list.findItems(name, Qt::MatchExactly);
  QVERIFY2(!found.isEmpty(), qPrintable(name));
  list.setCurrentItem(found.first());
  found.first()->setSelected(true);
}

bool waitForState(TuningWindow& w, TuningWindow::State state) {
  QSignalSpy spy(&w, &TuningWindow::stateChanged);
  for (int i = 0; i < 50 && w.state() != state; ++i) spy.wait(60000);
  return w.state() == state;
}

QByteArray resultTable(int rows = 300) {
  QByteArray out = "  1000000.\r\n   10.0000\r\n   29.0000\r\n   10.5000\r\n d  4 cm sq\r\n";
  for (int r = 1; r <= rows; ++r) {
    out += QByteArray::number(r);
    for (int f = 1; f <= 10; ++f) out += ' ' + QByteArray::number(1.0 - 0.002 * r, 'f', 5);
    out += "\r\n";
  }
  return out;
}

}  // namespace

class JapaneseTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(installJapaneseTranslations(*QCoreApplication::instance())); }

  // The filter itself: English is found, file names, paths and units are not.
  void theAuditFindsEnglish() {
    QCOMPARE(englishWords(QStringLiteral("File not found")), (QStringList{"File", "not", "found"}));
    QCOMPARE(englishWords(QStringLiteral("ファイルがありません")), QStringList());
    QCOMPARE(englishWords(QStringLiteral("/tmp/a/run_1.tmr の 3 行目: value 10 MeV、4 cm")),
             (QStringList{"value"}));
    // A value quoted from a file is the file's, not the window's.
    QCOMPARE(englishWords(QStringLiteral("値 \"oops\" が数値ではありません「abc」")),
             QStringList());
    QCOMPARE(englishWords(QStringLiteral("/home/user/beam_kernels.lib.partial を削除")),
             QStringList());
    QCOMPARE(englishWords(QStringLiteral("Yes")), QStringList{"Yes"});
  }

  // The spectrum, save and launch windows, the results window and the help window: every
  // message and question they raise.
  void describedWindowsSpeakJapanese() {
    QStringList texts;
    {
      WindowFixture s(WindowFixture::WithoutLead);
      Form2& spectrum = s.workbench->form2();  // Lead.dat missing
      spectrum.Command1_Click();
      texts << s.messageTexts();
    }
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    Form2& spectrum = s.workbench->form2();
    auto* energy = control<QLineEdit>(spectrum, "Text2");
    energy->setText(QString());
    spectrum.Command1_Click();  // an empty box
    energy->setText(QStringLiteral("21"));
    spectrum.Command1_Click();  // above the limit
    energy->setText(QStringLiteral("10.0"));
    auto* material = control<QComboBox>(spectrum, "FilterMaterial");
    material->setCurrentIndex(material->count() - 1);  // its data file is not in the folder
    material->setCurrentIndex(0);

    Form3& save = s.workbench->form3();
    save.openFromSpectrumWindow();  // S_SPCTL.dat missing
    spectrum.Command1_Click();
    save.openFromSpectrumWindow();
    save.Command1_Click();  // no name
    control<QLineEdit>(save, "Text1")->setText(QStringLiteral("no/such/folder/x"));
    save.Command1_Click();  // cannot be written

    Form5& launch = s.workbench->form5();
    launch.openFromSpectrumWindow();
    launch.Command1_Click();  // no name
    control<QLineEdit>(launch, "Text1")->setText(QStringLiteral("a*b"));
    launch.Command1_Click();
    control<QLineEdit>(launch, "Text1")->setText(QStringLiteral("run"));
    control<QLineEdit>(launch, "Text2")->setText(QStringLiteral("many"));
    launch.Command1_Click();
    s.writeFile(QStringLiteral("run.tmr"), resultTable());
    control<QLineEdit>(launch, "Text2")->setText(QStringLiteral("30000001"));
    s.messages.defaultAnswer = false;
    launch.Command1_Click();  // the file exists; the count would be rounded

    s.writeFile(QStringLiteral("short.tmr"), resultTable(120));
    s.writeFile(QStringLiteral("bad.std"), "0.7\r\nd\r\n10,0.9,0.9,oops\r\n");
    s.writeFile(QStringLiteral("gone.std"), "0.7\r\n");
    s.writeFile(QStringLiteral("run.unc"), resultTable(20));
    Form1& results = s.workbench->form1();
    results.openFromSpectrumWindow();
    results.Command7_Click();  // nothing chosen
    results.Command6_Click();
    results.Command2_Click();  // nothing loaded
    results.Command3_Click();
    auto* calculated = control<FileListBox>(results, "File2");
    auto* reference = control<FileListBox>(results, "File1");
    choose(*calculated, QStringLiteral("short.tmr"));
    results.File2_Click(QStringLiteral("short.tmr"));
    results.Command7_Click();
    choose(*reference, QStringLiteral("bad.std"));
    results.Command6_Click();
    choose(*reference, QStringLiteral("gone.std"));
    QFile::remove(s.path(QStringLiteral("gone.std")));
    results.Command6_Click();
    choose(*calculated, QStringLiteral("run.tmr"));
    results.Command7_Click();  // a .unc without its run summary
    results.Command2_Click();
    auto* menu = results.picture1().findChild<QMenu*>(QStringLiteral("SaveMenu"));
    plot_export::setNameChooser([&](QWidget*, const QString&) { return s.path("no/such/x"); });
    for (QAction* a : menu->actions()) {
      texts << a->text();
      a->trigger();
    }
    plot_export::setNameChooser({});
    for (const char* note : {"UncNote", "ReferenceNote", "ExitFaceNote"})
      texts << control<QLabel>(results, note)->toolTip();
    results.Command1_Click();  // the help window without its example file
    texts << s.messageTexts();
    for (const QString& q : s.messages.questions) texts << q;
    QVERIFY2(s.messages.messages.size() >= 16, qPrintable(s.messageTexts().join('\n')));
    QCOMPARE(s.messages.questions.size(), std::size_t{1});
    const QStringList english = englishIn(texts);
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
  }

  // The tuning window's refusals and library messages.
  void tuningWindowSpeaksJapanese() {
    WindowFixture s(WindowFixture::SpectrumWindowLoaded);
    for (const char* name : {"water20.dat", "ELDAT.dat"})
      QFile::copy(QStringLiteral(SHIPPED_DATA "/") + QString::fromLatin1(name),
                  s.path(QString::fromLatin1(name)));
    s.writeFile(QStringLiteral("beam_kernels.lib"), "not a library");
    s.writeFile(QStringLiteral("bad.std"), "0.7\r\nd\r\n10,0.9,0.9,oops\r\n");
    TuningWindow& w = s.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QStringList texts = visibleTexts(w);
    texts << control<QLabel>(w, "LibraryStatus")->toolTip();
    QFile::remove(s.path(QStringLiteral("ELDAT.dat")));  // the build cannot start
    w.buildLibrary();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    texts << s.messageTexts() << control<QLabel>(w, "LibraryStatus")->toolTip();
    QVERIFY2(!s.messages.messages.empty(), "the failed build says why");
    const QStringList english = englishIn(texts);
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
  }

  // The real boxes: a message, a question and the save dialog, opened and read while shown.
  void realBoxesAndTheSaveDialogSpeakJapanese() {
    QStringList texts;
    const auto readModal = [&texts](bool accept) {
      QTimer::singleShot(0, [&texts, accept] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {  // its file list fills in the
          auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
          for (int i = 0; i < 100 && list && list->model()->rowCount(list->rootIndex()) == 0; ++i)
            QTest::qWait(50);
        }
        texts << visibleTexts(*modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal))
          for (QAbstractButton* b : box->buttons()) texts << b->text();
        if (auto* d = qobject_cast<QDialog*>(modal)) accept ? d->accept() : d->reject();
      });
    };
    MessageBoxSink boxes;
    readModal(true);
    boxes.show(QStringLiteral("ファイル保存終了"), MessageSink::Icon::Exclamation);
    readModal(false);
    boxes.ask(QStringLiteral("続けますか"));
    QVERIFY(texts.contains(QStringLiteral("はい")) && texts.contains(QStringLiteral("いいえ")));
    const int beforeDialog = static_cast<int>(texts.size());
    QTemporaryDir folder;
    QFile(folder.filePath(QStringLiteral("plot.svg"))).open(QIODevice::WriteOnly);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("pictures")));
    QDir::setCurrent(folder.path());
    readModal(false);
    QCOMPARE(plot_export::chooseName(nullptr, QStringLiteral("svg"), QStringLiteral("run")),
             QString());
    QVERIFY(texts.size() > beforeDialog + 10);  // the dialog was there and was read
    QVERIFY(texts.contains(QStringLiteral("保存")));
    QVERIFY(texts.contains(QStringLiteral("フォルダ")));  // the kind of "pictures"
    const QStringList english = englishIn(texts);
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(JapaneseTextsTest)
#include "japanese_texts_test.moc"
