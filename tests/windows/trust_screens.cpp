// Not a test: pictures of the results and tuning windows in the states a physicist checks (the
// uncertainty read or refused, a short or broken reference, the library ready, broken, cancelled,
// a fit), each window grabbed on the offscreen platform. Arguments: a base folder holding
// good/ (data files, beam_kernels.lib, calc.tmr with .unc and .sum, x.tmr with another run's
// .unc, short.std, bad.std), cancel/ (data files only) and a folder whose long name holds
// broken/ (data files and a truncated library); the folder for the pictures; a name suffix.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "background_job.h"
#include "file_lists.h"
#include "fonts.h"
#include "form1.h"
#include "form2.h"
#include "messages.h"
#include "picture_box.h"
#include "recording_seams.h"
#include "tuning_window.h"
#include "workbench.h"

namespace {
QString outFolder, suffix;

void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void shoot(QWidget& w, const QString& name) {
  QApplication::processEvents();
  w.grab().save(
      QDir(outFolder).filePath(name + QLatin1Char('_') + suffix + QStringLiteral(".png")));
  std::printf("saved %s\n", qPrintable(name));
  std::fflush(stdout);
}

void choose(FileListBox* list, const QString& name) {
  list->refresh();
  const auto found = list->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return;
  list->setCurrentItem(found.first());
  found.first()->setSelected(true);
}

// The last recorded message as the message box shows it.
void shootMessage(RecordingMessageSink& messages, const QString& name) {
  if (messages.messages.empty()) return;
  QMessageBox box(QMessageBox::Warning, programTitle, messages.messages.back().text,
                  QMessageBox::Ok);
  box.setFont(fonts::font(fonts::meiryo, 12));
  setJapaneseButtons(box);
  box.show();
  pause(50);
  shoot(box, name);
}

void waitWhile(TuningWindow& tuning, TuningWindow::State state) {
  while (tuning.state() == state) pause(50);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) return 2;
  fonts::installFontMapping();
  installJapaneseTranslations(app);
  const QDir base(QString::fromLocal8Bit(argv[1]));
  outFolder = QString::fromLocal8Bit(argv[2]);
  suffix = QString::fromLocal8Bit(argv[3]);
  QString brokenFolder;
  for (QDirIterator it(base.path(), QDir::Dirs | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString d = it.next();
    if (d.endsWith(QStringLiteral("/broken"))) brokenFolder = d;
  }

  {  // The results window.
    RecordingMessageSink messages;
    RecordingLauncher launcher;
    Workbench workbench(base.filePath(QStringLiteral("good")), messages, launcher);
    workbench.setQuitAction([] {});
    Form2& spectrum = workbench.form2();
    spectrum.show();
    spectrum.Command6_Click();
    Form1& results = workbench.form1();
    auto* calculated = results.findChild<FileListBox*>(QStringLiteral("File2"));
    auto* reference = results.findChild<FileListBox*>(QStringLiteral("File1"));
    choose(calculated, QStringLiteral("calc.tmr"));
    results.Command7_Click();
    choose(reference, QStringLiteral("10MV-standardTMR.std"));
    results.Command6_Click();
    for (int f : {1, 7, 10}) results.check(f).setChecked(true);
    results.Command2_Click();
    results.Command3_Click();
    pause(100);
    shoot(results, QStringLiteral("results_window"));

    results.Command5_Click();
    choose(calculated, QStringLiteral("x.tmr"));
    results.File2_Click(QStringLiteral("x.tmr"));
    results.Command7_Click();
    choose(reference, QStringLiteral("short.std"));
    results.Command6_Click();
    results.Command2_Click();
    results.Command3_Click();
    pause(100);
    shoot(results, QStringLiteral("results_other_unc_short_reference"));

    choose(reference, QStringLiteral("bad.std"));
    results.Command6_Click();
    shootMessage(messages, QStringLiteral("results_bad_reference_message"));

    // The save dialog as the plot's menu opens it (drawn again, with its proposed name).
    choose(reference, QStringLiteral("10MV-standardTMR.std"));
    results.Command6_Click();
    results.Command2_Click();
    results.Command3_Click();
    QTimer::singleShot(300, [] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        shoot(*dialog, QStringLiteral("save_dialog"));
        dialog->reject();
      }
    });
    results.picture1()
        .findChild<QMenu*>(QStringLiteral("SaveMenu"))
        ->findChild<QAction*>(QStringLiteral("SaveSvg"))
        ->trigger();

    // The tuning window with the library ready (and an old .partial beside it) and a fit.
    TuningWindow& tuning = workbench.tuning();
    tuning.open();
    waitWhile(tuning, TuningWindow::State::checking);
    choose(tuning.findChild<FileListBox*>(QStringLiteral("ReferenceList")),
           QStringLiteral("10MV-standardTMR.std"));
    shoot(tuning, QStringLiteral("tuning_library_ready"));
    tuning.runFit();
    pause(30);
    waitWhile(tuning, TuningWindow::State::fitting);
    pause(100);
    shoot(tuning, QStringLiteral("tuning_fitted"));
    for (const auto& m : messages.messages) std::printf("message: %s\n", qPrintable(m.text));
  }

  if (!brokenFolder.isEmpty()) {  // A damaged library in a folder of a long name.
    RecordingMessageSink messages;
    RecordingLauncher launcher;
    Workbench workbench(brokenFolder, messages, launcher);
    workbench.setQuitAction([] {});
    TuningWindow& tuning = workbench.tuning();
    tuning.open();
    waitWhile(tuning, TuningWindow::State::checking);
    shoot(tuning, QStringLiteral("tuning_library_broken"));
  }

  {  // A build of a small plan, cancelled after a third of its bins.
    RecordingMessageSink messages;
    RecordingLauncher launcher;
    Workbench workbench(base.filePath(QStringLiteral("cancel")), messages, launcher);
    workbench.setQuitAction([] {});
    TuningWindow& tuning = workbench.tuning();
    tuning.setBuildPlan(tuning::defaultPlan(0.002));
    tuning.setBuildThreads(2);
    tuning.open();
    waitWhile(tuning, TuningWindow::State::checking);
    tuning.buildLibrary();
    bool cancelled = false;
    QObject::connect(&tuning.libraryJob(), &BackgroundJob::progress, &tuning,
                     [&](int done, int total, double) {
                       if (!cancelled && done > total / 3) {
                         cancelled = true;
                         shoot(tuning, QStringLiteral("tuning_building"));
                         tuning.cancelBuild();
                       }
                     });
    while (tuning.state() != TuningWindow::State::noLibrary || tuning.libraryJob().running())
      pause(50);
    tuning.hide();
    tuning.open();
    waitWhile(tuning, TuningWindow::State::checking);
    pause(100);
    shoot(tuning, QStringLiteral("tuning_cancelled_reopened"));
  }
  QDir cancelFolder(base.filePath(QStringLiteral("cancel")));
  for (const QString& f : cancelFolder.entryList({QStringLiteral("beam_kernels.lib*")}))
    cancelFolder.remove(f);
  return 0;
}
