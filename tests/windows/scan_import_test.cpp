// The import view of measured scans: the curves found and the scans skipped with their reasons,
// a file that cannot be read named with its line (the curves already read kept), the choice of
// curves, and the preview of a measured PDD against the model of a tiny kernel library.
#include "scan_import.h"

#include <QFile>
#include <QLabel>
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
    // The 10 x 10 PDD at SSD 1000 mm with its repeated depth merged: five points.
    QCOMPARE(cell(*table, 0, 2), QStringLiteral("PDD"));
    QCOMPARE(cell(*table, 0, 3), QStringLiteral("100 mm 角"));
    QCOMPARE(cell(*table, 0, 4), QStringLiteral("1000"));
    QCOMPARE(cell(*table, 0, 5), QStringLiteral("5"));
    // The 5 x 20 cm TPR as its equivalent square 2ab/(a+b) = 80 mm; no SSD column for a TPR.
    QCOMPARE(cell(*table, 1, 2), QStringLiteral("TPR"));
    QCOMPARE(cell(*table, 1, 3), QStringLiteral("80 mm 角"));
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

  // The preview draws the measured curve normalised to its maximum beside the model's PDD of the
  // beam in the curve's own geometry; without a library it says why nothing is drawn.
  void previewsAMeasuredPddAgainstTheModel() {
    RecordingMessageSink messages;
    ScanImportWindow noLibrary(folder_.path(), messages, sources(false));
    noLibrary.addFiles({fixture("photons.mcc")});
    auto* note = noLibrary.findChild<QLabel*>(QStringLiteral("PreviewNote"));
    QVERIFY(note->text().contains(QStringLiteral("ライブラリ")));

    ScanImportWindow w(folder_.path(), messages, sources(true));
    w.addFiles({fixture("photons.mcc")});
    note = w.findChild<QLabel*>(QStringLiteral("PreviewNote"));
    QVERIFY2(note->text().contains(QStringLiteral("6.00 MeV, Z 74, フィルタ 5.00 mm 銅")),
             qPrintable(note->text()));

    const ImportBeam beam{6.0, 74.0, 5.0, core::Material::copper};
    const auto preview = previewCurve(*library_, fsPath(folder_.path()), beam, w.curve(0));
    QVERIFY2(preview.ok(), preview.ok() ? "" : preview.failure().english.c_str());
    const CurvePreview& p = preview.value();
    QCOMPARE(p.depths, (std::vector<double>{0, 10, 15, 50, 100}));
    // Measured: normalised at its maximum (the merged 15 mm reading, 100.1).
    QCOMPARE(*std::max_element(p.measured.begin(), p.measured.end()), 100.0);
    QVERIFY(std::abs(p.measured[4] - 100.0 * 67.0 / 100.1) < 1e-9);
    // Model: the library's PDD at SSD 1000 mm for the 10 cm field, the same numbers as asked
    // directly.
    auto filter = tuning::readFilter(fsPath(folder_.path()), core::Material::copper);
    QVERIFY(filter.ok());
    auto weights = tuning::spectrumWeights(filter.value(), 6.0, 74.0, 5.0);
    QVERIFY(weights.ok());
    tuning::CurveGeometry g;
    g.sideMm = 100.0;
    g.ssdMm = 1000.0;
    g.isocentreMm = 1000.0;
    const auto direct = tuning::predictDepthCurve(*library_, weights.value(), g, p.depths, true);
    QVERIFY(direct.ok());
    QCOMPARE(p.model, direct.value().values);
    QCOMPARE(p.sigma.size(), p.depths.size());
  }
};

QTEST_MAIN(ScanImportTest)
#include "scan_import_test.moc"
