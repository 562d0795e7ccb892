// The beam-tuning window on a tiny kernel library built here (two histories per bin and batch):
// its states, the library build's progress and cancel driven by signals (never by wall time),
// the resumed build, the fit of a reference made from the library's own prediction, apply into
// the spectrum window and S_SPCTL.dat, the errors that name their cause, and the plot export.
#include "tuning_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>
#include <cmath>

#include "background_job.h"
#include "core/format.h"
#include "file_lists.h"
#include "form1.h"
#include "form2.h"
#include "plot_export.h"
#include "scan_import.h"
#include "tuning/fit_plot.h"
#include "tuning/prediction.h"
#include "tuning_plots.h"
#include "window_fixture.h"

namespace {

// Every bin a spectrum of up to 20 MeV can weight gets histories: the prediction needs them all.
tuning::LibraryPlan tinyPlan() {
  tuning::LibraryPlan plan;
  plan.batches = 2;
  for (int bin = 1; bin <= tuning::kBins; ++bin) plan.histories[bin] = 4;
  return plan;
}

std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void copyData(const WindowFixture& f) {
  for (const char* name : {"water20.dat", "ELDAT.dat", "10MV-standardTMR.std", "Copper.dat",
                           "Aluminium.dat", "Iron.dat", "Tungsten.dat"})
    QFile::copy(QStringLiteral(SHIPPED_DATA "/") + QString::fromLatin1(name),
                f.path(QString::fromLatin1(name)));
}

template <typename T>
T* child(QWidget& w, const char* name) {
  auto* c = w.findChild<T*>(QString::fromLatin1(name));
  if (!c) qFatal("no control %s", name);
  return c;
}

// Waits (on the signal, not on a clock) until the window reaches `state`.
bool waitForState(TuningWindow& w, TuningWindow::State state) {
  QSignalSpy spy(&w, &TuningWindow::stateChanged);
  for (int i = 0; i < 50 && w.state() != state; ++i) spy.wait(60000);
  return w.state() == state;
}

void choose(FileListBox& list, const QString& name) {
  list.refresh();
  const auto items = list.findItems(name, Qt::MatchExactly);
  QVERIFY(!items.isEmpty());
  list.setCurrentItem(items.first());
  items.first()->setSelected(true);
}

}  // namespace

class TuningWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir libraryFolder_;  // one tiny library, copied into each test's working folder
  tuning::KernelLibrary library_;
  core::LeadCoefficients lead_;

  // A library in the working folder with enough histories for a TPR20,10 sigma of a few
  // hundredths (400 per bin in 4 batches), loaded for the references made from it.
  tuning::KernelLibrary installFinerLibrary(const WindowFixture& f) {
    copyData(f);
    tuning::LibraryPlan plan;
    plan.batches = 4;
    for (int bin = 1; bin <= tuning::kBins; ++bin) plan.histories[bin] = 400;
    tuning::BuildOptions build;
    build.threads = 2;
    const auto dir = fsPath(f.folder.path());
    const auto built = tuning::buildLibrary(dir, dir / tuning::kLibraryFileName, plan, build);
    if (!built.ok()) qFatal("%s", built.failure().english.c_str());
    auto loaded = tuning::loadLibrary(dir);
    if (!loaded.ok()) qFatal("%s", loaded.failure().english.c_str());
    return loaded.take();
  }

  void installLibrary(const WindowFixture& f) {
    copyData(f);
    QVERIFY(QFile::copy(libraryFolder_.filePath(QString::fromLatin1(tuning::kLibraryFileName)),
                        f.path(QString::fromLatin1(tuning::kLibraryFileName))));
  }

  // A reference file in the *.std layout holding the library's own prediction for `energy` and
  // `filter` at 30 depths: a fit must come back to those values.
  void writeReference(const WindowFixture& f, const QString& name, double energy, double filter,
                      int rows = 30, core::Material material = core::Material::lead,
                      double scatter = 0.0, std::optional<double> statedTpr = {}) {
    const auto coefficients = tuning::readFilter(SHIPPED_DATA, material);
    QVERIFY(coefficients.ok());
    const auto weights = tuning::spectrumWeights(coefficients.value(), energy, 29, filter);
    QVERIFY(weights.ok());
    const auto p = tuning::predict(library_, weights.value(), false);
    QVERIFY(p.ok());
    // A reference states a TPR20,10 between 0 and 1; the tiny library's own can stray beyond 1,
    // and the stated value only fills the reference column of the result.
    const double stated = statedTpr ? *statedTpr : p->tpr > 0.0 && p->tpr < 1.0 ? p->tpr : 0.7;
    QByteArray text = QByteArray::number(stated, 'f', 4) + "\r\n";
    text += "depth,4,6,8,10,12,15,20,25,30,35\r\n";
    for (int k = 1; k <= rows; ++k) {
      const double depth = 300.0 - 10.0 * (rows - k);
      text += QByteArray::number(depth);
      for (int field = 1; field <= tuning::kFields; ++field) {
        // `scatter`: every other value off by that fraction, up and down in turn.
        const double off = (k + field) % 2 == 0 ? scatter : -scatter;
        text += "," + QByteArray::number((1.0 + off) * tuning::tmrAtDepth(p.value(), field, depth),
                                         'f', 5);
      }
      text += "\r\n";
    }
    f.writeFile(name, text);
  }

 private slots:
  void initTestCase() {
    WindowFixture data;  // shipped data files, copied once for the build
    copyData(data);
    QFile::copy(data.path(QStringLiteral("water20.dat")),
                libraryFolder_.filePath(QStringLiteral("water20.dat")));
    QFile::copy(data.path(QStringLiteral("ELDAT.dat")),
                libraryFolder_.filePath(QStringLiteral("ELDAT.dat")));
    const auto dir = fsPath(libraryFolder_.path());
    tuning::BuildOptions options;
    options.threads = 2;
    const auto built =
        tuning::buildLibrary(dir, dir / tuning::kLibraryFileName, tinyPlan(), options);
    QVERIFY2(built.ok(), built.ok() ? "" : built.failure().english.c_str());
    QVERIFY(built->end == tuning::BuildEnd::complete);
    auto loaded = tuning::loadLibrary(dir);
    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().english.c_str());
    library_ = loaded.take();
    const auto lead = tuning::readLead(SHIPPED_DATA);
    QVERIFY(lead.ok());
    lead_ = lead.value();
  }

  void missingLibraryIsOfferedForBuilding() {
    WindowFixture f;
    copyData(f);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QVERIFY(child<QLabel>(w, "LibraryStatus")->text().contains(QStringLiteral("ありません")));
    QVERIFY(child<QPushButton>(w, "BuildLibrary")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "RunFit")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "Apply")->isEnabled());
    // Z comes from the spectrum window (copper after its start).
    QCOMPARE(child<QLineEdit>(w, "TargetZ")->text(), QStringLiteral("29"));
  }

  void staleLibraryIsRefusedWithItsCause() {
    WindowFixture f;
    installLibrary(f);
    // Another ELDAT.dat: the library no longer belongs to the data files.
    QFile eldat(f.path(QStringLiteral("ELDAT.dat")));
    QVERIFY(eldat.open(QIODevice::Append));
    eldat.write(" \r\n");
    eldat.close();
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QVERIFY(child<QLabel>(w, "LibraryStatus")->text().contains(QStringLiteral("作り直して")));
  }

  // Progress reaches the window by signals; a cancel set from the first progress report stops
  // the build after that bin; a second build resumes from the saved bins and completes.
  void buildShowsProgressCancelsAndResumes() {
    WindowFixture f;
    copyData(f);
    TuningWindow& w = f.workbench->tuning();
    tuning::LibraryPlan plan;
    plan.batches = 2;
    // 2 histories per batch: the fewest a bin may hold.
    for (int bin : {1, 2, 3, 4, 5, 6}) plan.histories[bin] = 4;
    w.setBuildPlan(plan);
    w.setBuildThreads(1);
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));

    BackgroundJob& job = w.libraryJob();
    // Runs on the building thread at the report, before the next bin starts.
    auto stopper = connect(
        &job, &BackgroundJob::progress, &job, [&job](int, int, double) { job.cancel(); },
        Qt::DirectConnection);
    QSignalSpy progress(&job, &BackgroundJob::progress);
    QSignalSpy finished(&job, &BackgroundJob::finished);
    child<QPushButton>(w, "BuildLibrary")->click();
    QCOMPARE(w.state(), TuningWindow::State::building);
    QVERIFY(child<QPushButton>(w, "CancelBuild")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "RunFit")->isEnabled());
    QVERIFY(finished.wait(60000));
    // The spy sees the signal on the building thread; the window's own queued receiver
    // (connected at the click, after the spy) may still be on its way.
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toInt(), 1);
    QCOMPARE(progress.first().at(1).toInt(), 6);
    QCOMPARE(child<QProgressBar>(w, "BuildProgress")->value(), 1);
    QCOMPARE(w.state(), TuningWindow::State::noLibrary);
    QVERIFY(child<QLabel>(w, "LibraryStatus")->text().contains(QStringLiteral("中止")));
    QVERIFY(QFile::exists(f.path(QString::fromLatin1(tuning::kLibraryFileName) + ".partial")));
    QVERIFY(!QFile::exists(f.path(QString::fromLatin1(tuning::kLibraryFileName))));

    disconnect(stopper);
    progress.clear();
    child<QPushButton>(w, "BuildLibrary")->click();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().at(0).toInt(), 2);  // the first bin came from the partial file
    QCOMPARE(progress.last().at(0).toInt(), 6);
    QVERIFY(QFile::exists(f.path(QString::fromLatin1(tuning::kLibraryFileName))));
    QVERIFY(child<QPushButton>(w, "RunFit")->isEnabled());
  }

  // The cancel button stops a build the same way (flag set from the user-interface thread).
  void cancelButtonLeavesAResumableBuild() {
    WindowFixture f;
    copyData(f);
    TuningWindow& w = f.workbench->tuning();
    tuning::LibraryPlan plan;
    plan.batches = 1;
    for (int bin = 1; bin <= 40; ++bin) plan.histories[bin] = 1;
    w.setBuildPlan(plan);
    w.setBuildThreads(1);
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    child<QPushButton>(w, "BuildLibrary")->click();
    child<QPushButton>(w, "CancelBuild")->click();
    QVERIFY(!child<QPushButton>(w, "CancelBuild")->isEnabled());
    QVERIFY(waitForState(w, TuningWindow::State::noLibrary));
    QVERIFY(child<QPushButton>(w, "BuildLibrary")->isEnabled());
  }

  void fitRecoversTheParametersAndApplyComputesTheSpectrum() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    child<QPushButton>(w, "RunFit")->click();
    QCOMPARE(w.state(), TuningWindow::State::fitting);
    QVERIFY(!child<QPushButton>(w, "RunFit")->isEnabled());
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY2(f.messages.messages.empty(), qPrintable(f.messageTexts().join(QLatin1Char('\n'))));
    QVERIFY(w.hasResult());
    const tuning::FitResult& fit = *w.result();
    QVERIFY(std::abs(fit.energy - 8.0) < std::max(0.05, 3 * fit.energySigma));
    QVERIFY(std::abs(fit.filter - 6.0) < std::max(0.2, 3 * fit.filterSigma));
    QVERIFY(child<QLabel>(w, "ResultEnergy")->text().contains(QStringLiteral("±")));
    QVERIFY(child<QLabel>(w, "ResultFilter")->text().contains(QStringLiteral("±")));
    QVERIFY(child<QLabel>(w, "ResultTpr")->text().contains(QStringLiteral("基準")));
    QVERIFY(child<QPushButton>(w, "Apply")->isEnabled());

    child<QPushButton>(w, "Apply")->click();
    Form2& spectrum = f.workbench->form2();
    const QString energy = QString::fromStdString(
        core::formatKeepingDecimals(std::round(1000.0 * fit.energy) / 1000.0, "#0.0", 3));
    QCOMPARE(energy.toDouble(), std::round(1000.0 * fit.energy) / 1000.0);
    const QString filter = QString::fromStdString(core::formatByPattern(fit.filter, "#0.00"));
    QCOMPARE(child<QLineEdit>(spectrum, "Text2")->text(), energy);
    QCOMPARE(child<QLineEdit>(spectrum, "Text1")->text(), filter);
    QVERIFY(spectrum.spectrumShown());
    QCOMPARE(spectrum.spectrumCount(), 1);
    const QStringList lines = f.lines(QStringLiteral("S_SPCTL.dat"));
    QCOMPARE(lines.size(), 403);
    QCOMPARE(lines[400].toDouble(), energy.toDouble());  // the energy that was applied, unrounded
    QCOMPARE(lines[401], QStringLiteral("029"));
    QCOMPARE(lines[402], QString::fromStdString(core::formatByPattern(filter.toDouble(), "00.00")));
    QVERIFY(child<QPushButton>(spectrum, "Command5")->isEnabled());  // a run can start from here
  }

  void heldEnergyFitsTheFilterAlone() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    child<QLineEdit>(f.workbench->form2(), "Text2")->setText(QStringLiteral("8.0"));
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    child<QRadioButton>(w, "FitFilter")->setChecked(true);
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    QVERIFY(w.result()->energyHeld);
    QCOMPARE(w.result()->energy, 8.0);
    QVERIFY(std::abs(w.result()->filter - 6.0) < std::max(0.2, 3 * w.result()->filterSigma));
    QVERIFY(child<QLabel>(w, "ResultEnergy")->text().contains(QStringLiteral("固定")));
  }

  // Each failure shows one message naming its cause, leaves no result and writes nothing.
  void failuresNameTheirCauseAndWriteNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("malformed reference") << "malformed"
                                         << "基準データファイル「bad.std」は使えません";
    QTest::newRow("too few usable rows") << "short"
                                         << "フィットができませんでした";
    QTest::newRow("no reference chosen") << "none"
                                         << "基準データファイルを選択して下さい";
  }
  void failuresNameTheirCauseAndWriteNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    WindowFixture f;
    installLibrary(f);
    QString name = QStringLiteral("bad.std");
    if (kind == QLatin1String("malformed"))
      f.writeFile(name, "0.7\r\ncaption\r\n100,0.9,0.9,0.9,-0.9,0.9,0.9,0.9,0.9,0.9,0.9\r\n");
    else if (kind == QLatin1String("short"))
      writeReference(f, name, 8.0, 6.0, 2);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    if (kind != QLatin1String("none")) choose(*child<FileListBox>(w, "ReferenceList"), name);
    w.runFit();
    if (w.state() == TuningWindow::State::fitting)
      QVERIFY(waitForState(w, TuningWindow::State::ready));
    QCOMPARE(f.messages.messages.size(), std::size_t{1});
    QVERIFY2(f.messages.messages[0].text.contains(says), qPrintable(f.messages.messages[0].text));
    QVERIFY(!w.hasResult());
    QVERIFY(!child<QPushButton>(w, "Apply")->isEnabled());
    w.apply();
    QVERIFY(!QFile::exists(f.path(QStringLiteral("S_SPCTL.dat"))));
    QCOMPARE(child<QLineEdit>(f.workbench->form2(), "Text1")->text(), QStringLiteral("10.5"));
  }

  void plotsSaveAsPngAndSvg() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QString target;
    plot_export::setNameChooser([&](QWidget*, const QString&) { return target; });
    for (const char* plot : {"FitPlot", "ConfidencePlot"}) {
      auto* menu = child<QWidget>(w, plot)->findChild<QMenu*>(QStringLiteral("SaveMenu"));
      QVERIFY(menu);
      target = f.path(QString::fromLatin1(plot));
      menu->findChild<QAction*>(QStringLiteral("SavePng"))->trigger();
      QImage png(target + QStringLiteral(".png"));
      QCOMPARE(png.size(), child<QWidget>(w, plot)->size());
      menu->findChild<QAction*>(QStringLiteral("SaveSvg"))->trigger();
      QFile svg(target + QStringLiteral(".svg"));
      QVERIFY(svg.open(QIODevice::ReadOnly));
      const QByteArray content = svg.readAll();
      QVERIFY(content.contains("<svg"));
      QVERIFY(content.contains("<path"));  // vector curves, not a picture of them
    }
    plot_export::setNameChooser({});
    QVERIFY(f.messages.messages.empty());
  }

  // The spectrum window's typed entries: read as typed, written, and computed as its compute
  // button does (S_SPCTL.dat holds the values); refused entries compute nothing.
  void spectrumWindowParametersAreTypedAndComputed_data() {
    QTest::addColumn<QString>("energy");
    QTest::addColumn<QString>("z");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("computes");
    QTest::newRow("6 MV on tungsten") << "6.0"
                                      << "74"
                                      << "6.5" << true;
    QTest::newRow("fitted values") << "10.76"
                                   << "29"
                                   << "12.34" << true;
    QTest::newRow("energy not a number") << "ten"
                                         << "29"
                                         << "10.5" << false;
  }
  void spectrumWindowParametersAreTypedAndComputed() {
    QFETCH(QString, energy);
    QFETCH(QString, z);
    QFETCH(QString, filter);
    QFETCH(bool, computes);
    WindowFixture f;
    Form2& spectrum = f.workbench->form2();
    QCOMPARE(
        spectrum.machineParameters(),
        (MachineParameters{QStringLiteral("10.0"), QStringLiteral("29"), QStringLiteral("10.5")}));
    spectrum.setMachineParameters({energy, z, filter});
    QCOMPARE(child<QLineEdit>(spectrum, "Text2")->text(), energy);
    QCOMPARE(child<QLineEdit>(spectrum, "Text5")->text(), z);
    QCOMPARE(child<QLineEdit>(spectrum, "Text1")->text(), filter);
    QCOMPARE(spectrum.machineParameters(), (MachineParameters{energy, z, filter}));
    QCOMPARE(spectrum.compute(), computes);
    QCOMPARE(spectrum.spectrumShown(), computes);
    QCOMPARE(QFile::exists(f.path(QStringLiteral("S_SPCTL.dat"))), computes);
    QCOMPARE(f.messages.messages.size(), std::size_t{computes ? 0u : 1u});
    if (!computes) return;
    const QStringList lines = f.lines(QStringLiteral("S_SPCTL.dat"));
    QCOMPARE(lines.size(), 403);
    QCOMPARE(lines[400],
             QString::fromStdString(core::formatKeepingDecimals(energy.toDouble(), "00.0")));
    QCOMPARE(lines[401], QString::fromStdString(core::formatByPattern(z.toDouble(), "000")));
    QCOMPARE(lines[402], QString::fromStdString(core::formatByPattern(filter.toDouble(), "00.00")));
  }

  // A job's result reaches its receiver by value on the user-interface thread, after the work
  // has returned; the finished signal follows the hand-over.
  void jobHandsItsResultBackOnTheInterfaceThread() {
    BackgroundJob job;
    QSemaphore go, returning;  // the work waits for `go` and says when it returns
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    std::unique_ptr<int> handed;
    bool finishedAfterDone = false;
    connect(&job, &BackgroundJob::finished, &job, [&] { finishedAfterDone = handed != nullptr; });
    QSignalSpy finished(&job, &BackgroundJob::finished);
    QVERIFY(job.start(
        [&](JobControl&) {
          workThread = QThread::currentThread();
          go.acquire();
          returning.release();
          return std::make_unique<int>(42);  // a result that can only be moved
        },
        [&](std::unique_ptr<int> result) {
          doneThread = QThread::currentThread();
          handed = std::move(result);
        }));
    QVERIFY(job.running());
    QVERIFY(!job.start([](JobControl&) { return 0; }, [](int) {}));  // one work at a time
    go.release();
    returning.acquire();
    job.wait();
    QVERIFY(!handed);  // returned, but not handed over before the event loop runs
    QVERIFY(finished.wait(60000));
    QVERIFY(handed && *handed == 42);
    QCOMPARE(doneThread, QThread::currentThread());
    QVERIFY(workThread != QThread::currentThread());
    QVERIFY(finishedAfterDone);
    QVERIFY(!job.running());
  }

  // The fit's thread writes nothing of the window: after its work has returned the window is
  // unchanged until the result is handed over, and every change of state is on this thread.
  void fitChangesTheWindowOnlyOnTheInterfaceThread() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    QList<QThread*> stateThreads;
    connect(
        &w, &TuningWindow::stateChanged, &w,
        [&](TuningWindow::State) { stateThreads << QThread::currentThread(); },
        Qt::DirectConnection);
    const QString before = child<QLabel>(w, "ResultEnergy")->text();
    w.runFit();
    QCOMPARE(w.state(), TuningWindow::State::fitting);
    w.fitJob().wait();  // the work has returned; no event has been processed since
    QCOMPARE(w.state(), TuningWindow::State::fitting);
    QVERIFY(!w.hasResult());
    QCOMPARE(child<QLabel>(w, "ResultEnergy")->text(), before);
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    QVERIFY(child<QLabel>(w, "ResultEnergy")->text() != before);
    QCOMPARE(stateThreads.size(), 2);
    for (QThread* t : stateThreads) QCOMPARE(t, QThread::currentThread());
  }

  // The fit's picture: well-formed XML, one name per y axis of each panel, the file name escaped,
  // a legend entry per shown field only; the window shows that picture (the curves' colours).
  void fitPictureIsOneWellFormedDrawing() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("a&b<c>.std"), 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("a&b<c>.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    auto reference = tuning::readReference(fsPath(f.path(QStringLiteral("a&b<c>.std"))));
    QVERIFY(reference.ok());
    for (bool window : {false, true}) {
      tuning::FitPlotOptions options;
      options.valleyPanel = false;  // its own test draws the valley panel
      if (window) {
        options.width = 500;
        options.heading = false;
        options.shown.fill(false);
        options.shown[1] = options.shown[10] = true;
        options.texts.residualAxis = "偏差 (%)";
      }
      const QByteArray svg =
          QByteArray::fromStdString(tuning::fitSvg(*w.result(), reference.value(), options));
      QXmlStreamReader xml(svg);
      QStringList yNames, legend;
      QString heading;
      while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"text") continue;
        const bool upright = xml.attributes()
                                 .value(QStringLiteral("transform"))
                                 .startsWith(QLatin1String("rotate(-90"));
        const QString content = xml.readElementText();
        if (upright) yNames << content;
        if (content.endsWith(QLatin1String(" cm"))) legend << content;
        if (content.startsWith(QLatin1String("TMR fit to"))) heading = content;
      }
      QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
      QCOMPARE(yNames, QStringList({QStringLiteral("TMR"),
                                    QString::fromStdString(options.texts.residualAxis)}));
      QCOMPARE(legend.size(), window ? 2 : 10);
      QCOMPARE(heading.contains(QLatin1String("a&b<c>.std")), !window);
    }
    auto* plot = child<FitCurvesPlot>(w, "FitPlot");
    QVERIFY(plot->svg().startsWith("<svg"));
    const QImage shown = plot->image();
    QCOMPARE(shown.size(), plot->size());
    int fieldOne = 0;  // pixels of the 4 x 4 field's colour (#1f77b4), shown by default
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (std::abs(c.red() - 0x1f) < 24 && std::abs(c.green() - 0x77) < 24 &&
            std::abs(c.blue() - 0xb4) < 24)
          ++fieldOne;
      }
    QVERIFY2(fieldOne > 200, qPrintable(QString::number(fieldOne)));
    child<QCheckBox>(w, "PlotField1")->setChecked(false);
    QVERIFY(!plot->svg().contains("#1f77b4"));
  }

  // A fit at the edge of the range is a result, not a refusal: it is shown with its caveat, and
  // 適用 asks first; answered no, nothing is written.
  void resultAtTheEdgeIsShownAndAskedAbout() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("bound.std"), 8.0, 0.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("bound.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY2(f.messages.messages.empty(), qPrintable(f.messageTexts().join(QLatin1Char('\n'))));
    QVERIFY(w.hasResult());
    QVERIFY(w.result()->filter < 0.1);
    QVERIFY(child<QPushButton>(w, "Apply")->isEnabled());
    QVERIFY(child<QLabel>(w, "ResultNote")->text().contains(QStringLiteral("端")));
    f.messages.answers = {false};
    child<QPushButton>(w, "Apply")->click();
    QCOMPARE(f.messages.questions.size(), std::size_t{1});
    QVERIFY2(f.messages.questions[0].contains(QStringLiteral("フィルタ厚")) &&
                 f.messages.questions[0].contains(QStringLiteral("端")),
             qPrintable(f.messages.questions[0]));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("S_SPCTL.dat"))));
    QCOMPARE(child<QLineEdit>(f.workbench->form2(), "Text1")->text(), QStringLiteral("10.5"));
    QVERIFY(w.appliedHistory().empty());
  }

  // Each refusal after a good fit says why and keeps that fit shown, usable and marked as the
  // previous one.
  void refusalKeepsThePreviousResult_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("malformed reference") << "malformed"
                                         << "使えません";
    QTest::newRow("too few usable rows") << "short"
                                         << "フィットができませんでした";
    QTest::newRow("bad tolerance") << "tolerance"
                                   << "測定許容差";
  }
  void refusalKeepsThePreviousResult() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    if (kind == QLatin1String("malformed"))
      f.writeFile(QStringLiteral("next.std"), "0.7\r\ncaption\r\n100,0.9,0.9,-0.9\r\n");
    else
      writeReference(f, QStringLiteral("next.std"), 9.0, 3.0,
                     kind == QLatin1String("short") ? 2 : 30);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    const double energy = w.result()->energy;
    const QString shown = child<QLabel>(w, "ResultEnergy")->text();
    QVERIFY(child<QLabel>(w, "ResultInputs")->text().contains(QStringLiteral("machine.std")));

    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("next.std"));
    if (kind == QLatin1String("tolerance"))
      child<QLineEdit>(w, "Tolerance")->setText(QStringLiteral("0"));
    w.runFit();
    if (w.state() == TuningWindow::State::fitting)
      QVERIFY(waitForState(w, TuningWindow::State::ready));
    QCOMPARE(f.messages.messages.size(), std::size_t{1});
    QVERIFY2(f.messages.messages[0].text.contains(says), qPrintable(f.messages.messages[0].text));
    QVERIFY(w.hasResult());
    QCOMPARE(w.result()->energy, energy);
    QCOMPARE(child<QLabel>(w, "ResultEnergy")->text(), shown);
    QVERIFY(child<QLabel>(w, "ResultInputs")->text().contains(QStringLiteral("machine.std")));
    QVERIFY(child<QPushButton>(w, "Apply")->isEnabled());
    if (kind != QLatin1String("tolerance"))  // refused before a fit: nothing new to compare
      QVERIFY(child<QLabel>(w, "ResultNote")->text().contains(QStringLiteral("前回の結果")));
  }

  // The check before 適用: a reduced chi-square outside 0.2 ... 3 asks and says why; a clean fit
  // is applied without a question.
  void qualityCheckAsksBeforeApplying_data() {
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<double>("scatter");
    QTest::addColumn<QString>("asks");  // empty: no question
    QTest::newRow("clean") << "0.5" << 0.17 << "";
    QTest::newRow("tolerance 50 %") << "50" << 0.0 << "小さい";
    QTest::newRow("scatter 40 %") << "0.5" << 0.40 << "大きい";
  }
  void qualityCheckAsksBeforeApplying() {
    QFETCH(QString, tolerance);
    QFETCH(double, scatter);
    QFETCH(QString, asks);
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0, 30, core::Material::lead, scatter);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    child<QLineEdit>(w, "Tolerance")->setText(tolerance);
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    const double chi2 = w.result()->chi2Reduced;
    QVERIFY2(asks.isEmpty() == (chi2 >= 0.2 && chi2 <= 3.0), qPrintable(QString::number(chi2)));
    f.messages.answers = {false};
    w.apply();
    QCOMPARE(f.messages.questions.size(), std::size_t{asks.isEmpty() ? 0u : 1u});
    QCOMPARE(QFile::exists(f.path(QStringLiteral("S_SPCTL.dat"))), asks.isEmpty());
    if (asks.isEmpty()) return;
    QVERIFY2(f.messages.questions[0].contains(QStringLiteral("χ²/ν = ") +
                                              QString::number(chi2, 'f', 2)) &&
                 f.messages.questions[0].contains(asks),
             qPrintable(f.messages.questions[0]));
    // Answered yes, the result is applied.
    f.messages.answers = {true};
    w.apply();
    QCOMPARE(f.messages.questions.size(), std::size_t{2});
    QVERIFY(QFile::exists(f.path(QStringLiteral("S_SPCTL.dat"))));
    QCOMPARE(w.appliedHistory().size(), std::size_t{1});
  }

  // A predicted TPR20,10 more than 2 sigma from the reference's asks, naming both numbers as the
  // result shows them.
  void qualityCheckAsksWhenTheTprDisagrees() {
    WindowFixture f;
    installFinerLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0, 30, core::Material::lead, 0.0, 0.95);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    const tuning::FitResult& fit = *w.result();
    QCOMPARE(fit.tprReference, 0.95);
    QVERIFY2(
        std::abs(fit.prediction.tpr - 0.95) > 2 * fit.prediction.tprSigma,
        qPrintable(QStringLiteral("%1 %2").arg(fit.prediction.tpr).arg(fit.prediction.tprSigma)));
    f.messages.answers = {false};
    w.apply();
    QCOMPARE(f.messages.questions.size(), std::size_t{1});
    QVERIFY2(f.messages.questions[0].contains(QStringLiteral("基準 0.950")) &&
                 f.messages.questions[0].contains(QString::fromStdString(core::formatByPattern(
                     std::round(1000.0 * fit.prediction.tpr) / 1000.0, "0.000"))),
             qPrintable(f.messages.questions[0]));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("S_SPCTL.dat"))));
  }

  // A reference harder than lead reaches (the finer library's own prediction at 20 MeV with
  // every value raised to the power 0.6): the window says so with the highest TPR20,10, names the
  // materials that reach the reference, and asks before 適用.
  void outOfReachIsSaidWithTheHighestTprAndTheMaterialsThatReachIt() {
    WindowFixture f;
    const tuning::KernelLibrary finer = installFinerLibrary(f);
    const auto weights = tuning::spectrumWeights(lead_, 20.0, 29, 10.0);
    QVERIFY(weights.ok());
    const auto p = tuning::predict(finer, weights.value(), false);
    QVERIFY(p.ok());
    QByteArray text = QByteArray::number(std::pow(p->tpr, 0.6), 'f', 4) + "\r\ndepth\r\n";
    for (int k = 1; k <= 29; ++k) {
      const double depth = 10.0 * k;
      text += QByteArray::number(depth);
      for (int field = 1; field <= tuning::kFields; ++field)
        text += "," + QByteArray::number(std::pow(tuning::tmrAtDepth(p.value(), field, depth), 0.6),
                                         'f', 5);
      text += "\r\n";
    }
    f.writeFile(QStringLiteral("hard.std"), text);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("hard.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY2(w.hasResult(), qPrintable(f.messageTexts().join(QLatin1Char('\n'))));
    const tuning::FitResult& fit = *w.result();
    QVERIFY(fit.outOfReach.beyond);
    const QString details =
        child<QLabel>(w, "ValleyDetails")->text().replace(QChar(0xa0), QLatin1Char(' '));
    QVERIFY2(details.contains(QStringLiteral("どのスペクトルよりも硬い")) &&
                 details.contains(QString::number(fit.outOfReach.highestTpr, 'f', 4)),
             qPrintable(details));
    // The suggestion is what each other material reaches, computed the same way.
    QStringList reaching;
    for (const auto& m : core::materials()) {
      if (m.id == core::Material::lead) continue;
      const auto filter = tuning::readFilter(SHIPPED_DATA, m.id);
      QVERIFY(filter.ok());
      const auto reach = tuning::tprReach(finer, filter.value(), 29);
      QVERIFY(reach.ok());
      if (reach->highest >= fit.tprReference)
        reaching << QString::fromUtf8(m.japaneseName.data(),
                                      static_cast<qsizetype>(m.japaneseName.size()));
    }
    QVERIFY2(details.contains(reaching.isEmpty() ? QStringLiteral("他のフィルタ材質でも届きません")
                                                 : reaching.join(QStringLiteral("、"))),
             qPrintable(details + QLatin1Char('|') + reaching.join(QLatin1Char(','))));
    QVERIFY(!child<QPushButton>(w, "HoldNominal")->isEnabled());
    f.messages.answers = {false};
    w.apply();
    QCOMPARE(f.messages.questions.size(), std::size_t{1});
    QVERIFY(f.messages.questions[0].contains(QStringLiteral("届く硬さを超えて")));
  }

  // 元に戻す: the spectrum window's values before the last 適用 come back and are computed.
  void undoRestoresTheSettingsBeforeApply() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(!child<QPushButton>(w, "UndoApply")->isEnabled());
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    Form2& spectrum = f.workbench->form2();
    const MachineParameters before = spectrum.machineParameters();
    child<QPushButton>(w, "Apply")->click();
    QVERIFY(spectrum.machineParameters() != before);
    QCOMPARE(w.appliedHistory().size(), std::size_t{1});
    QCOMPARE(child<QListWidget>(w, "ApplyHistory")->count(), 1);
    QVERIFY(child<QListWidget>(w, "ApplyHistory")
                ->item(0)
                ->text()
                .contains(spectrum.machineParameters().energy));
    // The held values follow what 適用 wrote.
    QVERIFY(child<QLabel>(w, "HeldValues")->text().contains(spectrum.machineParameters().energy));
    QVERIFY(child<QPushButton>(w, "UndoApply")->isEnabled());

    child<QPushButton>(w, "UndoApply")->click();
    QCOMPARE(spectrum.machineParameters(), before);
    QCOMPARE(f.lines(QStringLiteral("S_SPCTL.dat"))[400].toDouble(), before.energy.toDouble());
    QCOMPARE(f.lines(QStringLiteral("S_SPCTL.dat"))[402].toDouble(), before.filter.toDouble());
    QVERIFY(w.appliedHistory().empty());
    QCOMPARE(child<QListWidget>(w, "ApplyHistory")->count(), 0);
    QVERIFY(!child<QPushButton>(w, "UndoApply")->isEnabled());
    QVERIFY(child<QLabel>(w, "HeldValues")->text().contains(before.energy));
  }

  // "公称エネルギー ± σ": a tight prior pulls the fitted energy to the nominal value and is named
  // with the result; a prior that is not a number is refused.
  void energyPriorIsPassedToTheFit() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    child<QCheckBox>(w, "EnergyPrior")->setChecked(true);
    child<QLineEdit>(w, "PriorEnergy")->setText(QStringLiteral("9.5"));
    child<QLineEdit>(w, "PriorSigma")->setText(QStringLiteral("0.001"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY2(w.hasResult(), qPrintable(f.messageTexts().join(QLatin1Char('\n'))));
    QVERIFY(w.result()->energyPrior.has_value());
    QCOMPARE(w.result()->energyPrior->mean, 9.5);
    QCOMPARE(w.result()->energyPrior->sigma, 0.001);
    QVERIFY2(std::abs(w.result()->energy - 9.5) < 0.05,
             qPrintable(QString::number(w.result()->energy)));
    QVERIFY(child<QLabel>(w, "ResultInputs")
                ->text()
                .contains(QStringLiteral("公称エネルギー 9.5 ± 0.001 MeV")));

    child<QLineEdit>(w, "PriorSigma")->setText(QStringLiteral("-1"));
    w.runFit();
    QCOMPARE(w.state(), TuningWindow::State::ready);
    QCOMPARE(f.messages.messages.size(), std::size_t{1});
    QVERIFY(f.messages.messages[0].text.contains(QStringLiteral("公称エネルギー ± σ")));
    QCOMPARE(w.result()->energyPrior->sigma, 0.001);  // the previous result stays
  }

  // The filter material chosen is the one fitted: a reference made with a copper filter is
  // recovered with copper, and the automatic choice fits every material and names its pick.
  void filterMaterialIsPassedToTheFit_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("copper") << "Cu";
    QTest::newRow("automatic") << "auto";
  }
  void filterMaterialIsPassedToTheFit() {
    QFETCH(QString, choice);
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("copper.std"), 8.0, 12.0, 30, core::Material::copper);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("copper.std"));
    auto* materials = child<QComboBox>(w, "FilterMaterialChoice");
    QCOMPARE(materials->count(), 6);
    QCOMPARE(materials->currentData().toInt(), static_cast<int>(core::Material::lead));
    materials->setCurrentIndex(choice == QLatin1String("auto")
                                   ? materials->findData(-1)
                                   : materials->findData(static_cast<int>(core::Material::copper)));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY2(w.hasResult(), qPrintable(f.messageTexts().join(QLatin1Char('\n'))));
    const QString inputs = child<QLabel>(w, "ResultInputs")->text();
    if (choice == QLatin1String("auto")) {
      QVERIFY2(inputs.contains(QStringLiteral("自動選択")), qPrintable(inputs));
      // Every material fitted and compared, the best one marked.
      const QString details = child<QLabel>(w, "ValleyDetails")->text();
      for (const char* name : {"鉛", "銅", "鉄", "タングステン", "アルミニウム"})
        QVERIFY2(details.contains(QString::fromUtf8(name)), qPrintable(details));
      QCOMPARE(details.count(QStringLiteral("（最良）")), 1);
      return;
    }
    QCOMPARE(w.result()->material, core::Material::copper);
    QCOMPARE(w.resultOptions().material, core::Material::copper);
    QVERIFY(std::abs(w.result()->filter - 12.0) < std::max(0.5, 3 * w.result()->filterSigma));
    QVERIFY2(inputs.contains(QStringLiteral("フィルタ: 銅")), qPrintable(inputs));
  }

  // "測定データ取込…" opens the import view, which compares with the spectrum window's beam and
  // fits with this window's conditions (here copper, and a Z the window refuses).
  void importViewTakesThisWindowsConditions() {
    WindowFixture f;
    installLibrary(f);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    child<QPushButton>(w, "ImportScans")->click();
    ScanImportWindow& view = w.importView();
    QVERIFY(view.isVisible());
    view.addFiles({QStringLiteral(TEST_FIXTURES "/scans/photons.mcc")});
    QCOMPARE(view.curveCount(), 2);
    auto* materials = child<QComboBox>(w, "FilterMaterialChoice");
    materials->setCurrentIndex(materials->findData(static_cast<int>(core::Material::copper)));
    child<QLineEdit>(w, "TargetZ")->setText(QStringLiteral("0"));
    f.messages.messages.clear();
    view.runFit();
    QCOMPARE(f.messageTexts().size(), 1);
    QVERIFY2(f.messageTexts()[0].contains(QStringLiteral("原子番号")),
             qPrintable(f.messageTexts()[0]));
    QVERIFY(!view.fitJob().running());
    QVERIFY(!view.fitted());
  }

  // An open valley: each parameter's 1 sigma region as an interval that may be one-sided, the
  // well-determined quantities, the explanation, the picture along the valley and the offer to
  // hold the energy, which fits the thickness alone at the nominal energy.
  void openValleyShowsOneSidedIntervalsAndOffersTheNominalEnergy() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("bound.std"), 8.0, 0.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("bound.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    const tuning::FitResult fit = *w.result();
    QVERIFY(fit.openValley.open);
    QVERIFY(child<ValleyPlot>(w, "ValleyPlot")->hasValley());
    const QString filter = child<QLabel>(w, "ResultFilter")->text();
    const tuning::ParameterInterval& region = fit.openValley.filter;
    QVERIFY(region.kind == tuning::ParameterInterval::Kind::atMost ||
            region.kind == tuning::ParameterInterval::Kind::unbounded);
    if (region.kind == tuning::ParameterInterval::Kind::atMost)
      QVERIFY2(filter.contains(QStringLiteral("≤ ") + QString::number(region.high, 'f', 1) +
                               QStringLiteral(" mm (1σ)")),
               qPrintable(filter));
    const QString details =
        child<QLabel>(w, "ValleyDetails")->text().replace(QChar(0xa0), QLatin1Char(' '));
    QVERIFY2(details.contains(QStringLiteral("TPR20,10 = ") +
                              QString::number(fit.openValley.tpr.value, 'f', 4)) &&
                 details.contains(QStringLiteral("深さ曲線")),
             qPrintable(details));
    QVERIFY(child<QPushButton>(w, "HoldNominal")->isEnabled());

    child<QLineEdit>(w, "PriorEnergy")->setText(QStringLiteral("7.5"));
    child<QPushButton>(w, "HoldNominal")->click();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY2(f.messages.messages.empty(), qPrintable(f.messageTexts().join(QLatin1Char('\n'))));
    QVERIFY(w.result()->energyHeld);
    QCOMPARE(w.result()->energy, 7.5);
    QVERIFY(child<QRadioButton>(w, "FitFilter")->isChecked());
    QVERIFY(child<QLabel>(w, "HeldValues")->text().contains(QStringLiteral("公称")));
    // 適用 writes the nominal energy the thickness was fitted at.
    f.messages.defaultAnswer = true;
    w.apply();
    QCOMPARE(child<QLineEdit>(f.workbench->form2(), "Text2")->text(), QStringLiteral("7.5"));
  }

  // The reference chosen in the results window is the one chosen here; a reference file that
  // appears in the working folder while the window is shown is listed.
  void referenceFollowsTheResultsWindowAndTheFolder() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    Form1& results = f.workbench->form1();
    auto* theirs = child<FileListBox>(results, "File1");
    theirs->setFolder(f.folder.path());
    choose(*theirs, QStringLiteral("machine.std"));
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    auto* list = child<FileListBox>(w, "ReferenceList");
    QCOMPARE(list->chosenFileName(), QStringLiteral("machine.std"));
    writeReference(f, QStringLiteral("later.std"), 8.0, 6.0);
    QTRY_VERIFY_WITH_TIMEOUT(
        !list->findItems(QStringLiteral("later.std"), Qt::MatchExactly).isEmpty(), 10000);
    QCOMPARE(list->chosenFileName(), QStringLiteral("machine.std"));
  }

  // A chosen material whose data file is missing is named with its file; the result shown before
  // stays.
  void missingMaterialDataIsNamed() {
    WindowFixture f;
    installLibrary(f);
    writeReference(f, QStringLiteral("machine.std"), 8.0, 6.0);
    QVERIFY(QFile::remove(f.path(QStringLiteral("Tungsten.dat"))));
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    choose(*child<FileListBox>(w, "ReferenceList"), QStringLiteral("machine.std"));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    auto* materials = child<QComboBox>(w, "FilterMaterialChoice");
    materials->setCurrentIndex(materials->findData(static_cast<int>(core::Material::tungsten)));
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QCOMPARE(f.messages.messages.size(), std::size_t{1});
    QVERIFY2(f.messages.messages[0].text.contains(QStringLiteral("タングステン")) &&
                 f.messages.messages[0].text.contains(QStringLiteral("Tungsten.dat")),
             qPrintable(f.messages.messages[0].text));
    QVERIFY(w.hasResult());
    QCOMPARE(w.result()->material, core::Material::lead);
  }

  // The held values follow the spectrum window's boxes as they are typed; a long reference name
  // is named whole with its result and in the list's tip.
  void heldValuesFollowTypingAndLongNamesAreNamedWhole() {
    WindowFixture f;
    installLibrary(f);
    const QString name = QStringLiteral(
        "2026-12-13 linac 3 photon 10 MV open field TMR (water "
        "tank, commissioning after the head exchange).std");
    writeReference(f, name, 8.0, 6.0);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    child<QLineEdit>(f.workbench->form2(), "Text2")->setText(QStringLiteral("6.25"));
    QVERIFY2(child<QLabel>(w, "HeldValues")->text().contains(QStringLiteral("6.25 MeV")),
             qPrintable(child<QLabel>(w, "HeldValues")->text()));
    auto* list = child<FileListBox>(w, "ReferenceList");
    choose(*list, name);
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
    QCOMPARE(list->toolTip(), name);
    w.runFit();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    QVERIFY(w.hasResult());
    QVERIFY(child<QLabel>(w, "ResultInputs")->text().contains(name));
  }

  // The window grows and shrinks: smaller than its layout it scrolls, larger it gives the room to
  // the fit's picture; every entry is white.
  void windowResizesAndEntriesAreWhite() {
    WindowFixture f;
    installLibrary(f);
    TuningWindow& w = f.workbench->tuning();
    w.open();
    QVERIFY(waitForState(w, TuningWindow::State::ready));
    const QSize layout = child<QWidget>(w, "TuningCanvas")->size();
    w.resize(400, 300);
    QCOMPARE(w.size(), QSize(400, 300));
    QCOMPARE(child<QWidget>(w, "TuningCanvas")->size(), layout);  // scrolled, not cropped
    auto* frame = child<QScrollArea>(w, "TuningFrame");
    QTRY_VERIFY(frame->verticalScrollBar()->isVisible());
    QVERIFY(frame->verticalScrollBar()->maximum() > layout.height() - 300 - 40);
    QVERIFY(frame->horizontalScrollBar()->maximum() > layout.width() - 400 - 40);
    const QRect plot = child<QWidget>(w, "FitPlot")->geometry();
    const QRect inputs = child<QWidget>(w, "ResultInputs")->geometry();
    const QRect status = child<QWidget>(w, "LibraryStatus")->geometry();
    w.resize(layout + QSize(200, 100));
    QCOMPARE(w.size(), layout + QSize(200, 100));
    // The room goes to the fit's picture; the columns beside and below it move with it.
    QCOMPARE(child<QWidget>(w, "FitPlot")->geometry(), plot.adjusted(0, 0, 200, 100));
    QCOMPARE(child<QWidget>(w, "ResultInputs")->geometry(), inputs.translated(200, 100));
    QCOMPARE(child<QWidget>(w, "LibraryStatus")->geometry(), status);
    for (const char* entry : {"TargetZ", "Tolerance", "DepthMin", "PriorEnergy", "ReferenceList"})
      QCOMPARE(child<QWidget>(w, entry)->palette().color(QPalette::Base), QColor(Qt::white));
  }

  void timeLeftReadsInMinutesAndSeconds() {
    QCOMPARE(timeLeftText(-1), QStringLiteral("残り時間を見積もり中…"));
    QCOMPARE(timeLeftText(42.4), QStringLiteral("残り 約 42 秒"));
    QCOMPARE(timeLeftText(200), QStringLiteral("残り 約 3 分 20 秒"));
    QCOMPARE(timeLeftText(7260), QStringLiteral("残り 約 2 時間 1 分"));
  }
};

QTEST_MAIN(TuningWindowTest)
#include "tuning_window_test.moc"
