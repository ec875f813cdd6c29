// TXDBTable: one data file of the storage engine presented through the
// dataset framework, so that the framework's grids, navigators and its
// provider / client-dataset chain can browse and update it. Everything
// reaches the engine through an inner TQuorvelDataSet that the table owns.
//
// Records. Each record buffer is 3340 bytes (table/RecordText.h) and holds
// the record as one record text: every engine field's value in engine
// order, padded with spaces to the field's size. Sizes and positions count
// code points.
//
// Cursor. The engine's cursor runs one record ahead of the framework: a
// next (prior) fetch reads the engine's current record and steps on; when
// the engine stands on the record the fetch continues from (the same record
// number: texts may be equal), it reads the following one instead. Edits
// and inserts only set a pending flag; the engine is put into "Edit" or
// "Insert" when the record is posted, and an edit writes only the fields
// whose text it changed. A post leaves the table on the stored record and
// the framework's re-read fills every buffer again from there, so each
// names its own record even when the post moved or renumbered records.
// After a refresh (or a fetch during an edit) the next fetch puts the engine
// back on the table's record and ends the running operation with the
// silent abort.
//
// Failures: engine calls that fail raise EEngineError. The table raises
// the silent abort (EAbort) itself; opening a file the engine cannot open
// raises EDatabaseError with the engine's reason and leaves the table
// closed; PSUpdateRecord reports a row it cannot apply by raising (see
// there).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/DataSet.h"
#include "engine/UQuorvelDataSet.h"

namespace qdb {

using TXDBFileStr = std::string;  // the table's data file path

class TXDBTable : public TDataSet {
  QDB_CLASS(TXDBTable)

 public:
  // Creates the inner dataset (raises when no engine object can be made).
  explicit TXDBTable(TComponent* AOwner);
  ~TXDBTable() override;

  // Published properties. FileName and UserName take effect at the next
  // open; CacheUpdate is only stored.
  bool CacheUpdate() const { return FCacheUpdate; }
  void SetCacheUpdate(bool Value) { FCacheUpdate = Value; }
  const TXDBFileStr& FileName() const { return FFileName; }
  void SetFileName(const TXDBFileStr& Value) { FFileName = Value; }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& Value) { FUserName = Value; }
  // With ReadOnly the framework refuses to edit, insert and delete.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // A nested-dataset field this table would be the detail of. Nested
  // datasets are not supported: the reference is kept (and cleared when the
  // field goes away) and has no other effect.
  TField* DataSetField() const { return FDataSetField; }
  void SetDataSetField(TField* Value);

  // The inner dataset through which the table reaches the engine.
  TQuorvelDataSet* FileDataSet() const { return FFileDataSet; }

  // Puts the engine on the record whose key fields hold Values. Names and
  // Values are array variants with one element each per key field, in
  // record order; each value is padded to its field's size and the engine
  // searches the joined key text. Answers false, without asking the
  // engine, when the inner dataset is not open, the arrays differ in
  // length (or are not arrays) or a value is null; otherwise answers the
  // engine's verdict. Raises only what the engine raises.
  bool FindByKey(const Variant& Names, const Variant& Values);

  // The record number (from 1) of the active record, read from the engine
  // after positioning it there.
  int GetRecNo() override;
  // Moves to record Value (no range check) and re-reads the buffers.
  void SetRecNo(int Value) override;
  int GetRecordCount() override;
  // A field's value in the active record: false for null (a blank record,
  // a record too short to hold the field, a field that is not one of the
  // table's data fields, or a value of blanks only). Destination, when
  // given, receives the trimmed UTF-8 value and a zero byte.
  bool GetFieldData(TField* Field, void* Destination) override;

  // Applies a provider's run of changes. Every row of Delta is applied
  // directly: a modification finds its record by the key values from
  // before the change and writes the fields whose value changed (blank
  // values included); an insertion goes through the table's Insert and
  // Post; a deletion finds its record the same way and deletes it. Answers
  // true when every row was applied. A row that cannot be applied (its
  // record is not found, or the engine refuses the change) raises with
  // Delta standing on that row, after the engine's pending edit or insert
  // is cancelled, so that the provider reports it as failed and goes on
  // with the rows after it.
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
  // The engine holds the table as it stands for the provider's read.
  void PSBeginWalk() override;
  void PSEndWalk() override;

