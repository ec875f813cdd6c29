// TDataSet: the record-buffer dataset. A concrete dataset supplies the
// record buffers, fetches records into them one at a time (GetRecord in
// current, next or prior mode) and carries out the editing operations; this
// class keeps the ring of buffers, the active record, the state, the fields
// and the notifications to data sources and their data links.
//
// Buffer discipline. The ring holds BufferCount buffers plus one spare;
// BufferCount is the largest count any attached data link asks for (at least
// 1). The first RecordCount buffers hold records in dataset order; the
// active record is one of them. A next fetch fills the buffer after the last
// filled one (the spare when all are filled) and then rotates the ring; a
// prior fetch fills that buffer and moves it to the front. After the
// buffers are cleared, the first fetch fills buffer 0, which is then the
// active buffer. A buffer that holds no record is initialised
// (InternalInitRecord) when it is allocated and whenever the buffers are
// cleared, so it never shows an earlier record's content.
//
// The dataset's own cursor may stand elsewhere than the active record:
// moving the active record within the buffers fetches nothing, and a cursor
// may read ahead (stand past the record it delivered last). Before an edit
// starts, before a post, a delete, a refresh or a cancel, the cursor is put
// on the active record (UpdateCursorPos always calls InternalSetToRecord
// with the active buffer) so that these act on the record the user sees.
// A fetch continues from an edge of the filled buffers (the last for next,
// the first for prior): while it runs, that edge buffer stands in as the
// active buffer, so a cursor that reads ahead can tell whether it stood on
// the record already held; and the cursor is put back on the edge buffer
// whenever it last moved the other way or was put elsewhere.
//
// Failures raise EDatabaseError with the messages of DBConsts.h. EAbort is
// the silent abort: it ends the running operation, and the operation's
// after-event does not run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ClassBuilder.h"
#include "core/Component.h"
#include "core/Events.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "db/Field.h"
#include "db/FieldDefs.h"

namespace qdb {

class TDataSource;
class TDataLink;

// dsOldValue and dsNewValue are transient: they stand while a field's
// OldValue or NewValue is read.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsOldValue, dsNewValue };
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
// What a record buffer holds: a fetched record, the crack before the first
// or after the last record (a new record appended or inserted into an empty
// dataset), or a new record inserted before an existing one.
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TDataAction { daFail, daAbort, daRetry };

// Notifications to data sources and data links. deFieldChange carries the
// changed field, deDataSetScroll the number of buffers scrolled, the others
// nothing.
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
};

enum TResyncModeFlag : unsigned { rmExact = 1u << 0, rmCenter = 1u << 1 };
using TResyncMode = unsigned;

// A record buffer: bytes that the concrete dataset allocates and lays out.
using TRecordBuffer = std::uint8_t*;
// A bookmark: BookmarkSize bytes identifying a record; empty when the
// dataset has no bookmarks or no record.
using TBookmark = std::string;

using TDataSetNotifyEvent = TEvent<void(TDataSet* DataSet)>;
// Raised when an edit, post or delete fails with an error other than the
// silent abort. Action starts as daFail (raise the error); daAbort turns it
// into the silent abort; daRetry runs the operation again.
using TDataSetErrorEvent = TEvent<void(TDataSet* DataSet, const Exception& E, TDataAction& Action)>;

class TDataSet : public TComponent {
  QDB_CLASS(TDataSet)

 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // --- Opening and state ---------------------------------------------------
  bool Active() const { return state_ != dsInactive; }
  // While a form is read the value is kept and applied in Loaded. Opening
  // runs BeforeOpen, InternalOpen, fetches the first records and runs
  // AfterOpen (and AfterScroll when there is a record); a failing open
  // closes the cursor again and raises.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  void Loaded() override;

  // --- Navigation ------------------------------------------------------------
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record by Distance records; answers how far it moved.
  // A pending edit is posted first, or dropped when nothing was written; a
  // move from a dropped new record counts from the new record's place.
  int MoveBy(int Distance);
  // Record number of the active record (from 1; -1 when unknown) and the
  // number of records. The defaults answer -1 and do nothing.
  virtual int GetRecNo();
  virtual void SetRecNo(int Value);
  virtual int GetRecordCount();
  int RecNo() { return GetRecNo(); }
  int RecordCount() { return GetRecordCount(); }

  // Re-reads the buffers around the record the cursor stands on: the
  // current record first, then the records before it (so that the active
  // record keeps its place, or is centred with rmCenter), then after it.
  // With rmExact a missing current record raises "Record not found";
  // otherwise the next and then the prior record stand in for it, and with
  // no record at all the buffers are cleared.
  void Resync(TResyncMode Mode);
  // Puts the cursor on the active record (InternalSetToRecord, or
  // InternalFirst / InternalLast for a new record at an end).
  void UpdateCursorPos();
  // Tells the framework that the cursor no longer stands on a buffer.
  void CursorPosChanged() { currentRecord_ = -1; }

