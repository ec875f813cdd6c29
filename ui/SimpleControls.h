// The simple standard controls: TLabel (a Qt label), TEdit (a Qt line edit
// with its full keyboard behaviour) and TCheckBox (a Qt check box).
#pragma once

#include "ui/Controls.h"

class QLabel;
class QLineEdit;
class QCheckBox;

namespace qdb {

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TGraphicControl {
  QDB_CLASS(TLabel)

 public:
  explicit TLabel(TComponent* AOwner);

  std::string GetText() const override { return caption_; }
  void SetText(const std::string& value) override;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  // With AutoSize the label takes the size of its text whenever the caption
  // or the font changes (and once it is loaded); a right-aligned label keeps
  // its right edge.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  // Without Transparent the label fills its background with Color.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // With ShowAccelChar an '&' marks the next character as the shortcut and is
  // not shown ("&&" shows one '&'); without it the caption is shown as is.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);

  void Loaded() override;

 protected:
  void FontChanged() override;
  bool FillsBackground() const override { return !transparent_; }

 private:
  QLabel* Label() const;
  QString ShownText() const;
  void UpdateLabel();
  void AdjustBounds();

  std::string caption_;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = false;
  bool showAccelChar_ = true;
};

class TEdit : public TWinControl {
  QDB_CLASS(TEdit)

 public:
  explicit TEdit(TComponent* AOwner);

  std::string GetText() const override;
  // Sets the text (MaxLength does not cut it) and raises OnChange.
  void SetText(const std::string& value) override;
  // The most characters (code points) a user can type; 0 means no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  // Selection and caret, counted in characters. Setting SelStart puts the
  // caret there and clears the selection.
  int SelStart() const;
  void SetSelStart(int value);
  int SelLength() const;
  void SetSelLength(int value);
  std::string SelText() const;
  void SelectAll();
  void Clear() { SetText(std::string()); }
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  // The preferred input method's name: kept as a property (input methods are
  // the platform's).
  const std::string& ImeName() const { return imeName_; }
  void SetImeName(const std::string& value) { imeName_ = value; }

  // Raised when the text changes, by typing or from code.
  TNotifyEvent OnChange;

 protected:
  QLineEdit* LineEdit() const;
  virtual void Change();
  bool ClicksFromMouse() const override { return true; }

 private:
  int maxLength_ = 0;
  bool autoSelect_ = true;
  std::string imeName_;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl {
  QDB_CLASS(TCheckBox)

 public:
  explicit TCheckBox(TComponent* AOwner);

  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  // Changing the state, by clicking or from code, raises OnClick.
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState value);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool value);
  // taRightJustify (the default) puts the caption right of the box.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  std::string GetText() const override;
  void SetText(const std::string& value) override;

 protected:
  bool ClicksFromMouse() const override { return false; }

 private:
  QCheckBox* Box() const;
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  TAlignment alignment_ = taRightJustify;
  bool updating_ = false;
};

}  // namespace qdb
