// The table adapter: class information, construction, opening and closing,
// record buffers and field values, the record fetch and positioning, key
// search, editing and provider updates.
#include "table/UXDBTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ClassBuilder.h"
#include "db/DBConsts.h"
#include "table/RecordText.h"
#include "ui/Application.h"

namespace qdb {

namespace rt = recordtext;

namespace {
const Variant kTrue(true);
const Variant kInsertState("Insert");
const Variant kEditState("Edit");

// Whether a buffer holds a record read from the engine (a buffer that was
// emptied or holds a new record has no record number to compare).
bool HoldsFetchedRecord(const std::uint8_t* buffer) {
  return buffer[rt::kBookmarkFlagOffset] == bfCurrent && rt::SegmentLength(buffer, 0) > 0;
}

// A field's value as the record text holds it: leading blanks kept, the
// padding behind it dropped.
std::string TypedValue(std::string_view span) {
  const std::size_t end = span.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(span.substr(0, end + 1));
}

std::string TextOf(const Variant& value) { return value.IsEmptyOrNull() ? std::string() : value.AsString(); }

// A value with its surrounding blanks dropped. The framework's fields answer
// values without leading blanks, so they are compared with the file's on
// this footing.
std::string_view Bare(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What a post or delete says when the record is no longer as the user read
// it; the wording is the engine's own for its post check.
const char* const kChangedByAnotherUser =
    "The record was changed by another user after you began editing it; your changes were not stored. "
    "Cancel, then edit the record again.";
}  // namespace

const TClassInfo& TXDBTable::StaticClass() {
  using T = TXDBTable;
  static const TClassInfo info = [] {
    TClassBuilder<T> b("TXDBTable", &TDataSet::StaticClass());
    b.Creatable()
        .Bool("CacheUpdate", &T::CacheUpdate, &T::SetCacheUpdate)
        .Str("FileName", &T::FileName, &T::SetFileName)
        .Str("UserName", &T::UserName, &T::SetUserName)
        .Ref("DataSetField", &T::DataSetField, &T::SetDataSetField)
        .Bool("ReadOnly", &T::ReadOnly, &T::SetReadOnly)
        .Collection("FieldDefs", &TDataSet::FieldDefs)
        .Str("Filter", &TDataSet::Filter, &TDataSet::SetFilter, "")
        .Bool("Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered, false)
        .Bool("Active", &TDataSet::Active, &TDataSet::SetActive, false);
    PublishDataSetEvents(b);
    return b.Build();
  }();
  return info;
}

void RegisterTableClasses(TClassRegistry& Registry) { Registry.Register(TXDBTable::StaticClass()); }

// ---- Construction and destruction ----

TXDBTable::TXDBTable(TComponent* AOwner) : TDataSet(AOwner) {
  FFileDataSet = new TQuorvelDataSet(nullptr);
  FFileDataSet->SetAccessFile(FFileName);
  FFileDataSet->SetAccessUser(FUserName);
  FBookmarkOfs = rt::kBookmarkOffset;
  FRecBufSize = FBookmarkOfs + 8;
}

TXDBTable::~TXDBTable() {
  // Reached without BeforeDestruction only when deleted instead of freed.
  if (FFileDataSet) FreeAndNil(FFileDataSet);
}

void TXDBTable::BeforeDestruction() {
  // The inner dataset goes first; the framework's close that follows finds
  // none and only forgets the cursor.
  if (FFileDataSet) {
    FFileDataSet->SetActive(false);
    FFileDataSet->SetAccessFile("");
    FreeAndNil(FFileDataSet);
  }
  TDataSet::BeforeDestruction();
}

void TXDBTable::SetDataSetField(TField* Value) {
  if (Value == FDataSetField) return;
  if (FDataSetField) RemoveFreeNotification(FDataSetField);
  FDataSetField = Value;
  if (FDataSetField) FreeNotification(FDataSetField);
}

void TXDBTable::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSetField) FDataSetField = nullptr;
}

// ---- Opening and closing ----

void TXDBTable::InternalOpen() {
  ForgetLayout();
  FFileDataSet->SetActive(false);
  FFileDataSet->SetAccessUser(FUserName);
  FFileDataSet->SetAccessFile(FFileName);
  FFileDataSet->SetActive(true);
  // A file the engine cannot open leaves the table closed with the
  // engine's reason; whatever fields the engine still describes belong to
  // no open file.
  if (!FFileDataSet->Active()) {
    std::string reason = Engine().GetLastError().AsString();
    if (reason.empty()) reason = "the storage engine gave no reason";
    // A table on a server is named by a location that may hold a password;
    // the engine's reason names it without.
    if (FFileName.find("://") != std::string::npos) throw EDatabaseError("Cannot open the table: " + reason);
    throw EDatabaseError("Cannot open the data file '" + FFileName + "': " + reason);
  }
  if (FFileDataSet->GetFieldCount() > 0) {
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
  }
  FCurRecNo = FFileDataSet->GetRecNo();
  FRefreshPending = false;
  FEditPending = false;
  FInsertPending = false;
  // The fields were only now made: positions read before are incomplete.
  ForgetLayout();
}

void TXDBTable::InternalInitFieldDefs() {
  FieldDefs().Clear();
  const int count = FFileDataSet->GetFieldCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = FFileDataSet->GetFieldName(i);
    const int size = FFileDataSet->GetFieldSize(name);
    FieldDefs().Add(name, ftString, size, FFileDataSet->IsKeyField(name));
  }
}

