// The drive, directory and file lists of the built-in file browser.
#include "ui/FileLists.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>
#include <set>

#include "ui/Published.h"
#include "ui/SimpleControls.h"

namespace qdb {

namespace {

// Compares with QString::compare under Qt::CaseInsensitive, so "b.txt" sorts before "C.txt", while
// a plain comparison would put the upper-case "C" first.
bool LessNoCase(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

// Turns a possibly relative path into an absolute one against the process's current directory,
// then removes "." and ".." parts and doubled slashes. The result is the single form that
// directory_ fields hold and are compared in.
QString Clean(const std::string& path) { return QDir::cleanPath(QDir(QString::fromStdString(path)).absolutePath()); }

// The root among roots that holds path (the longest matching one).
std::string RootOf(const std::vector<std::string>& roots, const std::string& path) {
  // Starts from "/" so that a path under no longer root still gets an answer.
  std::string best = "/";
  for (const std::string& r : roots) {
    // A prefix only counts at a folder boundary. With roots {"/", "/mnt/data"}, the path
    // "/mnt/data/x" matches "/mnt/data". The path "/mnt/database" does not, because the character
    // after the prefix is 'b' and not '/', so it falls back to "/".
    const bool inside = path == r || (path.rfind(r, 0) == 0 && (r == "/" || path[r.size()] == '/'));
    // Longer roots win, so a volume mounted inside another is chosen over the one that holds it.
    if (inside && r.size() > best.size()) best = r;
  }
  return best;
}

}  // namespace

std::vector<std::string> MountedRoots() {
  // A std::set keeps the roots sorted and unique. Seeding it with "/" guarantees that the list is
  // never empty and that RootOf's fallback is always one of its entries.
  std::set<std::string> roots{"/"};
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    // Volumes that Qt reports as invalid or not ready are left off the list.
    if (!s.isValid() || !s.isReady()) continue;
    const std::string root = s.rootPath().toStdString();
    bool pseudo = false;
    // Any root path that begins with one of these strings is treated as a pseudo file system and
    // skipped.
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run"})
      if (root.rfind(prefix, 0) == 0) pseudo = true;
    if (!pseudo) roots.insert(root);
  }
  return std::vector<std::string>(roots.begin(), roots.end());
}

// ---- TDriveComboBox ----

const TClassInfo& TDriveComboBox::StaticClass() {
  // The lambda runs once, on the first call to StaticClass. It builds the published property and
  // event table, chained to TCustomComboBox's table as its parent.
  static const TClassInfo info = [] {
    TClassBuilder<TDriveComboBox> b("TDriveComboBox", &TCustomComboBox::StaticClass());
    b.Creatable();
    pub::Color(b, clWindow);
    b.Ref("DirList", &TDriveComboBox::DirList, &TDriveComboBox::SetDirList);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    pub::Visible(b);
    b.Event("OnChange", &TDriveComboBox::OnChange);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    return b.Build();
  }();
  return info;
}

// roots_ is read once, here. Volumes mounted later do not appear in this combo box.
TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TCustomComboBox(AOwner), roots_(MountedRoots()) {
  // The list-only style means the text always names one of the listed roots.
  SetStyle(csDropDownList);
  for (const std::string& root : roots_) Items().Add(root);
  // The starting drive is the root that holds the process's current directory.
  drive_ = RootOf(roots_, QDir::currentPath().toStdString());
  // drive_ comes from RootOf over this same roots_, which always contains "/", so the find
  // succeeds and the index is valid.
  SetItemIndex(static_cast<int>(std::find(roots_.begin(), roots_.end(), drive_) - roots_.begin()));
}

void TDriveComboBox::SetDrive(const std::string& value) {
  const auto it = std::find(roots_.begin(), roots_.end(), value);
  // A value that is not one of the listed roots is ignored, with no error and no Change.
  if (it == roots_.end()) return;
  drive_ = value;
  SetItemIndex(static_cast<int>(it - roots_.begin()));
  // The directory list moves only when it is on another root. Choosing the drive it already shows
  // keeps its current folder instead of jumping back to that root.
  if (dirList_ && dirList_->Drive() != drive_) dirList_->SetDirectory(drive_);
  // Change is called on every accepted value, including a re-choice of the current drive.
  Change();
}

void TDriveComboBox::Select() {
  const int index = ItemIndex();
  // An index of -1 means no row is chosen, and nothing happens then.
  if (index >= 0) SetDrive(roots_[static_cast<std::size_t>(index)]);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* value) {
  // The free notification is moved from the old list to the new one, so Notification clears
  // dirList_ when the linked list is destroyed and SetDrive never follows a dead pointer.
  if (dirList_) dirList_->RemoveFreeNotification(this);
  dirList_ = value;
  if (dirList_) dirList_->FreeNotification(this);
}

void TDriveComboBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomComboBox::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == dirList_) dirList_ = nullptr;
}

