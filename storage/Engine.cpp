// The storage engine object.
#include "storage/Engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/Exceptions.h"
#include "storage/SchemaFile.h"
#include "storage/Text.h"

namespace qdb::storage {
namespace {

std::string ArgText(const Variant& value, const char* what) {
  try {
    return value.AsString();
  } catch (const EConvertError& error) {
    throw EEngineError(std::string(what) + ": " + error.Message());
  }
}

// A name argument's text; a text variant is read in place, without a copy
// (field lookups by name run for every field of every record read).
std::string_view NameArg(const Variant& value, std::string& scratch, const char* what) {
  if (const std::string* text = value.TextIf()) return *text;
  scratch = ArgText(value, what);
  return scratch;
}

int ArgInt(const Variant& value, const char* what) {
  try {
    return value.AsInteger();
  } catch (const EConvertError& error) {
    throw EEngineError(std::string(what) + ": " + error.Message());
  }
}

bool ArgBool(const Variant& value, const char* what) {
  try {
    return value.AsBoolean();
  } catch (const EConvertError& error) {
    throw EEngineError(std::string(what) + ": " + error.Message());
  }
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Whether the file at path starts like an SQLite database.
bool LooksLikeDatabase(const std::string& path) {
  static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  return in.read(head, sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The path with its extension (if any) replaced by ".SFD".
std::string SchemaPathBeside(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + ".SFD";
}

const char* TimingName(TCallTriggerTiming timing) {
  return TCallTriggerTimingNames().Names[static_cast<std::size_t>(timing)].c_str();
}

}  // namespace

Engine::Engine(SqlOpener opener) : opener_(std::move(opener)) {}

Engine::~Engine() = default;

template <class Body>
auto Engine::Guard(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EEngineError& error) {
    lastError_ = error.Message();
    throw;
  }
}

void Engine::Fail(const std::string& message) {
  lastError_ = message;
  throw EEngineError(message);
}

void Engine::Fire(const TEngineHandler& handler) {
  if (!handler) return;
  // A copy, so that a handler that registers another one runs to its end.
  const TEngineHandler call = handler;
  call();
}

void Engine::SetState(const char* state) {
  if (state_ == state) return;
  state_ = state;
  Fire(onStateChange_);
}

void Engine::RequireChangeable(const char* action) {
  if (!active_) Fail(std::string("Cannot ") + action + ": the table is not open");
  if (!file_) Fail(std::string("Cannot ") + action + ": the table is a definition only and holds no records");
  if (dataReadOnly_) Fail(std::string("Cannot ") + action + ": the table is read-only");
  if (Editing()) Fail(std::string("Cannot ") + action + ": post or cancel the record being " +
                      (state_ == kInsert ? "inserted" : "edited") + " first");
}

void Engine::RunTriggers(TCallTriggerTiming timing, const char* action) {
  if (!methods_) return;
  const bool before = timing == trgBeforeInsert || timing == trgBeforeEdit || timing == trgBeforeDelete ||
                      timing == trgBeforePost;
  // Indexes are re-read each round: a trigger may change the collection.
  for (int i = 0; i < methods_->Count(); ++i) {
    TDbProcItem* item = methods_->Items(i);
    if (!item->BeATrigger() || item->TriggerTime() != timing || !item->OnExecuteProc) continue;
    bool abortNextStep = false;
    const std::string name = item->ProcDescrip().empty() ? item->GetDisplayName() : item->ProcDescrip();
    item->OnExecuteProc(item, accessUser_, abortNextStep);
    if (abortNextStep && before)
      Fail("The trigger '" + name + "' (" + TimingName(timing) + ") stopped the " + action);
  }
}

// ---- Settings ----

void Engine::SetAccessUser(const Variant& user) {
  Guard([&] { accessUser_ = ArgText(user, "AccessUser"); });
}

void Engine::SetAccessFile(const Variant& path) {
  Guard([&] { accessFile_ = ArgText(path, "AccessFile"); });
}

void Engine::SetSchemaFileName(const Variant& path) {
  Guard([&] { schemaFile_ = ArgText(path, "SchemaFileName"); });
}

void Engine::SetDataReadOnly(const Variant& value) {
  Guard([&] {
    const bool readOnly = ArgBool(value, "DataReadOnly");
    if (active_ && readOnly != dataReadOnly_) Fail("DataReadOnly can be changed only while the table is closed");
    dataReadOnly_ = readOnly;
  });
}

void Engine::SetOrderByDesc(const Variant& value) {
  Guard([&] {
    const bool descending = ArgBool(value, "OrderByDesc");
    if (descending == orderByDesc_) return;
    orderByDesc_ = descending;
    if (!active_ || !file_) return;
    RebuildKeepingCursor();
    Fire(onDataChange_);
  });
}

void Engine::SetOptionA(const Variant& value) {
  Guard([&] { optionA_ = ArgBool(value, "OptionA"); });
}

void Engine::SetOptionB(const Variant& value) {
  Guard([&] { optionB_ = ArgBool(value, "OptionB"); });
}

// ---- Table ----

Variant Engine::Open() {
  if (active_) CloseTable();
  try {
    OpenTable();
  } catch (const EEngineError& error) {
    lastError_ = error.Message();
    CloseTable();
    return false;
  }
  lastError_.clear();
  SetState(kBrowse);
  return true;
}

void Engine::OpenTable() {
  if (!accessFile_.empty()) {
    if (!FileExists(accessFile_)) {
      if (dataReadOnly_)
        throw EEngineError("The data file '" + accessFile_ + "' does not exist (the table is read-only, so it is not created)");
      FieldList definition = fields_;
      if (definition.Empty() && !schemaFile_.empty()) definition = ReadSchemaFile(schemaFile_);
      if (definition.Empty())
        throw EEngineError("The data file '" + accessFile_ + "' does not exist and no fields are defined to create it");
      DataFile::Create(opener_, accessFile_, definition);
    }
    file_ = DataFile::Open(opener_, accessFile_, dataReadOnly_);
    fields_ = file_->Fields();
    activeFilter_ = filtered_ ? BuildFilterSql(filterLines_, fields_) : FilterSql{};
    active_ = true;
    RebuildView();
    pendingCount_ = 0;
    MoveCursor(view_.Count() > 0 ? 0 : -1);
    return;
  }
  if (schemaFile_.empty()) throw EEngineError("Cannot open the table: neither a data file nor a schema file is set");
  if (!FileExists(schemaFile_)) throw EEngineError("The schema file '" + schemaFile_ + "' does not exist");
  fields_ = ReadSchemaFile(schemaFile_);
  active_ = true;
  view_.Clear();
  MoveCursor(-1);
}

void Engine::CloseTable() {
  const bool wasActive = active_;
  ahead_.Clear();
  file_.reset();
  active_ = false;
  view_.Clear();
  pos_ = -1;
  currentId_ = 0;
  current_ = {};
  currentGone_ = false;
  pending_.clear();
  onPendingRecord_ = false;
  editId_ = editVersion_ = 0;
  pendingCount_ = 0;
  viewStale_ = false;
  if (wasActive) SetState(kInActive);
}

Variant Engine::Close() {
  CloseTable();
  return true;
}

// ---- Fields ----

Variant Engine::GetFieldName(const Variant& index) {
  return Guard([&]() -> Variant {
    const int i = ArgInt(index, "GetFieldName");
    if (i < 0 || i >= fields_.Count())
      Fail("Field index " + std::to_string(i) + " is out of range (the table has " + std::to_string(fields_.Count()) +
           " fields)");
    return fields_[i].name;
  });
}

Variant Engine::GetFieldSize(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const FieldDef* field = fields_.Find(NameArg(name, scratch, "GetFieldSize"));
    return field ? field->size : 0;
  });
}

Variant Engine::IsKeyField(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const FieldDef* field = fields_.Find(NameArg(name, scratch, "IsKeyField"));
    return field && field->isKey;
  });
}