void TXDBTable::InternalClose() {
  ForgetLayout();
  if (DefaultFields()) DestroyFields();
  if (FFileDataSet) {
    FFileDataSet->SetActive(false);
    FFileDataSet->SetAccessFile("");
    FFileDataSet->SetSchemaFileName("");
  }
  FCurRecNo = -1;
}

bool TXDBTable::IsCursorOpen() { return FFileDataSet && FFileDataSet->GetFieldCount() > 0; }

void TXDBTable::InternalHandleException() {
  if (Application)
    Application->HandleException(this);
  else
    TDataSet::InternalHandleException();
}

// ---- Record buffers ----

TRecordBuffer TXDBTable::AllocRecordBuffer() {
  auto* buffer = new std::uint8_t[static_cast<std::size_t>(FRecBufSize)];
  std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
  return buffer;
}

void TXDBTable::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TXDBTable::InternalInitRecord(TRecordBuffer Buffer) { rt::ClearSegments(Buffer); }

TBookmarkFlag TXDBTable::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FBookmarkOfs + 4]);
}

void TXDBTable::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FBookmarkOfs + 4] = static_cast<std::uint8_t>(Value);
}

void TXDBTable::GetBookmarkData(TRecordBuffer, void*) {}

void TXDBTable::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  // The bookmark size is 0, so the framework hands over a null handle; the
  // handle itself (not what it points to) becomes the bookmark.
  rt::WriteInt(Buffer, FBookmarkOfs, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(Data)));
}

void TXDBTable::EnsureLayout() {
  if (FLayoutBuilt && FLayoutGeneration == FFileDataSet->FieldLayoutGeneration()) return;
  FLayoutBuilt = false;
  FSlots.clear();
  FOffsets.clear();
  FTextSize = 0;
  const int count = FFileDataSet->GetFieldCount();
  for (int i = 0; i < count; ++i) {
    TFieldSlot slot;
    slot.Name = FFileDataSet->GetFieldName(i);
    slot.Size = FFileDataSet->GetFieldSize(slot.Name);
    slot.Accessor = FFileDataSet->WarpFieldByName(slot.Name);
    FTextSize += static_cast<std::size_t>(std::max(slot.Size, 0));
    FSlots.push_back(std::move(slot));
  }
  // Positions follow the table's data fields, each as wide as the engine
  // says its field is.
  std::int32_t position = 1;
  for (const TField* field : Fields()) {
    if (field->FieldKind() != fkData) continue;
    FOffsets.emplace(field->FieldName(), position);
    position += FFileDataSet->GetFieldSize(field->FieldName());
  }
  FLayoutGeneration = FFileDataSet->FieldLayoutGeneration();
  FLayoutBuilt = true;
}

