// TDataSetProvider: hands a source dataset's rows to a client dataset, and
// applies the client's changes back to the source.
#pragma once

#include <vector>

#include "core/Component.h"
#include "db/DataPacket.h"
#include "db/DataSet.h"

namespace qdb {

class TDeltaDataSet;

class TDataSetProvider : public TComponent {
  QDB_CLASS(TDataSetProvider)

 public:
  explicit TDataSetProvider(TComponent* AOwner);

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);

  // Reads the source's data fields from its first record to its end (a
  // closed source is opened for the read and closed again). Raises
  // "Missing DataSet property" without a source.
  TDataPacket GetRecords();

  // Applies the changes in order and answers the outcome of each row.
  //
  // For each run of consecutive changes of one kind, the source's
  // PSUpdateRecord is called once with a delta dataset holding exactly that
  // run. When it answers true the run is applied. When it answers false the
  // provider applies each row itself through the source: a modification or
  // deletion finds its record by the key fields' old values (the fields
  // marked pfInKey, else the required fields, else every field) with
  // Locate, then edits the changed fields and posts, or deletes; an
  // insertion appends, sets every non-null value and posts.
  //
  // A row whose application raises is a failed row with the error's
  // message, and the next rows still go: when PSUpdateRecord raises, the
  // delta's rows before the one it stood on count as applied, that row as
  // failed, and PSUpdateRecord is called again with the rest of the run. A
  // pending edit or insert the failure left in the source is cancelled.
  // With MaxErrors >= 0 nothing more is attempted once ErrorCount exceeds
  // it; the rows not attempted stay NotAttempted (the source has no
  // transaction, so applied rows stay applied).
  std::vector<TApplyResult> ApplyUpdates(const TDeltaPacket& Delta, int MaxErrors, int& ErrorCount);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ApplyRun(const TDeltaPacket& Delta, std::size_t Begin, std::size_t End, std::vector<TApplyResult>& Results,
                int MaxErrors, int& ErrorCount);
  void ApplyRow(TUpdateKind Kind, TDeltaDataSet& Delta);
  bool LocateRow(TDeltaDataSet& Delta);
  void CancelPendingEdit();

  TDataSet* dataSet_ = nullptr;
};

}  // namespace qdb
