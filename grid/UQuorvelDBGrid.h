// The data grid: columns (TColumnItem in TGridColumns), the cell panels the
// columns place on the grid (TGridCell), and the grid control itself
// (TQuorvelDBGrid), which shows a page of at most ten records of a
// TQuorvelDataSet through a TQuorvelDataSource and edits them in place.
#pragma once

#include <string>

#include "core/Collection.h"
#include "core/Colors.h"
#include "core/Events.h"
#include "core/StringList.h"
#include "engine/UQuorvelDataSet.h"
#include "ui/Buttons.h"
#include "ui/Forms.h"
#include "ui/ListControls.h"
#include "ui/Menus.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

namespace qdb {

class TQuorvelDataSource;
class TQuorvelDBGrid;
class TGridColumns;
class TGridCell;
class TColumnItem;

enum TColumnEditStyle { CES_None, CES_PickList, CES_Ellipsis };
enum TTitleAlignType { TA_Left, TA_Center, TA_Right };
enum TColumnAlignType { CA_Left, CA_Center, CA_Right };

using TCellBtnPressedEvent = TEvent<void(TColumnItem* Column, TGridCell* DataCell)>;
using TCellPickListInitEvent = TEvent<void(TColumnItem* Column)>;
using TGridPopUpMenuClickEvent = TEvent<void(TObject* Sender, std::string MenuCaption)>;

// The page never holds more than this many data rows, unless the form that
// sizes the grid gives it another limit (SetMaxPageRows).
constexpr int kGridPageRows = 10;
// Background of the data cells of rows 1, 3, 5, 7 and 9.
constexpr TColor kGridStripeColor = 0xE1F5DC;
constexpr TColor kGridTitleColor = 0xF7D9CC;

// ---------------------------------------------------------------------------
// One column: the field it shows, its title and cell looks, its in-place
// editing style and the cells' events. It owns its title cell and its data
// cells (index = page row), all placed directly on the grid.
class TColumnItem : public TCollectionItem {
  QDB_CLASS(TColumnItem)

 public:
  // Joins Collection and makes the title cell at (ColumnLeft, 1) on the
  // collection's grid.
  explicit TColumnItem(TCollection* Collection);
  // Frees the cells (taking the grid's shared editors off them first) and
  // places the remaining columns again.
  ~TColumnItem() override;

  // From another column: its title and edit style only (the display name
  // and the title cell are not updated). Any other source raises
  // EConvertError, as TPersistent::Assign does.
  void Assign(const TPersistent* Source) override;
  // Answers the stored display name, and places every column again (as
  // SetColumnWidth(ColumnWidth) does).
  std::string GetDisplayName() const override;
  void SetDisplayName(const std::string& Value) override;
  // "[ " + title + " ]" when the trimmed title is not empty, else
  // "NewGrigColumn".
  std::string DefaultDisplayName() const;

  TQuorvelDBGrid* Grid() const;

  // ---- published ----
  const std::string& ImeName() const { return FImeName; }
  void SetImeName(const std::string& Value) { FImeName = Value; }
  int ColumnWidth() const { return FColumnWidth; }
  // Sizes the title and data cells, then places every column of the grid.
  void SetColumnWidth(int Value);
  TColumnAlignType ColumnAlign() const { return FColumnAlign; }
  void SetColumnAlign(TColumnAlignType Value);
  TColor ColumnColor() const { return FColumnColor; }
  void SetColumnColor(TColor Value);
  bool UseColumnColor() const { return FUseColumnColor; }
  void SetUseColumnColor(bool Value);
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value);
  TTitleAlignType TitleAlign() const { return FTitleAlign; }
  void SetTitleAlign(TTitleAlignType Value);
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor Value);
  TColumnEditStyle EditStyle() const { return FEditStyle; }
  void SetEditStyle(TColumnEditStyle Value) { FEditStyle = Value; }
  TStringList* GetPickList() const { return PickList; }
  void SetPickList(const TStringList* Value);
  const TQuorvelDbControlFieldStr& DataField() const { return FDataField; }
  void SetDataField(const TQuorvelDbControlFieldStr& Value) { FDataField = Value; }

  TCellBtnPressedEvent CellBtnPressed;
  TCellBtnPressedEvent CellComboBoxSelected;
  TCellBtnPressedEvent CellGetValue;
  TCellPickListInitEvent CellPickListInit;

  // ---- placement ----
  // ColumnWidth := max(ColumnWidth, W), at most 6000; no cell changes.
  void FitColumnWidth(int W);
  // The grid's left margin plus the widths of the title cells before this
  // column.
  int ColumnLeft() const;
  // Top of page row N-1: below the title cell and the data cells above it.
  int RowTop(int N) const;
  // The data cell of page row Row, or nullptr past the last one; a negative
  // Row raises EListError.
  TGridCell* CellAt(int Row) const;
  int CellCount() const { return Cells->Count(); }
  void AddCell();
  // Frees the last data cell (nothing when there is none) after taking the
  // grid's shared editors off whatever cell holds them.
  void RemoveLastCell();
  // Every data cell's width (the title cell keeps its own).
  void SetCellWidths(int W);
  // Moves every later column right by D.
  void ShiftFollowingColumns(int D);
  // Gives ColumnLeft to the title cell and every data cell.
  void PlaceCells();

  TGridCell* TitleCell = nullptr;
  TStringList* Cells = nullptr;
  TStringList* PickList = nullptr;

 private:
  TQuorvelDbControlFieldStr FDataField;
  TColumnEditStyle FEditStyle = CES_None;
  std::string FDisplayName;
  std::string FTitle;
  TColor FTitleColor = kGridTitleColor;
  TTitleAlignType FTitleAlign = TA_Left;
  TColor FColumnColor = 0;
  bool FUseColumnColor = false;
  TColumnAlignType FColumnAlign = CA_Left;
  int FColumnWidth = 64;
  std::string FImeName;
};

