// The data grid: columns from the dataset's fields, painting of the rows in
// view, the cell editor, keys, mouse and scroll bars.
#include "dbctrls/DBGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

#include "core/ClassBuilder.h"
#include "ui/Application.h"
#include "ui/Forms.h"
#include "ui/KeyMap.h"
#include "ui/PeerWidgets.h"
#include "ui/Published.h"

namespace qdb {

namespace {

// The indicator column's width in pixels. kBorder is the two 1-pixel frames that Paint draws.
constexpr int kIndicatorWidth = 11;
constexpr int kBorder = 2;
// Room around a cell's text: left of it, and above it.
constexpr int kTextIndent = 2;
const char* const kDeleteQuestion = "Delete record?";

// Taken from the current style each time, so the layout follows the style.
int ScrollBarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// Does nothing without a visible form or when the control cannot take focus.
void FocusIfPossible(TWinControl* control) {
  TCustomForm* form = control->ParentForm();
  if (!form || !form->Visible() || !control->CanFocus()) return;
  try {
    control->SetFocus();
  } catch (const EInvalidOperation&) {
    // A window that cannot take the focus now keeps it where it is.
  }
}

}  // namespace

// ---- TGridInplaceEdit ----

const TClassInfo& TGridInplaceEdit::StaticClass() {
  static const TClassInfo info = TClassBuilder<TGridInplaceEdit>("TGridInplaceEdit", &TEdit::StaticClass()).Build();
  return info;
}

// The editor starts hidden and frameless. With no tab stop, Tab never moves focus into it.
TGridInplaceEdit::TGridInplaceEdit(TDBGrid& grid) : TEdit(&grid), grid_(grid) {
  LineEdit()->setFrame(false);
  SetTabStop(false);
  InitVisible(false);
}

bool TGridInplaceEdit::WantsKey(TKey Key) const { return Key == VK_RETURN; }

// Keys that move between records or cells go to the grid. Left and Right go to it only at the edge
// of the text with nothing selected: with "abc" and the caret at 3, Right moves to the next
// column.
void TGridInplaceEdit::KeyDown(TKey& Key, TShiftState Shift) {
  bool toGrid = false;
  // The length is counted in code points so that it compares with SelStart.
  const int length = CodePointCount(LineEdit()->text());
  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_TAB:
    case VK_F2: toGrid = true; break;
    case VK_INSERT: toGrid = Shift == 0; break;
    case VK_HOME:
    case VK_END: toGrid = (Shift & ssCtrl) != 0; break;
    case VK_LEFT: toGrid = SelStart() == 0 && SelLength() == 0; break;
    case VK_RIGHT: toGrid = SelStart() == length && SelLength() == 0; break;
    case VK_DELETE:
      if (Shift & ssCtrl)
        toGrid = true;
      else if (!grid_.EnsureEditing())
        Key = 0;
      break;
    case VK_BACK:
      if (!grid_.EnsureEditing()) Key = 0;
      break;
    default: break;
  }
  if (toGrid && grid_.HandleKey(Key, Shift, true)) Key = 0;
  if (Key == VK_TAB && !(Shift & (ssCtrl | ssAlt))) {
    // Tab past the row's end leaves the grid: the next control is the one
    // after (or before) the grid, not after this editor, whose neighbour
    // backwards is the grid itself.
    grid_.passTab_ = false;
    if (TCustomForm* form = grid_.ParentForm()) form->SelectNext(&grid_, (Shift & ssShift) == 0, true);
    Key = 0;
  }
  // Keys the grid did not take get the edit's normal handling.
  if (Key != 0) TEdit::KeyDown(Key, Shift);
}

void TGridInplaceEdit::KeyPress(TKeyChar& Key) {
  // A printable character (32 and up, except DEL) also needs the record in edit mode.
  if (Key >= 32 && Key != 127 && !grid_.EnsureEditing()) Key = 0;
  if (Key != 0) TEdit::KeyPress(Key);
}

// ---- TDBGrid ----

const TClassInfo& TDBGrid::StaticClass() {
  static const TClassInfo info = [] {
    using G = TDBGrid;
    TClassBuilder<G> b("TDBGrid", &TCustomControl::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Color(b, clWindow);
    b.Ref("DataSource", &G::DataSource, &G::SetDataSource);
    pub::Enabled(b);
    pub::Font(b);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    b.Bool("ReadOnly", &G::ReadOnly, &G::SetReadOnly, false);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    b.Nested("TitleFont", [](G& g) -> TFont& { return g.TitleFont(); });
    pub::Visible(b);
    b.Event("OnColEnter", &G::OnColEnter);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress);
    b.Event("OnKeyUp", &TWinControl::OnKeyUp);
    pub::MouseEvents(b);
    return b.Build();
  }();
  return info;
}

