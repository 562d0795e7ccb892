// What the tuning window says about its kernel library: where it lives, its size and build
// cost, a stale partial file, an unusable library's cause fitted into its label, a library
// changed on disk while loaded, a cancelled build's bins on reopening, a time left that does not
// jump on a resume, and the question before closing during a build.
#include "library_status.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "background_job.h"
#include "file_lists.h"
#include "tuning_window.h"
#include "window_fixture.h"

namespace {

std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void copyData(const QString& folder) {
  for (const char* name : {"water20.dat", "ELDAT.dat"})
    QFile::copy(QStringLiteral(SHIPPED_DATA "/") + QString::fromLatin1(name),
                QDir(folder).filePath(QString::fromLatin1(name)));
}

template <typename T>
T* child(QWidget& w, const char* name) {
  auto* c = w.findChild<T*>(QString::fromLatin1(name));
  if (!c) qFatal("no control %s", name);
  return c;
}

bool waitForState(TuningWindow& w, TuningWindow::State state) {
  QSignalSpy spy(&w, &TuningWindow::stateChanged);
  for (int i = 0; i < 50 && w.state() != state; ++i) spy.wait(60000);
  return w.state() == state;
}

// A small plan: six bins of two batches of two histories.
tuning::LibraryPlan smallPlan() {
  tuning::LibraryPlan plan;
  plan.batches = 2;
  for (int bin : {1, 2, 3, 4, 5, 6}) plan.histories[bin] = 4;
  return plan;
}

const QString libraryName = QString::fromLatin1(tuning::kLibraryFileName);

}  // namespace

class LibraryStatusTest : public QObject {
  Q_OBJECT
  QTemporaryDir built_;  // one small library, copied into each test's working folder

  void installLibrary(const QString& folder) {
    copyData(folder);
    QVERIFY(QFile::copy(built_.filePath(libraryName), QDir(folder).filePath(libraryName)));
  }

 private slots:
  void initTestCase() {
    copyData(built_.path());
    const auto dir = fsPath(built_.path());
    const auto done = tuning::buildLibrary(dir, dir / tuning::kLibraryFileName, smallPlan(), {});
    QVERIFY(done.ok() && done->end == tuning::BuildEnd::complete);
  }

  // The shown time left follows the build's estimates at a damped pace, and a resumed build
  // starts from the time left at the cancel instead of from nothing or from the first, partly
  // resumed bins' estimate.
  void timeLeftIsDampedAndCarriedOverAResume() {
    library_status::TimeLeft t;
    t.start(0);
    QCOMPARE(t.shown(0), -1.0);  // nothing known yet
    t.report(10, 100);
    QCOMPARE(t.shown(10), 100.0);
    QCOMPARE(t.shown(15), 95.0);  // counts down between reports
    t.report(20, 30);             // a sudden drop is followed a third of the way, at most by half
    QCOMPARE(t.shown(20), 90.0 + (45.0 - 90.0) / 3.0);
    t.report(30, 200);  // a sudden rise: at most double, a third of the way
    const double afterRise = t.shown(30);
    QVERIFY(afterRise > 65.0 && afterRise < 65.0 + 65.0 / 3.0 + 1e-9);
    t.stop(40);
    const double atCancel = t.shown(40);
    QCOMPARE(t.shown(1000), atCancel);  // the time stopped does not count
    t.start(1000);
    QCOMPARE(t.shown(1000), atCancel);  // resumed from where it stopped
    t.report(1002, 1);                  // the first resumed bins look almost free
    QVERIFY(t.shown(1002) > 0.6 * atCancel);
    t.reset();
    QCOMPARE(t.shown(1002), -1.0);
  }

  void sizeAndCostOfALibrary() {
    const auto plan = tuning::defaultPlan();
    const double seconds = library_status::buildSeconds(plan);
    QVERIFY(seconds > 10 && seconds < 3600 * 24);
    const QString two = library_status::sizeAndCost(48'001'736, plan, 2);
    QVERIFY2(two.startsWith(QStringLiteral("48.0 MB・作成に 約 ")), qPrintable(two));
    QVERIFY(two.endsWith(QStringLiteral("（2 スレッド）")));
    QVERIFY(!library_status::sizeAndCost(-1, plan, 1).contains(QStringLiteral("MB")));
    // Half the time on two threads.
    QCOMPARE(library_status::buildSeconds(plan) / 2, seconds / 2);
    QVERIFY(library_status::sizeAndCost(-1, smallPlan(), 1).contains(QStringLiteral("約 1 秒")));
  }

