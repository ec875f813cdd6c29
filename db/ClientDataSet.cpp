// The client dataset: rows in memory, editing, and the change log.
#include "db/ClientDataSet.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "db/DBConsts.h"
#include "db/DeltaDataSet.h"
#include "db/Provider.h"

namespace qdb {

const TClassInfo& TClientDataSet::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TClientDataSet> b("TClientDataSet", &TMemoryDataSet::StaticClass());
    // Properties are listed in form order. The StoredIf predicate following FieldDefs reads
    // StoreDefs when the form is written.
    b.Creatable()
        .Bool("Active", &TDataSet::Active, &TDataSet::SetActive, false)
        .Collection("FieldDefs", &TDataSet::FieldDefs)
        .StoredIf([](const TClientDataSet& c) { return c.StoreDefs(); })
        .Str("ProviderName", &TClientDataSet::ProviderName, &TClientDataSet::SetProviderName, "")
        .Bool("ReadOnly", &TClientDataSet::ReadOnly, &TClientDataSet::SetReadOnly, false)
        .Bool("StoreDefs", &TClientDataSet::StoreDefs, &TClientDataSet::SetStoreDefs, false);
    PublishDataSetEvents(b);
    b.Event("OnReconcileError", &TClientDataSet::OnReconcileError);
    return b.Build();
  }();
  return info;
}

TClientDataSet::TClientDataSet(TComponent* AOwner) : TMemoryDataSet(AOwner) {}

void TClientDataSet::SetProviderName(const std::string& value) {
  // An unchanged name returns before CheckInactive, so reassigning the same name on an open
  // dataset is accepted.
  if (value == providerName_) return;
  CheckInactive();
  providerName_ = value;
}

TDataSetProvider* TClientDataSet::FindProvider() const {
  if (!Owner() || providerName_.empty()) return nullptr;
  // The provider is looked up by name among the owner's components on each call. The result is
  // null without an owner, with an empty name, or when the component is not a TDataSetProvider.
  return dynamic_cast<TDataSetProvider*>(Owner()->FindComponent(providerName_));
}

// --- Opening -----------------------------------------------------------------------

void TClientDataSet::CreateDataSet() {
  CheckInactive();
  // InternalOpen consumes this flag with std::exchange. It is also reset here so that a failed
  // Open cannot leave it set for a later one.
  creating_ = true;
  try {
    Open();
  } catch (...) {
    creating_ = false;
    throw;
  }
  creating_ = false;
}

void TClientDataSet::LoadPacket(TDataPacket Packet) {
  Close();
  // The packet is stored for InternalOpen, which prefers it to the provider. On failure it is
  // dropped so the next Open does not reuse it.
  pendingPacket_ = std::move(Packet);
  try {
    Open();
  } catch (...) {
    pendingPacket_.reset();
    throw;
  }
}

void TClientDataSet::InternalOpen() {
  const bool creating = std::exchange(creating_, false);
  TDataPacket packet;
  // Data sources are tried in order: a loaded packet, then an empty packet whose fields are
  // FieldDescs when creating, then the provider's records.
  if (pendingPacket_) {
    packet = std::move(*pendingPacket_);
    pendingPacket_.reset();
  } else if (creating) {
    packet.Fields = FieldDescs();
  } else {
    TDataSetProvider* provider = FindProvider();
    if (!provider) throw EDatabaseError(dbconsts::NoDataProvider);
    packet = provider->GetRecords();
  }
  packetFields_ = std::move(packet.Fields);
  // When creating, the field list came from FieldDescs, so field definitions are not rebuilt from
  // the packet.
  if (!creating) InternalInitFieldDefs();

  rows_.clear();
  rows_.reserve(packet.Rows.size());
  nextId_ = 0;
  // Row ids are 0 .. n-1 in packet order, and nextId_ continues from n for inserted rows. Every
  // row starts unmodified with an empty change log.
  for (TPackedRow& values : packet.Rows) rows_.push_back(TRow{std::move(values), nextId_++, rsUnmodified});
  log_.clear();
  editBuffer_ = nullptr;

  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A cursor of -1 stands before the first row.
  cursor_ = -1;
  cursorOpen_ = true;
}

void TClientDataSet::InternalClose() {
  if (DefaultFields()) DestroyFields();
  // Swapping with empty vectors releases the storage, which clear alone would keep.
  std::vector<TRow>().swap(rows_);
  std::vector<TLogEntry>().swap(log_);
  editBuffer_ = nullptr;
  editValues_.clear();
  cursorOpen_ = false;
  cursor_ = -1;
}