TDBGrid::TDBGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  InitColor(clWindow, false);
  SetTabStop(true);
  // A new title font changes the title height and so the number of rows that fit.
  titleFont_.OnChange = TNotifyEvent([this](TObject*) {
    Measure();
    UpdateBufferCount();
    Invalidate();
  });
  editor_ = new TGridInplaceEdit(*this);
  editor_->SetParent(this);

  vbar_ = new QScrollBar(Qt::Vertical, Peer());
  hbar_ = new QScrollBar(Qt::Horizontal, Peer());
  hbar_->hide();
  // With no focus policy, a click on a bar leaves the focus on the grid or its editor.
  vbar_->setFocusPolicy(Qt::NoFocus);
  hbar_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(vbar_, &QScrollBar::actionTriggered, Bridge(),
                   [this](int action) { Guard([&] { ScrollBarMoved(true, action); }); });
  QObject::connect(hbar_, &QScrollBar::actionTriggered, Bridge(),
                   [this](int action) { Guard([&] { ScrollBarMoved(false, action); }); });

  // Heights are measured before SetBounds so that sizes derived from them exist once the grid has
  // a size.
  Measure();
  SetBounds(0, 0, 320, 120);
  UpdateScrollBars();
}

TDBGrid::~TDBGrid() {
  // No notification may reach a grid whose editor is going away.
  link_.SetDataSource(nullptr);
}

void TDBGrid::Loaded() {
  TCustomControl::Loaded();
  Measure();
  UpdateBufferCount();
  UpdateScrollBars();
}

void TDBGrid::SetDataSource(TDataSource* value) {
  if (value == link_.DataSource()) return;
  if (link_.DataSource()) RemoveFreeNotification(link_.DataSource());
  link_.SetDataSource(value);
  if (value) FreeNotification(value);
  // Rebuilds the columns and the rows in view for the new source.
  LinkActiveChanged();
}

void TDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == link_.DataSource()) {
    link_.SetDataSource(nullptr);
    LinkActiveChanged();
  }
}

// ---- columns and layout ----

TField* TDBGrid::ColumnField(int col) const {
  if (col < 0 || col >= ColumnCount()) return nullptr;
  return columns_[static_cast<std::size_t>(col)].field;
}

int TDBGrid::ColumnWidth(int col) const {
  if (col < 0 || col >= ColumnCount()) return 0;
  return columns_[static_cast<std::size_t>(col)].width;
}

// Only visible fields become columns, and Measure gives them widths. leftCol_ and selected_ are
// clamped to the new columns, and both become 0 when there are none.
void TDBGrid::BuildColumns() {
  columns_.clear();
  TDataSet* ds = DataSet();
  if (link_.Active() && ds) {
    for (TField* f : ds->Fields())
      if (f->Visible()) columns_.push_back({f, 0});
  }
  Measure();
  leftCol_ = std::clamp(leftCol_, 0, std::max(0, ColumnCount() - 1));
  selected_ = std::clamp(selected_, 0, std::max(0, ColumnCount() - 1));
}

// Row heights come from the fonts; a column is as wide as its field's
// display width in digits of the grid's font, or its title if wider.
void TDBGrid::Measure() {
  const QFontMetrics data(Font().ToQFont());
  const QFontMetrics title(titleFont_.ToQFont());
  // The extra pixel is the grid line below each row. For example, a font height of 16 gives 16 + 4
  // + 1 = 21.
  rowHeight_ = data.height() + 2 * kTextIndent + 1;
  titleHeight_ = title.height() + 2 * kTextIndent + 1;
  const int digit = data.horizontalAdvance(QLatin1Char('0'));
  for (Column& c : columns_) {
    const int text = c.field->DisplayWidth() * digit;
    const int caption = title.horizontalAdvance(QString::fromStdString(c.field->DisplayLabel()));
    // Example: DisplayWidth 10 with a digit 7 pixels wide gives 70. A 40-pixel caption loses to
    // that, so the width is 74.
    c.width = std::max(text, caption) + 2 * kTextIndent;
  }
}

TRect TDBGrid::InnerRect() const { return Rect(kBorder, kBorder, Width() - kBorder, Height() - kBorder); }

bool TDBGrid::ColumnsOverflow() const {
  const TRect inner = InnerRect();
  // Each column adds its width plus a 1-pixel line. The columns overflow once they pass the left
  // edge of the vertical bar.
  int x = inner.Left + kIndicatorWidth + 1;
  for (const Column& c : columns_) x += c.width + 1;
  return x > inner.Right - ScrollBarExtent();
}

