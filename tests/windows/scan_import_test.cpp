// The import view of measured scans: the curves found and the scans skipped with their reasons,
// a file that cannot be read named with its line (the curves already read kept), the choice of
// curves, and the preview of a measured PDD against the model of a tiny kernel library.
#include "scan_import.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "recording_seams.h"
#include "tuning/depth_dose.h"
#include "tuning/prediction.h"

namespace {

std::filesystem::path fsPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString fixture(const char* name) {
  return QStringLiteral(TEST_FIXTURES "/scans/") + QString::fromLatin1(name);
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString cell(QTableWidget& table, int row, int column) {
  return table.item(row, column) ? table.item(row, column)->text() : QString();
}

}  // namespace

class ScanImportTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  std::shared_ptr<const tuning::KernelLibrary> library_;

  ScanImportWindow::Sources sources(bool withLibrary) {
    ScanImportWindow::Sources s;
    s.library = [this, withLibrary] {
      return withLibrary ? library_ : std::shared_ptr<const tuning::KernelLibrary>();
    };
    s.beam = [] { return ImportBeam{6.0, 74.0, 5.0, core::Material::copper}; };
    return s;
  }

 private slots:
  void initTestCase() {
    for (const char* name : {"water20.dat", "ELDAT.dat", "Lead.dat", "Copper.dat"})
      QVERIFY(QFile::copy(QStringLiteral(SHIPPED_DATA "/") + QString::fromLatin1(name),
                          folder_.filePath(QString::fromLatin1(name))));
    // Every bin a spectrum can weight gets a few histories: enough for a curve's shape.
    tuning::LibraryPlan plan;
    plan.batches = 2;
    for (int bin = 1; bin <= tuning::kBins; ++bin) plan.histories[bin] = 4;
    const auto dir = fsPath(folder_.path());
    tuning::BuildOptions options;
    options.threads = 2;
    const auto built = tuning::buildLibrary(dir, dir / tuning::kLibraryFileName, plan, options);
    QVERIFY2(built.ok(), built.ok() ? "" : built.failure().english.c_str());
    auto loaded = tuning::loadLibrary(dir);
    QVERIFY2(loaded.ok(), loaded.ok() ? "" : loaded.failure().english.c_str());
    library_ = std::make_shared<const tuning::KernelLibrary>(loaded.take());
  }

  // Curves of several files in one table, profiles and electrons listed apart with the reason.
  void listsCurvesFoundAndScansSkipped() {
    RecordingMessageSink messages;
    ScanImportWindow w(folder_.path(), messages, sources(false));
    w.addFiles({fixture("photons.mcc"), fixture("electrons.mcc")});
    QVERIFY(messages.messages.empty());
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("ScanCurves"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), w.curveCount());
    QCOMPARE(w.curveCount(), 2);
    // The 10 x 10 PDD at SSD 100 cm with its repeated depth merged: five points.
    QCOMPARE(cell(*table, 0, 2), QStringLiteral("PDD"));
    QCOMPARE(cell(*table, 0, 3), QStringLiteral("10 cm 角"));
    QCOMPARE(cell(*table, 0, 4), QStringLiteral("100"));
    QCOMPARE(cell(*table, 0, 5), QStringLiteral("5"));
    // The 5 x 20 cm TPR as its equivalent square 2ab/(a+b) = 8 cm; no SSD column for a TPR.
    QCOMPARE(cell(*table, 1, 2), QStringLiteral("TPR"));
    QCOMPARE(cell(*table, 1, 3), QStringLiteral("8 cm 角"));
    QCOMPARE(cell(*table, 1, 4), QStringLiteral("—"));
    const QStringList skipped = w.skippedTexts();
    const auto has = [&](const QString& a, const QString& b) {
      return std::any_of(skipped.begin(), skipped.end(),
                         [&](const QString& s) { return s.contains(a) && s.contains(b); });
    };
    QVERIFY2(has(QStringLiteral("photons.mcc  スキャン 3"), QStringLiteral("プロファイル")),
             qPrintable(skipped.join('\n')));
    QVERIFY2(has(QStringLiteral("electrons.mcc  スキャン 1"), QStringLiteral("電子")),
             qPrintable(skipped.join('\n')));
    // The rectangle's equivalent square is noted.
    QVERIFY2(has(QStringLiteral("photons.mcc"), QStringLiteral("注記")),
             qPrintable(skipped.join('\n')));

