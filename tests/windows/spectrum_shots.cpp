// Not a test: the spectrum window on the offscreen platform, grabbed as pictures: as it opens with
// lead (the filter-material choice below the thickness, the window otherwise as it always was)
// and after computing the same machine with a copper filter. Arguments: a working folder with the
// filter data files, the folder for the pictures.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "fonts.h"
#include "form2.h"
#include "recording_seams.h"
#include "workbench.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: spectrum_shots FOLDER OUT\n");
    return 2;
  }
  QApplication app(argc, argv);
  fonts::installFontMapping();
  RecordingMessageSink messages;
  RecordingLauncher launcher;
  Workbench workbench(QString::fromLocal8Bit(argv[1]), messages, launcher);
  workbench.setQuitAction([] {});
  const QDir out(QString::fromLocal8Bit(argv[2]));
  Form2& spectrum = workbench.form2();
  spectrum.show();
  const auto shoot = [&](const char* name) {
    QApplication::processEvents();
    spectrum.grab().save(out.filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    std::printf("saved %s\n", name);
  };
  MachineParameters m{QStringLiteral("18.0"), QStringLiteral("74"), QStringLiteral("10.8")};
  spectrum.setMachineParameters(m);
  spectrum.compute();
  shoot("spectrum_lead");
  m.filter = QStringLiteral("60.0");
  m.material = core::Material::copper;
  spectrum.setMachineParameters(m);
  spectrum.compute();
  shoot("spectrum_copper");
  for (const auto& message : messages.messages)
    std::printf("message: %s\n", qPrintable(message.text));
  return 0;
}
