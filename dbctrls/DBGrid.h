// TDBGrid: shows the records of a data source's dataset as rows under a
// title row of field names, with an indicator column that marks the
// current record, and edits them in place.
//
// Only the rows in view are ever read: the grid's data link asks the
// dataset for as many record buffers as rows fit, so a grid over 100,000
// records reads and paints the same dozen rows as one over twenty. The
// vertical scroll bar shows the record number when the dataset knows it.
//
// Keys: arrows, Page Up / Down, Ctrl+Home / End and Home / End move; Tab
// moves along the row. Typing starts editing the current cell (F2 or Enter
// opens the cell editor with its text); Enter posts the record, Escape
// cancels it, and so does moving to another row (which posts). Insert adds
// a record, Down on the last record appends one, Ctrl+Delete deletes the
// record after a Yes / No question. A click selects a cell and moves the
// dataset to its row; a click on the selected cell opens its editor. While
// the editor is open it keeps the focus whenever the focus comes back to
// the grid, so what is typed goes on from what it holds.
#pragma once

#include <vector>

#include "db/DataSource.h"
#include "ui/Controls.h"
#include "ui/SimpleControls.h"

class QScrollBar;

namespace qdb {

class TDBGrid;

// The editor shown over the grid's current cell. It hands the keys that
// move or finish an edit to its grid.
class TGridInplaceEdit : public TEdit {
  QDB_CLASS(TGridInplaceEdit)

 public:
  explicit TGridInplaceEdit(TDBGrid& grid);

 protected:
  void KeyDown(TKey& Key, TShiftState Shift) override;
  void KeyPress(TKeyChar& Key) override;
  bool WantsKey(TKey Key) const override;

 private:
  TDBGrid& grid_;
};

class TDBGrid : public TCustomControl {
  QDB_CLASS(TDBGrid)

 public:
  explicit TDBGrid(TComponent* AOwner);
  ~TDBGrid() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const { return link_.DataSet(); }
  // A read-only grid shows its data but never starts an edit, insert or
  // delete.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // The font of the title row.
  TFont& TitleFont() { return titleFont_; }
  void SetTitleFont(const TFont* value) { titleFont_.Assign(value); }

  // ---- what the grid shows ----
  // The columns: one per visible field of the dataset, in field order
  // (none while the dataset is closed).
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TField* ColumnField(int col) const;
  // Pixels, from the field's display width in characters of the grid's
  // font, and never narrower than the title.
  int ColumnWidth(int col) const;
  // The first column in view (the grid scrolls sideways by columns).
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int value);
  // The selected column, and its field.
  int SelectedIndex() const { return selected_; }
  void SetSelectedIndex(int value);
  TField* SelectedField() const { return ColumnField(selected_); }
  // Rows of records that fit under the title row (at least 1): the number
  // of record buffers the grid's data link asks for.
  int VisibleRowCount() const;
  int RowHeight() const { return rowHeight_; }
  int TitleHeight() const { return titleHeight_; }
  // The record rows shown (at most VisibleRowCount) and the row of the
  // current record among them (0 when there is none).
  int RowCount() const { return link_.RecordCount(); }
  int ActiveRow() const { return link_.ActiveRecord(); }
  // The text of a cell of a shown row.
  std::string CellText(int col, int row);
  // A cell's rectangle within the grid: col -1 is the indicator column,
  // row -1 the title row. Empty for a column out of view.
  TRect CellRect(int col, int row) const;
  // Which cell holds a point; answers false outside the cells.
  bool MouseCoord(int X, int Y, int& col, int& row) const;

  // ---- editing ----
  // Whether the cell editor is shown.
  bool EditorMode() const;
  // Shows the editor over the selected cell with the field's text (only
  // over a record); hiding it drops nothing: what it holds is written to
  // the field whenever the record is posted.
  void ShowEditor();
  void HideEditor();
  TGridInplaceEdit* InplaceEditor() const { return editor_; }
  // Whether the selected cell may be changed (open dataset that may be
  // modified, grid, link and field not read-only).
  bool CanEditModify();

