// TDeltaDataSet: a read-only dataset over a run of changes that a provider
// hands to a source dataset. Value is a row's value after the change (for a
// deletion, the deleted values); OldValue the value before it (null for an
// insertion); NewValue the new value of a changed field and unassigned for
// a field the change left alone.
#pragma once

#include <cstddef>

#include "db/DataPacket.h"
#include "db/MemoryDataSet.h"

namespace qdb {

class TDeltaDataSet : public TMemoryDataSet {
  QDB_CLASS(TDeltaDataSet)

 public:
  // Rows First .. First + Count - 1 of Packet, which must outlive the
  // dataset. The dataset is not opened.
  TDeltaDataSet(const TDeltaPacket& Packet, std::size_t First, std::size_t Count);

  // The kind of change of the active row.
  TUpdateKind UpdateKind();
  Variant GetStateFieldValue(TDataSetState State, TField* Field) override;

 protected:
  int RowCount() const override { return static_cast<int>(count_); }
  std::uint32_t RowId(int Pos) const override { return static_cast<std::uint32_t>(Pos); }
  std::string_view RecordValue(TRecordBuffer Buffer, int Index) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override { FieldDefsFrom(packet_.Fields); }
  void SetFieldData(TField* Field, const void* Buffer) override;
  bool GetCanModify() override { return false; }

 private:
  const TDeltaRow* ActiveRow();

  const TDeltaPacket& packet_;
  std::size_t first_;
  std::size_t count_;
};

}  // namespace qdb
