// TDataSet: the ring of record buffers, fetching, navigation, Resync and
// bookmarks.
#include <algorithm>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/DataSource.h"

namespace qdb {

// Returns null when no buffers are allocated, so callers can call it on a closed dataset.
TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<std::size_t>(activeRecord_)];
}

// --- The ring -------------------------------------------------------------------

void TDataSet::SetBufListSize(int Value) {
  // The ring holds one buffer more than the window: index Value is the spare slot that fetches
  // fill before it joins the window. Value 3 gives 4 buffers, and Value 0 or less frees them all.
  const std::size_t wanted = Value > 0 ? static_cast<std::size_t>(Value) + 1 : 0;
  while (buffers_.size() > wanted) {
    TRecordBuffer b = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
  while (buffers_.size() < wanted) {
    TRecordBuffer b = AllocRecordBuffer();
    buffers_.push_back(b);
    InternalInitRecord(b);
  }
}

void TDataSet::SetBufferCount(int Value) {
  if (Value == bufferCount_) return;
  // Shrinking a filled window first rotates buffers out of the front. Example: 8 records, active
  // 7, Value 3, one active link whose first record is 6. Delta is max(6, 7-2) = 6, so active
  // becomes 1, the link's first becomes 0 and the count becomes 2.
  if (Value < bufferCount_ && recordCount_ > 0) {
    // Keep the active record and every active link's first record inside
    // the smaller window: drop buffers from the front.
    int delta = activeRecord_;
    for (const TDataLink* link : AllDataLinks())
      if (link->Active() && link->firstRecord_ < delta) delta = link->firstRecord_;
    delta = std::max(delta, activeRecord_ - (Value - 1));
    if (delta > 0) {
      // Rotating keeps the dropped buffers allocated at the back, where SetBufListSize frees or
      // reuses them.
      std::rotate(buffers_.begin(), buffers_.begin() + delta, buffers_.end());
      activeRecord_ -= delta;
      recordCount_ -= delta;
      // A current record that rotated out, or that lies past the kept count, becomes -1. This
      // marks the cursor position as unknown, so the next PositionCursor cannot skip its move.
      currentRecord_ = currentRecord_ >= delta ? currentRecord_ - delta : -1;
      AdjustFirstRecords(-delta);
    }
    if (recordCount_ > Value) recordCount_ = Value;
    if (currentRecord_ >= recordCount_) currentRecord_ = -1;
  }
  SetBufListSize(Value);
  bufferCount_ = Value;
  // The window is refilled forward first and then backward. Records fetched backward enter at the
  // front, so every link window is shifted by their count.
  GetNextRecords();
  AdjustFirstRecords(GetPriorRecords());
}

void TDataSet::AdjustFirstRecords(int Delta) {
  // Applies to active links only; inactive links keep firstRecord_ at 0.
  if (Delta == 0) return;
  for (TDataLink* link : AllDataLinks())
    if (link->Active()) link->firstRecord_ += Delta;
}

void TDataSet::ClearBuffers() {
  // Buffers are reset but not freed. gmCurrent makes the next fetch in either direction reposition
  // the cursor.
  cursorMove_ = gmCurrent;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
  for (TRecordBuffer b : buffers_) InternalInitRecord(b);
}

void TDataSet::ActivateBuffers() {
  // Used when the first record of an empty window has just been fetched into buffer 0.
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer to NewIndex and shifts the buffers between by one place. On [A,B,C,D,E], (0,3)
// gives [B,C,D,A,E] and (3,0) gives [D,A,B,C,E].
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  auto at = [this](int i) { return buffers_.begin() + i; };
  if (CurIndex < NewIndex)
    std::rotate(at(CurIndex), at(CurIndex + 1), at(NewIndex + 1));
  else
    std::rotate(at(NewIndex), at(CurIndex), at(CurIndex + 1));
}

void TDataSet::PositionCursor(int Index, bool Force) {
  if (!Force && currentRecord_ == Index) return;
  TRecordBuffer b = buffers_[static_cast<std::size_t>(Index)];
  // Buffers that stand for the ends instead of a real record send the cursor to the first or last
  // record.
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(b);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = Index;
  cursorMove_ = gmCurrent;
}

void TDataSet::UpdateCursorPos() {
  // Always positioned: a cursor that reads ahead may stand past the record
  // of the buffer it last filled.
  if (recordCount_ > 0) PositionCursor(activeRecord_, true);
}

// --- Fetching ---------------------------------------------------------------------

TGetResult TDataSet::FetchAfter(int Edge, TGetMode Mode) {
  // While a record is fetched next to the edge buffer, that buffer stands
  // in as the active record: a cursor that reads ahead compares what it
  // reads with the record the fetch continues from.
  const int saved = activeRecord_;
  activeRecord_ = Edge;
  TGetResult result;
  try {
    // The fetch writes into the spare buffer at index recordCount_. This index exists because the
    // ring has bufferCount_+1 buffers and recordCount_ never exceeds bufferCount_.
    result = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], Mode, true);
  } catch (...) {
    activeRecord_ = saved;
    cursorMove_ = gmCurrent;
    throw;
  }
  activeRecord_ = saved;
  // The direction is remembered so that the next fetch in the same direction can skip
  // repositioning; on failure gmCurrent forces it.
  cursorMove_ = Mode;
  return result;
}

