// A small file browser: a drive list, a directory list and a file list that
// follow each other. On this system a "drive" is the root of a mounted file
// system (the pseudo file systems under /proc, /sys, /dev and /run are left
// out). Names are sorted ignoring letter case; hidden entries (names
// starting with a dot) are not listed.
#pragma once

#include <string>
#include <vector>

#include "ui/ListControls.h"

namespace qdb {

class TDirectoryListBox;
class TFileListBox;
class TLabel;

// The mounted file-system roots, sorted.
std::vector<std::string> MountedRoots();

class TDriveComboBox : public TCustomComboBox {
  QDB_CLASS(TDriveComboBox)

 public:
  explicit TDriveComboBox(TComponent* AOwner);

  // The chosen root; starts with the root of the current directory.
  const std::string& Drive() const { return drive_; }
  // Chooses a root (one of the list) and points DirList at it.
  void SetDrive(const std::string& value);
  const std::vector<std::string>& Roots() const { return roots_; }
  TDirectoryListBox* DirList() const { return dirList_; }
  void SetDirList(TDirectoryListBox* value);

 protected:
  void Select() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::vector<std::string> roots_;
  std::string drive_;
  TDirectoryListBox* dirList_ = nullptr;
};

// Lists the folders from the root down to Directory, then Directory's
// sub-folders. Double-clicking a folder, or Enter on it, opens it.
class TDirectoryListBox : public TCustomListBox {
  QDB_CLASS(TDirectoryListBox)

 public:
  explicit TDirectoryListBox(TComponent* AOwner);

  // An absolute path; starts with the current directory. Setting it lists
  // that folder, points FileList there and raises OnChange.
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value);
  // The root of Directory.
  std::string Drive() const;
  // The full path of the folder at a row.
  std::string GetItemPath(int index) const;
  void OpenCurrent();
  TFileListBox* FileList() const { return fileList_; }
  void SetFileList(TFileListBox* value);
  TLabel* DirLabel() const { return dirLabel_; }
  void SetDirLabel(TLabel* value);

  TNotifyEvent OnChange;

 protected:
  void DblClick() override;
  void KeyPress(TKeyChar& Key) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void ItemsSynced() override;

 private:
  void Fill();
  std::string directory_;
  std::vector<std::string> paths_;
  int openDepth_ = 0;
  TFileListBox* fileList_ = nullptr;
  TLabel* dirLabel_ = nullptr;
};

// Lists the files of Directory matching Mask ("*.XDB", several separated by
// ';', "*.*" for every file); the mask ignores letter case.
class TFileListBox : public TCustomListBox {
  QDB_CLASS(TFileListBox)

 public:
  explicit TFileListBox(TComponent* AOwner);

  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value);
  const std::string& Mask() const { return mask_; }
  void SetMask(const std::string& value);
  // The full path of the chosen file, or empty. Setting a path in another
  // folder moves the list there first.
  std::string FileName() const;
  void SetFileName(const std::string& value);
  bool ShowGlyphs() const { return showGlyphs_; }
  void SetShowGlyphs(bool value) { showGlyphs_ = value; }
  // Reads the folder again.
  void Update();

  // Raised when the chosen file changes.
  TNotifyEvent OnChange;

 protected:
  void Click() override;

 private:
  std::string directory_;
  std::string mask_ = "*.*";
  bool showGlyphs_ = false;
};

}  // namespace qdb
