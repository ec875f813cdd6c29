// Open and save dialogs. Filter lists "Description(*.EXT)|*.EXT" pairs
// separated by '|' (several masks of one pair separated by ';'); Execute
// shows the dialog through the application's dialog seam and answers
// whether a file was chosen, which is then in FileName.
#pragma once

#include <string>

#include "core/Component.h"
#include "ui/DialogSeam.h"

namespace qdb {

class TOpenDialog : public TComponent {
  QDB_CLASS(TOpenDialog)

 public:
  explicit TOpenDialog(TComponent* AOwner);

  virtual bool Execute();

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& value) { filter_ = value; }
  // 1 for the first filter.
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int value) { filterIndex_ = value; }
  const std::string& InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& value) { initialDir_ = value; }
  // Appended (without its dot) to a chosen name that has no extension.
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& value) { defaultExt_ = value; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& value) { title_ = value; }
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions value) { options_ = value; }

  // Kept for form files: where a designer placed the dialog.
  int DesignLeft() const { return designLeft_; }
  void SetDesignLeft(int value) { designLeft_ = value; }
  int DesignTop() const { return designTop_; }
  void SetDesignTop(int value) { designTop_ = value; }

 protected:
  bool Run(TDialogKind kind);

 private:
  std::string fileName_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string initialDir_;
  std::string defaultExt_;
  std::string title_;
  TOpenOptions options_ = ofHideReadOnly | ofEnableSizing;
  int designLeft_ = 0;
  int designTop_ = 0;
};

class TSaveDialog : public TOpenDialog {
  QDB_CLASS(TSaveDialog)

 public:
  explicit TSaveDialog(TComponent* AOwner);
  bool Execute() override;
};

}  // namespace qdb