class TGridColumns : public TOwnedCollection {
  QDB_CLASS(TGridColumns)

 public:
  explicit TGridColumns(TQuorvelDBGrid* Grid);
  TColumnItem* Add() { return static_cast<TColumnItem*>(TCollection::Add()); }
  // Raises EListError for an index out of range.
  TColumnItem* Items(int Index) const { return static_cast<TColumnItem*>(TCollection::Items(Index)); }
  // nullptr past the last column or past that column's last data cell.
  TGridCell* CellAt(int Col, int Row) const;

  TQuorvelDBGrid* FGrid = nullptr;
};

// ---------------------------------------------------------------------------
// A title cell or a data cell. A data cell remembers the record number of
// its row and the text it shows, paints itself (stripes, column colour,
// focus row) and, when entered, positions the engine on its record and takes
// the grid's shared in-place editor.
class TGridCell : public TCustomPanel {
  QDB_CLASS(TGridCell)

 public:
  // 64 x 26, a tab stop, no record.
  explicit TGridCell(TComponent* AOwner);

  bool IsTitleCell() const { return FIsTitleCell; }
  // A title cell never takes part in keyboard focus.
  void SetIsTitleCell(bool Value);
  bool IsModify() const { return FIsModify; }
  void SetIsModify(bool Value) { FIsModify = Value; }
  int Col() const { return FCol; }
  void SetCol(int Value) { FCol = Value; }
  int Row() const { return FRow; }
  void SetRow(int Value) { FRow = Value; }

  const std::string& GetCellText() const { return CellText; }
  // Stores the text, raises the column's CellGetValue, repaints only when
  // the text changed.
  void SetCellText(const std::string& Value);
  // No record, no text.
  void ClearCell();
  // Makes this cell the grid's edit row, positions the engine on the cell's
  // record (SetRecNo when SetRecNo is true, else MoveTo and the field
  // controls follow) and shows the column's in-place editor in it. Engine
  // failures raise.
  void EnterCell(bool SetRecNo);
  // When the cell is modified, copies the editor's text into CellText
  // (starting an edit of the record when the engine is in "Browse").
  void StoreEditorText();
  // The save question of the arrow keys (see the .cpp for what a Yes
  // writes).
  void AskSaveRow();
  // Applies every change of other users the engine holds pending (never
  // while a record is edited or inserted: what the user typed stays, and
  // the record numbers the page holds keep their meaning until the post).
  // The page is read again with the current record kept in its row, and
  // the editor opens again in this cell's column on that row. Answers
  // whether anything was applied.
  bool ReleasePendingRecords();

  // The grid of this cell's column, or nullptr.
  TQuorvelDBGrid* Grid() const;

  TColumnItem* Column = nullptr;
  std::string CellText;
  int RecNo = -1;
  int FilteredRecNo = -1;

