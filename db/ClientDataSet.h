// TClientDataSet: a dataset of rows held in memory, fetched from a provider
// when it opens (or created empty, or loaded from a packet), with a change
// log of the inserts, modifications and deletions made since.
//
// The log keeps one entry per changed row, in the order the rows were first
// changed: a modification keeps the row's original values; a row inserted
// and then modified stays one insertion with its latest values; a row
// inserted and then deleted leaves the log; a modified row that is deleted
// becomes a deletion of its original values; a row modified back to its
// original values leaves the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/DataPacket.h"
#include "db/MemoryDataSet.h"

namespace qdb {

class TDataSetProvider;

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
// What to do with a row whose change failed: keep it in the log (raSkip),
// undo the change (raCancel), or stop reporting the remaining failures and
// keep them all (raAbort).
enum TReconcileAction { raSkip, raAbort, raCancel };

// A change that a provider could not apply; the message is the source's.
class EReconcileError : public EDatabaseError {
  using EDatabaseError::EDatabaseError;
};

// DataSet is an open one-row delta holding the failed change.
using TReconcileErrorEvent =
    TEvent<void(TDataSet* DataSet, const EReconcileError& E, TUpdateKind UpdateKind, TReconcileAction& Action)>;

class TClientDataSet : public TMemoryDataSet {
  QDB_CLASS(TClientDataSet)

 public:
  explicit TClientDataSet(TComponent* AOwner);

  // The provider is the component of this name among the owner's
  // components; opening without one (and without CreateDataSet or
  // LoadPacket) raises "Missing data provider or data packet".
  const std::string& ProviderName() const { return providerName_; }
  void SetProviderName(const std::string& value);
  TDataSetProvider* FindProvider() const;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // Whether FieldDefs are stored with the form (they come from the
  // provider otherwise).
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool value) { storeDefs_ = value; }
  // With LogChanges false, changes go straight into the data (no log).
  bool LogChanges() const { return logChanges_; }
  void SetLogChanges(bool value) { logChanges_ = value; }

  // Opens an empty dataset of the FieldDefs, without a provider.
  void CreateDataSet();
  // Opens over the packet's rows, without a provider.
  void LoadPacket(TDataPacket Packet);

  // Changed rows waiting in the log.
  int ChangeCount() const { return static_cast<int>(log_.size()); }
  // Posts a pending edit, hands the log to the provider and answers the
  // number of rows that failed. Applied rows leave the log; failed rows
  // stay and, when OnReconcileError is assigned, are reported to it one by
  // one. See TDataSetProvider::ApplyUpdates for MaxErrors.
  int ApplyUpdates(int MaxErrors);
  // Undoes every logged change (a pending edit is cancelled first).
  void CancelUpdates();
  // Accepts every logged change as the new original data.
  void MergeChangeLog();
  // The change state of the active record.
  TUpdateStatus UpdateStatus();

  TReconcileErrorEvent OnReconcileError;

 protected:
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  std::uint32_t RowId(int Pos) const override { return rows_[static_cast<std::size_t>(Pos)].Id; }
  std::string_view RecordValue(TRecordBuffer Buffer, int Index) override;

  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override { FieldDefsFrom(packetFields_); }
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  bool GetCanModify() override { return !readOnly_; }

 private:
  enum TRowStatus : std::uint8_t { rsUnmodified, rsModified, rsInserted };
  struct TRow {
    TPackedRow Values;
    std::uint32_t Id;
    TRowStatus Status;
  };
  struct TLogEntry {
    TUpdateKind Kind;
    std::uint32_t Id;
    TPackedRow Before;  // original values (modify, delete)
    // For a deletion: the row that followed the deleted one, so that undoing
    // it puts the row back in its place (kNoRow: it was the last).
    std::uint32_t NextId;
  };

  void OpenWith(TDataPacket Packet);
  TPackedRow PackEditValues() const;
  std::size_t FindLog(std::uint32_t Id) const;
  int InsertPosition(TRecordBuffer Buffer);
  void InsertRow(int Pos, TPackedRow Values);
  void ModifyRow(int Pos, TPackedRow Values);
  void DeleteRow(int Pos);
  // Points deletions that were followed by a row that is gone for good at
  // the row that followed it.
  void ForwardNextIds(std::uint32_t GoneId, std::uint32_t NextId);
  void Revert(std::size_t LogIndex);
  void Settle(std::size_t LogIndex);
  // Re-reads the buffers with the cursor on the row of that id (else near
  // its old place).
  void ResyncAt(std::uint32_t Id, int FallbackPos);
  std::uint32_t ActiveRowId();
  TDeltaPacket BuildDelta() const;

  std::string providerName_;
  bool readOnly_ = false;
  bool storeDefs_ = false;
  bool logChanges_ = true;
  std::vector<TFieldDesc> packetFields_;
  std::vector<TRow> rows_;
  std::vector<TLogEntry> log_;
  std::uint32_t nextId_ = 0;
  // How the next open gets its rows.
  std::optional<TDataPacket> pendingPacket_;
  bool creating_ = false;
  // The buffer being edited or inserted, and its values.
  TRecordBuffer editBuffer_ = nullptr;
  std::vector<std::string> editValues_;
};

}  // namespace qdb