Variant Engine::IsNotNullField(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const FieldDef* field = fields_.Find(NameArg(name, scratch, "IsNotNullField"));
    return field && field->notNull;
  });
}

Variant Engine::FieldExists(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    return fields_.Find(NameArg(name, scratch, "FieldExists")) != nullptr;
  });
}

Variant Engine::GetFieldValue(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const std::string_view fieldName = NameArg(name, scratch, "GetFieldValue");
    const int index = fields_.IndexOf(fieldName);
    if (index < 0) Fail("The table has no field '" + std::string(fieldName) + "'");
    const auto i = static_cast<std::size_t>(index);
    if (state_ == kInsert && onPendingRecord_) return pending_[i];
    if (pos_ < 0) return std::string();
    if (state_ == kEdit && currentId_ == editId_) return pending_[i];
    return currentGone_ ? std::string() : current_.values[i];
  });
}

void Engine::SetFieldValue(const Variant& name, const Variant& value) {
  Guard([&] {
    const std::string fieldName = ArgText(name, "SetFieldValue");
    const int index = fields_.IndexOf(fieldName);
    if (index < 0) Fail("The table has no field '" + fieldName + "'");
    if (!Editing())
      Fail("Cannot set the value of field '" + fields_[index].name + "': no record is being inserted or edited");
    if (value.GetType() == Variant::Type::Array)
      Fail("Cannot set the value of field '" + fields_[index].name + "': an array is not a field value");
    const std::string text = value.IsEmptyOrNull() ? std::string() : ArgText(value, "SetFieldValue");
    if (!IsValidUtf8(text)) Fail("The value for field '" + fields_[index].name + "' is not valid UTF-8 text");
    const std::string_view stored = StripTrailingBlanks(text);
    const std::size_t length = CodePointCount(stored);
    if (length > static_cast<std::size_t>(fields_[index].size))
      Fail("The value for field '" + fields_[index].name + "' is " + std::to_string(length) +
           " characters long; the field holds at most " + std::to_string(fields_[index].size));
    pending_[static_cast<std::size_t>(index)] = std::string(stored);
  });
}