void TClientDataSet::InternalRefresh() {
  // Refreshing renumbers every row id, which would orphan logged changes, so pending changes must
  // be applied first.
  if (!log_.empty()) throw EDatabaseError(dbconsts::MustApplyUpdates);
  TDataSetProvider* provider = FindProvider();
  // Data loaded without a provider has nothing to re-read.
  if (!provider) return;
  TDataPacket packet = provider->GetRecords();
  std::vector<TRow> rows;
  rows.reserve(packet.Rows.size());
  nextId_ = 0;
  for (TPackedRow& values : packet.Rows) rows.push_back(TRow{std::move(values), nextId_++, rsUnmodified});
  rows_.swap(rows);
  // The cursor is clamped to the new last row. A cursor at 7 over a 5-row packet becomes 4, and an
  // empty packet gives -1.
  cursor_ = std::min(cursor_, RowCount() - 1);
}

// --- Reading ---------------------------------------------------------------------------

std::string_view TClientDataSet::RecordValue(TRecordBuffer Buffer, int Index) {
  const bool isRow = GetBookmarkFlag(Buffer) == bfCurrent;
  // In dsOldValue state this returns the value from before logged changes. An inserted row gives
  // empty, a modified row gives the log's Before, and any other row gives its current value.
  if (State() == dsOldValue) {
    const int pos = isRow ? RowPos(Buffer) : -1;
    if (pos < 0) return {};
    const TRow& row = rows_[static_cast<std::size_t>(pos)];
    if (row.Status == rsInserted) return {};
    if (row.Status == rsModified) return log_[FindLog(row.Id)].Before.Value(Index);
    return row.Values.Value(Index);
  }
  // The record being edited or inserted reads the pending values. An index beyond them reads
  // empty.
  if (editBuffer_ && Buffer == editBuffer_) {
    const auto i = static_cast<std::size_t>(Index);
    return i < editValues_.size() ? std::string_view(editValues_[i]) : std::string_view();
  }
  const int pos = isRow ? RowPos(Buffer) : -1;
  return pos < 0 ? std::string_view() : rows_[static_cast<std::size_t>(pos)].Values.Value(Index);
}

TUpdateStatus TClientDataSet::UpdateStatus() {
  // An insert in progress has no row yet, so this case is handled before any row lookup.
  if (State() == dsInsert) return usInserted;
  const std::uint32_t id = ActiveRowId();
  const int pos = FindRowById(id);
  if (pos < 0) return usUnmodified;
  switch (rows_[static_cast<std::size_t>(pos)].Status) {
    case rsModified:
      return usModified;
    case rsInserted:
      return usInserted;
    default:
      return usUnmodified;
  }
}

std::uint32_t TClientDataSet::ActiveRowId() {
  TRecordBuffer b = ActiveBuffer();
  // Returns kNoRow when there is no buffer, there are no rows, or the buffer is a BOF or EOF
  // placeholder.
  if (!b || IsEmpty() || GetBookmarkFlag(b) != bfCurrent) return kNoRow;
  return Header(b).Id;
}

// --- Editing -------------------------------------------------------------------------------

void TClientDataSet::InternalEdit() {
  TRecordBuffer b = ActiveBuffer();
  const int pos = RowPos(b);
  if (pos < 0) throw EDatabaseError(dbconsts::RecordNotFound);
  editValues_ = rows_[static_cast<std::size_t>(pos)].Values.Values();
  // The values are padded to the field-definition count, so a stored row holding fewer values
  // still has a slot for every field.
  editValues_.resize(std::max(editValues_.size(), static_cast<std::size_t>(FieldDefs().Count())));
  editBuffer_ = b;
}

void TClientDataSet::InternalInsert() {
  editValues_.assign(static_cast<std::size_t>(FieldDefs().Count()), std::string());
  editBuffer_ = ActiveBuffer();
}

void TClientDataSet::InternalCancel() {
  editBuffer_ = nullptr;
  editValues_.clear();
}

void TClientDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (!editBuffer_) throw EDatabaseError(dbconsts::NotEditing);
  // FieldNo is 1-based. A field outside the edit values is ignored without error.
  const int index = Field->FieldNo() - 1;
  if (index < 0 || index >= static_cast<int>(editValues_.size())) return;
  // The buffer is read as NUL-terminated text, so a value stops at its first NUL. A null buffer
  // stores an empty string.
  editValues_[static_cast<std::size_t>(index)] = Buffer ? std::string(static_cast<const char*>(Buffer)) : std::string();
  DataEvent(deFieldChange, Field);
}

