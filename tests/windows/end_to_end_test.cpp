// One piece of work from end to end: the 10 MV preset's spectrum computed and
// written by the workbench library, B2F.dat written by the launch dialog, the
// real Dravik run in the working folder with a small history total (50000,
// half a second), and the
// result file read back by the results window, which shows TPR20,10.
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "core/lead.h"
#include "core/run_files.h"
#include "core/schiff.h"
#include "file_lists.h"
#include "form1.h"
#include "form5.h"
#include "window_fixture.h"

class EndToEndTest : public QObject {
  Q_OBJECT
 private slots:
  void presetRunGivesPlausibleTpr();
};

void EndToEndTest::presetRunGivesPlausibleTpr() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  const std::filesystem::path folder = QFile::encodeName(s.folder.path()).toStdString();

  // The 10 MV preset: 10.0 MeV on copper (Z 29) through 10.8 mm of lead.
  core::SpectrumState spectrum;
  core::LeadTable lead;
  QVERIFY(core::readLeadTable(folder / "Lead.dat", lead, spectrum.leadAttenuation).ok());
  const core::SpectrumEntries entries{"10.0", "29", "10.8", false};
  spectrum.spectrumCount = 1;
  const auto computed = core::computeSchiffSpectrum(spectrum, entries);
  QVERIFY2(computed.ok(), computed.ok() ? "" : computed.failure().message.c_str());
  const core::Status written = core::writeSpectrumFile(spectrum, entries, folder);
  QVERIFY2(written.ok(), written.ok() ? "" : written.failure().message.c_str());

  // The launch dialog writes B2F.dat; its process start is recorded here and
  // the run is started by the test below, so that it can be waited for.
  Form5& launch = s.workbench->form5();
  launch.openFromSpectrumWindow();
  control<QLineEdit>(launch, "Text1")->setText("e2e");
  control<QLineEdit>(launch, "Text2")->setText("50000");
  QTest::mouseClick(control<QPushButton>(launch, "Command1"), Qt::LeftButton);
  QVERIFY2(s.messages.messages.empty(), qPrintable(s.messageTexts().join('\n')));
  QCOMPARE(s.launcher.startedIn, std::vector<QString>{s.workbench->workingFolder()});
  QCOMPARE(readBytes(s.path("B2F.dat")), QByteArray("e2e.tmr\r\n5.000E+04\r\n"));

  // Dravik with its data files beside it; its two waits for Enter meet the end of input.
  for (const char* data : {"water20.dat", "ELDAT.dat"})
    QVERIFY(QFile::copy(QStringLiteral(SHIPPED_DATA "/") + data, s.path(data)));
  QProcess dravik;
  dravik.setWorkingDirectory(s.folder.path());
  dravik.setStandardInputFile(QProcess::nullDevice());
  dravik.setProcessChannelMode(QProcess::MergedChannels);
  dravik.start(QStringLiteral(DRAVIK_PATH), {});
  QVERIFY2(dravik.waitForStarted(10000), qPrintable(dravik.errorString()));
  QVERIFY2(dravik.waitForFinished(600000), "Dravik did not finish within 10 minutes");
  const QString console = QString::fromLocal8Bit(dravik.readAll());
  QVERIFY2(dravik.exitStatus() == QProcess::NormalExit && dravik.exitCode() == 0,
           qPrintable(console));

  // The results window lists the new result file and reads it.
  Form1& results = s.workbench->form1();
  results.openFromSpectrumWindow();
  auto* files = control<FileListBox>(results, "File2");
  const auto found = files->findItems("e2e.tmr", Qt::MatchExactly);
  QVERIFY2(!found.isEmpty(), qPrintable(console));
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                    files->visualItemRect(found.first()).center());
  QTest::mouseClick(control<QPushButton>(results, "Command7"), Qt::LeftButton);
  QVERIFY2(s.messages.messages.empty(), qPrintable(s.messageTexts().join('\n')));
  QCOMPARE(results.headerShown().value(4), QString(" History = 50000"));
  bool isNumber = false;
  const double tpr = control<QLineEdit>(results, "Text1")->text().toDouble(&isNumber);
  QVERIFY(isNumber);
  QVERIFY(std::isfinite(tpr));
  // A 10 MV beam has TPR20,10 near 0.73. With 50000 histories the 1 mm depth
  // bins of the 10 cm field scatter by about 2.6 % each at 10 and 20 cm (from
  // the second differences of neighbouring rows in such runs), so the ratio of
  // two bins scatters by about 3.7 %, 0.026; such a run gave 0.704, and the
  // range 0.4 ... 0.9 lies more than 7 standard deviations from it on either side. (2000 histories
  // give about 15 % per bin and ratios beyond 1.)
  QVERIFY2(tpr >= 0.4 && tpr <= 0.9, qPrintable(QString::number(tpr)));
}

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