TRect TDBGrid::DataArea() const {
  TRect r = InnerRect();
  r.Right -= ScrollBarExtent();
  // Room for the vertical bar is always kept, but the bottom strip only when the horizontal bar
  // shows. The edges are clamped so the area never has a negative size.
  if (ColumnsOverflow()) r.Bottom -= ScrollBarExtent();
  r.Right = std::max(r.Left, r.Right);
  r.Bottom = std::max(r.Top, r.Bottom);
  return r;
}

int TDBGrid::VisibleRowCount() const {
  const int room = DataArea().Height() - titleHeight_;
  // The result is at least 1 even when the area is shorter than a row, so the buffer count is
  // never 0.
  return std::max(1, room / rowHeight_);
}

// Row -1 is the title row and col -1 is the indicator. The result is an empty rect for a column
// scrolled off to the left, past the last column, starting past the right edge, or clipped to
// nothing. Heights are one less than the row so that the grid line shows.
TRect TDBGrid::CellRect(int col, int row) const {
  const TRect area = DataArea();
  const int top = row < 0 ? area.Top : area.Top + titleHeight_ + row * rowHeight_;
  const int height = (row < 0 ? titleHeight_ : rowHeight_) - 1;
  int left = area.Left;
  int width = kIndicatorWidth;
  if (col >= 0) {
    if (col < leftCol_ || col >= ColumnCount()) return TRect{};
    left += kIndicatorWidth + 1;
    // Example: with leftCol_ 2, column 4 starts at area.Left + 12 + (width of column 2 + 1) +
    // (width of column 3 + 1).
    for (int c = leftCol_; c < col; ++c) left += ColumnWidth(c) + 1;
    if (left >= area.Right) return TRect{};
    width = ColumnWidth(col);
  }
  TRect r = Rect(left, top, std::min(left + width, area.Right), std::min(top + height, area.Bottom));
  if (r.Right <= r.Left || r.Bottom <= r.Top) return TRect{};
  return r;
}

bool TDBGrid::MouseCoord(int X, int Y, int& col, int& row) const {
  const TRect area = DataArea();
  if (X < area.Left || X >= area.Right || Y < area.Top || Y >= area.Bottom) return false;
  // The row is computed even below the last record. Callers check it against RowCount.
  row = Y < area.Top + titleHeight_ ? -1 : (Y - area.Top - titleHeight_) / rowHeight_;
  int left = area.Left;
  if (X < left + kIndicatorWidth + 1) {
    col = -1;
    return true;
  }
  left += kIndicatorWidth + 1;
  for (int c = leftCol_; c < ColumnCount(); ++c) {
    // The 1-pixel line right of a column counts as part of that column.
    const int right = left + ColumnWidth(c) + 1;
    if (X < right) {
      col = c;
      return true;
    }
    left = right;
  }
  return false;
}

void TDBGrid::SetLeftCol(int value) {
  value = std::clamp(value, 0, std::max(0, ColumnCount() - 1));
  if (value == leftCol_) return;
  leftCol_ = value;
  PlaceEditor();
  UpdateScrollBars();
  Invalidate();
}

void TDBGrid::SetSelectedIndex(int value) {
  if (ColumnCount() == 0) return;
  value = std::clamp(value, 0, ColumnCount() - 1);
  // Reselecting the same column still scrolls it into view.
  if (value == selected_) {
    MakeSelectedVisible();
    return;
  }
  // The editor belongs to its cell: what it holds is written first.
  HideEditor();
  selected_ = value;
  MakeSelectedVisible();
  Invalidate();
  if (OnColEnter) OnColEnter(this);
}

// Scrolls sideways just far enough that the selected column is in view,
// whole when it fits.
void TDBGrid::MakeSelectedVisible() {
  if (ColumnCount() == 0) return;
  int left = leftCol_;
  if (selected_ < left) left = selected_;
  const int room = DataArea().Width() - kIndicatorWidth - 1;
  auto rightEdge = [&](int from) {
    int w = 0;
    for (int c = from; c <= selected_; ++c) w += ColumnWidth(c) + 1;
    return w;
  };
  while (left < selected_ && rightEdge(left) > room) ++left;
  SetLeftCol(left);
}

void TDBGrid::UpdateBufferCount() {
  if (IsDestroying()) return;
  // The link keeps as many records as there are rows in view.
  link_.SetBufferCount(VisibleRowCount());
}

void TDBGrid::Resize() {
  UpdateBufferCount();
  UpdateScrollBars();
  PlaceEditor();
  TCustomControl::Resize();
}