std::string TXDBTable::BuildRecordText() {
  EnsureLayout();
  std::string text;
  text.reserve(FTextSize);
  for (const TFieldSlot& slot : FSlots) {
    std::string value = slot.Accessor ? slot.Accessor->AsString() : std::string();
    rt::PadRight(value, slot.Size);
    text += value;
  }
  return text;
}

void TXDBTable::PackRecordText(TRecordBuffer Buffer, const std::string& Text, std::int32_t RecNo) {
  rt::WriteInt(Buffer, 0, RecNo);
  rt::PackSegments(Buffer, Text);
}

std::string TXDBTable::ReadActiveRecordText() const {
  const TRecordBuffer buffer = ActiveBuffer();
  return buffer ? rt::UnpackSegments(buffer) : std::string();
}

void TXDBTable::ClearRecordBuffer(TRecordBuffer Buffer) {
  rt::WriteInt(Buffer, 0, -1);
  rt::ClearSegments(Buffer);
}

std::int32_t TXDBTable::FieldOffset(const std::string& FieldName) {
  if (!EngineReady()) return -1;
  EnsureLayout();
  const auto it = FOffsets.find(FieldName);
  return it == FOffsets.end() ? -1 : it->second;
}

bool TXDBTable::GetFieldData(TField* Field, void* Destination) {
  const TRecordBuffer buffer = ActiveBuffer();
  std::string scratch;
  const std::string_view rec = buffer ? rt::SegmentsView(buffer, scratch) : std::string_view();
  const std::int32_t offset = FieldOffset(Field->FieldName());
  const int size = Field->Size();
  if (rt::IsBlank(rec) || offset < 1) return false;
  // A record too short to hold the whole field reads it as null.
  const std::optional<std::string_view> span = rt::Span(rec, offset, size);
  if (!span) return false;
  const std::string_view value = rt::Trim(*span);
  if (Destination) {
    auto* out = static_cast<char*>(Destination);
    std::memcpy(out, value.data(), value.size());
    out[value.size()] = '\0';
  }
  return !value.empty();
}

void TXDBTable::SetFieldData(TField* Field, const void* Source) {
  const TRecordBuffer buffer = ActiveBuffer();
  if (!buffer) return;
  std::string rec = ReadActiveRecordText();
  const int size = Field->Size();
  const std::string value = Source ? static_cast<const char*>(Source) : "";
  const std::int32_t offset = FieldOffset(Field->FieldName());
  if (offset < 1) return;
  // Every value goes to its own place: a record text too short for it
  // (a new record, say) is first laid out with blanks, so fields may be
  // written in any order. Written in field order, this builds the same text
  // as appending each padded value.
  rt::Overwrite(rec, offset, size, value);
  PackRecordText(buffer, rec, -1);
  DataEvent(deFieldChange, Field);
}

// ---- Fetch and positioning ----

TGetResult TXDBTable::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  if (FRefreshPending || FEditPending) {
    FRefreshPending = false;
    FEditPending = false;
    FFileDataSet->SetRecNo(FCurRecNo);
    throw EAbort();
  }
  const int count = GetRecordCount();
  if (count <= 0) return grEOF;

  IFileDataSet& engine = Engine();
  // Whether the engine stands on the record the fetch continues from (the
  // framework's edge buffer stands in as the active buffer). Records are
  // told apart by their record numbers: two records may hold the same text.
  auto onActiveRecord = [&] {
    const TRecordBuffer active = ActiveBuffer();
    return active && HoldsFetchedRecord(active) && rt::ReadInt(active, FBookmarkOfs) == FFileDataSet->GetRecNo();
  };
  std::string text;
  switch (GetMode) {
    case gmCurrent:
      if (FCurRecNo < 1 || FCurRecNo > count) return grError;
      engine.MoveTo(FCurRecNo);
      text = BuildRecordText();
      break;
    case gmNext:
      if (engine.GetEof() != kTrue) {
        // The engine stood on the record already held: read the next one.
        if (onActiveRecord()) engine.StepNext();
        FCurRecNo = FFileDataSet->GetRecNo();
        text = BuildRecordText();
        engine.StepNext();
      } else {
        if (onActiveRecord()) return grEOF;
        text = BuildRecordText();
        FCurRecNo = FFileDataSet->GetRecNo();
      }
      break;
    case gmPrior:
      if (engine.GetBof() != kTrue) {
        if (onActiveRecord()) engine.StepPrior();
        FCurRecNo = FFileDataSet->GetRecNo();
        text = BuildRecordText();
        engine.StepPrior();
      } else if (FInsertPending) {
        text = BuildRecordText();
      } else {
        if (onActiveRecord()) return grBOF;
        text = BuildRecordText();
        FCurRecNo = FFileDataSet->GetRecNo();
      }
      break;
  }
  if (!text.empty()) {
    ClearRecordBuffer(Buffer);
    PackRecordText(Buffer, text, FFileDataSet->GetRecNo());
    rt::WriteInt(Buffer, FBookmarkOfs, FCurRecNo);
    SetBookmarkFlag(Buffer, bfCurrent);
  }
  FInsertPending = false;
  return grOK;
}