Variant Engine::AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                         const Variant& extraFlag, IFileDataSet* linked, const Variant& extraText1,
                         const Variant& extraText2, const Variant& extraText3) {
  // The linked engine is a plain reference that this engine has no use
  // for; it is not kept, so nothing can dangle.
  (void)linked;
  if (active_) {
    lastError_ = "Fields cannot be added while the table is open";
    return false;
  }
  FieldDef field;
  try {
    field.name = ArgText(name, "AddField name");
    field.size = ArgInt(size, "AddField size");
    field.isKey = ArgBool(isKey, "AddField IsKey");
    field.notNull = !ArgBool(allowNull, "AddField AllowNull");
    field.extraFlag = ArgBool(extraFlag, "AddField ExtraFlag");
    field.extraTexts[0] = ArgText(extraText1, "AddField ExtraText1");
    field.extraTexts[1] = ArgText(extraText2, "AddField ExtraText2");
    field.extraTexts[2] = ArgText(extraText3, "AddField ExtraText3");
  } catch (const EEngineError& error) {
    lastError_ = error.Message();
    return false;
  }
  const std::string refused = fields_.Add(std::move(field));
  if (!refused.empty()) {
    lastError_ = refused;
    return false;
  }
  return true;
}

void Engine::SaveSchema(const Variant& path) {
  Guard([&] {
    std::string target = ArgText(path, "SaveSchema");
    if (target.empty()) Fail("Cannot save the schema: no file name is given");
    if (fields_.Empty()) Fail("Cannot save the schema to '" + target + "': no fields are defined");
    // A data file's name means "the schema beside it".
    if (EndsWithNoCase(target, ".XDB") || LooksLikeDatabase(target)) target = SchemaPathBeside(target);
    if (LooksLikeDatabase(target)) Fail("Cannot save the schema to '" + target + "': it is a data file");
    WriteSchemaFile(target, fields_);
  });
}

void Engine::LoadSchema(const Variant& path) {
  Guard([&] {
    const std::string source = ArgText(path, "LoadSchema");
    if (active_) Fail("Cannot load the schema '" + source + "' while the table is open");
    fields_ = ReadSchemaFile(source);
  });
}

// ---- View and cursor ----