  // A long path breaks after its separators and the font shrinks until the text fits the box.
  void longTextIsFittedIntoItsLabel() {
    QLabel label;
    label.setGeometry(0, 0, 266, 66);
    label.setWordWrap(true);
    label.setFont(QFont(label.font().family(), 10));
    const QString text = QStringLiteral(
        "ビームカーネルライブラリを使えません。作り直して下さい。\n/a/rather/long/folder/name/"
        "for/the/department/beam/library/broken/beam_kernels.lib: 壊れています（チェックサムが"
        "一致しません）");
    QVERIFY(!library_status::fits(label, text));
    QVERIFY(library_status::fitText(label, text, 10));
    QVERIFY(library_status::fits(label, label.text()));
    QCOMPARE(label.toolTip(), text);
    QCOMPARE(label.text().remove(QChar(0x200B)), text);  // nothing dropped
  }

  // Ready: the usual text, then size and build cost, with the file's place below; a partial
  // file left beside the good library is mentioned.
  void readyLibrarySaysWhereAndHowLargeAndAStalePartial() {
    WindowFixture f;
    installLibrary(f.folder.path());
    f.writeFile(libraryName + QStringLiteral(".partial"), "left over");
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    auto* status = child<QLabel>(w, "LibraryStatus");
    const QString text = status->toolTip();
    QVERIFY2(text.startsWith(
                 QStringLiteral("ビームカーネルライブラリ: 使用できます（6 ビン × 2 バッチ）")),
             qPrintable(text));
    const QString size =
        QString::number(static_cast<double>(QFileInfo(f.path(libraryName)).size()) / 1e6, 'f', 1);
    QVERIFY2(text.contains(size + QStringLiteral(" MB・作成に")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral(".partial も残っています")));
    QVERIFY(library_status::fits(*status, status->text()));
    auto* place = child<QLabel>(w, "TimeLeft");
    QVERIFY(place->isVisible());
    QCOMPARE(place->toolTip(),
             QStringLiteral("場所: ") + QDir::toNativeSeparators(f.path(libraryName)));
    QVERIFY(place->text().endsWith(libraryName));
    QVERIFY(QFontMetrics(place->font()).horizontalAdvance(place->text()) <= place->width());
  }

