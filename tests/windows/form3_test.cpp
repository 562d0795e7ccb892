// The spectrum data save dialog: preview, byte-for-byte copy into the folder
// chosen in its folder list, the messages, and the folder kept between openings.
#include "form3.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>
#include <cerrno>
#include <system_error>

#include "core/messages.h"
#include "file_lists.h"
#include "window_fixture.h"

namespace {
// A spectrum hand-over file of 403 CR LF lines in its written layout.
QByteArray spectrumFile() {
  // Each of the 400 data lines puts a value of (50*i - 25)/1000 in "%06.3f" and a second value in
  // "%.3E". For i = 1 that gives "00.025, 1.000E+00". From i = 200 the second column is 0.0, which
  // prints as "0.000E+00".
  QByteArray out;
  for (int i = 1; i <= 400; ++i)
    out +=
        QString::asprintf("%06.3f, %.3E\r\n", (50.0 * i - 25.0) / 1000.0, i < 200 ? 1.0 / i : 0.0)
            .toLatin1();
  // These three trailer lines bring the total to 403, the count that openingShowsPreview expects
  // in the preview list. Like the data lines, each ends in CR LF.
  out += "10.0\r\n029\r\n10.50\r\n";
  return out;
}

// Text1 is cleared before the key clicks, so the name replaces any text already in the box instead
// of being appended to it.
void typeName(Form3& form, const QString& name) {
  auto* text = control<QLineEdit>(form, "Text1");
  text->clear();
  QTest::keyClicks(text, name);
}

// Command1 is the button that starts the copy. Both the refusal cases and the success cases go
// through this click.
void ok(Form3& form) { QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton); }
}  // namespace

// Each slot builds its own WindowFixture, so no state passes between tests. Each _data slot
// supplies the rows for the slot of the same name without the suffix.
class Form3Test : public QObject {
  Q_OBJECT
 private slots:
  void openingShowsPreview();
  void savesByteCopy_data();
  void savesByteCopy();
  void emptyNameGivesMessage();
  void failedCopyKeepsDialogOpen_data();
  void failedCopyKeepsDialogOpen();
  void missingSpectrumFileIsReportedAtOpening();
  void cancelKeepsChosenFolder();
  void unreadableDriveIsIgnored();
};

// Opening the dialog must fill the preview from S_SPCTL.dat, empty the name box and put focus on
// it, and point both lists at the working folder, all without a message.
void Form3Test::openingShowsPreview() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  const QByteArray spectrum = spectrumFile();
  writeBytes(s.path("S_SPCTL.dat"), spectrum);
  Form3& form = s.workbench->form3();
  control<QLineEdit>(form, "Text1")->setText("left over");
  form.openFromSpectrumWindow();
  QVERIFY(form.isVisible());
  auto* preview = control<QListWidget>(form, "List1");
  // Splitting on LF leaves the CR on each piece and adds one empty piece after the final LF, 404
  // in all. Only the first 403 are compared, and "\r" is added to each preview item because the
  // items hold their lines without the line end.
  const QList<QByteArray> lines = spectrum.split('\n');
  QCOMPARE(preview->count(), 403);
  for (int i = 0; i < 403; ++i) QCOMPARE(preview->item(i)->text().toLatin1() + "\r", lines.at(i));
  QCOMPARE(control<QLineEdit>(form, "Text1")->text(), QString());
  QCOMPARE(form.focusWidget(), control<QLineEdit>(form, "Text1"));
  // The lists start at the working folder.
  QCOMPARE(control<DirListBox>(form, "Dir1")->path(), QDir(s.folder.path()).canonicalPath());
  // Both lists are compared with the canonical form of the working folder. The comparison
  // therefore holds when the temporary folder's path passes through a symbolic link.
  QCOMPARE(control<FileListBox>(form, "File1")->folder(), QDir(s.folder.path()).canonicalPath());
  QVERIFY(s.messages.messages.empty());
}