bool TDataSet::GetNextRecord() {
  if (buffers_.empty()) return false;
  // After a move the other way (or any positioning) the cursor is put on
  // the last filled buffer again, even when it is the current one.
  if (recordCount_ > 0) PositionCursor(recordCount_ - 1, cursorMove_ != gmNext);
  if (FetchAfter(recordCount_ > 0 ? recordCount_ - 1 : 0, gmNext) != grOK) {
    CursorPosChanged();
    return false;
  }
  // The fetched record is in the spare slot. A full window moves buffer 0 into that slot:
  // [A,B,C,N] becomes [B,C,N,A]. The active index then names the next record, which MoveByCore
  // takes into account.
  if (recordCount_ == 0)
    ActivateBuffers();
  else if (recordCount_ < bufferCount_)
    ++recordCount_;
  else
    MoveBuffer(0, recordCount_);
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (buffers_.empty()) return false;
  if (recordCount_ > 0) PositionCursor(0, cursorMove_ != gmPrior);
  if (FetchAfter(0, gmPrior) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The spare moves to the front: [A,B,C,N] becomes [N,A,B,C]. In a full ring C falls into the
    // spare slot. Otherwise the window grows and the active index moves up so it stays on the same
    // record.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

// The returned count equals the number of buffers inserted at the front, which callers use to
// shift link windows.
int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

// --- Navigation ---------------------------------------------------------------------

void TDataSet::FirstCore() {
  // On an empty dataset GetNextRecord never activates the buffers, so both bof_ and eof_ stay
  // true.
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    throw;
  }
  // Set after the fetches, because ActivateBuffers cleared it.
  bof_ = true;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  try {
    FirstCore();
  } catch (...) {
    // The change event is raised even on failure, so links redraw whatever the buffers now hold;
    // the after-scroll handler runs only on success.
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Each prior fetch raises the active index while the window grows, so the active record stays
    // on the last row. With records X, Y, Z and three buffers, the window ends as [X,Y,Z] with
    // active 2.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

int TDataSet::MoveByCore(int Distance, int& ScrollCount) {
  int moved = 0;
  // Both flags are cleared first and set again only when a fetch hits an end.
  bof_ = false;
  eof_ = false;
  while (Distance > 0) {
    if (activeRecord_ < recordCount_ - 1) {
      ++activeRecord_;
    } else {
      // A full ring scrolls: the record that was first leaves the window.
      const int shift = recordCount_ < bufferCount_ ? 0 : 1;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      ScrollCount -= shift;
      // A window that grew has the new record at its end, so the active index steps onto it. A
      // full ring already shifted it under the same index. Example: full ring of 3, active 2, one
      // step forward: active stays 2 and ScrollCount becomes -1.
      if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
    }
    --Distance;
    ++moved;
  }
  while (Distance < 0) {
    if (activeRecord_ > 0) {
      --activeRecord_;
    } else {
      const int shift = recordCount_ < bufferCount_ ? 0 : 1;
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      ScrollCount += shift;
      if (activeRecord_ > 0) --activeRecord_;
    }
    ++Distance;
    --moved;
  }
  // The result is signed and falls short of Distance when an end was reached.
  return moved;
}

int TDataSet::MoveBy(int Distance) {
  // A new record that nothing was written into is dropped, which leaves the
  // cursor on a neighbour of its place: the record it was inserted before,
  // or the last record when it was appended. The move counts from the new
  // record's place, so that step onto the neighbour is already taken.
  int taken = 0;
  if (state_ == dsInsert) {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    UpdateRecord();
    if (!modified_) {
      // The flag is read before Cancel, because Cancel resyncs the buffers.
      const TBookmarkFlag place = GetBookmarkFlag(ActiveBuffer());
      Cancel();
      if (place == bfInserted && Distance > 0) taken = 1;
      if (place == bfEOF && Distance < 0) taken = -1;
      Distance -= taken;
    }
  }
  CheckBrowseMode();
  // Nothing scrolls when already at the end in the asked direction; only the step taken by
  // dropping the insert is reported.
  if (Distance == 0 || (Distance > 0 && eof_) || (Distance < 0 && bof_)) return taken;
  DoBeforeScroll();
  int scrollCount = 0;
  int moved = 0;
  try {
    moved = MoveByCore(Distance, scrollCount);
  } catch (...) {
    // Reported on failure as well, because buffers already shifted and link windows must follow
    // them.
    DataEvent(deDataSetScroll, scrollCount);
    throw;
  }
  DataEvent(deDataSetScroll, scrollCount);
  DoAfterScroll();
  return moved + taken;
}

void TDataSet::Resync(TResyncMode Mode) {
  if (buffers_.empty()) return;
  // The record is looked for in the spare buffer, beyond the window.
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
  // The cursor moves by these fetches whatever they answer.
  cursorMove_ = gmCurrent;
  if (Mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) throw EDatabaseError(dbconsts::RecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Records to load before the found one. Centring with 5 buffers gives (5-1)/2 = 2; otherwise the
  // record keeps its old window index.
  int before = (Mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  // The found record moves to the front as a window of one. Prior fetches then push it back to
  // index before, and the later fills complete the window near either end.
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// --- Bookmarks and search ---------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  // An empty result means bookmarks are unsupported, the dataset is closed or empty, or the active
  // buffer is a new or end record rather than a fetched one.
  if (bookmarkSize_ <= 0 || !Active() || IsEmpty()) return {};
  TRecordBuffer b = ActiveBuffer();
  if (GetBookmarkFlag(b) != bfCurrent) return {};
  TBookmark bookmark(static_cast<std::size_t>(bookmarkSize_), '\0');
  GetBookmarkData(b, bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // An empty bookmark is ignored without scroll events. A record that is gone makes Resync throw
  // RecordNotFound.
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

namespace {
std::vector<std::string> SplitFieldNames(const std::string& names) {
  // Splits on ';' and trims spaces only. Empty parts are kept, so "A; B;" gives {"A", "B", ""}.
  std::vector<std::string> result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = names.find(';', start);
    std::string part = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto first = part.find_first_not_of(' ');
    const auto last = part.find_last_not_of(' ');
    result.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}
}  // namespace

bool TDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues) {
  CheckBrowseMode();
  std::vector<TField*> keys;
  for (const std::string& name : SplitFieldNames(KeyFields)) keys.push_back(FieldByName(name));
  std::vector<Variant> values;
  // A lone key may take a plain value; otherwise an array with one value per key is required.
  if (keys.size() == 1 && KeyValues.GetType() != Variant::Type::Array)
    values.push_back(KeyValues);
  else
    values = KeyValues.AsArray();
  if (values.size() != keys.size()) throw EDatabaseError(dbconsts::KeyValueCount);

  auto matches = [&] {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // An unassigned, null or empty-string value matches only a null field. Other values are
      // compared as strings.
      if (values[i].IsEmptyOrNull() || values[i] == Variant(std::string())) {
        if (!keys[i]->IsNull()) return false;
      } else if (keys[i]->AsString() != values[i].AsString()) {
        return false;
      }
    }
    return true;
  };

  // Taken before the scan so the cursor can return when nothing matches.
  const TBookmark start = GetBookmark();
  DoBeforeScroll();
  DisableControls();
  bool found = false;
  try {
    // Scans linearly from the first record. MoveByCore raises no scroll events, and it sets eof_
    // at the end, which stops the loop.
    FirstCore();
    int ignored = 0;
    while (!eof_) {
      if (matches()) {
        found = true;
        break;
      }
      MoveByCore(1, ignored);
    }
    // A match leaves the cursor on it. With no match and no starting bookmark the cursor stays at
    // the end.
    if (!found && !start.empty()) {
      InternalGotoBookmark(start.data());
      Resync(rmExact | rmCenter);
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  DoAfterScroll();
  return found;
}

}  // namespace qdb