void Engine::RebuildView() {
  ahead_.Clear();
  std::vector<std::int64_t> ids = file_->ListIds(activeFilter_);
  if (orderByDesc_) std::reverse(ids.begin(), ids.end());
  view_.Assign(std::move(ids));
  viewStale_ = false;
}

void Engine::RebuildKeepingCursor() {
  const int oldPos = pos_;
  const std::int64_t oldId = currentId_;
  // Sync the change marker first, so that what the rebuild reads is not
  // counted again as a later change.
  file_->ChangedByOthers();
  RebuildView();
  const int count = view_.Count();
  int position = -1;
  if (count > 0) {
    if (oldPos < 0) {
      position = 0;
    } else {
      const auto& ids = view_.Ids();
      const auto it = std::find(ids.begin(), ids.end(), oldId);
      position = it != ids.end() ? static_cast<int>(it - ids.begin()) : std::min(oldPos, count - 1);
    }
  }
  pos_ = position;
  ReadCurrent();
}

void Engine::NoticeExternalChanges() {
  if (file_ && file_->ChangedByOthers()) {
    ++pendingCount_;
    viewStale_ = true;
  }
}

void Engine::ReadCurrent(bool* othersChanged) {
  currentGone_ = false;
  if (pos_ < 0) {
    currentId_ = 0;
    current_ = {};
    if (othersChanged) *othersChanged = file_ && file_->ChangedByOthers();
    return;
  }
  currentId_ = view_.IdAt(pos_);
  if (!file_->Read(currentId_, current_, othersChanged)) {
    currentGone_ = true;
    current_.version = 0;
    current_.values.assign(static_cast<std::size_t>(fields_.Count()), std::string());
  }
}

bool Engine::ReadCurrentForMove(bool forward) {
  currentGone_ = false;
  const std::int64_t id = view_.IdAt(pos_);
  if (ahead_.Holds(pos_, id, file_->SeenDataVersion())) {
    // The change marker is read on every move; while it is the one read
    // with the batch, nobody committed since and the batch is what a read
    // would answer now.
    const bool changed = file_->ChangedByOthers();
    if (!changed) {
      TakeAhead(id);
      return false;
    }
    ahead_.Clear();
    ReadCurrent();
    return true;
  }
  if (!forward) {
    bool changed = false;
    ReadCurrent(&changed);
    return changed;
  }
  const int end = std::min(view_.Count(), pos_ + ahead_.BatchSize(pos_));
  ReadAhead::Batch& batch = ahead_.Start(pos_);
  batch.ids.assign(view_.Ids().begin() + pos_, view_.Ids().begin() + end);
  const bool changed = file_->ReadBatch(batch.ids, activeFilter_, orderByDesc_, batch.records, batch.found);
  ahead_.Seal(file_->SeenDataVersion());
  TakeAhead(id);
  return changed;
}

void Engine::TakeAhead(std::int64_t id) {
  currentId_ = id;
  if (!ahead_.Take(pos_, current_)) {
    currentGone_ = true;
    current_.version = 0;
    current_.values.assign(static_cast<std::size_t>(fields_.Count()), std::string());
  }
}

void Engine::MoveCursor(int position) {
  pos_ = position;
  ReadCurrent();
}

template <class Target>
void Engine::MoveApplyingChanges(Target target) {
  LeavePendingRecord();
  if (!file_) {
    MoveCursor(-1);
    return;
  }
  const int oldPos = pos_;
  const std::int64_t oldId = currentId_;
  bool changed = false;
  const int destination = target();
  if (destination != pos_ || pos_ < 0) {
    // Read the destination and look for other users' changes at once; the
    // common case (nothing changed) costs one read, or none when a forward
    // walk has the record read ahead.
    const bool forward = pos_ >= 0 && destination == pos_ + 1;
    pos_ = destination;
    if (pos_ >= 0)
      changed = ReadCurrentForMove(forward);
    else
      ReadCurrent(&changed);
  } else {
    changed = file_->ChangedByOthers();
  }
  if (changed || viewStale_ || pendingCount_ > 0) {
    // Bring the changes in from where the cursor was, then move in the new
    // view.
    pos_ = oldPos;
    currentId_ = oldId;
    RebuildKeepingCursor();
    pendingCount_ = 0;
    MoveCursor(target());
  }
}

