#pragma once
// Message boxes of the workbench behind a replaceable sink, so that the windows
// show real modal boxes and the tests record the texts instead.
#include <QString>

namespace core {
struct Failure;
}
class QCoreApplication;
class QFileDialog;
class QMessageBox;

class MessageSink {
 public:
  enum class Icon { None, Exclamation };
  virtual ~MessageSink() = default;
  // Shows `text` to the user and returns when the user has acknowledged it.
  virtual void show(const QString& text, Icon icon) = 0;
  // Asks a yes/no question; true when the user answered yes.
  virtual bool ask(const QString& question) = 0;
};

// `text` with the system's English error texts ("No such file or directory", as
// the C library words them) replaced by Japanese ones, so that a failure message
// shows in one language.
QString localiseSystemTexts(QString text);

// A failure's file, line and cause in Japanese as one line, the file named relative to `folder`
// (the working folder the lists show) and system texts in Japanese.
QString failureDetail(const core::Failure& failure, const QString& folder);

// The program's title: the caption of every message box.
inline const QString programTitle = QStringLiteral("Corvane");

// A modal message box captioned "Corvane" with an OK button and the icon (or Yes
// and No with the question icon), in the windows' Japanese font, wide enough for
// its caption.
class MessageBoxSink final : public MessageSink {
 public:
  void show(const QString& text, Icon icon) override;
  bool ask(const QString& question) override;
};

// The buttons of a message box in Japanese ("はい", "いいえ", "キャンセル"; OK stays OK), as
// every box of the windows shows them.
void setJapaneseButtons(QMessageBox& box);
// A file dialog of the toolkit's own kind with its labels and buttons in Japanese (the
// platform's dialog would speak the desktop's language).
void setJapaneseLabels(QFileDialog& dialog);
// Loads the toolkit's own Japanese texts (qtbase_ja.qm) into `app`, so that the parts of its
// dialogs the windows do not label themselves speak Japanese too; false when not found.
bool installJapaneseTranslations(QCoreApplication& app);
