// The recording dataset used by the framework tests.
#include "tests/db/RecordingDataSet.h"

#include <cstdio>
#include <cstring>

namespace qdb::test {
namespace {

// A record buffer: the delivered record's index as bookmark, the bookmark
// flag, and the record's text "Code|Name".
struct TRec {
  // Bookmark is the Rows index of the delivered record, or -1 when SetBookmarkData gets no data;
  // Len counts the bytes of Text in use, at most 63.
  std::int32_t Bookmark;
  std::int32_t Flag;
  std::uint8_t Len;
  char Text[63];
};

// Every record buffer comes from AllocRecordBuffer, so it is read back as a TRec.
TRec& Rec(TRecordBuffer b) { return *reinterpret_cast<TRec*>(b); }

// Any mode other than current or next is logged as prior.
const char* ModeName(TGetMode mode) {
  switch (mode) {
    case gmCurrent:
      return "current";
    case gmNext:
      return "next";
    default:
      return "prior";
  }
}

}  // namespace

// NumberedRows(2) gives {"0001", "Name1"} and {"0002", "Name2"}; codes are four digits wide, the
// Code field's size.
std::vector<TRecordingRow> NumberedRows(int count) {
  std::vector<TRecordingRow> rows;
  for (int i = 1; i <= count; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%04d", i);
    rows.push_back({code, "Name" + std::to_string(i)});
  }
  return rows;
}

TRecordingDataSet::TRecordingDataSet(TComponent* owner, std::vector<TRecordingRow> rows)
    : TDataSet(owner), Rows(std::move(rows)) {}

void TRecordingDataSet::LogEvents() {
  // Each handler appends its event's name to Log; the inner lambda keeps the literal's pointer,
  // which lives for the whole program.
  auto log = [this](const char* name) { return [this, name](TDataSet*) { Log.push_back(name); }; };
  BeforeInsert = log("BeforeInsert");
  AfterInsert = log("AfterInsert");
  BeforeEdit = log("BeforeEdit");
  AfterEdit = log("AfterEdit");
  BeforePost = log("BeforePost");
  AfterPost = log("AfterPost");
  BeforeCancel = log("BeforeCancel");
  AfterCancel = log("AfterCancel");
  BeforeDelete = log("BeforeDelete");
  AfterDelete = log("AfterDelete");
  BeforeScroll = log("BeforeScroll");
  AfterScroll = log("AfterScroll");
  BeforeRefresh = log("BeforeRefresh");
  AfterRefresh = log("AfterRefresh");
  OnNewRecord = log("OnNewRecord");
}

std::string TRecordingDataSet::Text(int index) const {
  const TRecordingRow& r = Rows[static_cast<std::size_t>(index)];
  return r.Code + "|" + r.Name;
}

std::string TRecordingDataSet::BufferText(TRecordBuffer Buffer) const {
  // A null buffer reads as empty text, which Parse turns into an empty Code and Name.
  if (!Buffer) return {};
  return std::string(Rec(Buffer).Text, Rec(Buffer).Len);
}

void TRecordingDataSet::Pack(TRecordBuffer Buffer, const std::string& text) {
  // Text longer than the 63-byte array is cut to 63 bytes, so Len fits its uint8; "0001|Name1"
  // stores 10 bytes.
  const std::size_t n = std::min(text.size(), sizeof Rec(Buffer).Text);
  std::memcpy(Rec(Buffer).Text, text.data(), n);
  Rec(Buffer).Len = static_cast<std::uint8_t>(n);
}

// Splits at the first bar; text without one becomes the Code alone, and empty text gives two empty
// values, which GetFieldData reports as null.
TRecordingRow TRecordingDataSet::Parse(const std::string& text) {
  const std::size_t bar = text.find('|');
  if (bar == std::string::npos) return {text, {}};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

// The buffer is value-initialized, so a fresh buffer has Len 0 and reads as empty.
TRecordBuffer TRecordingDataSet::AllocRecordBuffer() { return reinterpret_cast<TRecordBuffer>(new TRec{}); }

void TRecordingDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete reinterpret_cast<TRec*>(Buffer);
  Buffer = nullptr;
}

std::uint16_t TRecordingDataSet::GetRecordSize() { return sizeof(TRec); }

void TRecordingDataSet::InternalInitRecord(TRecordBuffer Buffer) { Rec(Buffer).Len = 0; }

// pos_ is the read-ahead cursor and cur_ the index of the record last delivered; a read that meets
// the text already in the active buffer steps once more, which is how the cursor turns around:
// with 3 rows, active row 2 and pos_ 2, gmPrior reads row 2, finds it active and delivers row 1
// with pos_ left at 0.
TGetResult TRecordingDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  Log.push_back(std::string("GetRecord(") + ModeName(GetMode) + ")");
  // A pending abort fires once, on the read after InternalPost or InternalRefresh armed it, and
  // puts pos_ back on cur_ before raising EAbort.
  if (abortPending_) {
    abortPending_ = false;
    pos_ = cur_;
    throw EAbort();
  }
  const int n = static_cast<int>(Rows.size());
  if (n == 0) return grEOF;
  std::string text;
  switch (GetMode) {
    case gmCurrent:
      // gmCurrent re-reads cur_ and needs it in range; an unpositioned cursor gives grError.
      if (cur_ < 0 || cur_ >= n) return grError;
      pos_ = cur_;
      text = Text(pos_);
      break;
    case gmNext:
      // Walking forward over 3 rows from pos_ 0, with row 0 not yet active, delivers rows 0, 1 and
      // 2 while pos_ goes 1, 2, 2; the next gmNext reads row 2 again, finds it active and returns
      // grEOF.
      if (pos_ < n - 1) {
        cur_ = pos_;
        text = Text(pos_++);
        if (text == ActiveText()) {
          cur_ = pos_;
          text = Text(pos_);
          if (pos_ < n - 1) ++pos_;
        }
      } else {
        text = Text(pos_);
        if (text == ActiveText()) return grEOF;
        cur_ = pos_;
      }
      break;
    case gmPrior:
      if (pos_ > 0) {
        cur_ = pos_;
        text = Text(pos_--);
        if (text == ActiveText()) {
          cur_ = pos_;
          text = Text(pos_);
          if (pos_ > 0) --pos_;
        }
      } else {
        text = Text(pos_);
        if (text == ActiveText()) return grBOF;
        cur_ = pos_;
      }
      break;
  }
  Pack(Buffer, text);
  // The bookmark keeps cur_, the index of the delivered row, which InternalSetToRecord later uses
  // to bring the cursor back to it.
  Rec(Buffer).Bookmark = cur_;
  Rec(Buffer).Flag = bfCurrent;
  return grOK;
}