TPackedRow TClientDataSet::PackEditValues() const {
  TPackedRowBuilder builder;
  for (const std::string& v : editValues_) builder.Add(v);
  return builder.Finish();
}

int TClientDataSet::InsertPosition(TRecordBuffer Buffer) {
  switch (GetBookmarkFlag(Buffer)) {
    // EOF appends the row and BOF puts it first.
    case bfEOF:
      return RowCount();
    case bfBOF:
      return 0;
    default: {
      // A new record stands before the record that was active.
      const int pos = FindRowById(Header(Buffer).Id);
      // When the active row no longer exists, the new row is appended.
      return pos < 0 ? RowCount() : pos;
    }
  }
}

void TClientDataSet::InternalPost() {
  TMemoryDataSet::InternalPost();
  TPackedRow values = PackEditValues();
  int pos;
  // An edit replaces the row in place. An insert goes through InsertPosition, so the new row lands
  // before the active record.
  if (State() == dsEdit) {
    pos = RowPos(editBuffer_);
    if (pos < 0) throw EDatabaseError(dbconsts::RecordNotFound);
    ModifyRow(pos, std::move(values));
  } else {
    pos = InsertPosition(editBuffer_);
    InsertRow(pos, std::move(values));
  }
  // The cursor follows the posted row, and InternalCancel then clears the edit buffer and values.
  cursor_ = pos;
  InternalCancel();
}

void TClientDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  CheckRequiredFields();
  // Append ignores the buffer's position and always adds at the end.
  const int pos = Append ? RowCount() : InsertPosition(Buffer);
  InsertRow(pos, PackEditValues());
  cursor_ = pos;
  InternalCancel();
}

void TClientDataSet::InternalDelete() {
  const int pos = RowPos(ActiveBuffer());
  if (pos < 0) throw EDatabaseError(dbconsts::RecordNotFound);
  DeleteRow(pos);
  // After the erase, this position holds the row that followed the deleted one.
  cursor_ = pos;
  InternalCancel();
}

// --- The change log ----------------------------------------------------------------------------

std::size_t TClientDataSet::FindLog(std::uint32_t Id) const {
  for (std::size_t i = 0; i < log_.size(); ++i)
    if (log_[i].Id == Id) return i;
  // Callers only ask for ids they expect to be logged. A missing entry raises RecordNotFound.
  throw EDatabaseError(dbconsts::RecordNotFound);
}

void TClientDataSet::InsertRow(int Pos, TPackedRow Values) {
  const std::uint32_t id = nextId_++;
  // Ids come from nextId_ and are not reused while the dataset is open. With logging off, the row
  // counts as unmodified and nothing is logged.
  rows_.insert(rows_.begin() + Pos, TRow{std::move(Values), id, logChanges_ ? rsInserted : rsUnmodified});
  if (logChanges_) log_.push_back(TLogEntry{ukInsert, id, {}, kNoRow});
}

void TClientDataSet::ModifyRow(int Pos, TPackedRow Values) {
  TRow& row = rows_[static_cast<std::size_t>(Pos)];
  // Posting unchanged values logs nothing.
  if (row.Values == Values) return;
  switch (row.Status) {
    case rsUnmodified:
      if (logChanges_) {
        // The log keeps the original values as Before, and later edits leave that Before
        // untouched.
        log_.push_back(TLogEntry{ukModify, row.Id, std::move(row.Values), kNoRow});
        row.Status = rsModified;
      }
      row.Values = std::move(Values);
      break;
    case rsModified: {
      const std::size_t i = FindLog(row.Id);
      row.Values = std::move(Values);
      // Editing back to the original values drops the entry. For example, A changed to B logs
      // Before A; changing B back to A removes the entry and the row is unmodified again.
      if (log_[i].Before == row.Values) {
        log_.erase(log_.begin() + static_cast<std::ptrdiff_t>(i));
        row.Status = rsUnmodified;
      }
      break;
    }
    case rsInserted:
      // An inserted row needs no log change, because BuildDelta reads its After from the row
      // itself.
      row.Values = std::move(Values);
      break;
  }
}