  // Input handlers, public so that the editors and tests can drive them
  // exactly as the keyboard and mouse do.
  void KeyDown(TKey& Key, TShiftState Shift) override;
  void KeyPress(TKeyChar& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  // The text of the editor in this cell changed.
  void EditorChange();

 protected:
  void Paint() override;

 private:
  friend class TColumnItem;
  void PaintTitle();
  void PaintData();
  void EditorKeyDown(TObject* Sender, TKey& Key, TShiftState Shift);
  void EditorKeyPress(TObject* Sender, TKeyChar& Key);
  void EllipsisClick(TObject* Sender);
  void PickListChange(TObject* Sender);
  void ShowEditBox(int Size);
  void ArrowKey(bool Up);
  // PgUp / PgDn and Ctrl+Home / Ctrl+End: the record at view position
  // Target (kept within the table) becomes current, shown in page row Row,
  // with the editor in this cell's column.
  void JumpKey(int Target, int Row);
  // Esc while a record is edited or inserted: the edit is given up and the
  // editor shows the stored values. Answers whether there was an edit.
  bool EscapeKey();
  void EnterKey();
  void FirstKeystroke(TKeyChar& Key);
  // Stores the editor's text into the cell holding it and posts the edit
  // row (the save question's Yes); the page keeps the current record in its
  // row when HoldPage is set.
  void SaveEditedRow(bool HoldPage);
  // The save question's No.
  void CancelEditedRow(bool HoldPage);
  // Copies the editor's text into the cell holding it (when that cell is
  // modified) and answers that cell, or nullptr when no editor is shown.
  TGridCell* StoreHolderText();
  // MouseDown once the row left behind is saved or given up: this cell
  // takes the focus and the editor, and the engine moves to its record.
  void TakeClick();
  // True while the cell still belongs to a column (a handler may see its
  // row removed by the engine calls it makes).
  bool Attached() const { return Column != nullptr; }

  bool FIsTitleCell = false;
  bool FIsModify = false;
  int FCol = 0;
  int FRow = 0;
  int FBusy = 0;
  bool FFreeWhenIdle = false;
  friend class TCellBusy;
};

// ---------------------------------------------------------------------------
class TQuorvelDBGrid : public TScrollingWinControl {
  QDB_CLASS(TQuorvelDBGrid)

 public:
  explicit TQuorvelDBGrid(TComponent* AOwner);
  // Frees the editors, then the columns with their cells. The grid stays in
  // its data source's list; the data source never reaches a destroyed grid
  // because the grid leaves the list here.
  ~TQuorvelDBGrid() override;
  // A grid read from a form builds its columns once every component of the
  // form is in place (its data source was set while reading).
  void Loaded() override;

  // ---- published ----
  TQuorvelDataSource* DataSource() const { return FDataSource; }
  // Leaves the old source (in design mode also dropping every column) and,
  // for a new source, builds the columns.
  void SetDataSource(TQuorvelDataSource* Value);
  TGridColumns* Columns() const { return FColumns; }
  bool IsReadOnly() const { return FIsReadOnly; }
  void SetIsReadOnly(bool Value) { FIsReadOnly = Value; }
  TColor RecordFocusColor() const { return FRecordFocusColor; }
  void SetRecordFocusColor(TColor Value) { FRecordFocusColor = Value; }
  TColor KeyFieldColor() const { return FKeyFieldColor; }
  void SetKeyFieldColor(TColor Value) { FKeyFieldColor = Value; }
  TPopupMenu* PopUpMenu() const { return FPopUpMenu; }
  // Routes every top-level item's click to OnGridPopUpMenuClick and gives
  // the menu to the three editors.
  void SetPopUpMenu(TPopupMenu* Value);
  TGridPopUpMenuClickEvent OnGridPopUpMenuClick;

  TNotifyEvent OnBrowseRowChange;
  TNotifyEvent OnBeforeRowPost;

  // ---- page ----
  int PageRowCount() const;
  // The most data rows the page holds (kGridPageRows unless set); at least
  // one. A new limit shows at the next page refresh.
  int MaxPageRows() const { return FMaxPageRows; }
  void SetMaxPageRows(int Value) { FMaxPageRows = Value < 1 ? 1 : Value; }
  void AddRow();
  void RemoveLastRow();
  void ClearFirstRow();
  // Brings the page to N rows and clears every cell; nothing at all when it
  // already has N.
  void SetPageRows(int N);
  void RepaintRow(int R);
  void ScrollToLeft();
  // The page row showing the engine's current record, or -1.
  int FindCurrentRow();
  void MarkScrolled();
  void MarkNavigated(bool ForgetTop);
  // Whether the engine's current record differs from what page row Row
  // shows, in any column with a field.
  bool RowChangedByOthers(int Row);
  // Before a button acts on the engine's current record (delete, edit): when
  // the row that shows it shows another version of it (the engine read the
  // record again since the row was filled, and another user had changed
  // it), tells the user, shows the record as it is now and answers false;
  // the user acts again on what is shown. True when there is nothing to tell.
  bool ConfirmCurrentRowShown();
  // The key values of the engine's current record (every shown field's
  // value when the table has no key field): which record it is.
  std::vector<std::string> CurrentKeyValues();
  // Builds one column per table field when the grid has none (opening a
  // closed but named table for the moment it takes) and registers the grid
  // with its data source.
  void BuildColumns();
  // Lays the page out around the engine's current record with moves that
  // notify nobody, and puts the engine back.
  void RefreshPage();
  // Hides the three editors (they keep parent and handlers).
  void HideEditors();
  // Takes the editors off any cell: hidden, no parent, no handlers.
  void DetachEditors();
  // The data cell that holds the shown edit box or combo box, or nullptr.
  TGridCell* EditorHolder() const;
  // While a record is edited or inserted: copies the shown editor's text
  // into the cell that holds it when the user changed that cell, so that
  // what was typed stays in its cell wherever the editor goes next.
  // Answers the holder.
  TGridCell* KeepEditorText();
  // Clears the modified mark of every data cell (the edited row was posted
  // or given up).
  void ClearModifiedMarks();

