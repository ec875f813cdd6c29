// Record buffers, cursor and bookmarks over rows held in memory.
#include "db/MemoryDataSet.h"

#include <cstring>
#include <new>

#include "db/DBConsts.h"

namespace qdb {

const TClassInfo& TMemoryDataSet::StaticClass() {
  static const TClassInfo info = TClassBuilder<TMemoryDataSet>("TMemoryDataSet", &TDataSet::StaticClass()).Build();
  return info;
}

// A bookmark is the row id stored as four bytes.
TMemoryDataSet::TMemoryDataSet(TComponent* AOwner) : TDataSet(AOwner) { SetBookmarkSize(sizeof(std::uint32_t)); }

// A buffer holds only a header (position, row id, bookmark flag) and no field values; those are
// read on demand through RecordValue. A position of -1 and kNoRow mean no row.
TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  auto* header = new TRecordHeader{-1, kNoRow, bfCurrent};
  return reinterpret_cast<TRecordBuffer>(header);
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete reinterpret_cast<TRecordHeader*>(Buffer);
  Buffer = nullptr;
}

// Resets the row binding but keeps the bookmark flag.
void TMemoryDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  Header(Buffer).Pos = -1;
  Header(Buffer).Id = kNoRow;
}

// cursor_ runs from -1 (before the first row) to n (after the last). With n = 3 and the cursor at
// 2, gmNext sets it to 3 and answers grEOF. With n = 0, gmNext from -1 also answers grEOF.
// gmCurrent off any row answers grError and fills nothing.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  const int n = RowCount();
  switch (GetMode) {
    case gmNext:
      if (cursor_ >= n - 1) {
        cursor_ = n;
        return grEOF;
      }
      ++cursor_;
      break;
    case gmPrior:
      if (cursor_ <= 0) {
        cursor_ = -1;
        return grBOF;
      }
      --cursor_;
      break;
    case gmCurrent:
      if (cursor_ < 0 || cursor_ >= n) return grError;
      break;
  }
  TRecordHeader& h = Header(Buffer);
  h.Pos = cursor_;
  h.Id = RowId(cursor_);
  h.Flag = bfCurrent;
  return grOK;
}

// A linear search; kNoRow never matches.
int TMemoryDataSet::FindRowById(std::uint32_t Id) const {
  if (Id == kNoRow) return -1;
  const int n = RowCount();
  for (int i = 0; i < n; ++i)
    if (RowId(i) == Id) return i;
  return -1;
}

// The stored position is trusted only while that row still has the stored id. Otherwise the row is
// looked up by id, so a buffer keeps its row after rows shift. The answer is -1 when the row is
// gone.
int TMemoryDataSet::RowPos(TRecordBuffer Buffer) const {
  const TRecordHeader& h = Header(Buffer);
  if (h.Pos >= 0 && h.Pos < RowCount() && RowId(h.Pos) == h.Id) return h.Pos;
  return FindRowById(h.Id);
}

// The id is copied out with memcpy, so the bookmark needs no alignment. An unknown id raises and
// leaves the cursor alone.
void TMemoryDataSet::InternalGotoBookmark(const void* Bookmark) {
  std::uint32_t id;
  std::memcpy(&id, Bookmark, sizeof id);
  const int pos = FindRowById(id);
  if (pos < 0) throw EDatabaseError(dbconsts::RecordNotFound);
  cursor_ = pos;
}

// A buffer whose row is gone leaves the cursor where it was.
void TMemoryDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  const int pos = RowPos(Buffer);
  if (pos >= 0) cursor_ = pos;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, &Header(Buffer).Id, sizeof(std::uint32_t));
}

// A null bookmark gives kNoRow. The position is reset to -1 so that RowPos looks the row up by id.
void TMemoryDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::uint32_t id = kNoRow;
  if (Data) std::memcpy(&id, Data, sizeof id);
  Header(Buffer).Id = id;
  Header(Buffer).Pos = -1;
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Header(Buffer).Flag);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { Header(Buffer).Flag = Value; }

// The record number counts from 1. It is -1 when the cursor is closed, the dataset is empty, or
// the active buffer is not flagged bfCurrent.
int TMemoryDataSet::GetRecNo() {
  if (!cursorOpen_ || IsEmpty()) return -1;
  TRecordBuffer b = ActiveBuffer();
  if (GetBookmarkFlag(b) != bfCurrent) return -1;
  const int pos = RowPos(b);
  return pos < 0 ? -1 : pos + 1;
}

// A number out of range, or the current one, is ignored without raising or scrolling. Otherwise
// the move sits between the before- and after-scroll events, and Resync refills the buffers from
// the new cursor.
void TMemoryDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  if (Value < 1 || Value > RowCount() || Value == GetRecNo()) return;
  DoBeforeScroll();
  cursor_ = Value - 1;
  Resync(rmCenter);
  DoAfterScroll();
}

int TMemoryDataSet::GetRecordCount() { return cursorOpen_ ? RowCount() : 0; }

// An empty text counts as null. At most DataSize-1 bytes are copied, followed by a zero byte. For
// example, Size 2 gives DataSize 9 and room 8, so a 12-byte value is cut to 8 bytes.
bool TMemoryDataSet::GetFieldData(TField* Field, void* Buffer) {
  const int index = Field->FieldNo() - 1;
  TRecordBuffer record = ActiveBuffer();
  if (index < 0 || !record) return false;
  const std::string_view value = RecordValue(record, index);
  if (value.empty()) return false;
  if (Buffer) {
    const std::size_t room = static_cast<std::size_t>(Field->DataSize()) - 1;
    const std::size_t n = value.size() < room ? value.size() : room;
    std::memcpy(Buffer, value.data(), n);
    static_cast<char*>(Buffer)[n] = '\0';
  }
  return true;
}

// Existing definitions are cleared before the descriptions are added, and BeginUpdate/EndUpdate
// bracket the whole rebuild.
void TMemoryDataSet::FieldDefsFrom(const std::vector<TFieldDesc>& Descs) {
  FieldDefs().BeginUpdate();
  FieldDefs().Clear();
  for (const TFieldDesc& d : Descs) FieldDefs().Add(d.Name, d.DataType, d.Size, d.Required);
  FieldDefs().EndUpdate();
}

// Returns one description per definition, in definition order, with the same four values that
// FieldDefsFrom reads.
std::vector<TFieldDesc> TMemoryDataSet::FieldDescs() {
  std::vector<TFieldDesc> descs;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef* d = FieldDefs().Items(i);
    descs.push_back({d->Name(), d->DataType(), d->Size(), d->Required()});
  }
  return descs;
}

}  // namespace qdb
