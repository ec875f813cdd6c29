// TMemoryDataSet: the record-buffer handling shared by the datasets whose rows
// are held in memory (the client dataset and a provider's delta). A record
// buffer holds only the position and id of its row, so moving through the
// rows copies no values; the values are read from the row when a field asks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/DataPacket.h"
#include "db/DataSet.h"

namespace qdb {

class TMemoryDataSet : public TDataSet {
  QDB_CLASS(TMemoryDataSet)

 public:
  explicit TMemoryDataSet(TComponent* AOwner);

  // Record numbers are positions from 1; -1 while the active record is new
  // or there is none. Setting one outside 1 .. RecordCount does nothing.
  int GetRecNo() override;
  void SetRecNo(int Value) override;
  int GetRecordCount() override;
  bool GetFieldData(TField* Field, void* Buffer) override;

 protected:
  // Row ids are stable while the row exists; bookmarks hold them.
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  struct TRecordHeader {
    std::int32_t Pos;
    std::uint32_t Id;
    std::int32_t Flag;
  };
  static TRecordHeader& Header(TRecordBuffer Buffer) { return *reinterpret_cast<TRecordHeader*>(Buffer); }

  virtual int RowCount() const = 0;
  virtual std::uint32_t RowId(int Pos) const = 0;
  // The text of field Index (0-based) of the record a buffer holds, as the
  // current state selects it; empty for null.
  virtual std::string_view RecordValue(TRecordBuffer Buffer, int Index) = 0;

  // The row a buffer holds (checked against its id), or -1.
  int RowPos(TRecordBuffer Buffer) const;
  int FindRowById(std::uint32_t Id) const;
  void FieldDefsFrom(const std::vector<TFieldDesc>& Descs);
  std::vector<TFieldDesc> FieldDescs();

  // Index of the row the cursor stands on: -1 before the first, RowCount()
  // after the last.
  int cursor_ = -1;
  bool cursorOpen_ = false;

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  std::uint16_t GetRecordSize() override { return sizeof(TRecordHeader); }
  void InternalInitRecord(TRecordBuffer Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  bool IsCursorOpen() override { return cursorOpen_; }
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = RowCount(); }
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
};

}  // namespace qdb
