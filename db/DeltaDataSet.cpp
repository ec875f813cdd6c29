// The delta dataset: one run of changes, read-only.
#include "db/DeltaDataSet.h"

#include "db/DBConsts.h"

namespace qdb {

const TClassInfo& TDeltaDataSet::StaticClass() {
  static const TClassInfo info = TClassBuilder<TDeltaDataSet>("TDeltaDataSet", &TMemoryDataSet::StaticClass()).Build();
  return info;
}

// The packet is held by reference and never copied, so it must outlive the dataset. Window
// position p maps to packet row First + p.
TDeltaDataSet::TDeltaDataSet(const TDeltaPacket& Packet, std::size_t First, std::size_t Count)
    : TMemoryDataSet(nullptr), packet_(Packet), first_(First), count_(Count) {}

// The field definitions are rebuilt from the packet on every open. Default fields are created only
// when DefaultFields says none were made persistently. Setting the cursor to -1 puts it before the
// first row, so the first gmNext lands on row 0.
void TDeltaDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  cursor_ = -1;
  cursorOpen_ = true;
}

void TDeltaDataSet::InternalClose() {
  if (DefaultFields()) DestroyFields();
  cursorOpen_ = false;
  cursor_ = -1;
}

// A row that can no longer be found gives an empty view, which GetFieldData reads as null. A
// deletion has no after image, so it shows Before, just as in dsOldValue state.
std::string_view TDeltaDataSet::RecordValue(TRecordBuffer Buffer, int Index) {
  const int pos = RowPos(Buffer);
  if (pos < 0) return {};
  const TDeltaRow& row = packet_.Rows[first_ + static_cast<std::size_t>(pos)];
  if (State() == dsOldValue) return row.Before.Value(Index);
  return row.Kind == ukDelete ? row.Before.Value(Index) : row.After.Value(Index);
}

// Answers nullptr when there is no active buffer or the dataset is empty.
const TDeltaRow* TDeltaDataSet::ActiveRow() {
  TRecordBuffer b = ActiveBuffer();
  const int pos = (b && !IsEmpty()) ? RowPos(b) : -1;
  return pos < 0 ? nullptr : &packet_.Rows[first_ + static_cast<std::size_t>(pos)];
}

TUpdateKind TDeltaDataSet::UpdateKind() {
  const TDeltaRow* row = ActiveRow();
  return row ? row->Kind : ukModify;
}

// An insertion has no prior record, so its OldValue is null. NewValue is unassigned for a deletion
// and for a field whose before and after texts are equal. For example, Before "a" and After "a"
// gives unassigned, while After "b" falls through to the base value.
Variant TDeltaDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  if (State == dsOldValue) {
    const TDeltaRow* row = ActiveRow();
    if (row && row->Kind == ukInsert) return Variant::Null();
  }
  if (State == dsNewValue) {
    const TDeltaRow* row = ActiveRow();
    const int index = Field->FieldNo() - 1;
    if (!row || index < 0 || row->Kind == ukDelete) return Variant();
    if (row->Kind == ukModify && row->Before.Value(index) == row->After.Value(index)) return Variant();
  }
  return TMemoryDataSet::GetStateFieldValue(State, Field);
}

// Every write raises, whatever the state.
void TDeltaDataSet::SetFieldData(TField*, const void*) { throw EDatabaseError(dbconsts::DataSetReadOnly); }

}  // namespace qdb
