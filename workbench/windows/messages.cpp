/*
 * Wraps the toolkit's message boxes and file dialogs so they speak Japanese and runs every box
 * through one helper that sets the caption, font and minimum width. It also turns a failure into
 * one Japanese line: the C library's English error texts are swapped for Japanese ones, and the
 * working folder is cut from paths. MessageBoxSink is the real sink behind MessageSink.
 * setJapaneseButtons and setJapaneseLabels are applied to each box or dialog after its buttons and
 * accept mode exist. installJapaneseTranslations covers the parts of the dialogs the windows do
 * not label themselves.
 */
#include "messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTranslator>
#include <cerrno>
#include <system_error>

#include "core/failure.h"
#include "fonts.h"

namespace {
// A box of a short text is as narrow as its text, and the window's caption is cut off:
// at least this wide [pixels].
constexpr int minimumBoxWidth = 280;

// Parented to the active window so the box is modal over it. Returns exec()'s result, which is the
// standard button pressed, so ask() can compare it with Yes.
int runBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, programTitle, text, buttons, QApplication::activeWindow());
  box.setFont(fonts::font(fonts::meiryo, 12));
  setJapaneseButtons(box);
  // A zero-height spacer of the minimum width is put in a new bottom row spanning every column, so
  // the grid cannot get narrower than 280 pixels.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(minimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box.exec();
}
}  // namespace

void setJapaneseButtons(QMessageBox& box) {
  static const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } table[] = {
      {QMessageBox::Yes, "はい"},          {QMessageBox::No, "いいえ"},
      {QMessageBox::Cancel, "キャンセル"}, {QMessageBox::Close, "閉じる"},
      {QMessageBox::Save, "保存"},         {QMessageBox::Discard, "破棄"},
  };
  // Only buttons the box actually has are renamed; Ok is not in the table and keeps its text.
  for (const auto& entry : table)
    if (QAbstractButton* button = box.button(entry.button))
      button->setText(QString::fromUtf8(entry.text));
}

bool installJapaneseTranslations(QCoreApplication& app) {
  // Parented to the application so an installed translator lives as long as it; it is deleted here
  // only when loading fails and it was never installed.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ja"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

namespace {
// The kinds of the dialog's file list in Japanese ("フォルダ", "SVG ファイル"): the toolkit's own
// words are English whatever its translation.
class JapaneseFileKinds final : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    // Roots are tested before folders because a root is a folder too. A link whose target is
    // missing does not exist, so it is called a link rather than a file.
    if (info.isRoot()) return QStringLiteral("ドライブ");
    if (info.isDir()) return QStringLiteral("フォルダ");
    if (info.isSymLink() && !info.exists()) return QStringLiteral("リンク");
    const QString suffix = info.suffix();
    // Example: "plot.svg" gives "SVG ファイル"; a name without a suffix gives "ファイル".
    return suffix.isEmpty() ? QStringLiteral("ファイル")
                            : suffix.toUpper() + QStringLiteral(" ファイル");
  }
};

// The dates of the dialog's file list written the Japanese way (the toolkit writes them in the
// system's language).
class JapaneseDates final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // Column 3 of a QFileSystemModel is its modification date. Any other column or role, or a
    // source that is not a file system model, falls through to the toolkit's own text.
    if (role == Qt::DisplayRole && index.column() == 3)
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
        return QLocale(QLocale::Japanese, QLocale::Japan)
            .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
  }
};
}  // namespace

void setJapaneseLabels(QFileDialog& dialog) {
  // The icon provider, proxy model and labels below apply only to the toolkit's own dialog, not
  // the platform's.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  static JapaneseFileKinds kinds;  // outlives every dialog
  dialog.setIconProvider(&kinds);
  dialog.setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
  // Set only when the dialog has no proxy yet, so labelling the same dialog twice does not stack
  // proxies.
  if (!dialog.proxyModel()) dialog.setProxyModel(new JapaneseDates(&dialog));
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("保存する場所:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
  // The accept mode must be set before this call: the button reads it once here.
  dialog.setLabelText(QFileDialog::Accept, dialog.acceptMode() == QFileDialog::AcceptSave
                                               ? QStringLiteral("保存")
                                               : QStringLiteral("開く"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
}

QString localiseSystemTexts(QString text) {
  static const struct {
    int code;
    const char* japanese;
  } table[] = {
      {ENOENT, "ファイルまたはフォルダがありません"},
      {EACCES, "アクセスが拒否されました"},
      {EPERM, "操作が許可されていません"},
      {EROFS, "読み取り専用のファイルシステムです"},
      {ENOSPC, "ディスクに空きがありません"},
      {EDQUOT, "ディスクの使用量の上限を超えました"},
      {EISDIR, "フォルダです"},
      {ENOTDIR, "フォルダではありません"},
      {ENAMETOOLONG, "ファイル名が長すぎます"},
      {EEXIST, "既にあります"},
      {EINVAL, "無効な引数です"},
      {EIO, "入出力エラーです"},
      {EBUSY, "使用中です"},
      {EMFILE, "開いているファイルが多すぎます"},
      {EXDEV, "別のファイルシステムへは移動できません"},
  };
  for (const auto& entry : table) {
    // The same text the C library gives for the code, so it matches messages built from errno. An
    // empty text is skipped because replacing an empty string would insert the Japanese text
    // everywhere.
    const QString english = QString::fromStdString(std::generic_category().message(entry.code));
    if (!english.isEmpty()) text.replace(english, QString::fromUtf8(entry.japanese));
  }
  return text;
}

void MessageBoxSink::show(const QString& text, Icon icon) {
  // Exclamation becomes the warning icon; None shows no icon.
  runBox(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, text,
         QMessageBox::Ok);
}

bool MessageBoxSink::ask(const QString& question) {
  return runBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

QString failureDetail(const core::Failure& failure, const QString& folder) {
  // Some readers word the line into the reason already ("4 行目: …"): it is said once.
  const QString reason = QString::fromStdString(failure.reason);
  const bool placed = failure.line > 0 && !failure.file.empty() &&
                      reason.startsWith(QString::number(failure.line) + QStringLiteral(" 行目"));
  QString detail = placed ? QString::fromStdString(failure.file) + QStringLiteral(" の ") + reason
                          : QString::fromStdString(core::render(failure, core::Language::japanese));
  // Both the native and the cleaned form of the folder are cut, each followed by either separator.
  // Example: folder "/w" turns "/w/a.csv の …" into "a.csv の …".
  if (!folder.isEmpty())
    for (const QString& f : {QDir::toNativeSeparators(folder), QDir::cleanPath(folder)})
      detail.replace(f + QLatin1Char('/'), QString()).replace(f + QLatin1Char('\\'), QString());
  return localiseSystemTexts(detail);
}
