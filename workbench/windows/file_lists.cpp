/*
 * Builds the three list widgets on QDir, QFileInfo and QStorageInfo. filesMatching reads one
 * folder's matching file names, and FileListBox keeps a folder and a pattern and re-lists through
 * that function. DirListBox rebuilds every entry from one canonical current path. DriveListBox
 * fills itself from the mounted volumes. Each folder entry carries its full path in a data role,
 * so activating it needs no parsing of the indented text. DriveListBox raises a quiet flag around
 * its own index changes, so its refills and setDriveOf emit no driveChanged.
 */
#include "file_lists.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

QStringList filesMatching(const QString& folder, const QString& pattern) {
  // An empty string would make QDir mean the process's current folder, so it lists nothing
  // instead.
  if (folder.isEmpty()) return {};
  QDir dir(folder);
  if (!dir.exists() || !dir.isReadable()) return {};
  // Name filters ignore case (no QDir::CaseSensitive): a spreadsheet may save "X.STD".
  dir.setFilter(QDir::Files | QDir::Hidden | QDir::Readable);
  dir.setNameFilters({pattern});
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  return dir.entryList();
}

// ---------------------------------------------------------------- FileListBox

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit fileClicked(item->text()); });
}

void FileListBox::setPattern(const QString& pattern) {
  pattern_ = pattern;
  refresh();
}

void FileListBox::setFolder(const QString& folder) {
  // absolutePath resolves a relative folder against the process's current folder, so an empty
  // string lists that folder. Unlike refresh, no selection is carried over.
  folder_ = QDir(folder).absolutePath();
  clear();
  addItems(filesMatching(folder_, pattern_));
}

void FileListBox::refresh() {
  // The chosen name is read before clear() deletes the items it comes from.
  const QString chosen = chosenFileName();
  clear();
  // With no folder set yet, a refresh after setPattern just leaves the list empty.
  if (folder_.isEmpty()) return;
  addItems(filesMatching(folder_, pattern_));
  if (chosen.isEmpty()) return;
  const auto found = findItems(chosen, Qt::MatchExactly);
  if (!found.isEmpty()) setCurrentItem(found.first());
}

QString FileListBox::chosenFileName() const {
  const auto chosen = selectedItems();
  return chosen.isEmpty() ? QString() : chosen.first()->text();
}

QString FileListBox::chosenFilePath() const {
  const QString name = chosenFileName();
  // Joined from the list's folder, not checked on disk, so the file may have gone since it was
  // listed.
  return name.isEmpty() ? QString() : QDir(folder_).filePath(name);
}

// ----------------------------------------------------------------- DirListBox

namespace {
// Item data slot for each entry's full path, because the shown text is indented and, for folders,
// only a last name.
constexpr int pathRole = Qt::UserRole;
constexpr int indentStep = 2;  // blanks per folder level
}  // namespace

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // itemActivated fires on double-click or Enter. An entry that has since become unreadable is
  // ignored, because setPath returns false.
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { setPath(item->data(pathRole).toString()); });
}

bool DirListBox::setPath(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.isDir() || !info.isReadable()) return false;
  // canonicalPath resolves links and "..", so one folder reached two ways compares equal to path_.
  // It is empty if the folder vanished in between.
  const QString target = QDir(info.absoluteFilePath()).canonicalPath();
  if (target.isEmpty()) return false;
  // Entries are re-listed even when the path is unchanged, so setting the same folder again
  // refreshes its sub-folders without emitting pathChanged.
  const bool changed = target != path_;
  path_ = target;
  listEntries();
  if (changed) emit pathChanged(path_);
  return true;
}

void DirListBox::listEntries() {
  clear();
  // Chain from the root down to the current folder.
  QStringList chain;
  QDir dir(path_);
  chain.prepend(dir.absolutePath());
  while (dir.cdUp()) chain.prepend(dir.absolutePath());
  int level = 0;
  for (const QString& folder : chain) {
    // A root has no last name component, so it shows its whole path.
    const QString name = QDir(folder).isRoot() ? folder : QFileInfo(folder).fileName();
    // Each level adds two blanks, so the third entry of the chain starts with four.
    auto* item = new QListWidgetItem(QString(level * indentStep, u' ') + name, this);
    item->setData(pathRole, folder);
    if (folder == path_) setCurrentItem(item);
    ++level;
  }
  // Sub-folders of the current folder.
  QDir current(path_);
  current.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
  current.setSorting(QDir::Name | QDir::IgnoreCase);
  for (const QString& sub : current.entryList()) {
    // level now equals the chain's length, one step deeper than the current folder's entry.
    auto* item = new QListWidgetItem(QString(level * indentStep, u' ') + sub, this);
    item->setData(pathRole, current.filePath(sub));
  }
}

// --------------------------------------------------------------- DriveListBox

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
  // Filled before the connection exists, so the first fill emits nothing.
  refreshVolumes();
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    // clear() reports index −1; quiet_ screens the changes this class makes itself.
    if (quiet_ || index < 0) return;
    emit driveChanged(itemData(index).toString());
  });
}

void DriveListBox::refreshVolumes() {
  // The root is read before clear() empties the items it comes from.
  const QString chosen = drive();
  quiet_ = true;
  clear();
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    // A root already listed is skipped, so a volume mounted twice at one root shows once.
    if (findData(root) >= 0) continue;
    const QString label = volume.displayName() == root
                              ? root
                              : QStringLiteral("%1  [%2]").arg(root, volume.displayName());
    addItem(label, root);
  }
  const int index = findData(chosen);
  // When the old drive is gone, the first volume added stays current, still without a signal.
  if (index >= 0) setCurrentIndex(index);
  quiet_ = false;
}

void DriveListBox::setDriveOf(const QString& folder) {
  const QString root = QStorageInfo(folder).rootPath();
  quiet_ = true;
  int index = findData(root);
  // A root not among the listed volumes is added with the root as both text and data.
  if (index < 0 && !root.isEmpty()) {
    addItem(root, root);
    index = count() - 1;
  }
  setCurrentIndex(index);
  quiet_ = false;
}

QString DriveListBox::drive() const { return currentData().toString(); }

void DriveListBox::rememberFolder(const QString& folder) {
  // Keyed by the volume's root, so a later folder on the same volume replaces the earlier one.
  lastFolder_.insert(QStorageInfo(folder).rootPath(), folder);
}

// A volume never visited falls back to its own root.
QString DriveListBox::folderFor(const QString& root) const { return lastFolder_.value(root, root); }