// ---- TDirectoryListBox ----

const TClassInfo& TDirectoryListBox::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TDirectoryListBox> b("TDirectoryListBox", &TCustomListBox::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Color(b, clWindow);
    b.Ref("DirLabel", &TDirectoryListBox::DirLabel, &TDirectoryListBox::SetDirLabel);
    pub::Enabled(b);
    b.Ref("FileList", &TDirectoryListBox::FileList, &TDirectoryListBox::SetFileList);
    pub::Font(b);
    pub::Hint(b);
    // The default given here, 16, matches the SetItemHeight call in the constructor.
    b.Int("ItemHeight", &TDirectoryListBox::ItemHeight, &TDirectoryListBox::SetItemHeight, 16);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    pub::Visible(b);
    b.Event("OnChange", &TDirectoryListBox::OnChange);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    return b.Build();
  }();
  return info;
}

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
  SetItemHeight(16);
  SetBounds(0, 0, 145, 97);
  // Starts at the process's current directory. Fill lists it at once, so the control is populated
  // before it is linked to anything.
  directory_ = Clean(QDir::currentPath().toStdString()).toStdString();
  Fill();
}

// Queries the mounted volumes again on every call, so the answer can differ from TDriveComboBox's
// list, which is read once.
std::string TDirectoryListBox::Drive() const { return RootOf(MountedRoots(), directory_); }

void TDirectoryListBox::SetDirectory(const std::string& value) {
  const std::string dir = Clean(value).toStdString();
  // A path that is not an existing directory is dropped silently, and nothing else changes.
  if (!QFileInfo(QString::fromStdString(dir)).isDir()) return;
  const bool changed = dir != directory_;
  directory_ = dir;
  // Fill, the file list and the label all run even when dir equals directory_, so setting the same
  // folder rereads it. Only OnChange depends on an actual change.
  Fill();
  if (fileList_) fileList_->SetDirectory(directory_);
  if (dirLabel_) dirLabel_->SetCaption(directory_);
  if (changed && OnChange) OnChange(this);
}