void Engine::MovePositional(int position) {
  LeavePendingRecord();
  bool changed = false;
  if (position >= 0 && position < view_.Count()) {
    const bool forward = pos_ >= 0 && position == pos_ + 1;
    pos_ = position;
    changed = ReadCurrentForMove(forward);
  } else {
    changed = file_ && file_->ChangedByOthers();
  }
  if (changed) {
    ++pendingCount_;
    viewStale_ = true;
  }
}

void Engine::First() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return view_.Count() > 0 ? 0 : -1; });
    Fire(onDataChange_);
  });
}

void Engine::Last() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return view_.Count() - 1; });
    Fire(onDataChange_);
  });
}

void Engine::Next() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return pos_ < view_.Count() - 1 ? pos_ + 1 : pos_; });
    Fire(onDataChange_);
  });
}

void Engine::Prior() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return pos_ > 0 ? pos_ - 1 : view_.Count() > 0 ? 0 : -1; });
    Fire(onDataChange_);
  });
}

void Engine::SetRecNo(const Variant& recNo) {
  Guard([&] {
    const int number = ArgInt(recNo, "SetRecNo");
    if (!active_) return;
    MovePositional(number - 1);
    Fire(onDataChange_);
  });
}

void Engine::MoveTo(const Variant& recNo) {
  Guard([&] {
    const int number = ArgInt(recNo, "MoveTo");
    if (!active_) return;
    MovePositional(number - 1);
  });
}

void Engine::StepNext() {
  Guard([&] {
    if (!active_) return;
    MovePositional(pos_ < view_.Count() - 1 ? pos_ + 1 : -1);
  });
}

void Engine::StepPrior() {
  Guard([&] {
    if (!active_) return;
    MovePositional(pos_ > 0 ? pos_ - 1 : -1);
  });
}

Variant Engine::FindRecord(const Variant& keyText) {
  return Guard([&]() -> Variant {
    std::string text = ArgText(keyText, "FindRecord");
    if (!active_ || !file_ || fields_.KeyPositions().empty()) return false;
    NoticeExternalChanges();
    // The key text holds the key fields in field order, each padded to
    // its size; each part is compared without its trailing blanks.
    std::string_view rest = text;
    std::vector<std::string_view> parts;
    for (const int position : fields_.KeyPositions()) {
      const std::string_view part = StripTrailingBlanks(TakeCodePoints(rest, static_cast<std::size_t>(fields_[position].size)));
      if (part.empty()) return false;
      parts.push_back(part);
    }
    if (!StripTrailingBlanks(rest).empty()) return false;
    std::int64_t id = 0;
    StoredRecord record;
    if (!file_->FindByKey(parts, id, record)) return false;
    const int position = view_.PositionOf(id);
    if (position < 0) return false;
    LeavePendingRecord();
    pos_ = position;
    currentId_ = id;
    current_ = std::move(record);
    currentGone_ = false;
    return true;
  });
}

Variant Engine::GetRecordChanged() {
  return Guard([&]() -> Variant {
    if (!active_ || !file_ || pos_ < 0) return false;
    if (state_ == kInsert && onPendingRecord_) return false;
    if (currentGone_) return true;
    const std::int64_t readVersion = state_ == kEdit && currentId_ == editId_ ? editVersion_ : current_.version;
    const std::optional<std::int64_t> stored = file_->Version(currentId_);
    return !stored || *stored != readVersion;
  });
}

// ---- Editing ----

void Engine::Append() {
  Guard([&] {
    RequireChangeable("append a record");
    RunTriggers(trgBeforeInsert, "Append");
    pending_.assign(static_cast<std::size_t>(fields_.Count()), std::string());
    onPendingRecord_ = true;
    SetState(kInsert);
    RunTriggers(trgAfterInsert, "Append");
    Fire(onDataChange_);
  });
}