// In every row ".csv" is appended to the name exactly as typed. A typed ".csv" is not stripped,
// and a leading blank and inner blanks are kept.
void Form3Test::savesByteCopy_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("fileName");
  QTest::newRow("spec1") << "spec1"
                         << "spec1.csv";
  QTest::newRow("extension typed stays") << "spec1.csv"
                                         << "spec1.csv.csv";
  QTest::newRow("blanks kept") << " a b"
                               << " a b.csv";
}

// The copy goes into the folder chosen in the folder list (not the working
// folder), replacing a file already there without a question.
void Form3Test::savesByteCopy() {
  QFETCH(QString, name);
  QFETCH(QString, fileName);
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  const QByteArray spectrum = spectrumFile();
  writeBytes(s.path("S_SPCTL.dat"), spectrum);
  QTemporaryDir target;
  writeBytes(QDir(target.path()).filePath(fileName), "old content");
  Form3& form = s.workbench->form3();
  QVERIFY(control<DirListBox>(form, "Dir1")->setPath(target.path()));
  form.openFromSpectrumWindow();
  QCOMPARE(control<FileListBox>(form, "File1")->folder(), QDir(target.path()).canonicalPath());
  typeName(form, name);
  ok(form);
  // The saved file must equal the spectrum bytes exactly, CR LF line ends included.
  QCOMPARE(readBytes(QDir(target.path()).filePath(fileName)), spectrum);
  QCOMPARE(s.messageTexts(), QStringList{QString::fromUtf8(core::messages::kFileSaved)});
  // A successful save is reported with no icon, while the failures below use Exclamation.
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::None);
  QVERIFY(!form.isVisible());
  // The copy must leave the source file as it was.
  QCOMPARE(readBytes(s.path("S_SPCTL.dat")), spectrum);
  QCOMPARE(s.workbench->workingFolder(),
           QDir(s.folder.path()).absolutePath());  // working folder unchanged
}

// OK is clicked without typing anything; opening has already cleared Text1, so the name is empty.
void Form3Test::emptyNameGivesMessage() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  writeBytes(s.path("S_SPCTL.dat"), spectrumFile());
  Form3& form = s.workbench->form3();
  form.openFromSpectrumWindow();
  ok(form);
  QCOMPARE(s.messageTexts(), QStringList{QString::fromUtf8(core::messages::kEnterFileName)});
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::Exclamation);
  QVERIFY(form.isVisible());
  // The refusal writes nothing: no .csv appears in the working folder.
  QCOMPARE(filesMatching(s.folder.path(), "*.csv"), QStringList{});
}

// Each row names a way the copy can fail after opening, and the text the one message must contain.
void Form3Test::failedCopyKeepsDialogOpen_data() {
  QTest::addColumn<QString>("failure");
  QTest::addColumn<QString>("named");  // what the message must name
  QTest::newRow("chosen folder removed") << "folder"
                                         << "spec1.csv";
  QTest::newRow("S_SPCTL.dat removed after opening") << "source"
                                                     << "S_SPCTL.dat";
  QTest::newRow("name with a folder separator") << "name"
                                                << "no/such";
}

void Form3Test::failedCopyKeepsDialogOpen() {
  QFETCH(QString, failure);
  QFETCH(QString, named);
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  writeBytes(s.path("S_SPCTL.dat"), spectrumFile());
  // The target folder is held by a unique_ptr, so the "folder" row can delete it with reset after
  // the dialog has opened on it.
  auto target = std::make_unique<QTemporaryDir>();
  const QString targetPath = target->path();
  Form3& form = s.workbench->form3();
  QVERIFY(control<DirListBox>(form, "Dir1")->setPath(targetPath));
  form.openFromSpectrumWindow();
  // Both removals happen after opening, so the dialog is already showing with a valid folder and
  // source. The failure surfaces only at OK.
  if (failure == "folder") target.reset();
  if (failure == "source") QVERIFY(QFile::remove(s.path("S_SPCTL.dat")));
  // "no/such" contains a separator, so the file name built from it cannot be created in the chosen
  // folder.
  typeName(form, failure == "name" ? "no/such" : "spec1");
  ok(form);
  // Exactly one message is shown, and it must not be the saved text. A failed copy reports once
  // and does not go on to claim success.
  QCOMPARE(s.messages.messages.size(), std::size_t{1});
  const QString text = s.messages.messages[0].text;
  QVERIFY2(text.contains(named), qPrintable(text));
  QVERIFY(text != QString::fromUtf8(core::messages::kFileSaved));
  // The system's English error text is shown in Japanese.
  QVERIFY2(!text.contains(QString::fromStdString(std::generic_category().message(ENOENT))),
           qPrintable(text));
  // Only the removed-folder row checks for the specific Japanese missing-file wording; the other
  // rows only check the name.
  if (failure == "folder")
    QVERIFY2(text.contains(QStringLiteral("ファイルまたはフォルダがありません")), qPrintable(text));
  QCOMPARE(s.messages.messages[0].icon, MessageSink::Icon::Exclamation);
  QVERIFY(form.isVisible());
}