  // While an object of this class lives, a page refresh keeps the engine's
  // current record in page row Row (as far as the table's ends allow),
  // whatever the notification that caused it says: the grid's own moves
  // (entering a row, posting or cancelling the row it edits, applying other
  // users' changes) never lay the page out anew under the highlight. A
  // negative Row holds nothing.
  class THoldCurrentRow {
   public:
    THoldCurrentRow(TQuorvelDBGrid& Grid, int Row) : grid_(Grid), before_(Grid.FHoldRow) { grid_.FHoldRow = Row; }
    ~THoldCurrentRow() { grid_.FHoldRow = before_; }
    THoldCurrentRow(const THoldCurrentRow&) = delete;
    THoldCurrentRow& operator=(const THoldCurrentRow&) = delete;

   private:
    TQuorvelDBGrid& grid_;
    int before_;
  };
  // Lays the page out again with the engine's current record in page row
  // Row (as far as the table's ends allow).
  void ShowCurrentRecordAt(int Row);
  // Whether the page holds a row added for a new record, which a cancel
  // takes away again.
  bool HasInsertRow() const { return FInsertRow; }
  void SetInsertRow(bool Value) { FInsertRow = Value; }

  // ---- state read by the data source, the cells and tests ----
  TGridCell* FocusCell() const { return FFocusCell; }
  void SetFocusCell(TGridCell* Cell) { FFocusCell = Cell; }
  int FocusRow() const { return FFocusCell ? FFocusCell->Row() : -1; }
  int TopRecNo() const { return FTopRecNo; }
  void SetTopRecNo(int Value) { FTopRecNo = Value; }
  int EditRow() const { return FEditRow; }
  void SetEditRow(int Value) { FEditRow = Value; }
  bool Scrolled() const { return FScrolled; }
  bool Navigated() const { return FNavigated; }
  void SetAnchors(bool Top, bool Bottom) {
    FAnchorTop = Top;
    FAnchorBottom = Bottom;
  }
  bool AnchorTop() const { return FAnchorTop; }
  bool AnchorBottom() const { return FAnchorBottom; }
  int LeftMargin() const { return FLeftMargin; }
  TEdit* CellEdit() const { return FCellEdit; }
  TComboBox* CellCombo() const { return FCellCombo; }
  TButton* CellButton() const { return FCellButton; }
  // The engine of the data source's dataset, or nullptr.
  IFileDataSet* Engine() const;
  // The data source's dataset, or nullptr.
  TQuorvelDataSet* DataSet() const;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  void PopUpMenuItemClick(TObject* Sender);
  void AddFieldColumn(IFileDataSet& Engine, int Index);
  void LayOutFirstRecord(IFileDataSet& Engine, int& First);
  void FillRows(IFileDataSet& Engine, int StartRow);
  // Sets the cells of page row Row from the engine's current record.
  void FillCurrentRow(IFileDataSet& Engine, int Row);

  bool FBuildingColumns = false;
  TGridCell* FFocusCell = nullptr;
  bool FAnchorTop = false;
  bool FAnchorBottom = false;
  int FEditRow = -1;
  int FLeftMargin = 3;
  TEdit* FCellEdit = nullptr;
  TComboBox* FCellCombo = nullptr;
  TButton* FCellButton = nullptr;
  TQuorvelDataSource* FDataSource = nullptr;
  TPopupMenu* FPopUpMenu = nullptr;
  TGridColumns* FColumns = nullptr;
  bool FIsReadOnly = false;
  TColor FKeyFieldColor = 0x78E7D9;
  TColor FRecordFocusColor = 0xE98B63;
  int FTopRecNo = 0;
  bool FScrolled = false;
  bool FNavigated = false;
  int FHoldRow = -1;
  bool FInsertRow = false;
  int FMaxPageRows = kGridPageRows;
};

// Registers the grid's classes for form files.
void RegisterGridClasses(TClassRegistry& Registry);

}  // namespace qdb