  // A damaged library in a folder of a long name: the cause is shown whole, without the folder
  // (the line below names it), fitted into the label.
  void unusableLibrarySaysWhyInFull() {
    WindowFixture f;
    const QString folder =
        f.path(QStringLiteral("a_rather_long_folder_name_for_the_department_beam_library"));
    QVERIFY(QDir().mkpath(folder));
    installLibrary(folder);
    QFile lib(QDir(folder).filePath(libraryName));
    QVERIFY(lib.resize(lib.size() / 2));
    RecordingMessageSink messages;
    RecordingLauncher launcher;
    Workbench workbench(folder, messages, launcher);
    TuningWindow& w = workbench.tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    auto* status = child<QLabel>(w, "LibraryStatus");
    const QString text = status->toolTip();
    QVERIFY2(text.startsWith(
                 QStringLiteral("ビームカーネルライブラリを使えません。作り直して下さい。\n")),
             qPrintable(text));
    QVERIFY2(!text.contains(folder), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("作成に")));
    QVERIFY(library_status::fits(*status, status->text()));
    QCOMPARE(child<QLabel>(w, "TimeLeft")->toolTip(),
             QStringLiteral("場所: ") + QDir::toNativeSeparators(lib.fileName()));
  }

  // A library truncated on disk while the window shows it as usable is checked again.
  void libraryTruncatedWhileOpenIsCheckedAgain() {
    WindowFixture f;
    installLibrary(f.folder.path());
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QFile lib(f.path(libraryName));
    QVERIFY(lib.resize(lib.size() - 100));
    // The file watcher or, at the latest, the next opening notices.
    QSignalSpy spy(&w, &TuningWindow::stateChanged);
    if (!spy.wait(3000)) w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QVERIFY(!child<QLabel>(w, "LibraryStatus")->toolTip().contains(QStringLiteral("使用できます")));
    QVERIFY(!child<QPushButton>(w, "RunFit")->isEnabled());
  }

  // After a cancel the window, closed and opened again, shows the bins done, not 0 %.
  void cancelledBuildKeepsItsProgressOnReopening() {
    WindowFixture f;
    copyData(f.folder.path());
    TuningWindow& w = f.workbench->tuning();
    w.setBuildPlan(smallPlan());
    w.setBuildThreads(1);
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    BackgroundJob& job = w.libraryJob();
    auto stopper = connect(
        &job, &BackgroundJob::progress, &job, [&job](int, int, double) { job.cancel(); },
        Qt::DirectConnection);
    QSignalSpy finished(&job, &BackgroundJob::finished);
    child<QPushButton>(w, "BuildLibrary")->click();
    QVERIFY(finished.wait(60000));
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    disconnect(stopper);
    w.hide();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::checking) ||
            w.state() == TuningWindow::State::noLibrary);
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    auto* bar = child<QProgressBar>(w, "BuildProgress");
    QVERIFY(bar->isVisibleTo(&w));
    QCOMPARE(bar->maximum(), 6);
    QCOMPARE(bar->value(), 1);
    QVERIFY2(
        child<QLabel>(w, "LibraryStatus")->toolTip().contains(QStringLiteral("完了 1 / 6 ビン")),
        qPrintable(child<QLabel>(w, "LibraryStatus")->toolTip()));
  }

  // The fit's lower depth is typed in cm, the unit of every depth the windows show: a value in
  // mm (50 for 5 cm) is refused with the range in cm; the picture's depths are in cm too.
  void depthsAreTypedAndShownInCm() {
    WindowFixture f;
    installLibrary(f.folder.path());
    f.writeFile(QStringLiteral("machine.std"),
                "0.7\r\nd\r\n100,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9\r\n");
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(child<QLabel>(w, "Label5")->text().contains(QStringLiteral("(cm)")));
    auto* list = child<FileListBox>(w, "ReferenceList");
    list->refresh();
    list->setCurrentItem(list->findItems(QStringLiteral("machine.std"), Qt::MatchExactly).first());
    child<QLineEdit>(w, "DepthMin")->setText(QStringLiteral("50"));
    w.runFit();
    QCOMPARE(f.messages.messages.size(), std::size_t{1});
    QVERIFY2(f.messages.messages[0].text.contains(QStringLiteral("0 〜 30 cm")),
             qPrintable(f.messages.messages[0].text));
    QCOMPARE(w.state(), TuningWindow::State::ready);
  }

  // Closing during a build asks; "いいえ" keeps the window, "はい" closes it and the build goes on.
  void closingDuringABuildAsks() {
    WindowFixture f;
    copyData(f.folder.path());
    TuningWindow& w = f.workbench->tuning();
    tuning::LibraryPlan plan;
    plan.batches = 1;
    for (int bin = 1; bin <= 60; ++bin) plan.histories[bin] = 1;
    w.setBuildPlan(plan);
    w.setBuildThreads(1);
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QVERIFY(w.close());  // nothing running: no question
    QVERIFY(f.messages.questions.empty());
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    // The build waits at its first report until the test has closed the window.
    QSemaphore release;
    auto holder = connect(
        &w.libraryJob(), &BackgroundJob::progress, &w.libraryJob(),
        [&release](int, int, double) { release.acquire(); }, Qt::DirectConnection);
    child<QPushButton>(w, "BuildLibrary")->click();
    QCOMPARE(w.state(), TuningWindow::State::building);
    f.messages.answers = {false, true};
    child<QPushButton>(w, "CloseTuning")->click();
    QCOMPARE(f.messages.questions.size(), std::size_t{1});
    QVERIFY(f.messages.questions[0].contains(QStringLiteral("作成は続きます")));
    QVERIFY(w.isVisible());
    QVERIFY(w.close());
    QCOMPARE(f.messages.questions.size(), std::size_t{2});
    QVERIFY(!w.isVisible());
    QCOMPARE(w.state(), TuningWindow::State::building);  // the build goes on
    disconnect(holder);
    release.release(1000);
    w.libraryJob().cancel();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
  }
};

QTEST_MAIN(LibraryStatusTest)
#include "library_status_test.moc"