    w.setChosen(0, false);
    const auto chosen = w.chosenCurves();
    QCOMPARE(chosen.size(), std::size_t{1});
    QCOMPARE(chosen[0].kind, core::scans::CurveKind::tpr);
    w.addFiles({fixture("photons.mcc")});  // read again: replaces, never doubles
    QCOMPARE(w.curveCount(), 2);
  }

  // A malformed file is named with its line and cause; what was read before stays.
  void aFileThatCannotBeReadIsNamedAndKeepsTheRest() {
    RecordingMessageSink messages;
    ScanImportWindow w(folder_.path(), messages, sources(false));
    w.addFiles({fixture("photons.mcc")});
    const QString bad = folder_.filePath(QStringLiteral("broken.mcc"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "BEGIN_SCAN_DATA\n\tBEGIN_SCAN 1\n\t\tMODALITY=X\n\t\tSCAN_CURVETYPE=PDD\n"
        "\t\tFIELD_INPLANE=100\n\t\tFIELD_CROSSPLANE=100\n\t\tBEGIN_DATA\n"
        "\t\t\t10.0\tabc\n\t\tEND_DATA\n\tEND_SCAN 1\nEND_SCAN_DATA\n");
    file.close();
    w.addFiles({bad});
    QCOMPARE(messages.messages.size(), std::size_t{1});
    const QString text = messages.messages[0].text;
    QVERIFY2(text.contains(QStringLiteral("broken.mcc")) && text.contains(QStringLiteral("8 行目")),
             qPrintable(text));
    QCOMPARE(w.curveCount(), 2);
  }

  // Without a library the preview says why nothing is drawn; with one it names the beam.
  void previewNamesTheBeamOrWhyNothingIsDrawn() {
    RecordingMessageSink messages;
    ScanImportWindow noLibrary(folder_.path(), messages, sources(false));
    noLibrary.addFiles({fixture("photons.mcc")});
    auto* note = noLibrary.findChild<QLabel*>(QStringLiteral("PreviewNote"));
    QVERIFY(note->text().contains(QStringLiteral("ライブラリ")));

    ScanImportWindow w(folder_.path(), messages, sources(true));
    w.addFiles({fixture("photons.mcc")});
    note = w.findChild<QLabel*>(QStringLiteral("PreviewNote"));
    QVERIFY2(note->text().contains(QStringLiteral("6.000 MeV, Z 74, フィルタ 5.00 mm 銅")),
             qPrintable(note->text()));
  }

  // PDDs made from the library itself at a known beam (each with its own arbitrary scale) are
  // fitted back; the agreement table, the report and the converted reference follow the fit; a
  // curve left unchecked takes no part; a fit with nothing usable keeps the previous result.
  void fitsTheChosenCurvesAndWritesReportAndReference() {
    auto filter = tuning::readFilter(fsPath(folder_.path()), core::Material::copper);
    QVERIFY(filter.ok());
    auto weights = tuning::spectrumWeights(filter.value(), 6.0, 74.0, 5.0);
    QVERIFY(weights.ok());
    std::vector<double> depths;
    for (double d = 0; d <= 290; d += 5) depths.push_back(d);
    QByteArray csv;
    const double sides[] = {60.0, 100.0, 200.0};
    const double scales[] = {0.9, 1.3, 77.0};
    for (int k = 0; k < 3; ++k) {
      tuning::CurveGeometry g;
      g.sideMm = sides[k];
      const auto pdd = tuning::predictDepthCurve(*library_, weights.value(), g, depths, false);
      QVERIFY(pdd.ok());
      csv += "# kind=PDD\n# field_mm=" + QByteArray::number(sides[k]) + "\n# ssd_mm=1000\n";
      csv += "depth_mm,value\n";
      for (std::size_t i = 0; i < depths.size(); ++i)
        csv += QByteArray::number(depths[i]) + "," +
               QByteArray::number(scales[k] * pdd.value().values[i], 'g', 10) + "\n";
    }
    const QString path = folder_.filePath(QStringLiteral("made.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(csv);
    file.close();

    RecordingMessageSink messages;
    auto s = sources(true);
    s.fitConditions = [] {
      ImportFitConditions c;
      c.options.Z = 74.0;
      c.options.material = core::Material::copper;
      c.options.fixedFilter = 5.0;
      return std::optional<ImportFitConditions>(c);
    };
    ScanImportWindow w(folder_.path(), messages, s);
    w.addFiles({path});
    QCOMPARE(w.curveCount(), 3);
    w.setChosen(0, false);
    QSignalSpy done(&w, &ScanImportWindow::fitDone);
    w.runFit();
    QVERIFY(done.wait(120000));
    QVERIFY2(messages.messages.empty(),
             messages.messages.empty() ? "" : qPrintable(messages.messages[0].text));
    QVERIFY(w.fitted());
    const ImportFit& fit = *w.fitted();
    QCOMPARE(fit.curves.size(), std::size_t{2});
    QVERIFY2(std::abs(fit.fit.energy - 6.0) < 0.05, qPrintable(QString::number(fit.fit.energy)));
    QCOMPARE(fit.fit.material, core::Material::copper);
    // The free scales come back: measured value per unit of the model.
    QVERIFY(std::abs(fit.fit.scales[0] / 1.3 - 1.0) < 0.01);
    QVERIFY(std::abs(fit.fit.scales[1] / 77.0 - 1.0) < 0.01);
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("AgreementTable"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("100.00"));  // gamma 2 %/2 mm pass rate

    const QString html = folder_.filePath(QStringLiteral("agreement.html"));
    QVERIFY(w.writeReportTo(html));
    QFile report(html);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QByteArray page = report.readAll();
    QVERIFY(page.contains("made.csv"));
    QVERIFY(!page.contains("http"));
    const QString std = folder_.filePath(QStringLiteral("made.std"));
    QVERIFY(w.writeReferenceTo(std));
    QFile reference(std);
    QVERIFY(reference.open(QIODevice::ReadOnly));
    QVERIFY(reference.readAll().split('\n').size() >= 32);
    QVERIFY2(messages.messages.back().text.contains(QStringLiteral("測定 10, 20 cm")),
             qPrintable(messages.messages.back().text));

    // Never over a file the programs need, a scan file read, or an existing reference.
    const QByteArray water = readAll(folder_.filePath(QStringLiteral("water20.dat")));
    messages.messages.clear();
    QVERIFY(!w.writeReportTo(folder_.filePath(QStringLiteral("water20.dat"))));
    QVERIFY(!w.writeReportTo(path));
    QVERIFY(!w.writeReferenceTo(std));
    QCOMPARE(messages.messages.size(), std::size_t{3});
    QVERIFY(messages.messages[0].text.contains(QStringLiteral("プログラムが使うファイル")));
    QVERIFY(messages.messages[1].text.contains(QStringLiteral("読み込んだ測定データ")));
    QVERIFY(messages.messages[2].text.contains(QStringLiteral("上書きしません")));
    QCOMPARE(readAll(folder_.filePath(QStringLiteral("water20.dat"))), water);
    QCOMPARE(readAll(path), csv);

    // Nothing chosen: said so, and the fit shown stays.
    for (int row = 0; row < 3; ++row) w.setChosen(row, false);
    messages.messages.clear();
    w.runFit();
    QCOMPARE(messages.messages.size(), std::size_t{1});
    QVERIFY(w.fitted());
    QCOMPARE(w.fitted()->curves.size(), std::size_t{2});
  }
};

QTEST_MAIN(ScanImportTest)
#include "scan_import_test.moc"
