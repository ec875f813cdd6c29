// Containers and decorations: panels painted through TCanvas (TCustomPanel,
// TPanel), group boxes and radio groups (Qt group boxes and radio buttons),
// bevels, splitters that resize the control they stand next to, and up-down
// arrows that step a number shown in another control.
#pragma once

#include <vector>

#include "core/StringList.h"
#include "ui/Controls.h"

class QGroupBox;
class QRadioButton;
class QButtonGroup;
class QToolButton;

namespace qdb {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A panel draws its outer bevel, its border, its inner bevel, fills the rest
// with Color and draws Caption centred vertically, aligned by Alignment. A
// subclass may paint otherwise and still call TCustomPanel::Paint.
class TCustomPanel : public TCustomControl {
  QDB_CLASS(TCustomPanel)

 public:
  explicit TCustomPanel(TComponent* AOwner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut value);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);

 protected:
  void Paint() override;
  // Aligned children fill the area inside the bevels and the border.
  void AdjustClientRect(TRect& Rect) const override;
  void TextChanged() override { Invalidate(); }
  void ColorChanged() override;
  bool FillsBackground() const override { return false; }

 private:
  void BordersChanged();
  TAlignment alignment_ = taCenter;
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
};

class TPanel : public TCustomPanel {
  QDB_CLASS(TPanel)

 public:
  explicit TPanel(TComponent* AOwner);
};

// A framed box with a caption. Aligned children fill the area inside the
// frame and below the caption.
class TCustomGroupBox : public TWinControl {
  QDB_CLASS(TCustomGroupBox)

 public:
  std::string GetText() const override;
  void SetText(const std::string& value) override;

 protected:
  explicit TCustomGroupBox(TComponent* AOwner);
  QGroupBox* Box() const;
  void AdjustClientRect(TRect& Rect) const override;
};

class TGroupBox : public TCustomGroupBox {
  QDB_CLASS(TGroupBox)

 public:
  explicit TGroupBox(TComponent* AOwner);
};

// A group box of radio buttons, one per item, arranged in Columns (filled
// top to bottom, then left to right). ItemIndex is the chosen item (-1 for
// none); choosing another one, by clicking or from code, raises OnClick.
class TRadioGroup : public TCustomGroupBox {
  QDB_CLASS(TRadioGroup)

 public:
  explicit TRadioGroup(TComponent* AOwner);
  ~TRadioGroup() override;

  TStringList& Items() { return items_; }
  void SetItems(const TStringList* value) { items_.Assign(value); }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  int Columns() const { return columns_; }
  void SetColumns(int value);

  void Loaded() override;
  QWidget* FocusWidget() const override;

 protected:
  void Resize() override;
  void FontChanged() override;
  // OnClick means another item was chosen, not a click on the box.
  bool ClicksFromMouse() const override { return false; }

 private:
  void RebuildButtons();
  void ArrangeButtons();
  void ButtonClicked(int index);

  TStringList items_;
  std::vector<QRadioButton*> buttons_;
  QButtonGroup* group_;
  int itemIndex_ = -1;
  int columns_ = 1;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
  QDB_CLASS(TBevel)

 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle value);

 protected:
  void Paint() override;

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

// Dragging a splitter resizes the control aligned to the same side just
// before it (the control it touches), never below MinSize, and never so far
// that the control filling the rest gets smaller than MinSize. The resize
// happens while dragging; OnMoved follows the release.
class TSplitter : public TGraphicControl {
  QDB_CLASS(TSplitter)

 public:
  explicit TSplitter(TComponent* AOwner);
  int MinSize() const { return minSize_; }
  void SetMinSize(int value) { minSize_ = std::max(1, value); }
  bool Beveled() const { return beveled_; }
  void SetBeveled(bool value);
  TResizeStyle ResizeStyle() const { return resizeStyle_; }
  void SetResizeStyle(TResizeStyle value) { resizeStyle_ = value; }
  // The control this splitter resizes, or nullptr.
  TControl* FindControl() const;

  TNotifyEvent OnMoved;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void AlignChanged() override;

 private:
  int minSize_ = 30;
  bool beveled_ = false;
  TResizeStyle resizeStyle_ = rsPattern;
  TControl* target_ = nullptr;
  TPoint start_;
  int startSize_ = 0;
  int maxSize_ = 0;
};

enum TUDBtnType { btNext, btPrev };
enum TUDAlignButton { udLeft, udRight };
using TUDClickEvent = TEvent<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = TEvent<void(TObject* Sender, bool& AllowChange)>;

// Two arrows that step Position between Min and Max by Increment (or wrap
// round with Wrap). With an Associate the up-down stands at its right (or
// left) edge, shows Position as its text, starts each step from the number
// typed there, and with ArrowKeys the Up and Down keys in it step too.
class TUpDown : public TWinControl {
  QDB_CLASS(TUpDown)

 public:
  explicit TUpDown(TComponent* AOwner);
  ~TUpDown() override;

  int Min() const { return min_; }
  void SetMin(int value);
  int Max() const { return max_; }
  void SetMax(int value);
  int Position() const { return position_; }
  // Kept within Min .. Max; shown in the associate.
  void SetPosition(int value);
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }
  bool Wrap() const { return wrap_; }
  void SetWrap(bool value) { wrap_ = value; }
  // Thousands: show 1,000 for 1000 in the associate.
  bool Thousands() const { return thousands_; }
  void SetThousands(bool value);
  bool ArrowKeys() const { return arrowKeys_; }
  void SetArrowKeys(bool value) { arrowKeys_ = value; }
  TUDAlignButton AlignButton() const { return alignButton_; }
  void SetAlignButton(TUDAlignButton value);
  TWinControl* Associate() const { return associate_; }
  void SetAssociate(TWinControl* value);

  // One step as a click on an arrow does: asks OnChanging, moves, raises
  // OnClick.
  void Step(TUDBtnType button);

  TUDClickEvent OnClick;
  TUDChangingEvent OnChanging;

  void Loaded() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool ClicksFromMouse() const override { return false; }
  void Resize() override;

 private:
  class ArrowFilter;
  void PlaceBesideAssociate();
  void ShowInAssociate();
  std::string PositionText() const;
  void LayoutArrows();

  QToolButton* up_;
  QToolButton* down_;
  std::unique_ptr<ArrowFilter> arrowFilter_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int increment_ = 1;
  bool wrap_ = false;
  bool thousands_ = true;
  bool arrowKeys_ = true;
  TUDAlignButton alignButton_ = udRight;
  TWinControl* associate_ = nullptr;
};

}  // namespace qdb