void TDBGrid::FontChanged() {
  TCustomControl::FontChanged();
  Measure();
  UpdateBufferCount();
  PlaceEditor();
  Invalidate();
}

// ---- scroll bars ----

void TDBGrid::PlaceScrollBars() {
  const TRect inner = InnerRect();
  const int extent = ScrollBarExtent();
  const bool horizontal = ColumnsOverflow();
  // When the horizontal bar shows, the vertical bar is shortened by one extent. That leaves the
  // corner that Paint fills.
  vbar_->setGeometry(inner.Right - extent, inner.Top, extent,
                     std::max(0, inner.Height() - (horizontal ? extent : 0)));
  hbar_->setGeometry(inner.Left, inner.Bottom - extent, std::max(0, inner.Width() - extent), extent);
  hbar_->setVisible(horizontal);
}

// The vertical bar stands at the record number when the dataset knows it;
// otherwise it has three places: at the start, in between, at the end.
void TDBGrid::UpdateScrollBars() {
  if (IsDestroying()) return;
  // Changes made here must not be taken as user moves. ScrollBarMoved ignores the bars while this
  // flag is set.
  updatingBars_ = true;
  TDataSet* ds = DataSet();
  if (link_.Active() && ds) {
    const int recNo = ds->RecNo();
    const int count = recNo > 0 ? ds->RecordCount() : 0;
    // Example: with 50 records on record 10, the range is 0..49 and the value is 9. A new record
    // (RecNo -1) falls back to three positions, and an empty dataset gets the range 0..0.
    if (recNo > 0 && count > 0) {
      vbar_->setRange(0, count - 1);
      vbar_->setPageStep(VisibleRowCount());
      vbar_->setValue(recNo - 1);
    } else {
      vbar_->setRange(0, ds->IsEmpty() ? 0 : 2);
      vbar_->setPageStep(1);
      vbar_->setValue(ds->Bof() ? 0 : ds->Eof() ? 2 : 1);
    }
    vbar_->setEnabled(true);
  } else {
    vbar_->setRange(0, 0);
    vbar_->setEnabled(false);
  }
  hbar_->setRange(0, std::max(0, ColumnCount() - 1));
  hbar_->setPageStep(1);
  hbar_->setValue(leftCol_);
  updatingBars_ = false;
  PlaceScrollBars();
}

void TDBGrid::ScrollBarMoved(bool vertical, int action) {
  if (updatingBars_) return;
  if (!vertical) {
    // The horizontal bar's position is the first column shown.
    SetLeftCol(hbar_->sliderPosition());
    return;
  }
  TDataSet* ds = DataSet();
  if (!link_.Active() || !ds) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: MoveRows(1); break;
    case QAbstractSlider::SliderSingleStepSub: MoveRows(-1); break;
    case QAbstractSlider::SliderPageStepAdd: MoveRows(VisibleRowCount()); break;
    case QAbstractSlider::SliderPageStepSub: MoveRows(-VisibleRowCount()); break;
    case QAbstractSlider::SliderToMinimum: ds->First(); break;
    case QAbstractSlider::SliderToMaximum: ds->Last(); break;
    case QAbstractSlider::SliderMove: {
      const int pos = vbar_->sliderPosition();
      // A drag jumps to a record only when record numbers exist. Without them, only the two ends
      // of the bar mean anything.
      if (ds->RecNo() > 0)
        ds->SetRecNo(pos + 1);
      else if (pos == 0)
        ds->First();
      else if (pos == vbar_->maximum())
        ds->Last();
      break;
    }
    default: break;
  }
  // The bar shows where the dataset went, not where the user dragged it.
  UpdateScrollBars();
}

// ---- link notifications ----

void TDBGrid::LinkActiveChanged() {
  if (IsDestroying()) return;
  // The source opened, closed or changed, so the editor's text has no field to go to and is
  // dropped.
  HideEditor(false);
  BuildColumns();
  UpdateBufferCount();
  UpdateScrollBars();
  Invalidate();
}

void TDBGrid::LinkDataChanged() {
  if (IsDestroying()) return;
  // Changes that keep the editor's text (a post, a move) have written it
  // to its field before they change the records.
  HideEditor(false);
  UpdateScrollBars();
  Invalidate();
}

// A scroll changes which records are in view, so it is handled like a data change.
void TDBGrid::LinkScrolled(int) { LinkDataChanged(); }

void TDBGrid::LinkEditingChanged() {
  if (IsDestroying()) return;
  if (!link_.Editing()) HideEditor(false);
  Invalidate();
}