void TXDBTable::InternalFirst() {
  FFileDataSet->First();
  FCurRecNo = FFileDataSet->GetRecNo();
}

void TXDBTable::InternalLast() {
  FFileDataSet->Last();
  FCurRecNo = FFileDataSet->GetRecNo();
}

void TXDBTable::InternalGotoBookmark(const void* Bookmark) {
  if (!Bookmark) return;
  const std::int32_t recNo = rt::ReadInt(static_cast<const std::uint8_t*>(Bookmark), 0);
  if (recNo == -1) return;
  FFileDataSet->SetRecNo(recNo);
  FCurRecNo = FFileDataSet->GetRecNo();
}

void TXDBTable::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + FBookmarkOfs); }

int TXDBTable::GetRecNo() {
  if (!EngineReady()) return -1;
  UpdateCursorPos();
  FCurRecNo = FFileDataSet->GetRecNo();
  return FCurRecNo;
}

void TXDBTable::SetRecNo(int Value) {
  FCurRecNo = Value;
  Resync(0);
}

int TXDBTable::GetRecordCount() { return EngineReady() ? FFileDataSet->GetRecordCount() : 0; }

bool TXDBTable::FindByKey(const Variant& Names, const Variant& Values) {
  if (!FFileDataSet || !FFileDataSet->Active()) return false;
  if (Names.GetType() != Variant::Type::Array || Values.GetType() != Variant::Type::Array) return false;
  const std::vector<Variant>& names = Names.AsArray();
  const std::vector<Variant>& values = Values.AsArray();
  if (values.size() != names.size()) return false;
  for (const Variant& value : values)
    if (value.IsEmptyOrNull()) return false;
  std::string key;
  for (std::size_t j = 0; j < names.size(); ++j) {
    std::string part = values[j].AsString();
    rt::PadRight(part, FFileDataSet->GetFieldSize(names[j].AsString()));
    key += part;
  }
  return Engine().FindRecord(key) == kTrue;
}

// ---- Editing ----

void TXDBTable::InternalCancel() {
  FInsertPending = false;
  FEditPending = false;
}

namespace {
// Runs an engine edit or insert; when it fails, the engine's pending record
// is dropped before the failure is passed on, so that the next post starts
// afresh (the framework still holds the values in its buffer).
template <class F>
void EngineChange(IFileDataSet& engine, F change) {
  try {
    change();
  } catch (...) {
    try {
      const Variant state = engine.GetState();
      if (state == kInsertState || state == kEditState) engine.Cancel();
    } catch (...) {
      // The change's own failure is the one to report.
    }
    throw;
  }
}
}  // namespace

void TXDBTable::InternalInsert() {
  FInsertPending = true;
  // The framework moved the record the user stood on one buffer down; the
  // bookmark it gave the new buffer is empty (this table keeps no framework
  // bookmarks).
  const TRecordBuffer active = ActiveBuffer();
  if (!active || GetBookmarkFlag(active) != bfInserted || ActiveRecord() + 1 > BufferCount()) return;
  const TRecordBuffer before = Buffer(ActiveRecord() + 1);
  if (HoldsFetchedRecord(before)) rt::WriteInt(active, FBookmarkOfs, rt::ReadInt(before, FBookmarkOfs));
}

