// The provider: reading a source into a packet, and applying a delta back.
#include "db/Provider.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ClassBuilder.h"
#include "db/DBConsts.h"
#include "db/DeltaDataSet.h"

namespace qdb {
namespace {

// Lets unique_ptr release the delta dataset through Free instead of delete.
struct FreeObject {
  void operator()(TObject* object) const { object->Free(); }
};

// A negative MaxErrors means there is no limit. With MaxErrors 0, the first error makes ErrorCount
// 1, which already stops.
bool Stopped(int MaxErrors, int ErrorCount) { return MaxErrors >= 0 && ErrorCount > MaxErrors; }

}  // namespace

const TClassInfo& TDataSetProvider::StaticClass() {
  static const TClassInfo info = TClassBuilder<TDataSetProvider>("TDataSetProvider", &TComponent::StaticClass())
                                     .Creatable()
                                     .Ref("DataSet", &TDataSetProvider::DataSet, &TDataSetProvider::SetDataSet)
                                     .Build();
  return info;
}

TDataSetProvider::TDataSetProvider(TComponent* AOwner) : TComponent(AOwner) {}

// The free notification makes Notification clear dataSet_ if the source is destroyed first.
void TDataSetProvider::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if (dataSet_) RemoveFreeNotification(dataSet_);
  dataSet_ = value;
  if (dataSet_) FreeNotification(dataSet_);
}

void TDataSetProvider::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == dataSet_) dataSet_ = nullptr;
}

TDataPacket TDataSetProvider::GetRecords() {
  if (!dataSet_) throw EDatabaseError(dbconsts::ProviderNoDataSet);
  TDataSet& source = *dataSet_;
  const bool wasActive = source.Active();
  if (!wasActive) source.Open();

  TDataPacket packet;
  std::vector<TField*> fields;
  for (TField* f : source.Fields()) {
    if (f->FieldKind() != fkData) continue;
    fields.push_back(f);
    packet.Fields.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required()});
  }
  // One value buffer per field, reused for every row.
  std::vector<std::vector<char>> buffers;
  // Each buffer is sized by DataSize. strnlen below bounds the text to that size even when no
  // terminator was written.
  for (TField* f : fields) buffers.emplace_back(static_cast<std::size_t>(f->DataSize()));

  auto read = [&] {
    TPackedRowBuilder builder;
    source.First();
    while (!source.Eof()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        char* buffer = buffers[i].data();
        // GetData answering false means null, which is stored as an empty value.
        if (fields[i]->GetData(buffer))
          builder.Add(std::string_view(buffer, strnlen(buffer, buffers[i].size())));
        else
          builder.Add({});
      }
      packet.Rows.push_back(builder.Finish());
      source.Next();
    }
  };
  // Controls are disabled for the whole walk so that they do not follow every row. On failure,
  // PSEndWalk, EnableControls and Close still run in that order. Any failure during cleanup is
  // swallowed, so the exception that ended the read is the one that propagates.
  source.DisableControls();
  try {
    source.PSBeginWalk();
    try {
      read();
    } catch (...) {
      try {
        source.PSEndWalk();
      } catch (...) {
        // The failure that ended the read is the one to report.
      }
      throw;
    }
    source.PSEndWalk();
  } catch (...) {
    source.EnableControls();
    if (!wasActive) {
      try {
        source.Close();
      } catch (...) {
      }
    }
    throw;
  }
  source.EnableControls();
  if (!wasActive) source.Close();
  return packet;
}

std::vector<TApplyResult> TDataSetProvider::ApplyUpdates(const TDeltaPacket& Delta, int MaxErrors, int& ErrorCount) {
  if (!dataSet_) throw EDatabaseError(dbconsts::ProviderNoDataSet);
  // Results start default-constructed, and a row that is never reached keeps that value. For
  // example, the kinds Insert, Insert, Modify, Insert form the runs [0,2), [2,3) and [3,4).
  std::vector<TApplyResult> results(Delta.Rows.size());
  ErrorCount = 0;
  std::size_t begin = 0;
  while (begin < Delta.Rows.size() && !Stopped(MaxErrors, ErrorCount)) {
    std::size_t end = begin;
    while (end < Delta.Rows.size() && Delta.Rows[end].Kind == Delta.Rows[begin].Kind) ++end;
    ApplyRun(Delta, begin, end, results, MaxErrors, ErrorCount);
    begin = end;
  }
  return results;
}

