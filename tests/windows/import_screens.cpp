// Not a test: the import view of measured scans on the offscreen platform, grabbed as pictures
// for looking at it: the curves found and skipped, the preview against the model, and the
// agreement table after a fit. Arguments: a working folder with the data files and
// beam_kernels.lib, the folder for the pictures, the beam compared before the fit (energy, Z,
// thickness, material symbol), the fit's material (a symbol) and the scan files.
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTableWidget>
#include <cstdio>
#include <cstdlib>

#include "fonts.h"
#include "recording_seams.h"
#include "scan_import.h"

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr, "usage: import_screens FOLDER OUT E Z T MATERIAL FITMATERIAL SCAN...\n");
    return 2;
  }
  QApplication app(argc, argv);
  fonts::installFontMapping();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  auto loaded = tuning::loadLibrary(QFile::encodeName(folder).toStdString());
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.failure().english.c_str());
    return 1;
  }
  auto library = std::make_shared<const tuning::KernelLibrary>(loaded.take());
  const auto material = core::materialByName(argv[6]);
  const auto fitMaterial = core::materialByName(argv[7]);
  if (!material.ok() || !fitMaterial.ok()) return 2;
  const ImportBeam beam{std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]),
                        material.value()};
  RecordingMessageSink messages;
  ScanImportWindow::Sources sources;
  sources.library = [library] { return library; };
  sources.beam = [beam] { return std::optional<ImportBeam>(beam); };
  sources.fitConditions = [&] {
    ImportFitConditions c;
    c.options.Z = beam.Z;
    c.options.material = fitMaterial.value();
    return std::optional<ImportFitConditions>(c);
  };
  ScanImportWindow w(folder, messages, sources);
  QStringList files;
  for (int i = 8; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
  w.show();
  w.addFiles(files);
  const auto shoot = [&](const char* name) {
    QApplication::processEvents();
    w.grab().save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    std::printf("saved %s\n", name);
  };
  shoot("import_found");
  if (w.curveCount() > 1) {
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("ScanCurves"));
    table->setCurrentCell(1, 1);
  }
  shoot("import_preview");
  QSignalSpy done(&w, &ScanImportWindow::fitDone);
  w.runFit();
  done.wait(600000);
  for (const auto& m : messages.messages) std::printf("message: %s\n", qPrintable(m.text));
  shoot("import_fitted");
  return 0;
}