void TDBGrid::LinkRecordChanged(TField* Field) {
  if (IsDestroying()) return;
  TField* shown = SelectedField();
  // A field null means the whole record changed. What the user typed is never overwritten.
  if (EditorMode() && shown && (!Field || Field == shown) && !editorTyped_) editor_->SetText(shown->AsString());
  Invalidate();
}

bool TDBGrid::EditorChanged() {
  TField* f = SelectedField();
  // A typed editor counts as changed even when its text equals the field's, so a typed value is
  // always written.
  return EditorMode() && f && (editorTyped_ || editor_->Text() != f->AsString());
}

void TDBGrid::WriteEditorToField() {
  if (!EditorChanged()) return;
  SelectedField()->SetAsString(editor_->Text());
  editorTyped_ = false;
}

// ---- the editor ----

bool TDBGrid::EditorMode() const { return editor_ && editor_->Visible(); }

bool TDBGrid::CanEditModify() {
  TDataSet* ds = DataSet();
  TField* f = SelectedField();
  return link_.Active() && ds && f && !readOnly_ && !link_.ReadOnly() && !f->ReadOnly() && ds->CanModify();
}

bool TDBGrid::EnsureEditing() {
  if (!CanEditModify()) return false;
  // Edit may leave the dataset out of edit mode, so the answer is read from the link afterwards.
  if (!link_.Editing()) link_.Edit();
  return link_.Editing();
}

void TDBGrid::ShowEditor() {
  TField* f = SelectedField();
  if (!link_.Active() || !f || RowCount() == 0) return;
  // The cell is scrolled into view first, since CellRect is empty for a column out of view.
  MakeSelectedVisible();
  const TRect r = CellRect(selected_, ActiveRow());
  if (r.Width() <= 0 || r.Height() <= 0) return;  // its cell is out of view
  editor_->SetMaxLength(f->Size());
  editor_->SetText(f->AsString());
  editorTyped_ = false;
  editor_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  editor_->Show();
  // Everything is selected so that the first key typed replaces the value.
  editor_->SelectAll();
  // The editor takes the focus only when the grid has it, so opening the editor elsewhere does not
  // pull the focus in.
  if (Focused()) FocusIfPossible(editor_);
}

void TDBGrid::HideEditor() { HideEditor(true); }

void TDBGrid::FocusSelf() {
  // Marks a focus move made by the grid itself, so PeerEvent does not hand the focus straight back
  // to the editor.
  focusingSelf_ = true;
  FocusIfPossible(this);
  focusingSelf_ = false;
}

void TDBGrid::HideEditor(bool keepText) {
  if (!EditorMode()) return;
  // Text is written only while the record is being edited. The grid takes the focus back if the
  // editor had it, so keys keep reaching the grid.
  if (keepText && link_.Editing()) WriteEditorToField();
  const bool hadFocus = editor_->Focused();
  editor_->Hide();
  editorTyped_ = false;
  if (hadFocus) FocusSelf();
}

