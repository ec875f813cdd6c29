// Lists: TComboBox (a Qt combo box, editable or a fixed list) and TListBox
// (a Qt list widget), each showing a TStringList of items. TCustomComboBox
// and TCustomListBox are the bases of the drive, directory and file lists.
#pragma once

#include "core/StringList.h"
#include "ui/Controls.h"

class QComboBox;
class QListWidget;

namespace qdb {

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TCustomComboBox : public TWinControl {
  QDB_CLASS(TCustomComboBox)

 public:
  ~TCustomComboBox() override;

  // The choices; changing the list updates the drop-down at once.
  TStringList& Items() { return items_; }
  const TStringList& Items() const { return items_; }
  void SetItems(const TStringList* value) { items_.Assign(value); }
  // The chosen item, or -1. Setting an index outside the items chooses none.
  int ItemIndex() const;
  void SetItemIndex(int value);
  // csDropDown: an edit box with a drop-down list; csDropDownList: a fixed
  // choice whose text is the chosen item's.
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  // For csDropDownList setting Text chooses the item with that text (or none).
  std::string GetText() const override;
  void SetText(const std::string& value) override;
  // The most characters a user can type into the edit box; 0: no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  int DropDownCount() const;
  void SetDropDownCount(int value);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  const std::string& ImeName() const { return imeName_; }
  void SetImeName(const std::string& value) { imeName_ = value; }
  void Clear();

  // A choice made by the user raises OnClick, then OnSelect (or OnChange
  // when OnSelect is unassigned); typing raises OnChange.
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;

  void Loaded() override;

 protected:
  explicit TCustomComboBox(TComponent* AOwner);
  QComboBox* Combo() const;
  virtual void Change();
  virtual void Select();
  bool ClicksFromMouse() const override { return false; }
  bool HandlesWheel() const override { return true; }
  int BackgroundRole() const override;

 private:
  void SyncItems();
  TStringList items_;
  TComboBoxStyle style_ = csDropDown;
  int maxLength_ = 0;
  bool sorted_ = false;
  std::string imeName_;
  bool syncing_ = false;
  int pendingIndex_ = -2;
  std::string pendingText_;
};

class TComboBox : public TCustomComboBox {
  QDB_CLASS(TComboBox)

 public:
  explicit TComboBox(TComponent* AOwner);
};

class TCustomListBox : public TWinControl {
  QDB_CLASS(TCustomListBox)

 public:
  ~TCustomListBox() override;

  TStringList& Items() { return items_; }
  const TStringList& Items() const { return items_; }
  void SetItems(const TStringList* value) { items_.Assign(value); }
  // The current item, or -1.
  int ItemIndex() const;
  void SetItemIndex(int value);
  // The height of every item in pixels.
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int value);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  // Raise EListError for an index out of range.
  bool Selected(int index) const;
  void SetSelected(int index, bool value);
  int SelCount() const;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  // The index of the item at a point of the control, or -1.
  int ItemAtPos(int X, int Y) const;
  int TopIndex() const;
  void Clear() { items_.Clear(); }

  void Loaded() override;

 protected:
  explicit TCustomListBox(TComponent* AOwner);
  QListWidget* List() const;
  bool ClicksFromMouse() const override { return false; }
  bool HandlesWheel() const override { return true; }
  bool PeerEvent(QObject* watched, QEvent* event) override;
  // Called after the widget's rows were rebuilt from Items, so a subclass
  // can decorate them.
  virtual void ItemsSynced() {}

 private:
  void SyncItems();
  // OnClick for a new current row; the item click that ends the same mouse
  // click then raises nothing more.
  void RowChangeClick();
  TStringList items_;
  int itemHeight_ = 13;
  bool multiSelect_ = false;
  bool sorted_ = false;
  bool syncing_ = false;
  bool clickedByRowChange_ = false;
  // A row that became current unselected, or -1: OnClick follows when that
  // row is selected.
  int rowAwaitingSelection_ = -1;
  int pendingIndex_ = -2;
};

class TListBox : public TCustomListBox {
  QDB_CLASS(TListBox)

 public:
  explicit TListBox(TComponent* AOwner);
};

}  // namespace qdb
