// Push buttons: TButton (a Qt push button), TBitBtn (with a glyph picture)
// and TSpeedButton (a flat tool button that never takes the focus). A glyph
// bitmap holds NumGlyphs images of equal width side by side: the first for
// the normal look, the second for the disabled look, the third for the
// pressed look; the colour of its bottom-left pixel is transparent.
#pragma once

#include <QIcon>

#include "ui/Controls.h"

class QPushButton;
class QToolButton;

namespace qdb {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TButton : public TWinControl {
  QDB_CLASS(TButton)

 public:
  explicit TButton(TComponent* AOwner);

  // Enter clicks the default button of a form (unless the focused control
  // takes Enter itself); Escape clicks the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  // Clicking sets the form's ModalResult to this value (ending a modal run
  // when it is not mrNone), then raises OnClick.
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }

  void Click() override;
  std::string GetText() const override;
  void SetText(const std::string& value) override;

 protected:
  QPushButton* Button() const;
  bool ClicksFromMouse() const override { return false; }
  bool FillsBackground() const override { return false; }

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

class TBitBtn : public TButton {
  QDB_CLASS(TBitBtn)

 public:
  explicit TBitBtn(TComponent* AOwner);

  TBitmap& Glyph() { return glyph_; }
  const TBitmap& Glyph() const { return glyph_; }
  void SetGlyph(const TBitmap* value) { glyph_.Assign(value); }
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  int Margin() const { return margin_; }
  void SetMargin(int value) { margin_ = value; }
  int Spacing() const { return spacing_; }
  void SetSpacing(int value) { spacing_ = value; }

 private:
  void UpdateGlyph();
  TBitmap glyph_;
  int numGlyphs_ = 1;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
};

class TSpeedButton : public TGraphicControl {
  QDB_CLASS(TSpeedButton)

 public:
  explicit TSpeedButton(TComponent* AOwner);

  TBitmap& Glyph() { return glyph_; }
  const TBitmap& Glyph() const { return glyph_; }
  void SetGlyph(const TBitmap* value) { glyph_.Assign(value); }
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  int Margin() const { return margin_; }
  void SetMargin(int value) { margin_ = value; }
  int Spacing() const { return spacing_; }
  void SetSpacing(int value) { spacing_ = value; }
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  // Buttons of one parent with the same GroupIndex (> 0) stay down one at a
  // time; AllowAllUp lets the down one be released.
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value);
  bool Down() const { return down_; }
  void SetDown(bool value);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value) { allowAllUp_ = value; }

  void Click() override;
  std::string GetText() const override;
  void SetText(const std::string& value) override;

 protected:
  bool ClicksFromMouse() const override { return false; }
  bool FillsBackground() const override { return false; }

 private:
  QToolButton* Tool() const;
  void UpdateGlyph();
  TBitmap glyph_;
  int numGlyphs_ = 1;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
  bool flat_ = false;
  int groupIndex_ = 0;
  bool down_ = false;
  bool allowAllUp_ = false;
};

// The icon a glyph bitmap gives: its first image for the normal look, the
// second (when there is one) for the disabled look, the third for the
// pressed look; pixels of the bottom-left colour are transparent. Answers
// the size of one image in size.
QIcon GlyphIcon(const TBitmap& glyph, int numGlyphs, QSize& size);

}  // namespace qdb