void TClientDataSet::DeleteRow(int Pos) {
  TRow row = std::move(rows_[static_cast<std::size_t>(Pos)]);
  rows_.erase(rows_.begin() + Pos);
  // The id of the following row is the anchor for where a revert puts this row back. It is kNoRow
  // for the last row.
  const std::uint32_t next = Pos < RowCount() ? rows_[static_cast<std::size_t>(Pos)].Id : kNoRow;
  switch (row.Status) {
    case rsUnmodified:
      if (logChanges_)
        log_.push_back(TLogEntry{ukDelete, row.Id, std::move(row.Values), next});
      else
        ForwardNextIds(row.Id, next);
      break;
    case rsModified: {
      TLogEntry& entry = log_[FindLog(row.Id)];
      // The modify entry turns into a delete. Its Before still holds the original values, so a
      // revert restores those rather than the edited ones.
      entry.Kind = ukDelete;
      entry.NextId = next;
      break;
    }
    case rsInserted:
      // An insert followed by a delete cancels out. The entry leaves the log, and anchors on this
      // row move to its successor.
      log_.erase(log_.begin() + static_cast<std::ptrdiff_t>(FindLog(row.Id)));
      ForwardNextIds(row.Id, next);
      break;
  }
}

void TClientDataSet::ForwardNextIds(std::uint32_t GoneId, std::uint32_t NextId) {
  for (TLogEntry& e : log_)
    if (e.Kind == ukDelete && e.NextId == GoneId) e.NextId = NextId;
}

void TClientDataSet::Revert(std::size_t LogIndex) {
  TLogEntry entry = std::move(log_[LogIndex]);
  log_.erase(log_.begin() + static_cast<std::ptrdiff_t>(LogIndex));
  switch (entry.Kind) {
    case ukModify: {
      const int pos = FindRowById(entry.Id);
      if (pos < 0) break;
      rows_[static_cast<std::size_t>(pos)].Values = std::move(entry.Before);
      rows_[static_cast<std::size_t>(pos)].Status = rsUnmodified;
      break;
    }
    case ukInsert: {
      const int pos = FindRowById(entry.Id);
      if (pos < 0) break;
      rows_.erase(rows_.begin() + pos);
      ForwardNextIds(entry.Id, pos < RowCount() ? rows_[static_cast<std::size_t>(pos)].Id : kNoRow);
      break;
    }
    case ukDelete: {
      // Back before the row that followed it; when that one is deleted
      // too, before the row that followed that one, and so on.
      std::uint32_t next = entry.NextId;
      // Example: rows 1, 2, 3, 4 with 2 deleted (anchor 3), then 3 deleted (anchor 4). Reverting 2
      // alone finds 3 absent, follows 3's delete entry to 4, and reinserts 2 before 4. An anchor
      // chain that ends without finding a row appends.
      int pos = RowCount();
      while (next != kNoRow) {
        const int at = FindRowById(next);
        if (at >= 0) {
          pos = at;
          break;
        }
        auto deleted = std::find_if(log_.begin(), log_.end(),
                                    [&](const TLogEntry& e) { return e.Kind == ukDelete && e.Id == next; });
        if (deleted == log_.end()) break;
        next = deleted->NextId;
      }
      rows_.insert(rows_.begin() + pos, TRow{std::move(entry.Before), entry.Id, rsUnmodified});
      break;
    }
  }
}

void TClientDataSet::ResyncAt(std::uint32_t Id, int FallbackPos) {
  const int pos = FindRowById(Id);
  // When the row is gone, the fallback position is clamped to the last row. An empty dataset gives
  // -1.
  cursor_ = pos >= 0 ? pos : std::min(FallbackPos, RowCount() - 1);
  Resync(0);
}

void TClientDataSet::CancelUpdates() {
  CheckActive();
  // A pending edit or insert is cancelled before the log is undone.
  Cancel();
  if (log_.empty()) return;
  // The active row and its position are taken before reverting, so if it was an inserted row that
  // disappears, the cursor falls back to where it stood. Entries are reverted newest first, so
  // each undo sees the rows as they were when that change was made.
  const std::uint32_t id = ActiveRowId();
  const int pos = FindRowById(id);
  while (!log_.empty()) Revert(log_.size() - 1);
  ResyncAt(id, pos);
}

void TClientDataSet::MergeChangeLog() {
  CheckBrowseMode();
  // Every change is accepted: rows keep their current values, and nothing is left to apply or
  // cancel.
  for (TRow& row : rows_) row.Status = rsUnmodified;
  log_.clear();
}