// Keeps a shown editor over its cell as the grid scrolls or changes size.
// A hidden editor stays hidden: only ShowEditor opens it, with its field's
// text, so typing never lands in an editor that holds another edit's text.
void TDBGrid::PlaceEditor() {
  if (!EditorMode()) return;
  const TRect r = CellRect(selected_, ActiveRow());
  if (r.Width() <= 0 || r.Height() <= 0 || !link_.Active() || RowCount() == 0) {
    HideEditor();
    return;
  }
  editor_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TDBGrid::TypeIntoCell(TKeyChar Key) {
  if (!EnsureEditing()) return;
  if (!EditorMode()) ShowEditor();
  if (!EditorMode()) return;
  // The typed character replaces the cell's text, and the caret goes after it. The typed flag
  // makes the value count as changed even when it equals the old one.
  editor_->SetText(KeyCharToUtf8(Key));
  editor_->SetSelStart(1);
  editorTyped_ = true;
  // The next keys go to the editor and add to what it holds.
  if (Focused()) FocusIfPossible(editor_);
}

// ---- keys ----

std::string TDBGrid::CellText(int col, int row) {
  TField* f = ColumnField(col);
  // Out-of-range rows and columns give empty text.
  if (!f || row < 0 || row >= RowCount()) return std::string();
  const int active = link_.ActiveRecord();
  if (row == active) return f->DisplayText();
  // Moves the link's active record to the row to read it. The old active record is restored on
  // every path, including a throwing DisplayText.
  link_.SetActiveRecord(row);
  std::string text;
  try {
    text = f->DisplayText();
  } catch (...) {
    link_.SetActiveRecord(active);
    throw;
  }
  link_.SetActiveRecord(active);
  return text;
}

void TDBGrid::MoveRows(int Distance) {
  TDataSet* ds = DataSet();
  if (link_.Active() && ds) ds->MoveBy(Distance);
}

// Down on the last record appends one, unless the record is a new one
// that nothing was typed into yet.
void TDBGrid::MoveDown() {
  TDataSet* ds = DataSet();
  if (!link_.Active() || !ds) return;
  if (ds->State() == dsInsert && !ds->Modified() && !EditorChanged()) return;
  // MoveBy answers 0 when it cannot move. On the last record, that and Eof lead to an append, but
  // only in a dataset the grid may modify.
  if (ds->MoveBy(1) == 0 && ds->Eof() && !readOnly_ && !link_.ReadOnly() && ds->CanModify()) ds->Append();
}

void TDBGrid::PostOrShowEditor() {
  TDataSet* ds = DataSet();
  if (!link_.Active() || !ds) return;
  // Return posts an edit. Otherwise it closes an open editor, writing its text, or opens one.
  if (link_.Editing())
    ds->Post();
  else if (EditorMode())
    HideEditor();
  else
    ShowEditor();
}

void TDBGrid::CancelEditing() {
  // The editor's text is dropped before Cancel restores the record.
  HideEditor(false);
  if (TDataSet* ds = DataSet()) ds->Cancel();
}

void TDBGrid::InsertRecord() {
  TDataSet* ds = DataSet();
  if (!link_.Active() || !ds || readOnly_ || link_.ReadOnly() || !ds->CanModify()) return;
  ds->Insert();
}

void TDBGrid::DeleteRecord() {
  TDataSet* ds = DataSet();
  if (!link_.Active() || !ds || readOnly_ || link_.ReadOnly() || !ds->CanModify()) return;
  // An empty dataset has nothing to delete, but an unposted new record can still be dropped.
  if (ds->State() != dsInsert && ds->IsEmpty()) return;
  if (MessageDlg(kDeleteQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  // The editor's text belongs to the record being deleted, so it is not written.
  HideEditor(false);
  ds->Delete();
}

// Answers whether the key was used. Plain Home and End from the editor return false so the editor
// moves its caret.
bool TDBGrid::HandleKey(TKey Key, TShiftState Shift, bool fromEditor) {
  if (!link_.Active()) return false;
  const bool ctrl = (Shift & ssCtrl) != 0;
  switch (Key) {
    case VK_UP: MoveRows(-1); return true;
    case VK_DOWN: MoveDown(); return true;
    case VK_PRIOR: MoveRows(-VisibleRowCount()); return true;
    case VK_NEXT: MoveRows(VisibleRowCount()); return true;
    case VK_HOME:
      if (ctrl)
        DataSet()->First();
      else if (!fromEditor)
        SetSelectedIndex(0);
      return ctrl || !fromEditor;
    case VK_END:
      if (ctrl)
        DataSet()->Last();
      else if (!fromEditor)
        SetSelectedIndex(ColumnCount() - 1);
      return ctrl || !fromEditor;
    case VK_LEFT: SetSelectedIndex(selected_ - 1); return true;
    case VK_RIGHT: SetSelectedIndex(selected_ + 1); return true;
    case VK_TAB: {
      if (Shift & (ssCtrl | ssAlt)) return false;
      const int target = selected_ + ((Shift & ssShift) ? -1 : 1);
      if (target < 0 || target >= ColumnCount()) {
        // Tab past the first or last column is left to the form. passTab_ makes WantsKey refuse
        // the next Tab once.
        passTab_ = true;
        return false;
      }
      SetSelectedIndex(target);
      return true;
    }
    case VK_RETURN: PostOrShowEditor(); return true;
    case VK_ESCAPE:
      if (link_.Editing()) {
        CancelEditing();
        return true;
      }
      if (EditorMode()) {
        HideEditor(false);
        return true;
      }
      return false;
    case VK_F2:
      if (EditorMode())
        HideEditor();
      else
        ShowEditor();
      return true;
    case VK_INSERT:
      if (Shift != 0) return false;
      InsertRecord();
      return true;
    case VK_DELETE:
      if (!ctrl) return false;
      DeleteRecord();
      return true;
    default: return false;
  }
}

void TDBGrid::KeyDown(TKey& Key, TShiftState Shift) {
  // The base handler runs first, so a handler that clears Key keeps the grid from acting on it.
  TCustomControl::KeyDown(Key, Shift);
  if (Key != 0 && HandleKey(Key, Shift, false)) Key = 0;
}

void TDBGrid::KeyPress(TKeyChar& Key) {
  TCustomControl::KeyPress(Key);
  // A printable character starts an edit of the selected cell with that character.
  if (Key >= 32 && Key != 127) {
    TypeIntoCell(Key);
    Key = 0;
  }
}

bool TDBGrid::WantsKey(TKey Key) const {
  switch (Key) {
    case VK_RETURN: return link_.Active();
    case VK_ESCAPE: return link_.Editing() || EditorMode();
    case VK_TAB: {
      const bool pass = passTab_;
      // passTab_ acts once: it is cleared as it is read.
      passTab_ = false;
      return !pass;
    }
    default: return false;
  }
}

// ---- mouse ----

TBookmark TDBGrid::RowBookmark(int row) {
  TDataSet* ds = DataSet();
  // Answers an empty bookmark when there is no dataset or the row is out of view.
  if (!ds || row < 0 || row >= RowCount()) return {};
  const int active = link_.ActiveRecord();
  link_.SetActiveRecord(row);
  TBookmark bookmark = ds->GetBookmark();
  link_.SetActiveRecord(active);
  return bookmark;
}

void TDBGrid::MoveToRecord(const TBookmark& bookmark) {
  TDataSet* ds = DataSet();
  // A record still in view is reached with a relative move. Otherwise the bookmark is used.
  for (int r = 0; r < RowCount(); ++r) {
    if (RowBookmark(r) == bookmark) {
      ds->MoveBy(r - ActiveRow());
      return;
    }
  }
  ds->GotoBookmark(bookmark);
}

void TDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  int col = 0;
  int row = 0;
  TDataSet* ds = DataSet();
  // Only left clicks on record rows act here. Clicks on titles and empty space pass straight to
  // the base handler.
  if (Button == mbLeft && link_.Active() && ds && MouseCoord(X, Y, col, row) && row >= 0 && row < RowCount()) {
    FocusSelf();
    const bool sameRow = row == ActiveRow();
    // A click on the current cell opens its editor.
    if (sameRow && col >= 0 && col == selected_) {
      if (!EditorMode()) ShowEditor();
    } else {
      if (!sameRow) {
        if (link_.Editing()) {
          // Finishing the edit may drop a new record, and the rows below it
          // move up: the click still goes to the record that was under the
          // mouse, found again by its bookmark. A dataset without bookmarks
          // cannot say where it went; the click then only ends the edit.
          const TBookmark clicked = RowBookmark(row);
          // The row count and active row are kept to tell whether finishing the edit moved the
          // rows.
          const int rows = RowCount();
          const int active = ActiveRow();
          try {
            ds->CheckBrowseMode();
          } catch (...) {
            // The record cannot be left (a required field is empty, say):
            // the editor keeps the focus, so typing goes on where it was.
            if (EditorMode()) FocusIfPossible(editor_);
            throw;
          }
          if (!clicked.empty()) {
            MoveToRecord(clicked);
          } else if (RowCount() != rows || ActiveRow() != active) {
            TCustomControl::MouseDown(Button, Shift, X, Y);
            return;
          } else {
            // Nothing moved, so the clicked row index still names the same record.
            ds->MoveBy(row - ActiveRow());
          }
        } else {
          ds->MoveBy(row - ActiveRow());
        }
      }
      // The column is selected after the move, so OnColEnter sees the new record.
      if (col >= 0) SetSelectedIndex(col);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

bool TDBGrid::PeerEvent(QObject* watched, QEvent* event) {
  if (watched == Peer() && event->type() == QEvent::FocusIn && EditorMode() && !focusingSelf_) {
    // The focus comes to the grid from elsewhere (a click on its scroll
    // bars or titles, Tab from another control) while its editor is open:
    // the editor takes it, so that the next keys go on with what it holds
    // instead of starting the cell afresh.
    const bool handled = TCustomControl::PeerEvent(watched, event);
    FocusIfPossible(editor_);
    return handled;
  }
  if (watched == Peer() && event->type() == QEvent::Wheel) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // One wheel notch is 120 units, and smaller deltas still move one row. Example: +240 moves up
    // 2 rows, and -30 moves down 1.
    if (delta != 0) Guard([&] { MoveRows(delta > 0 ? -std::max(1, delta / 120) : std::max(1, -delta / 120)); });
    // The event is accepted so it does not scroll a parent as well.
    event->accept();
    return true;
  }
  return TCustomControl::PeerEvent(watched, event);
}

// ---- painting ----

void TDBGrid::PaintFixedCell(TCanvas& canvas, const TRect& r) {
  // Fixed cells are button-face coloured with a raised 1-pixel frame.
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  TRect edge = r;
  Frame3D(canvas, edge, clBtnHighlight, clBtnShadow, 1);
}

// The current record's mark: an arrow while browsing, an I-beam while
// editing, a star for a new record.
void TDBGrid::PaintIndicator(TCanvas& canvas, const TRect& r) {
  TDataSet* ds = DataSet();
  if (!ds) return;
  canvas.Pen().SetColor(clBlack);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(psSolid);
  const int cx = r.Left + r.Width() / 2;
  const int cy = r.Top + r.Height() / 2;
  switch (ds->State()) {
    case dsEdit:
      canvas.MoveTo(cx, cy - 4);
      canvas.LineTo(cx, cy + 5);
      canvas.MoveTo(cx - 2, cy - 4);
      canvas.LineTo(cx + 3, cy - 4);
      canvas.MoveTo(cx - 2, cy + 4);
      canvas.LineTo(cx + 3, cy + 4);
      break;
    case dsInsert:
      canvas.MoveTo(cx, cy - 3);
      canvas.LineTo(cx, cy + 4);
      canvas.MoveTo(cx - 3, cy);
      canvas.LineTo(cx + 4, cy);
      canvas.MoveTo(cx - 2, cy - 2);
      canvas.LineTo(cx + 3, cy + 3);
      canvas.MoveTo(cx + 2, cy - 2);
      canvas.LineTo(cx - 3, cy + 3);
      break;
    default:
      for (int i = 0; i < 4; ++i) {
        canvas.MoveTo(cx - 2 + i, cy - 3 + i);
        canvas.LineTo(cx - 2 + i, cy + 4 - i);
      }
      break;
  }
}

void TDBGrid::PaintTitles(TCanvas& canvas) {
  // The title font is used only for the titles and is restored afterwards.
  canvas.Font().Assign(&titleFont_);
  PaintFixedCell(canvas, CellRect(-1, -1));
  for (int c = leftCol_; c < ColumnCount(); ++c) {
    const TRect r = CellRect(c, -1);
    // Stops at the first column that is out of view.
    if (r.Width() <= 0) break;
    PaintFixedCell(canvas, r);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextRect(r, r.Left + kTextIndent, r.Top + kTextIndent, ColumnField(c)->DisplayLabel());
  }
  canvas.Font().Assign(&Font());
}

void TDBGrid::PaintRows(TCanvas& canvas) {
  const int rows = RowCount();
  const int active = ActiveRow();
  for (int row = 0; row < rows; ++row) {
    const TRect ind = CellRect(-1, row);
    PaintFixedCell(canvas, ind);
    if (row == active) PaintIndicator(canvas, ind);
    for (int c = leftCol_; c < ColumnCount(); ++c) {
      const TRect r = CellRect(c, row);
      if (r.Width() <= 0) break;
      // The current cell is highlighted only while the editor is hidden, since the editor covers
      // it.
      const bool current = row == active && c == selected_ && !EditorMode();
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(current ? clHighlight : Color());
      canvas.Font().SetColor(current ? clHighlightText : Font().Color());
      canvas.TextRect(r, r.Left + kTextIndent, r.Top + kTextIndent, CellText(c, row));
    }
  }
  canvas.Font().SetColor(Font().Color());
}

void TDBGrid::Paint() {
  TCanvas& canvas = Canvas();
  TRect frame = ClientRect();
  // The two frames each take one pixel, which is the kBorder of 2.
  Frame3D(canvas, frame, clBtnShadow, clBtnHighlight, 1);
  Frame3D(canvas, frame, clBlack, clBtnFace, 1);
  const TRect area = DataArea();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(area);
  // The lines between cells: the background shows through the one-pixel
  // gaps the cells leave, drawn over in grey.
  canvas.Brush().SetColor(clSilver);
  const int rows = RowCount();
  // The grey fill covers only the rows that exist and the columns that show. Example: with 3 rows
  // of height 21 and a title of 21, the lines stop 84 pixels below the area's top.
  const int linesBottom = std::min(area.Bottom, area.Top + titleHeight_ + rows * rowHeight_);
  int right = area.Left + kIndicatorWidth + 1;
  for (int c = leftCol_; c < ColumnCount() && right < area.Right; ++c) right += ColumnWidth(c) + 1;
  canvas.FillRect(Rect(area.Left, area.Top, std::min(right, area.Right), linesBottom));
  PaintTitles(canvas);
  if (link_.Active()) PaintRows(canvas);
  // The corner between the scroll bars.
  if (ColumnsOverflow()) {
    const TRect inner = InnerRect();
    const int extent = ScrollBarExtent();
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(Rect(inner.Right - extent, inner.Bottom - extent, inner.Right, inner.Bottom));
  }
}

}  // namespace qdb