void TRecordingDataSet::InternalOpen() {
  Log.push_back("InternalOpen");
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  open_ = true;
  // The cursor starts on row 0, or at -1 for an empty dataset.
  pos_ = cur_ = Rows.empty() ? -1 : 0;
}

void TRecordingDataSet::InternalClose() {
  Log.push_back("InternalClose");
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

void TRecordingDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // Code has size 4 and the true flag the tests treat as required; Name has size 10.
  FieldDefs().Add("Code", ftString, 4, true);
  FieldDefs().Add("Name", ftString, 10);
}

void TRecordingDataSet::InternalFirst() {
  Log.push_back("InternalFirst");
  pos_ = cur_ = Rows.empty() ? -1 : 0;
}

void TRecordingDataSet::InternalLast() {
  Log.push_back("InternalLast");
  // With no rows both cursors become -1.
  pos_ = cur_ = static_cast<int>(Rows.size()) - 1;
}

void TRecordingDataSet::InternalGotoBookmark(const void* Bookmark) {
  std::int32_t index;
  // The bookmark is copied out with memcpy rather than dereferenced; the log shows index plus one,
  // so a new record's -1 logs as 0, and an index outside Rows leaves both cursors unchanged.
  std::memcpy(&index, Bookmark, sizeof index);
  Log.push_back("InternalSetToRecord " + std::to_string(index + 1));
  if (index >= 0 && index < static_cast<int>(Rows.size())) pos_ = cur_ = index;
}