// No S_SPCTL.dat is written. Opening reports the missing file by name in one message, and the
// dialog is never shown.
void Form3Test::missingSpectrumFileIsReportedAtOpening() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  Form3& form = s.workbench->form3();
  form.openFromSpectrumWindow();
  QCOMPARE(s.messages.messages.size(), std::size_t{1});
  QVERIFY2(s.messages.messages[0].text.contains("S_SPCTL.dat"),
           qPrintable(s.messages.messages[0].text));
  QVERIFY(!form.isVisible());
}

// Cancel must close without writing. The folder chosen before Cancel must still be chosen at the
// next opening, while the name box starts empty again.
void Form3Test::cancelKeepsChosenFolder() {
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  writeBytes(s.path("S_SPCTL.dat"), spectrumFile());
  QTemporaryDir target;
  writeBytes(QDir(target.path()).filePath("earlier.csv"), "x");
  Form3& form = s.workbench->form3();
  form.openFromSpectrumWindow();
  auto* folders = control<DirListBox>(form, "Dir1");
  QVERIFY(folders->setPath(target.path()));  // as by a double-click in the folder list
  // The file list follows the folder list at once and shows the single file placed in target.
  QCOMPARE(control<FileListBox>(form, "File1")->count(), 1);
  typeName(form, "unsaved");
  QTest::mouseClick(control<QPushButton>(form, "Command2"), Qt::LeftButton);
  QVERIFY(!form.isVisible());
  QVERIFY(!QFileInfo::exists(QDir(target.path()).filePath("unsaved.csv")));
  // Reopening must restore target in both lists rather than going back to the working folder.
  form.openFromSpectrumWindow();
  QCOMPARE(folders->path(), QDir(target.path()).canonicalPath());
  QCOMPARE(control<FileListBox>(form, "File1")->folder(), QDir(target.path()).canonicalPath());
  QCOMPARE(control<QLineEdit>(form, "Text1")->text(), QString());
  QVERIFY(s.messages.messages.empty());
}

// A volume that cannot be read (gone, or no medium): the folder list stays
// where it was and the drive list shows that folder's volume again.
void Form3Test::unreadableDriveIsIgnored() {
  // Drive1_Change is called directly with a path under the working folder that does not exist.
  // This stands for a volume that cannot be read.
  WindowFixture s(WindowFixture::SpectrumWindowLoaded);
  Form3& form = s.workbench->form3();
  auto* folders = control<DirListBox>(form, "Dir1");
  auto* drives = control<DriveListBox>(form, "Drive1");
  // The folder path and the drive are recorded beforehand, so the checks below can show nothing
  // moved. No message is expected either.
  const QString before = folders->path();
  const QString drive = drives->drive();
  form.Drive1_Change(QDir(s.folder.path()).filePath("no-such-volume"));
  QCOMPARE(folders->path(), before);
  QCOMPARE(control<FileListBox>(form, "File1")->folder(), before);
  QCOMPARE(drives->drive(), drive);
  QVERIFY(s.messages.messages.empty());
}

QTEST_MAIN(Form3Test)
#include "form3_test.moc"