  TBookmark GetBookmark();
  // Moves to the bookmarked record; an empty bookmark does nothing.
  void GotoBookmark(const TBookmark& Bookmark);
  // Makes the first record whose KeyFields (names separated by ';') hold
  // KeyValues (one value, or an array with one value per field) the active
  // record and answers true; otherwise answers false and returns to the
  // record it stood on when the dataset has bookmarks. Values compare as
  // text; null matches null or an empty text.
  bool Locate(const std::string& KeyFields, const Variant& KeyValues);

  // --- Editing -----------------------------------------------------------------
  // Insert puts a new record before the active one, Append after the last.
  // Both post or cancel a pending edit first and raise "Cannot modify a
  // read-only dataset" when GetCanModify answers false.
  void Insert();
  void Append();
  // Starts editing the active record (an empty dataset inserts instead).
  void Edit();
  // Stores the edited or new record (InternalPost), returns to browsing and
  // re-reads the buffers. Raises "Dataset not in edit or insert mode" in any
  // other state. A failing InternalPost keeps the edit state.
  void Post();
  // Drops the pending edit or insert (InternalCancel) and re-reads.
  void Cancel();
  // Deletes the active record (cancels a pending insert instead).
  void Delete();
  // Asks the dataset to re-read its data (InternalRefresh) and re-reads.
  void Refresh();
  // Posts a modified pending edit or insert, cancels an unmodified one.
  void CheckBrowseMode();
  // Asks the data links to write their pending values into the fields.
  void UpdateRecord();
  // Adds a record with the given field values in field order in one step,
  // through InternalAddRecord (inserted before the active record, or
  // appended); unassigned values leave their field empty. Runs BeforeInsert,
  // BeforeScroll, BeforePost, then AfterPost and AfterScroll. More values
  // than fields raise EDatabaseError.
  void InsertRecord(const std::vector<Variant>& Values) { AddRecord(Values, false); }
  void AppendRecord(const std::vector<Variant>& Values) { AddRecord(Values, true); }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // --- Fields ----------------------------------------------------------------
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& FieldName) const { return fields_.FindField(FieldName); }
  // Raises EDatabaseError "Field 'X' not found".
  TField* FieldByName(const std::string& FieldName) const { return fields_.FieldByName(FieldName); }
  TFieldDefs& FieldDefs() { return *fieldDefs_; }
  // Whether the fields were made from the field definitions when the
  // dataset opened (no persistent fields).
  bool DefaultFields() const { return defaultFields_; }
  // Reads a field's value as it stands in a transient state (dsOldValue,
  // dsNewValue). The default switches the state, reads, and switches back.
  virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
  // The record data of a field in the record that the state selects
  // (normally the active buffer). Buffer receives Field->DataSize() bytes
  // and may be nullptr; answers false for null.
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;

  // --- Data sources and controls --------------------------------------------------
  // While controls are disabled nothing reaches the data sources; enabling
  // them again sends the state change they missed and one data set change.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // Recomputes BufferCount from the attached data links (when open).
  void UpdateBufferCount();

  // Filter settings are stored here; a concrete dataset decides whether it
  // honours them.
  const std::string& Filter() const { return filter_; }
  virtual void SetFilter(const std::string& value) { filter_ = value; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }

  // Applies one run of changes that a provider hands over (Delta holds
  // exactly the rows of that run). Answers true when the dataset applied
  // them itself; the default answers false and lets the provider apply
  // them through this dataset's editing operations.
  virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta);

  // Around a provider's read of every record: a dataset over a table that
  // others change may hold the table as it stands at PSBeginWalk until
  // PSEndWalk, so that the read meets every record of that moment once and
  // no other. PSEndWalk raises when the dataset finds only then that the
  // table changed under the read (the walk has ended all the same). The
  // defaults do nothing.
  virtual void PSBeginWalk() {}
  virtual void PSEndWalk() {}

  // Events, called when assigned.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  // Called when Insert or Append has made the new record.
  TDataSetNotifyEvent OnNewRecord;
  // Stored with forms; calculated fields are not supported, so it is never
  // called.
  TDataSetNotifyEvent OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // --- What a concrete dataset supplies --------------------------------------
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual std::uint16_t GetRecordSize() = 0;
  // Empties a buffer so that it holds no record's values.
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  // Fills Buffer with the record at the cursor (gmCurrent), after it
  // (gmNext) or before it (gmPrior) and moves the cursor there; answers
  // grBOF / grEOF at the ends and grError when there is no current record.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() = 0;
  // Put the cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* Bookmark) = 0;
  // Puts the cursor on the record a buffer holds.
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
  // Data points to BookmarkSize bytes, or is nullptr for an empty bookmark.
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  // Writes a field of the active record (Buffer: the value, nullptr for
  // null) and reports it with DataEvent(deFieldChange, Field).
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;

  // Editing steps; the defaults do nothing, except InternalPost, which
  // checks that required fields have values, and InternalDelete and
  // InternalAddRecord, which refuse like a read-only dataset.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalPost();
  virtual void InternalDelete();
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append);
  // Whether the dataset may be changed; true by default.
  virtual bool GetCanModify() { return true; }
  // Called with an exception in flight where the framework cannot raise it
  // (a stored Active that fails while designing); the default raises it.
  virtual void InternalHandleException();
  // Fills a new record's buffer (InternalInitRecord, marked bfInserted).
  virtual void InitRecord(TRecordBuffer Buffer);

  // --- Framework services for concrete datasets ------------------------------
  // The buffer of the active record, or nullptr when no buffers exist.
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer Buffer(int Index) const { return buffers_[static_cast<std::size_t>(Index)]; }
  int BufferCount() const { return bufferCount_; }
  // Number of buffers that hold records.
  int BufferRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int CurrentRecord() const { return currentRecord_; }
  int BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(int value) { bookmarkSize_ = value; }

  // Fields: made from the definitions (owned by the dataset), bound to them
  // (FieldNo), destroyed.
  void CreateFields();
  // Raises "Field 'X' not found" for a data field without a definition.
  void BindFields(bool Binding);
  void DestroyFields();
  void CheckRequiredFields();

  virtual void DataEvent(TDataEvent Event, std::intptr_t Info);
  void DataEvent(TDataEvent Event, TField* Field) { DataEvent(Event, reinterpret_cast<std::intptr_t>(Field)); }
  void DataEvent(TDataEvent Event, int Info) { DataEvent(Event, static_cast<std::intptr_t>(Info)); }
  void SetState(TDataSetState Value);
  // Switches the state without notifications; RestoreState switches back.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value) { state_ = Value; }
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify();

  // Buffer handling (see the header comment).
  void ClearBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void MoveBuffer(int CurIndex, int NewIndex);
  // Puts the cursor on the record of buffer Index unless the framework
  // knows it stands there already.
  void SetCurrentRecord(int Index) { PositionCursor(Index, false); }

  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }

  // Frees the buffers and closes while full dispatch still works.
  void BeforeDestruction() override;

 private:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;

  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void DoInternalOpen();
  void CloseCursor();
  void SetBufListSize(int Value);
  void SetBufferCount(int Value);
  std::vector<TDataLink*> AllDataLinks() const;
  void AdjustFirstRecords(int Delta);
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddRecord(const std::vector<Variant>& Values, bool Append);
  // First and MoveBy without checks, events or notifications.
  void FirstCore();
  int MoveByCore(int Distance, int& ScrollCount);
  // Runs an editing step after bringing the cursor to the active record;
  // an error other than the silent abort goes to ErrorEvent first.
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  void PositionCursor(int Index, bool Force);
  // Fetches into the buffer after the filled ones, in Mode, continuing from
  // buffer Edge.
  TGetResult FetchAfter(int Edge, TGetMode Mode);
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);

  TDataSetState state_ = dsInactive;
  std::vector<TRecordBuffer> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  // How the cursor last moved: by a next or prior fetch, or put somewhere.
  TGetMode cursorMove_ = gmCurrent;
  int bookmarkSize_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool defaultFields_ = false;
  bool streamedActive_ = false;
  bool internalOpenComplete_ = false;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  std::vector<TDataSource*> dataSources_;
  TFields fields_;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  std::string filter_;
  bool filtered_ = false;
};