void TDirectoryListBox::Fill() {
  // paths_ is rebuilt in step with names: row i of the list has the full path paths_[i], which
  // GetItemPath returns.
  paths_.clear();
  std::vector<std::string> names;
  // The chain of folders from the root down to the directory.
  QString path = QString::fromStdString(directory_);
  std::vector<QString> chain;
  // Walks upward with cdUp until the root, or until cdUp fails, collecting each absolute path. For
  // "/usr/share/doc" this gives "/usr/share/doc", "/usr/share", "/usr" and "/".
  for (QDir d(path);; ) {
    chain.push_back(d.absolutePath());
    if (d.isRoot() || !d.cdUp()) break;
  }
  // After the reverse the root comes first. Row i is the folder at depth i, and the last open row
  // is the directory itself.
  std::reverse(chain.begin(), chain.end());
  for (const QString& p : chain) {
    paths_.push_back(p.toStdString());
    const QString name = QFileInfo(p).fileName();
    // fileName() is empty for the root, so the root row shows its full path, such as "/".
    names.push_back(name.isEmpty() ? p.toStdString() : name.toStdString());
  }
  // openDepth_ counts the open rows. For "/usr/share/doc" it is 4, so rows 0 to 3 are the chain
  // and rows from 4 on are sub-folders.
  openDepth_ = static_cast<int>(chain.size());
  // Only direct sub-folders are listed, without "." and "..". Hidden folders are left out because
  // QDir::Hidden is not in the filter.
  QStringList subdirs = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(subdirs.begin(), subdirs.end(), LessNoCase);
  for (const QString& s : subdirs) {
    paths_.push_back(QDir(path).filePath(s).toStdString());
    names.push_back(s.toStdString());
  }
  // Filling between BeginUpdate and EndUpdate applies the whole new list as one change.
  Items().BeginUpdate();
  Items().Clear();
  for (const std::string& n : names) Items().Add(n);
  Items().EndUpdate();
  // Selects the row of the directory itself, the last open row.
  SetItemIndex(openDepth_ - 1);
}

void TDirectoryListBox::ItemsSynced() {
  // Open folders stand indented under each other, sub-folders one step more.
  QStyle* style = List()->style();
  for (int i = 0; i < List()->count(); ++i) {
    QListWidgetItem* item = List()->item(i);
    const bool open = i < openDepth_;
    // Open rows are indented by their own depth and every sub-folder by openDepth_. With
    // openDepth_ 4, row 2 gets 4 spaces and every sub-folder row 8 spaces, so the sub-folders sit
    // one step inside the deepest open folder.
    const int depth = open ? i : openDepth_;
    item->setText(QString(depth * 2, ' ') + item->text());
    item->setIcon(style->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
  }
}

std::string TDirectoryListBox::GetItemPath(int index) const {
  // Indexes outside paths_ raise EListError and never read past the vector.
  if (index < 0 || index >= static_cast<int>(paths_.size()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return paths_[static_cast<std::size_t>(index)];
}

void TDirectoryListBox::OpenCurrent() {
  const int index = ItemIndex();
  // Opening a row calls SetDirectory, so Fill replaces every row. Opening an open row goes back up
  // to that ancestor.
  if (index >= 0) SetDirectory(GetItemPath(index));
}

void TDirectoryListBox::DblClick() {
  TCustomListBox::DblClick();
  OpenCurrent();
}

void TDirectoryListBox::KeyPress(TKeyChar& Key) {
  TCustomListBox::KeyPress(Key);
  // Only the Enter character opens the folder, and only after the base handler has had the key.
  // Key is then set to 0.
  if (Key == U'\r') {
    OpenCurrent();
    Key = 0;
  }
}

void TDirectoryListBox::SetFileList(TFileListBox* value) {
  if (fileList_) fileList_->RemoveFreeNotification(this);
  fileList_ = value;
  if (!fileList_) return;
  fileList_->FreeNotification(this);
  // A newly linked file list is moved to this directory at once, so the two agree from the start.
  fileList_->SetDirectory(directory_);
}

void TDirectoryListBox::SetDirLabel(TLabel* value) {
  if (dirLabel_) dirLabel_->RemoveFreeNotification(this);
  dirLabel_ = value;
  if (!dirLabel_) return;
  dirLabel_->FreeNotification(this);
  // A newly linked label shows the current directory at once, before the next change.
  dirLabel_->SetCaption(directory_);
}

void TDirectoryListBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomListBox::Notification(AComponent, Operation);
  // Only removals matter. Each linked pointer is cleared on its own, so one component linked in
  // both roles would have both cleared.
  if (Operation != TOperation::opRemove) return;
  if (AComponent == fileList_) fileList_ = nullptr;
  if (AComponent == dirLabel_) dirLabel_ = nullptr;
}

// ---- TFileListBox ----

const TClassInfo& TFileListBox::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TFileListBox> b("TFileListBox", &TCustomListBox::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Color(b, clWindow);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    // The builder gets 13 as ItemHeight's default value. The constructor does not call
    // SetItemHeight.
    b.Int("ItemHeight", &TFileListBox::ItemHeight, &TFileListBox::SetItemHeight, 13);
    b.Str("Mask", &TFileListBox::Mask, &TFileListBox::SetMask, std::string("*.*"));
    b.Bool("MultiSelect", &TFileListBox::MultiSelect, &TFileListBox::SetMultiSelect, false);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    b.Bool("ShowGlyphs", &TFileListBox::ShowGlyphs, &TFileListBox::SetShowGlyphs, false);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    pub::Visible(b);
    b.Event("OnChange", &TFileListBox::OnChange);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress);
    return b.Build();
  }();
  return info;
}

