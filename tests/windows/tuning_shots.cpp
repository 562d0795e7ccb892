// Not a test: pictures of the tuning window in three states, drawn offscreen with grab(): an
// open valley (aluminium filter), a lead fit with the energy prior, a beam out of reach, and the
// window shrunk and grown.
// Arguments: a working folder with the data files, beam_kernels.lib, the reference files named
// below, and the folder for the pictures.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <cstdio>

#include "file_lists.h"
#include "fonts.h"
#include "recording_seams.h"
#include "tuning_window.h"
#include "workbench.h"

namespace {
void waitReady(TuningWindow& w) {
  do {
    QApplication::processEvents();
    QThread::msleep(20);
  } while (w.state() != TuningWindow::State::ready);
  QApplication::processEvents();
}

void choose(TuningWindow& w, const QString& name) {
  auto* list = w.findChild<FileListBox*>(QStringLiteral("ReferenceList"));
  list->refresh();
  const auto found = list->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return;
  list->setCurrentItem(found.first());
  found.first()->setSelected(true);
}

void material(TuningWindow& w, int id) {
  auto* box = w.findChild<QComboBox*>(QStringLiteral("FilterMaterialChoice"));
  box->setCurrentIndex(box->findData(id));
}

void shoot(TuningWindow& w, const QString& folder, const char* name, RecordingMessageSink& m) {
  for (int i = 0; i < 10; ++i) {  // the frame's scroll bars follow a resize by events
    QApplication::processEvents();
    QThread::msleep(10);
  }
  w.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
  std::printf("== %s\n", name);
  for (const char* label : {"ResultEnergy", "ResultFilter", "ResultChi2", "ResultTpr",
                            "ResultInputs", "ResultNote", "ValleyDetails"})
    std::printf("%s\n", qPrintable(w.findChild<QLabel*>(QString::fromLatin1(label))->text()));
  for (const auto& message : m.messages) std::printf("message: %s\n", qPrintable(message.text));
  m.messages.clear();
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  fonts::installFontMapping();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  RecordingMessageSink messages;
  RecordingLauncher launcher;
  Workbench workbench(folder, messages, launcher);
  workbench.setQuitAction([] {});
  TuningWindow& w = workbench.tuning();
  w.open();
  w.resize(w.findChild<QWidget*>(QStringLiteral("TuningCanvas"))->size());  // the whole layout
  waitReady(w);

  choose(w, QStringLiteral("10MV-standardTMR.std"));
  w.runFit();
  waitReady(w);
  shoot(w, out, "tuning_free_fit_lead", messages);

  material(w, -1);  // every material fitted, the best chosen
  w.runFit();
  waitReady(w);
  shoot(w, out, "tuning_material_auto", messages);

  material(w, static_cast<int>(core::Material::aluminium));
  w.runFit();
  waitReady(w);
  shoot(w, out, "tuning_open_valley", messages);

  material(w, static_cast<int>(core::Material::lead));
  w.findChild<QCheckBox*>(QStringLiteral("EnergyPrior"))->setChecked(true);
  w.findChild<QLineEdit*>(QStringLiteral("PriorEnergy"))->setText(QStringLiteral("10.0"));
  w.findChild<QLineEdit*>(QStringLiteral("PriorSigma"))->setText(QStringLiteral("0.1"));
  w.runFit();
  waitReady(w);
  shoot(w, out, "tuning_prior", messages);

  w.findChild<QCheckBox*>(QStringLiteral("EnergyPrior"))->setChecked(false);
  material(w, static_cast<int>(core::Material::lead));
  choose(w, QStringLiteral("hard-beam.std"));
  w.runFit();
  waitReady(w);
  shoot(w, out, "tuning_out_of_reach", messages);

  w.resize(640, 480);
  shoot(w, out, "tuning_shrunk", messages);
  w.resize(w.findChild<QWidget*>(QStringLiteral("TuningCanvas"))->minimumSize() + QSize(300, 200));
  shoot(w, out, "tuning_grown", messages);
  return 0;
}