void TXDBTable::InternalEdit() {
  FEditPending = true;
  FEditOriginal = ReadActiveRecordText();
}

void TXDBTable::InternalPost() {
  EngineChange(Engine(), [this] {
    const bool inserting = State() == dsInsert;
    if (inserting) FFileDataSet->Append();
    if (State() == dsEdit) FFileDataSet->Edit();
    // The engine read the record afresh to stand on it; the edit goes ahead
    // only while that is still the record the user began editing, so a
    // change another user stored meanwhile is never overwritten unseen.
    if (!inserting && !HoldsRecordAsRead(FEditOriginal)) throw EEngineError(kChangedByAnotherUser);
    const std::string rec = ReadActiveRecordText();
    for (const TField* field : Fields()) {
      if (field->FieldKind() != fkData) continue;
      TWarpField* accessor = FFileDataSet->WarpFieldByName(field->FieldName());
      if (!accessor) continue;
      const std::int32_t offset = FieldOffset(field->FieldName());
      if (inserting) {
        accessor->SetAsString(TypedValue(rt::Mid(rec, offset, field->Size())));
        continue;
      }
      // An edit writes only the fields whose text changed since the record
      // was read, so untouched ones keep what the file holds (leading blanks
      // included). A field the buffer does not hold whole (a record too
      // wide for a buffer is cut) cannot be told, and is left alone.
      const std::optional<std::string_view> now = rt::Span(rec, offset, field->Size());
      const std::optional<std::string_view> before = rt::Span(FEditOriginal, offset, field->Size());
      if (!now || !before || *now == *before) continue;
      accessor->SetAsString(TypedValue(*now));
    }
    if (FFileDataSet->Post()) {
      // The engine stands on the stored record, which may have moved (its
      // key changed) and renumbered others: the re-read that follows reads
      // every buffer again from it.
      FCurRecNo = FFileDataSet->GetRecNo();
      FEditPending = false;
    }
  });
}

void TXDBTable::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  if (Append) InternalLast();
  EngineChange(Engine(), [this, Buffer] {
    FFileDataSet->Append();
    const std::string rec = rt::UnpackSegments(Buffer);
    for (const TField* field : Fields()) {
      if (field->FieldKind() != fkData) continue;
      const std::int32_t offset = FieldOffset(field->FieldName());
      const std::string value(rt::Mid(rec, offset, field->Size()));
      if (TWarpField* accessor = FFileDataSet->WarpFieldByName(field->FieldName())) accessor->SetAsString(value);
    }
    // The new record becomes current, as after a post.
    if (FFileDataSet->Post()) FCurRecNo = FFileDataSet->GetRecNo();
  });
}

void TXDBTable::InternalDelete() {
  FFileDataSet->SetRecNo(FCurRecNo);
  // Only the record as the user saw it is deleted.
  if (!HoldsRecordAsRead(ReadActiveRecordText()))
    throw EEngineError("The record was changed by another user after you read it; it was not deleted. "
                       "Look at the record again, then delete it if you still want to.");
  FFileDataSet->Delete();
  const int recNo = Engine().GetRecordId().AsInteger();
  FCurRecNo = recNo;
  FFileDataSet->SetRecNo(recNo);
}

// ---- Provider updates ----

void TXDBTable::PSBeginWalk() {
  if (!Active() || !EngineReady()) return;
  // A record being edited is posted first, as the read's first move would.
  CheckBrowseMode();
  Engine().BeginWalk();
}

void TXDBTable::PSEndWalk() {
  if (EngineReady()) Engine().EndWalk();
}

bool TXDBTable::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  Delta->First();
  const int count = Delta->RecordCount();
  for (int row = 0; row < count; ++row) {
    try {
      switch (UpdateKind) {
        case ukModify:
          ModifyRow(Delta);
          break;
        case ukInsert:
          InsertRow(Delta);
          break;
        case ukDelete:
          DeleteRow(Delta);
          break;
      }
    } catch (...) {
      AbandonRow();
      throw;
    }
    Delta->Next();
  }
  return true;
}