// Adds the framework's dataset events, in their usual order, to a concrete
// dataset's published properties.
template <class C>
TClassBuilder<C>& PublishDataSetEvents(TClassBuilder<C>& builder) {
  return builder.Event("BeforeOpen", &TDataSet::BeforeOpen)
      .Event("AfterOpen", &TDataSet::AfterOpen)
      .Event("BeforeClose", &TDataSet::BeforeClose)
      .Event("AfterClose", &TDataSet::AfterClose)
      .Event("BeforeInsert", &TDataSet::BeforeInsert)
      .Event("AfterInsert", &TDataSet::AfterInsert)
      .Event("BeforeEdit", &TDataSet::BeforeEdit)
      .Event("AfterEdit", &TDataSet::AfterEdit)
      .Event("BeforePost", &TDataSet::BeforePost)
      .Event("AfterPost", &TDataSet::AfterPost)
      .Event("BeforeCancel", &TDataSet::BeforeCancel)
      .Event("AfterCancel", &TDataSet::AfterCancel)
      .Event("BeforeDelete", &TDataSet::BeforeDelete)
      .Event("AfterDelete", &TDataSet::AfterDelete)
      .Event("BeforeScroll", &TDataSet::BeforeScroll)
      .Event("AfterScroll", &TDataSet::AfterScroll)
      .Event("OnCalcFields", &TDataSet::OnCalcFields)
      .Event("OnDeleteError", &TDataSet::OnDeleteError)
      .Event("OnEditError", &TDataSet::OnEditError)
      .Event("OnNewRecord", &TDataSet::OnNewRecord)
      .Event("OnPostError", &TDataSet::OnPostError);
}

}  // namespace qdb