  TNotifyEvent OnColEnter;

  void Loaded() override;

 protected:
  void Paint() override;
  void KeyDown(TKey& Key, TShiftState Shift) override;
  void KeyPress(TKeyChar& Key) override;
  bool WantsKey(TKey Key) const override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Resize() override;
  void FontChanged() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool PeerEvent(QObject* watched, QEvent* event) override;
  bool HandlesWheel() const override { return true; }

 private:
  friend class TGridInplaceEdit;

  class Link : public TDataLink {
   public:
    explicit Link(TDBGrid& grid) : grid_(grid) {}

   protected:
    void ActiveChanged() override { grid_.LinkActiveChanged(); }
    void DataSetChanged() override { grid_.LinkDataChanged(); }
    void DataSetScrolled(int Distance) override { grid_.LinkScrolled(Distance); }
    void EditingChanged() override { grid_.LinkEditingChanged(); }
    void LayoutChanged() override { grid_.LinkActiveChanged(); }
    void RecordChanged(TField* Field) override { grid_.LinkRecordChanged(Field); }
    void UpdateData() override { grid_.WriteEditorToField(); }

   private:
    TDBGrid& grid_;
  };

  struct Column {
    TField* field;
    int width;
  };

  // Link notifications.
  void LinkActiveChanged();
  void LinkDataChanged();
  void LinkScrolled(int Distance);
  void LinkEditingChanged();
  void LinkRecordChanged(TField* Field);
  void WriteEditorToField();
  // Hides the editor; with keepText, while editing, its text goes to the
  // field first (notifications drop it: what they keep was written).
  void HideEditor(bool keepText);
  void FocusSelf();

  // Key handling shared by the grid and its editor; answers whether the
  // key was used.
  bool HandleKey(TKey Key, TShiftState Shift, bool fromEditor);
  void TypeIntoCell(TKeyChar Key);
  // Puts the dataset into edit mode for typing; answers whether it is.
  bool EnsureEditing();
  bool EditorChanged();
  void MoveRows(int Distance);
  // The bookmark of the record on a shown row (empty for a new record, a
  // row out of range or a dataset without bookmarks).
  TBookmark RowBookmark(int row);
  // Makes the bookmarked record current: by a move within the rows shown
  // when it is one of them.
  void MoveToRecord(const TBookmark& bookmark);
  void MoveDown();
  void PostOrShowEditor();
  void CancelEditing();
  void DeleteRecord();
  void InsertRecord();

  // Layout.
  void BuildColumns();
  void Measure();
  TRect InnerRect() const;
  TRect DataArea() const;
  bool ColumnsOverflow() const;
  void UpdateBufferCount();
  void UpdateScrollBars();
  void PlaceScrollBars();
  void PlaceEditor();
  void MakeSelectedVisible();
  void ScrollBarMoved(bool vertical, int value);

  // Painting.
  void PaintTitles(TCanvas& canvas);
  void PaintRows(TCanvas& canvas);
  void PaintFixedCell(TCanvas& canvas, const TRect& r);
  void PaintIndicator(TCanvas& canvas, const TRect& r);

  Link link_{*this};
  TFont titleFont_;
  bool readOnly_ = false;
  std::vector<Column> columns_;
  int leftCol_ = 0;
  int selected_ = 0;
  int rowHeight_ = 18;
  int titleHeight_ = 18;
  TGridInplaceEdit* editor_ = nullptr;
  // Whether the editor's text came from typing (and so must be written
  // even when it equals the field's text).
  bool editorTyped_ = false;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool updatingBars_ = false;
  // Set while the grid takes the focus from its own editor on purpose (a
  // click on a cell, the editor closing); otherwise an open editor takes
  // the focus whenever the grid gets it.
  bool focusingSelf_ = false;
  // Set by KeyDown when Tab could not move, so that the form may move the
  // focus on.
  mutable bool passTab_ = false;
};

}  // namespace qdb