void TXDBTable::KeyArrays(TDataSet* Delta, Variant& Names, Variant& Values) {
  int keyCount = 0;
  for (const TField* field : Delta->Fields())
    if (FFileDataSet->IsKeyField(field->FieldName())) ++keyCount;
  std::vector<TField*> keys;
  if (keyCount > 0) {
    // The key fields themselves, also when there is only one: a key search
    // with another field's value would find the wrong record or none.
    for (TField* field : Delta->Fields())
      if (FFileDataSet->IsKeyField(field->FieldName())) keys.push_back(field);
  } else {
    // A table without key fields offers its first field; the engine's key
    // search then finds nothing and the row is reported as failed.
    keys.push_back(Delta->Fields()[0]);
  }
  std::vector<Variant> names;
  std::vector<Variant> values;
  for (const TField* key : keys) {
    names.emplace_back(key->FieldName());
    values.push_back(key->OldValue());
  }
  Names = Variant::Array(std::move(names));
  Values = Variant::Array(std::move(values));
}

bool TXDBTable::HoldsRecordAsRead(const std::string& read) {
  const std::string now = BuildRecordText();
  for (const TField* field : Fields()) {
    if (field->FieldKind() != fkData) continue;
    const std::int32_t offset = FieldOffset(field->FieldName());
    const std::optional<std::string_view> before = rt::Span(read, offset, field->Size());
    const std::optional<std::string_view> after = rt::Span(now, offset, field->Size());
    // A field the buffer did not hold whole (a cut wide record) cannot be told.
    if (before && after && *before != *after) return false;
  }
  return true;
}

void TXDBTable::RequireOldValues(TDataSet* Delta, bool everyField) {
  for (const TField* field : Delta->Fields()) {
    if (!everyField && TextOf(field->Value()) == TextOf(field->OldValue())) continue;
    if (!Engine().FieldExists(field->FieldName()).AsBoolean()) continue;
    const std::string stored = Engine().GetFieldValue(field->FieldName()).AsString();
    if (Bare(stored) != Bare(TextOf(field->OldValue())))
      throw EDatabaseError("The record was changed by another user: field '" + field->FieldName() + "' now holds '" +
                           stored + "'. Your change was not applied; refresh to see the record as it is now.");
  }
}

void TXDBTable::ModifyRow(TDataSet* Delta) {
  Variant names;
  Variant values;
  KeyArrays(Delta, names, values);
  if (!FindByKey(names, values)) throw EDatabaseError(dbconsts::RecordNotFound);
  // A modification applies only while every field it changes still holds
  // the value the user started from; another user's change to a different
  // field of the record is kept.
  RequireOldValues(Delta, false);
  EngineChange(Engine(), [this, Delta] {
    FFileDataSet->Edit();
    for (const TField* field : Delta->Fields()) {
      // Unchanged fields are left as the file has them; changed ones are
      // written even when the new value is blank.
      if (TextOf(field->Value()) == TextOf(field->OldValue())) continue;
      if (TWarpField* accessor = FFileDataSet->WarpFieldByName(field->FieldName()))
        accessor->SetAsString(field->AsString());
    }
    FFileDataSet->Post();
  });
}

void TXDBTable::InsertRow(TDataSet* Delta) {
  Insert();
  for (const TField* field : Delta->Fields()) FieldByName(field->FieldName())->SetAsString(field->AsString());
  try {
    Post();
  } catch (const EAbort&) {
    // The re-read after a stored post may end in the silent abort; the
    // record is in the file by then.
    if (State() != dsBrowse) throw;
  }
}

void TXDBTable::DeleteRow(TDataSet* Delta) {
  Variant names;
  Variant values;
  KeyArrays(Delta, names, values);
  if (!FindByKey(names, values)) throw EDatabaseError(dbconsts::RecordNotFound);
  // A deletion applies only to the record as it was read.
  RequireOldValues(Delta, true);
  FFileDataSet->Delete();
}

void TXDBTable::AbandonRow() {
  try {
    const Variant state = Engine().GetState();
    if (state == kInsertState || state == kEditState) Engine().Cancel();
  } catch (...) {
  }
  if (State() == dsInsert || State() == dsEdit) {
    try {
      Cancel();
    } catch (...) {
    }
  }
}

}  // namespace qdb