void Engine::Edit() {
  Guard([&] {
    if (state_ == kEdit) return;
    RequireChangeable("edit the record");
    if (pos_ < 0) Fail("Cannot edit: there is no record");
    if (currentGone_) Fail("Cannot edit: the record was deleted by another user");
    RunTriggers(trgBeforeEdit, "Edit");
    pending_ = current_.values;
    editId_ = currentId_;
    editVersion_ = current_.version;
    editKey_ = KeyValues(current_.values);
    SetState(kEdit);
    RunTriggers(trgAfterEdit, "Edit");
  });
}

void Engine::Delete() {
  Guard([&] {
    RequireChangeable("delete the record");
    if (pos_ < 0) Fail("Cannot delete: there is no record");
    RunTriggers(trgBeforeDelete, "Delete");
    ahead_.Clear();
    {
      DataFile::WriteTransaction transaction(*file_);
      NoticeExternalChanges();
      file_->Remove(currentId_);
      transaction.Commit();
    }
    view_.Erase(pos_);
    MoveCursor(std::min(pos_, view_.Count() - 1));
    RunTriggers(trgAfterDelete, "Delete");
    Fire(onDataChange_);
  });
}

std::vector<std::string> Engine::KeyValues(const std::vector<std::string>& values) const {
  std::vector<std::string> key;
  for (const int position : fields_.KeyPositions()) key.push_back(values[static_cast<std::size_t>(position)]);
  return key;
}

void Engine::Validate() const {
  for (int i = 0; i < fields_.Count(); ++i) {
    if (!pending_[static_cast<std::size_t>(i)].empty()) continue;
    const FieldDef& field = fields_[i];
    if (field.isKey) throw EEngineError("Field '" + field.name + "' is a key field and must not be blank");
    if (field.notNull) throw EEngineError("Field '" + field.name + "' must not be blank");
  }
}

Variant Engine::Post() {
  return Guard([&]() -> Variant {
    if (!active_ || !Editing()) return false;
    Fire(onCollectValues_);
    if (!Editing()) return false;  // the handler cancelled
    RunTriggers(trgBeforePost, "Post");
    Validate();
    const bool inserting = state_ == kInsert;
    std::int64_t id = editId_;
    std::int64_t version = editVersion_ + 1;
    Placement placement;
    ahead_.Clear();
    {
      DataFile::WriteTransaction transaction(*file_);
      NoticeExternalChanges();
      if (inserting) {
        id = file_->Insert(pending_);
        version = 1;
      } else {
        switch (file_->Update(editId_, editVersion_, pending_)) {
          case DataFile::UpdateResult::Stored: break;
          case DataFile::UpdateResult::Changed:
            Fail("The record was changed by another user after you began editing it; your changes were not stored. "
                 "Cancel, then edit the record again.");
          case DataFile::UpdateResult::Gone:
            Fail("The record was deleted by another user after you began editing it; your changes were not stored.");
        }
      }
      placement = PlanPlacement(id, inserting);
      transaction.Commit();
    }
    ApplyPlacement(placement, id, version);
    pending_.clear();
    onPendingRecord_ = false;
    editId_ = editVersion_ = 0;
    SetState(kBrowse);
    RunTriggers(trgAfterPost, "Post");
    Fire(onPostDone_);
    Fire(onDataChange_);
    return true;
  });
}