void TDataSetProvider::ApplyRun(const TDeltaPacket& Delta, std::size_t Begin, std::size_t End,
                                std::vector<TApplyResult>& Results, int MaxErrors, int& ErrorCount) {
  const TUpdateKind kind = Delta.Rows[Begin].Kind;
  auto applied = [&](std::size_t from, std::size_t to) {
    for (std::size_t r = from; r < to; ++r) Results[r] = {TApplyStatus::Applied, {}};
  };
  auto failed = [&](std::size_t row, const std::exception& e) {
    Results[row] = {TApplyStatus::Failed, e.what()};
    ++ErrorCount;
    CancelPendingEdit();
  };

  std::size_t k = Begin;
  while (k < End && !Stopped(MaxErrors, ErrorCount)) {
    // The delta dataset holds only the rows from k to the end of the run, so a retry after a
    // failure starts at the first untried row.
    std::unique_ptr<TDeltaDataSet, FreeObject> delta(new TDeltaDataSet(Delta, k, End - k));
    delta->Open();
    bool handled = false;
    try {
      handled = dataSet_->PSUpdateRecord(kind, delta.get());
    } catch (const std::exception& e) {
      // The row the delta stood on failed; the ones before it went through.
      const int count = static_cast<int>(End - k);
      // RecNo may be -1 or past the run, and clamping keeps the failed index inside it. Example:
      // with 5 rows left and RecNo 3, at is 2, rows k and k+1 are applied, k+2 fails, and the
      // retry starts at k+3.
      const auto at = static_cast<std::size_t>(std::clamp(delta->RecNo() - 1, 0, count - 1));
      applied(k, k + at);
      failed(k + at, e);
      k += at + 1;
      continue;
    }
    if (handled) {
      applied(k, End);
      return;
    }
    // Without PSUpdateRecord, each row is applied on its own. Next runs even after a failure so
    // that the delta stays on row r.
    delta->First();
    for (std::size_t r = k; r < End && !Stopped(MaxErrors, ErrorCount); ++r) {
      try {
        ApplyRow(kind, *delta);
        Results[r] = {TApplyStatus::Applied, {}};
      } catch (const std::exception& e) {
        failed(r, e);
      }
      delta->Next();
    }
    // The outer loop repeats only after PSUpdateRecord has raised.
    return;
  }
}

void TDataSetProvider::ApplyRow(TUpdateKind Kind, TDeltaDataSet& Delta) {
  TDataSet& source = *dataSet_;
  // A post whose re-read ends in the silent abort has stored the record
  // (the state is back to browse); only a post that failed keeps editing.
  auto post = [&] {
    try {
      source.Post();
    } catch (const EAbort&) {
      if (source.State() != dsBrowse) throw;
    }
  };
  switch (Kind) {
    case ukInsert:
      source.Append();
      for (TField* f : Delta.Fields()) {
        const Variant v = f->Value();
        // Empty or null values are skipped, so the source's own defaults stay in those fields.
        if (!v.IsEmptyOrNull()) source.FieldByName(f->FieldName())->SetValue(v);
      }
      post();
      break;
    case ukModify:
      if (!LocateRow(Delta)) throw EDatabaseError(dbconsts::RecordNotFound);
      source.Edit();
      for (TField* f : Delta.Fields())
        if (!f->NewValue().IsUnassigned()) source.FieldByName(f->FieldName())->SetValue(f->Value());
      post();
      break;
    case ukDelete:
      if (!LocateRow(Delta)) throw EDatabaseError(dbconsts::RecordNotFound);
      source.Delete();
      break;
  }
}

bool TDataSetProvider::LocateRow(TDeltaDataSet& Delta) {
  TDataSet& source = *dataSet_;
  std::vector<TField*> keys;
  auto collect = [&](auto wanted) {
    // Only data fields that the delta also has can be keys. The tiers are tried in order, and the
    // first tier that is not empty is used.
    for (TField* f : source.Fields())
      if (f->FieldKind() == fkData && wanted(f) && Delta.FindField(f->FieldName())) keys.push_back(f);
  };
  collect([](TField* f) { return (f->ProviderFlags() & ProviderFlag(pfInKey)) != 0; });
  if (keys.empty()) collect([](TField* f) { return f->Required(); });
  if (keys.empty()) collect([](TField*) { return true; });
  if (keys.empty()) return false;

  std::string names;
  std::vector<Variant> values;
  for (TField* key : keys) {
    if (!names.empty()) names += ';';
    names += key->FieldName();
    // Old values are used so that a modification that changed a key still finds the record by its
    // former value. The names are joined as, for example, "ID;Code".
    values.push_back(Delta.FieldByName(key->FieldName())->OldValue());
  }
  return source.Locate(names, Variant::Array(std::move(values)));
}

void TDataSetProvider::CancelPendingEdit() {
  if (!dataSet_) return;
  const TDataSetState state = dataSet_->State();
  // Only an unfinished edit or insert is cancelled. In browse state there is nothing to undo.
  if (state != dsEdit && state != dsInsert) return;
  try {
    dataSet_->Cancel();
  } catch (...) {
    // The row is already reported as failed.
  }
}

}  // namespace qdb