void TRecordingDataSet::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(&Rec(Buffer).Bookmark); }

void TRecordingDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  // Without data the bookmark becomes -1.
  std::int32_t index = -1;
  if (Data) std::memcpy(&index, Data, sizeof index);
  Rec(Buffer).Bookmark = index;
}

TBookmarkFlag TRecordingDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Rec(Buffer).Flag);
}

void TRecordingDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { Rec(Buffer).Flag = Value; }

int TRecordingDataSet::GetRecNo() {
  // UpdateCursorPos runs first so cur_ matches the active record; the result counts from 1.
  UpdateCursorPos();
  return cur_ + 1;
}

bool TRecordingDataSet::GetFieldData(TField* Field, void* Buffer) {
  const TRecordingRow row = Parse(ActiveText());
  // FieldNo 1 is Code and any other field is Name; an empty value reports null, and with a buffer
  // the value is copied with its terminating zero, while without one the call only tests for a
  // value.
  const std::string& value = Field->FieldNo() == 1 ? row.Code : row.Name;
  if (value.empty()) return false;
  if (Buffer) std::memcpy(Buffer, value.c_str(), value.size() + 1);
  return true;
}

void TRecordingDataSet::SetFieldData(TField* Field, const void* Buffer) {
  TRecordingRow row = Parse(ActiveText());
  // A null buffer writes an empty value; the active buffer is repacked and the deFieldChange event
  // lets the links hear the field.
  const std::string value = Buffer ? static_cast<const char*>(Buffer) : "";
  (Field->FieldNo() == 1 ? row.Code : row.Name) = value;
  Pack(ActiveBuffer(), row.Code + "|" + row.Name);
  DataEvent(deFieldChange, Field);
}

void TRecordingDataSet::InternalRefresh() {
  Log.push_back("InternalRefresh");
  // Refresh changes nothing in Rows; it only arms the abort when asked, so the following re-read
  // raises.
  if (AbortReadAfterRefresh) abortPending_ = true;
}

void TRecordingDataSet::InternalPost() {
  Log.push_back("InternalPost");
  // The base InternalPost runs first and a refused post throws after it but before Rows changes;
  // an insert is appended at the end with the cursor moved onto it, an edit overwrites the row at
  // pos_ that InternalSetToRecord has just set, and the abort is armed after storing so an aborted
  // re-read keeps the new values.
  TDataSet::InternalPost();
  if (RefusePost) throw EDatabaseError("post refused");
  const TRecordingRow row = Parse(ActiveText());
  if (State() == dsInsert) {
    Rows.push_back(row);
    pos_ = cur_ = static_cast<int>(Rows.size()) - 1;
  } else {
    Rows[static_cast<std::size_t>(pos_)] = row;
  }
  if (AbortReadAfterPost) abortPending_ = true;
}

void TRecordingDataSet::InternalDelete() {
  Log.push_back("InternalDelete");
  // After erasing, pos_ is pulled back to the new last row when the deleted row was last, or to -1
  // when none remain, and cur_ follows it.
  Rows.erase(Rows.begin() + pos_);
  if (pos_ >= static_cast<int>(Rows.size())) pos_ = static_cast<int>(Rows.size()) - 1;
  cur_ = pos_;
}

void TRecordingDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  Log.push_back(Append ? "InternalAddRecord(append)" : "InternalAddRecord(insert)");
  const TRecordingRow row = Parse(BufferText(Buffer));
  // Appending, or adding with no position, puts the row at the end; otherwise it goes in before
  // the row at pos_, and either way the cursor ends on the new row.
  if (Append || pos_ < 0) {
    Rows.push_back(row);
    pos_ = static_cast<int>(Rows.size()) - 1;
  } else {
    Rows.insert(Rows.begin() + pos_, row);
  }
  cur_ = pos_;
}

}  // namespace qdb::test