int Engine::SortedPosition(std::int64_t id, const std::vector<std::string>& values, int skip) {
  const auto& ids = view_.Ids();
  const int count = view_.Count() - (skip >= 0 ? 1 : 0);
  const std::vector<std::string> key = KeyValues(values);
  std::vector<std::string> probe;
  // Whether the record comes before the one at logical position p.
  auto before = [&](int p) {
    const std::int64_t other = ids[static_cast<std::size_t>(skip >= 0 && p >= skip ? p + 1 : p)];
    bool less;
    if (key.empty()) {
      less = id < other;
    } else if (!file_->ReadKey(other, probe)) {
      less = false;  // a record another user removed: place the new one after it
    } else {
      less = key != probe ? key < probe : id < other;
    }
    return orderByDesc_ ? !less : less;
  };
  // Records mostly arrive at the end: one look settles that case.
  if (count == 0 || !before(count - 1)) return count;
  int lo = 0, hi = count - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (before(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

Engine::Placement Engine::PlanPlacement(std::int64_t id, bool inserted) {
  Placement placement;
  const bool filtering = !activeFilter_.where.empty();
  if (!inserted) placement.erase = pos_ >= 0 && currentId_ == id ? pos_ : view_.PositionOf(id);
  const bool keyChanged = !inserted && KeyValues(pending_) != editKey_;
  if (placement.erase >= 0 && !keyChanged && !filtering) {
    // An edit that keeps its key keeps its place.
    placement.insert = placement.erase;
    placement.erase = -1;
    placement.stays = true;
    return placement;
  }
  if (filtering && !file_->Matches(id, activeFilter_)) {
    placement.anchor = placement.erase >= 0 ? placement.erase : pos_;
    return placement;
  }
  placement.insert = SortedPosition(id, pending_, placement.erase);
  return placement;
}

void Engine::ApplyPlacement(const Placement& placement, std::int64_t id, std::int64_t version) {
  ahead_.Clear();
  if (placement.erase >= 0) view_.Erase(placement.erase);
  if (placement.insert < 0) {
    // The stored record no longer meets the filter: stand where it was.
    MoveCursor(view_.Count() == 0 ? -1 : std::clamp(placement.anchor, 0, view_.Count() - 1));
    return;
  }
  if (!placement.stays) view_.Insert(placement.insert, id);
  // The stored values are the pending ones: no need to read them back.
  pos_ = placement.insert;
  currentId_ = id;
  current_.version = version;
  current_.values = pending_;
  currentGone_ = false;
}

void Engine::Cancel() {
  Guard([&] {
    if (!Editing()) return;
    SetState(kCancel);
    pending_.clear();
    onPendingRecord_ = false;
    editId_ = editVersion_ = 0;
    SetState(kBrowse);
    Fire(onDataChange_);
  });
}

void Engine::ResumeInsert() {
  if (state_ == kInsert) onPendingRecord_ = true;
}

Variant Engine::GetPendingCount() {
  return Guard([&]() -> Variant {
    if (active_) NoticeExternalChanges();
    return pendingCount_;
  });
}

void Engine::ReleasePending() {
  Guard([&] {
    if (!active_ || pendingCount_ == 0) return;
    --pendingCount_;
    if (viewStale_ || file_->ChangedByOthers()) RebuildKeepingCursor();
    Fire(onDataChange_);
  });
}

// ---- Filter ----

void Engine::SetFiltered(const Variant& value) {
  Guard([&] {
    const bool on = ArgBool(value, "SetFiltered");
    if (!on && !filtered_) return;
    if (active_ && file_) {
      activeFilter_ = on ? BuildFilterSql(filterLines_, fields_) : FilterSql{};
      filtered_ = on;
      RebuildKeepingCursor();
      pendingCount_ = 0;
      Fire(onDataChange_);
    } else {
      filtered_ = on;
    }
  });
}

void Engine::ClearFilter() {
  Guard([&] {
    filterLines_.clear();
    if (active_ && file_ && filtered_) {
      activeFilter_ = {};
      RebuildKeepingCursor();
      pendingCount_ = 0;
      Fire(onDataChange_);
    }
  });
}

Variant Engine::AddFilterLine(const Variant& line) {
  return Guard([&]() -> Variant {
    FilterCondition condition = ParseFilterLine(ArgText(line, "AddFilterLine"));
    // The field is checked against the fields known now; with none known
    // yet, it is checked when the filter is switched on.
    if (!fields_.Empty()) BuildFilterSql({condition}, fields_);
    filterLines_.push_back(std::move(condition));
    return true;
  });
}

Variant Engine::ExecuteProc(const Variant& procDescrip) {
  return Guard([&]() -> Variant {
    const std::string name = ArgText(procDescrip, "ExecuteProc");
    if (!methods_) return false;
    for (int i = 0; i < methods_->Count(); ++i) {
      TDbProcItem* item = methods_->Items(i);
      if (item->BeATrigger() || item->ProcDescrip() != name) continue;
      bool abortNextStep = false;
      if (item->OnExecuteProc) item->OnExecuteProc(item, accessUser_, abortNextStep);
      return true;
    }
    return false;
  });
}

}  // namespace qdb::storage