TDeltaPacket TClientDataSet::BuildDelta() const {
  std::unordered_map<std::uint32_t, std::size_t> posOf;
  // The map takes row ids to positions so each After lookup is constant time. at() raises if a
  // logged insert or modify has no row.
  for (std::size_t i = 0; i < rows_.size(); ++i) posOf.emplace(rows_[i].Id, i);
  TDeltaPacket delta;
  delta.Fields = packetFields_;
  delta.Rows.reserve(log_.size());
  // There is one delta row per log entry, in log order, so delta row i describes log_[i].
  // ApplyUpdates relies on this to match results to entries.
  for (const TLogEntry& e : log_) {
    TDeltaRow row;
    row.Kind = e.Kind;
    if (e.Kind != ukInsert) row.Before = e.Before;
    if (e.Kind != ukDelete) row.After = rows_[posOf.at(e.Id)].Values;
    delta.Rows.push_back(std::move(row));
  }
  return delta;
}

int TClientDataSet::ApplyUpdates(int MaxErrors) {
  CheckActive();
  CheckBrowseMode();
  if (log_.empty()) return 0;
  TDataSetProvider* provider = FindProvider();
  if (!provider) throw EDatabaseError(dbconsts::NoDataProvider);

  const TDeltaPacket delta = BuildDelta();
  int errors = 0;
  const std::vector<TApplyResult> results = provider->ApplyUpdates(delta, MaxErrors, errors);

  // Applied rows leave the log; the others stay in their order.
  std::unordered_map<std::uint32_t, std::size_t> posOf;
  for (std::size_t i = 0; i < rows_.size(); ++i) posOf.emplace(rows_[i].Id, i);
  std::unordered_map<std::uint32_t, std::uint32_t> goneNext;
  std::vector<TLogEntry> kept;
  std::vector<std::size_t> keptDeltaRow;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    TLogEntry& e = log_[i];
    // Entries not applied stay, keeping their delta row index for the reconcile step. Applied
    // deletes leave their anchors in goneNext, and applied inserts and modifies leave their rows
    // unmodified.
    if (results[i].Status != TApplyStatus::Applied) {
      kept.push_back(std::move(e));
      keptDeltaRow.push_back(i);
    } else if (e.Kind == ukDelete) {
      goneNext.emplace(e.Id, e.NextId);
    } else {
      rows_[posOf.at(e.Id)].Status = rsUnmodified;
    }
  }
  log_ = std::move(kept);
  for (TLogEntry& e : log_) {
    if (e.Kind != ukDelete) continue;
    // A kept delete anchored on a row whose delete was applied follows that chain. Example: a kept
    // delete of 2 anchored on 3, with an applied delete of 3 anchored on 4, now anchors on 4.
    for (auto it = goneNext.find(e.NextId); it != goneNext.end(); it = goneNext.find(e.NextId)) e.NextId = it->second;
  }

  if (OnReconcileError) {
    std::vector<std::uint32_t> cancelled;
    for (std::size_t k = 0; k < log_.size(); ++k) {
      const TApplyResult& result = results[keptDeltaRow[k]];
      // Only failed rows are offered for reconciling. Entries with other unapplied statuses stay
      // in the log without a call to the handler.
      if (result.Status != TApplyStatus::Failed) continue;
      std::unique_ptr<TDeltaDataSet, void (*)(TDeltaDataSet*)> failed(
          new TDeltaDataSet(delta, keptDeltaRow[k], 1), [](TDeltaDataSet* d) { d->Free(); });
      failed->Open();
      // raSkip leaves the entry in the log, raCancel reverts it, and raAbort stops offering the
      // remaining failures.
      TReconcileAction action = raSkip;
      OnReconcileError(failed.get(), EReconcileError(result.Message), log_[k].Kind, action);
      if (action == raCancel) cancelled.push_back(log_[k].Id);
      if (action == raAbort) break;
    }
    // Reverts run after the loop because Revert erases log entries, which would shift log_ out of
    // step with keptDeltaRow. They go newest first, as in CancelUpdates.
    for (auto it = cancelled.rbegin(); it != cancelled.rend(); ++it) Revert(FindLog(*it));
  }

  const std::uint32_t id = ActiveRowId();
  // Repositions on the active row once the log and rows have changed, then returns the provider's
  // error count.
  ResyncAt(id, FindRowById(id));
  return errors;
}

}  // namespace qdb