 protected:
  bool GetCanModify() override { return !FReadOnly; }
  void InternalCancel() override;
  // Remembers the record text as read, to tell at the post which fields
  // the edit changed.
  void InternalEdit() override;
  // The new record's buffer takes the record number of the record it is
  // inserted before, so that a cancel (or a refused post) returns there.
  void InternalInsert() override;
  void InternalRefresh() override { FRefreshPending = true; }
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  // Bookmarks are empty (the bookmark size stays 0): nothing is copied.
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  std::uint16_t GetRecordSize() override { return static_cast<std::uint16_t>(FBookmarkOfs); }
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalLast() override;
  void InternalPost() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  void SetFieldData(TField* Field, const void* Source) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalClose() override;
  // Hands the exception in flight to the application's exception display
  // (raises it again when the program has no application object).
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  bool IsCursorOpen() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Frees the inner dataset before the framework closes the table.
  void BeforeDestruction() override;

  // ---- Record texts and buffers ----
  // The record text of the engine's current record.
  std::string BuildRecordText();
  void PackRecordText(TRecordBuffer Buffer, const std::string& Text, std::int32_t RecNo);
  std::string ReadActiveRecordText() const;
  // Whether the engine's current record holds, field by field, the record
  // text `read` (fields a cut text lacks are not compared).
  bool HoldsRecordAsRead(const std::string& read);
  // Raises "changed by another user" unless the engine's current record
  // holds each field's OldValue: every field, or only those the delta
  // changes.
  void RequireOldValues(TDataSet* Delta, bool everyField);
  void ClearRecordBuffer(TRecordBuffer Buffer);
  // Position (from 1) of a data field in the record text, -1 when the
  // table has no data field of that name (case-sensitive). From the field
  // layout, which asks the engine once per open.
  std::int32_t FieldOffset(const std::string& FieldName);

  // What the table knows of its cursor, for descendants that inspect it.
  std::int32_t CurRecNo() const { return FCurRecNo; }
  bool RefreshPending() const { return FRefreshPending; }
  bool EditPending() const { return FEditPending; }
  bool InsertPending() const { return FInsertPending; }

 private:
  // One engine field as the record text holds it.
  struct TFieldSlot {
    std::string Name;
    int Size = 0;
    TWarpField* Accessor = nullptr;
  };
  // The record text's layout: the engine's fields in order, with their
  // sizes and accessors, and the position of each data field. Asked of the
  // engine once, then kept until the table opens or closes again or the
  // inner dataset's accessors change (FieldLayoutGeneration): a fetch reads
  // each field's value and nothing else.
  void EnsureLayout();
  void ForgetLayout() { FLayoutBuilt = false; }

  IFileDataSet& Engine() const { return *FFileDataSet->Engine(); }
  bool EngineReady() const { return FFileDataSet && FFileDataSet->Engine(); }
  // Fills Names / Values with the key fields of Delta's current row, read
  // with OldValue (the values that find the stored record).
  void KeyArrays(TDataSet* Delta, Variant& Names, Variant& Values);
  void ModifyRow(TDataSet* Delta);
  void InsertRow(TDataSet* Delta);
  void DeleteRow(TDataSet* Delta);
  // After a row failed: drops the engine's pending edit or insert and the
  // table's own, so that the next row starts from browsing.
  void AbandonRow();

  bool FRefreshPending = false;
  bool FEditPending = false;
  bool FInsertPending = false;
  bool FCacheUpdate = false;
  bool FReadOnly = false;
  TQuorvelDataSet* FFileDataSet = nullptr;
  std::int32_t FBookmarkOfs = 0;
  std::int32_t FRecBufSize = 0;
  std::int32_t FCurRecNo = 0;
  TXDBFileStr FFileName;
  std::string FUserName;
  TField* FDataSetField = nullptr;
  // The edited record's text when the edit started.
  std::string FEditOriginal;
  std::vector<TFieldSlot> FSlots;
  std::unordered_map<std::string, std::int32_t> FOffsets;
  std::size_t FTextSize = 0;
  unsigned FLayoutGeneration = 0;
  bool FLayoutBuilt = false;
};

// Registers TXDBTable for form files.
void RegisterTableClasses(TClassRegistry& Registry);

}  // namespace qdb