TFileListBox::TFileListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
  SetBounds(0, 0, 145, 97);
  // Starts at the process's current directory, in the cleaned form that SetFileName compares
  // against.
  directory_ = Clean(QDir::currentPath().toStdString()).toStdString();
  Update();
}

void TFileListBox::SetDirectory(const std::string& value) {
  // The folder is not checked for existence here. A missing folder gives an empty list, because
  // entryList finds nothing.
  directory_ = Clean(value).toStdString();
  Update();
}

void TFileListBox::SetMask(const std::string& value) {
  mask_ = value;
  Update();
}

void TFileListBox::Update() {
  QStringList masks;
  // Splits on ';', trims each part and drops empty parts. "*.XDB; *.txt" becomes "*.XDB" and
  // "*.txt".
  for (QString m : QString::fromStdString(mask_).split(';', Qt::SkipEmptyParts)) {
    m = m.trimmed();
    // "*.*" becomes "*" because a Qt name filter "*.*" matches only names that contain a dot, and
    // "*.*" is meant to list every file.
    masks << (m == "*.*" ? QString("*") : m);
  }
  // An empty or all-blank mask lists every file.
  if (masks.isEmpty()) masks << "*";
  QDir dir(QString::fromStdString(directory_));
  dir.setNameFilters(masks);
  // Only files are listed, not folders. Hidden files are left out because QDir::Hidden is not set.
  dir.setFilter(QDir::Files);
  QStringList files = dir.entryList();
  std::sort(files.begin(), files.end(), LessNoCase);
  Items().BeginUpdate();
  Items().Clear();
  for (const QString& f : files) Items().Add(f.toStdString());
  Items().EndUpdate();
  // Every reread clears the selection, so FileName is empty after a change of directory or mask.
  SetItemIndex(-1);
}

std::string TFileListBox::FileName() const {
  const int index = ItemIndex();
  if (index < 0) return std::string();
  // Joins the directory with the row's text, which is the bare file name, to give a full path.
  return QDir(QString::fromStdString(directory_)).filePath(QString::fromStdString(Items().Strings(index))).toStdString();
}

void TFileListBox::SetFileName(const std::string& value) {
  const QFileInfo info(QString::fromStdString(value));
  // The folder is cleaned the same way as directory_, so the same folder written differently does
  // not trigger a needless reread. A relative value resolves against the process's current
  // directory.
  const std::string folder = QDir::cleanPath(info.absolutePath()).toStdString();
  if (folder != directory_) SetDirectory(folder);
  // Selects the row whose text equals the bare file name. The folder must already be listed, which
  // the SetDirectory above ensures.
  SetItemIndex(Items().IndexOf(info.fileName().toStdString()));
}

void TFileListBox::Click() {
  TCustomListBox::Click();
  // OnChange fires on every click, even when the same file is clicked again.
  if (OnChange) OnChange(this);
}

}  // namespace qdb
