// The recording fake engine: call log, script, and the engine's rules over
// the in-memory table.
#include "tests/support/RecordingEngine.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/Exceptions.h"

namespace qdb::test {

namespace {

// State names that GetState reports; kCancel is only passed through inside DoCancel.
const char* const kInActive = "InActive";
const char* const kBrowse = "Browse";
const char* const kInsert = "Insert";
const char* const kEdit = "Edit";
const char* const kCancel = "Cancel";

// The operation names Script and Unscript accept. Any other name throws invalid_argument at once,
// rather than leaving a reply that no call would ever use.
const std::set<std::string>& KnownOperations() {
  static const std::set<std::string> names{"SetOnDataChange",
                                           "SetOnCollectValues",
                                           "SetOnStateChange",
                                           "SetOnPostDone",
                                           "SetDBMethods",
                                           "GetAccessUser",
                                           "SetAccessUser",
                                           "SetAccessFile",
                                           "SetSchemaFileName",
                                           "GetDataReadOnly",
                                           "SetDataReadOnly",
                                           "GetOrderByDesc",
                                           "SetOrderByDesc",
                                           "SetOptionA",
                                           "SetOptionB",
                                           "Open",
                                           "Close",
                                           "GetActive",
                                           "GetState",
                                           "GetFieldCount",
                                           "GetFieldName",
                                           "GetFieldSize",
                                           "IsKeyField",
                                           "IsNotNullField",
                                           "FieldExists",
                                           "GetFieldValue",
                                           "SetFieldValue",
                                           "AddField",
                                           "SaveSchema",
                                           "LoadSchema",
                                           "GetRecordCount",
                                           "First",
                                           "Prior",
                                           "Next",
                                           "Last",
                                           "GetRecNo",
                                           "SetRecNo",
                                           "StepNext",
                                           "StepPrior",
                                           "MoveTo",
                                           "GetBof",
                                           "GetEof",
                                           "GetIsFirst",
                                           "GetIsLast",
                                           "FindRecord",
                                           "GetRecordId",
                                           "GetRecordChanged",
                                           "Append",
                                           "Edit",
                                           "Delete",
                                           "Post",
                                           "Cancel",
                                           "ResumeInsert",
                                           "GetPendingCount",
                                           "ReleasePending",
                                           "GetFiltered",
                                           "SetFiltered",
                                           "ClearFilter",
                                           "AddFilterLine",
                                           "GetLastError",
                                           "ExecuteProc"};
  return names;
}

bool IsBeforeTiming(TCallTriggerTiming timing) {
  // Only at these timings does a trigger's abort flag stop the operation; an abort at an
  // after-timing is ignored.
  return timing == trgBeforeInsert || timing == trgBeforeEdit || timing == trgBeforeDelete || timing == trgBeforePost;
}

std::string ValueText(const Variant& value) {
  // Unassigned and Null are stored as an empty value; an array cannot be stored and raises an
  // engine error, which Run records as the last error.
  switch (value.GetType()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null: return "";
    case Variant::Type::Array: throw EEngineError("A list of values cannot be stored in a field");
    default: return value.AsString();
  }
}

}  // namespace

// ---- Call texts ----

std::string VariantText(const Variant& value) {
  // Renders arguments for the call log. A text is quoted with inner quotes doubled, so O'Brien
  // gives 'O''Brien'. Booleans give True or False, and arrays give their items in brackets.
  switch (value.GetType()) {
    case Variant::Type::Unassigned: return "Unassigned";
    case Variant::Type::Null: return "Null";
    case Variant::Type::Text: {
      std::string quoted = "'";
      for (char c : value.AsString()) {
        quoted += c;
        if (c == '\'') quoted += '\'';
      }
      return quoted + "'";
    }
    case Variant::Type::Integer: return std::to_string(value.AsInteger());
    case Variant::Type::Boolean: return value.AsBoolean() ? "True" : "False";
    case Variant::Type::Double: {
      std::string text = value.AsString();
      // A double must not read like an integer: the type is what a test checks.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    case Variant::Type::Array: {
      std::string text = "[";
      // Items after the first are separated by ", "; nested arrays render the same way.
      for (const Variant& item : value.AsArray()) text += (text.size() > 1 ? ", " : "") + VariantText(item);
      return text + "]";
    }
  }
  return "?";
}

// The object argument is inserted at objectIndex as "obj" or "nil", or last when the index is past
// the arguments. SetDBMethods is logged as "SetDBMethods(obj)". A call without parts is just its
// name, such as "First".
std::string EngineCall::Text() const {
  std::vector<std::string> parts;
  for (const Variant& arg : args) parts.push_back(VariantText(arg));
  if (objectIndex >= 0) {
    parts.insert(parts.begin() + std::min<size_t>(objectIndex, parts.size()), object ? "obj" : "nil");
  }
  if (parts.empty()) return name;
  std::string text = name + "(";
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  return text + ")";
}

// ---- Table set-up and inspection ----

RecordingEngine::RecordingEngine() = default;
RecordingEngine::~RecordingEngine() = default;

// Resets open state, cursor and edit state without running any handler, then stores the rows with
// trailing blanks trimmed. No CheckRow runs, so setup may hold blank or duplicate keys.
void RecordingEngine::SetTable(std::vector<FakeField> fields, std::vector<std::vector<std::string>> rows) {
  active_ = false;
  state_ = kInActive;
  currentId_ = -1;
  snapshot_.clear();
  pending_.clear();
  table_.Define(std::move(fields));
  for (auto& row : rows) {
    for (std::string& value : row) value = TrimRight(value);
    table_.Insert(std::move(row));
  }
}

std::vector<std::vector<std::string>> RecordingEngine::Rows() const {
  std::vector<std::vector<std::string>> rows;
  // Rows come in view order, so the current filter and descending order apply.
  for (int n = 1; n <= table_.Count(); ++n) rows.push_back(table_.At(n).values);
  return rows;
}

// Stores a change as another user would. Raising the row's version makes a later Post of an edit
// read before it fail, and GetRecordChanged answer true. The count behind GetPendingCount grows by
// one. A recNo outside the view throws out_of_range.
void RecordingEngine::ChangeByOtherUser(int recNo, const std::string& field, const std::string& value) {
  const FakeRow& row = table_.At(recNo);
  int index = table_.FieldIndex(field);
  if (index < 0) throw std::invalid_argument("ChangeByOtherUser: unknown field " + field);
  std::vector<std::string> values = row.values;
  values[index] = TrimRight(value);
  table_.Update(row.id, std::move(values));
  ++pendingChanges_;
}

int RecordingEngine::RecNo() const {
  // -1 when there is no current row, and also when the current row is filtered out of the view.
  return currentId_ >= 0 ? table_.RecNoOf(currentId_) : -1;
}

bool RecordingEngine::HasHandler(EngineHandler which) const {
  switch (which) {
    case EngineHandler::DataChange: return static_cast<bool>(onDataChange_);
    case EngineHandler::CollectValues: return static_cast<bool>(onCollectValues_);
    case EngineHandler::StateChange: return static_cast<bool>(onStateChange_);
    case EngineHandler::PostDone: return static_cast<bool>(onPostDone_);
  }
  return false;
}

void RecordingEngine::Fire(EngineHandler which) {
  // Lets a test run a registered handler without any engine operation.
  Notify(which);
}

Variant RecordingEngine::Setting(const std::string& name) const {
  auto it = settings_.find(name);
  // A setting never set answers an empty Variant.
  return it == settings_.end() ? Variant() : it->second;
}

// ---- Script and log ----

void RecordingEngine::Script(const std::string& op, Reply reply, bool once) {
  // Replies queued with once are used in order, one per call, before any kept reply; a second kept
  // reply for the same operation replaces the first.
  if (!KnownOperations().count(op)) throw std::invalid_argument("RecordingEngine: no operation named " + op);
  if (once) {
    onceAnswers_[op].push_back(std::move(reply));
  } else {
    answers_[op] = std::move(reply);
  }
}

void RecordingEngine::Answer(const std::string& op, Variant value) {
  Script(op, Reply{Reply::Kind::Value, std::move(value), {}, {}}, false);
}

void RecordingEngine::AnswerWith(const std::string& op, Callback callback) {
  Script(op, Reply{Reply::Kind::Callback, {}, std::move(callback), {}}, false);
}

void RecordingEngine::AnswerOnce(const std::string& op, Variant value) {
  Script(op, Reply{Reply::Kind::Value, std::move(value), {}, {}}, true);
}

void RecordingEngine::Fail(const std::string& op, std::string message) {
  Script(op, Reply{Reply::Kind::Failure, {}, {}, std::move(message)}, false);
}

void RecordingEngine::FailOnce(const std::string& op, std::string message) {
  Script(op, Reply{Reply::Kind::Failure, {}, {}, std::move(message)}, true);
}

void RecordingEngine::Unscript(const std::string& op) {
  if (!KnownOperations().count(op)) throw std::invalid_argument("RecordingEngine: no operation named " + op);
  // Removes both the kept reply and any once replies still queued.
  answers_.erase(op);
  onceAnswers_.erase(op);
}

std::vector<std::string> RecordingEngine::CallNames() const {
  std::vector<std::string> names;
  for (const EngineCall& call : calls_) names.push_back(call.name);
  return names;
}

std::vector<std::string> RecordingEngine::CallTexts() const {
  std::vector<std::string> texts;
  for (const EngineCall& call : calls_) texts.push_back(call.Text());
  return texts;
}

bool RecordingEngine::IsQuery(const std::string& op) {
  // Names starting with Get or Is, and FieldExists, count as queries.
  return op.rfind("Get", 0) == 0 || op.rfind("Is", 0) == 0 || op == "FieldExists";
}

// Every public operation goes through Run. It logs the call, shows it to the observer, then
// answers with a queued once reply, else a kept reply, else the built-in rule. A scripted reply
// skips the built-in rule, so table and cursor stay unchanged.
Variant RecordingEngine::Run(EngineCall call, const std::function<Variant()>& builtIn) {
  // Queries stay out of the call log unless recordQueries_ is set; the observer still sees them.
  if (recordQueries_ || !IsQuery(call.name)) calls_.push_back(call);
  if (observer_) observer_(call);

  std::optional<Reply> reply;
  // A queue whose replies are all used falls through to the kept reply.
  if (auto once = onceAnswers_.find(call.name); once != onceAnswers_.end() && !once->second.empty()) {
    reply = std::move(once->second.front());
    once->second.pop_front();
  } else if (auto kept = answers_.find(call.name); kept != answers_.end()) {
    reply = kept->second;
  }
  if (!reply) {
    try {
      // Only EEngineError updates lastError_; other exceptions, such as out_of_range from
      // FakeTable::At, pass through without touching it.
      return builtIn();
    } catch (const EEngineError& error) {
      lastError_ = error.Message();
      throw;
    }
  }
  switch (reply->kind) {
    case Reply::Kind::Value: return reply->value;
    case Reply::Kind::Callback: return reply->callback(call);
    // A scripted failure sets lastError_ just as a built-in engine error does.
    case Reply::Kind::Failure: lastError_ = reply->message; throw EEngineError(reply->message);
  }
  return Variant();
}

Variant RecordingEngine::Run(const std::string& name, std::vector<Variant> args,
                             const std::function<Variant()>& builtIn) {
  return Run(EngineCall{name, std::move(args)}, builtIn);
}

// ---- Rules ----

int RecordingEngine::FieldOrRaise(const Variant& name) const {
  int index = table_.FieldIndex(name.AsString());
  if (index < 0) throw EEngineError("Field '" + name.AsString() + "' not found");
  return index;
}

void RecordingEngine::RequireActive(const char* op) const {
  if (!active_) throw EEngineError(std::string(op) + ": the table is not open");
}

void RecordingEngine::RequireWritable(const char* op) const {
  if (dataReadOnly_) throw EEngineError(std::string("The table is read-only: ") + op + " is not allowed");
}

void RecordingEngine::SetState(const std::string& state) {
  // Setting the state it already has raises no StateChange event.
  if (state_ == state) return;
  state_ = state;
  Notify(EngineHandler::StateChange);
}

void RecordingEngine::Notify(EngineHandler which) {
  // A copy: the handler may register another one while it runs.
  TEngineHandler handler;
  switch (which) {
    case EngineHandler::DataChange: handler = onDataChange_; break;
    case EngineHandler::CollectValues: handler = onCollectValues_; break;
    case EngineHandler::StateChange: handler = onStateChange_; break;
    case EngineHandler::PostDone: handler = onPostDone_; break;
  }
  if (handler) handler();
}

// Takes a snapshot of the row's values and version. Browse reads come from this snapshot, so a
// change by another user stays unseen until the cursor stands on the row again. A number outside 1
// to Count clears the current row.
void RecordingEngine::StandOn(int recNo) {
  if (recNo >= 1 && recNo <= table_.Count()) {
    const FakeRow& row = table_.At(recNo);
    currentId_ = row.id;
    snapshot_ = row.values;
    snapshotVersion_ = row.version;
  } else {
    currentId_ = -1;
    snapshot_.clear();
    snapshotVersion_ = 0;
  }
}

void RecordingEngine::RefreshView() {
  // Moves to the first row only when the current row has left the view. A row still in view keeps
  // its position and its old snapshot.
  if (RecNo() < 0) StandOn(table_.Count() > 0 ? 1 : -1);
}

bool RecordingEngine::OnPendingValues() const {
  // Field reads show the pending values during an insert the cursor has not left, or during an
  // edit while still on the edited row; otherwise they show the snapshot.
  return (state_ == kInsert && onPendingInsert_) || (state_ == kEdit && currentId_ == editedId_);
}

// Runs, in list order and with the access user, each trigger of the given timing that has a
// handler. An abort at a before-timing throws, so nothing of the operation has changed yet.
void RecordingEngine::RunTriggers(TCallTriggerTiming timing, const char* op) {
  if (!methods_) return;
  std::string user = Setting("AccessUser").AsString();
  for (int i = 0; i < methods_->Count(); ++i) {
    TDbProcItem* item = methods_->Items(i);
    if (!item->BeATrigger() || item->TriggerTime() != timing || !item->OnExecuteProc) continue;
    bool abort = false;
    item->OnExecuteProc(item, user, abort);
    if (abort && IsBeforeTiming(timing)) {
      throw EEngineError("Trigger '" + item->ProcDescrip() + "' stopped " + op);
    }
  }
}

// Does nothing on a closed table, not even an event. The target is computed only after
// ApplyPending has run. Moving ends reads of a pending insert.
void RecordingEngine::NotifyingMove(const std::function<int()>& target) {
  if (!active_) return;
  ApplyPending();
  StandOn(target());
  onPendingInsert_ = false;
  Notify(EngineHandler::DataChange);
}

Variant RecordingEngine::DoOpen() {
  // Reopening passes through InActive, so a StateChange handler sees InActive and then Browse.
  if (active_) {
    // Reopening: the table is closed first, so the state passes through "InActive".
    active_ = false;
    pending_.clear();
    SetState(kInActive);
  }
  if (table_.Fields().empty()) {
    lastError_ = "Cannot open the table: no fields are defined";
    // Returns false instead of throwing, so the message is stored here rather than by Run.
    return false;
  }
  active_ = true;
  lastError_.clear();
  ApplyPending();
  StandOn(table_.Count() > 0 ? 1 : -1);
  SetState(kBrowse);
  return true;
}

// Checks run in order open, writable, Browse. A before-insert trigger can still stop the append
// before pending_ is touched. The new record starts with one empty value per field.
void RecordingEngine::DoAppend() {
  RequireActive("Append");
  RequireWritable("Append");
  if (state_ != kBrowse) throw EEngineError("Append: the table is in state " + state_);
  RunTriggers(trgBeforeInsert, "Append");
  pending_.assign(table_.Fields().size(), std::string());
  onPendingInsert_ = true;
  SetState(kInsert);
  RunTriggers(trgAfterInsert, "Append");
  Notify(EngineHandler::DataChange);
}

void RecordingEngine::DoEdit() {
  // Returning first means a second Edit runs no checks and no triggers again.
  if (state_ == kEdit) return;  // already editing: nothing to start
  RequireActive("Edit");
  RequireWritable("Edit");
  if (state_ != kBrowse) throw EEngineError("Edit: the table is in state " + state_);
  if (currentId_ < 0) throw EEngineError("Edit: there is no current record");
  RunTriggers(trgBeforeEdit, "Edit");
  pending_ = snapshot_;
  editedId_ = currentId_;
  // The version read at Edit is kept, so Post can refuse when another user stored a change in
  // between.
  editedVersion_ = snapshotVersion_;
  SetState(kEdit);
  RunTriggers(trgAfterEdit, "Edit");
}

// Removes the row at once, with no Post. Deleting record 2 of 3 stands on the old third, now
// record 2. Deleting the last of 3 stands on the new last, record 2. Deleting the only row gives
// min(1, 0) = 0, so no current row.
void RecordingEngine::DoDelete() {
  RequireActive("Delete");
  RequireWritable("Delete");
  if (state_ != kBrowse) throw EEngineError("Delete: the table is in state " + state_);
  if (currentId_ < 0) throw EEngineError("Delete: there is no current record");
  RunTriggers(trgBeforeDelete, "Delete");
  int position = RecNo();
  table_.Remove(currentId_);
  // The record after the deleted one, else the new last one, else none.
  StandOn(std::min(position, table_.Count()));
  RunTriggers(trgAfterDelete, "Delete");
  Notify(EngineHandler::DataChange);
}

// Returns false, not an error, when closed or not editing. The CollectValues handler runs before
// any check and may leave the edit states, which is checked again next.
Variant RecordingEngine::DoPost() {
  if (!active_ || (state_ != kInsert && state_ != kEdit)) return false;
  Notify(EngineHandler::CollectValues);
  if (state_ != kInsert && state_ != kEdit) return false;  // the handler cancelled
  RunTriggers(trgBeforePost, "Post");
  std::int64_t id;
  if (state_ == kInsert) {
    std::string error = table_.CheckRow(pending_);
    if (!error.empty()) throw EEngineError(error);
    id = table_.Insert(pending_);
  } else {
    const FakeRow* row = table_.Find(editedId_);
    // A row that is gone, or whose version moved since Edit, is refused. The state stays Edit and
    // pending_ is kept.
    if (!row || row->version != editedVersion_) {
      throw EEngineError("The record was changed by another user since it was read; the change was not stored");
    }
    std::string error = table_.CheckRow(pending_, editedId_);
    if (!error.empty()) throw EEngineError(error);
    id = editedId_;
    table_.Update(id, pending_);
  }
  int position = RecNo();
  int stored = table_.RecNoOf(id);
  // Stands on the stored row's new place. If it is filtered out, the old position is clamped to 1
  // through Count: old position 3 with 2 rows left gives 2, and an empty view gives 0, no current
  // row.
  StandOn(stored > 0 ? stored : std::min(std::max(position, 1), table_.Count()));
  pending_.clear();
  onPendingInsert_ = false;
  editedId_ = -1;
  SetState(kBrowse);
  // After-post triggers run once the state is back to Browse; PostDone then fires before
  // DataChange.
  RunTriggers(trgAfterPost, "Post");
  Notify(EngineHandler::PostDone);
  Notify(EngineHandler::DataChange);
  return true;
}

void RecordingEngine::DoCancel() {
  if (state_ != kInsert && state_ != kEdit) return;
  // Passing through Cancel gives a StateChange handler two events: to Cancel, then to Browse.
  SetState(kCancel);
  pending_.clear();
  onPendingInsert_ = false;
  editedId_ = -1;
  SetState(kBrowse);
  Notify(EngineHandler::DataChange);
}

// ---- IFileDataSet: registrations ----

void RecordingEngine::SetOnDataChange(TEngineHandler handler) {
  // The log records only whether a handler was given, as True or False.
  Run("SetOnDataChange", {static_cast<bool>(handler)}, [&] {
    onDataChange_ = std::move(handler);
    return Variant();
  });
}

void RecordingEngine::SetOnCollectValues(TEngineHandler handler) {
  Run("SetOnCollectValues", {static_cast<bool>(handler)}, [&] {
    onCollectValues_ = std::move(handler);
    return Variant();
  });
}

void RecordingEngine::SetOnStateChange(TEngineHandler handler) {
  Run("SetOnStateChange", {static_cast<bool>(handler)}, [&] {
    onStateChange_ = std::move(handler);
    return Variant();
  });
}

void RecordingEngine::SetOnPostDone(TEngineHandler handler) {
  Run("SetOnPostDone", {static_cast<bool>(handler)}, [&] {
    onPostDone_ = std::move(handler);
    return Variant();
  });
}

void RecordingEngine::SetDBMethods(TDbMethods* methods) {
  // The methods object is logged as obj or nil; only the pointer is kept, it is not owned.
  Run(EngineCall{"SetDBMethods", {}, methods, 0}, [&] {
    methods_ = methods;
    return Variant();
  });
}

// ---- Settings ----

Variant RecordingEngine::GetAccessUser() {
  return Run("GetAccessUser", {}, [&] { return Variant(Setting("AccessUser").AsString()); });
}

void RecordingEngine::SetAccessUser(const Variant& user) {
  // The built-in rule answers the value it stored.
  Run("SetAccessUser", {user}, [&] { return settings_["AccessUser"] = user; });
}

void RecordingEngine::SetAccessFile(const Variant& path) {
  Run("SetAccessFile", {path}, [&] { return settings_["AccessFile"] = path; });
}

void RecordingEngine::SetSchemaFileName(const Variant& path) {
  Run("SetSchemaFileName", {path}, [&] { return settings_["SchemaFileName"] = path; });
}

Variant RecordingEngine::GetDataReadOnly() {
  return Run("GetDataReadOnly", {}, [&] { return Variant(dataReadOnly_); });
}

void RecordingEngine::SetDataReadOnly(const Variant& value) {
  Run("SetDataReadOnly", {value}, [&] {
    bool readOnly = value.AsBoolean();
    // Setting the same value while open passes; only a change needs a closed table.
    if (active_ && readOnly != dataReadOnly_) {
      throw EEngineError("DataReadOnly can be changed only while the table is closed");
    }
    dataReadOnly_ = readOnly;
    return Variant();
  });
}

Variant RecordingEngine::GetOrderByDesc() {
  return Run("GetOrderByDesc", {}, [&] { return Variant(table_.Descending()); });
}

void RecordingEngine::SetOrderByDesc(const Variant& value) {
  Run("SetOrderByDesc", {value}, [&] {
    bool descending = value.AsBoolean();
    // An unchanged order does nothing. A change keeps the current row if it stays in view, and
    // fires DataChange only when open.
    if (descending == table_.Descending()) return Variant();
    table_.SetDescending(descending);
    RefreshView();
    if (active_) Notify(EngineHandler::DataChange);
    return Variant();
  });
}

void RecordingEngine::SetOptionA(const Variant& value) {
  Run("SetOptionA", {value}, [&] { return settings_["OptionA"] = value; });
}

void RecordingEngine::SetOptionB(const Variant& value) {
  Run("SetOptionB", {value}, [&] { return settings_["OptionB"] = value; });
}

// ---- Table ----

Variant RecordingEngine::Open() {
  return Run("Open", {}, [&] { return DoOpen(); });
}

Variant RecordingEngine::Close() {
  // Answers true even when already closed. Closing drops pending edits without Cancel's state
  // events; only the change to InActive is notified.
  return Run("Close", {}, [&] {
    if (active_) {
      active_ = false;
      pending_.clear();
      onPendingInsert_ = false;
      editedId_ = -1;
      StandOn(-1);
      SetState(kInActive);
    }
    return Variant(true);
  });
}

Variant RecordingEngine::GetActive() {
  return Run("GetActive", {}, [&] { return Variant(active_); });
}

Variant RecordingEngine::GetState() {
  return Run("GetState", {}, [&] { return Variant(state_); });
}

// ---- Fields ----

Variant RecordingEngine::GetFieldCount() {
  return Run("GetFieldCount", {}, [&] { return Variant(static_cast<std::int32_t>(table_.Fields().size())); });
}

Variant RecordingEngine::GetFieldName(const Variant& index) {
  return Run("GetFieldName", {index}, [&] {
    int i = index.AsInteger();
    // Indexes count from 0; one past the last field raises.
    if (i < 0 || i >= static_cast<int>(table_.Fields().size())) {
      throw EEngineError("Field index " + std::to_string(i) + " out of range");
    }
    return Variant(table_.Fields()[i].name);
  });
}

Variant RecordingEngine::GetFieldSize(const Variant& name) {
  return Run("GetFieldSize", {name}, [&] {
    int i = table_.FieldIndex(name.AsString());
    // An unknown field answers size 0 instead of raising.
    return Variant(static_cast<std::int32_t>(i < 0 ? 0 : table_.Fields()[i].size));
  });
}

Variant RecordingEngine::IsKeyField(const Variant& name) {
  return Run("IsKeyField", {name}, [&] {
    int i = table_.FieldIndex(name.AsString());
    return Variant(i >= 0 && table_.Fields()[i].key);
  });
}

Variant RecordingEngine::IsNotNullField(const Variant& name) {
  return Run("IsNotNullField", {name}, [&] {
    int i = table_.FieldIndex(name.AsString());
    return Variant(i >= 0 && table_.Fields()[i].notNull);
  });
}

Variant RecordingEngine::FieldExists(const Variant& name) {
  return Run("FieldExists", {name}, [&] { return Variant(table_.FieldIndex(name.AsString()) >= 0); });
}

Variant RecordingEngine::GetFieldValue(const Variant& name) {
  return Run("GetFieldValue", {name}, [&] {
    int i = FieldOrRaise(name);
    if (OnPendingValues()) return Variant(pending_[i]);
    // With no current row the snapshot is empty and every field reads as empty text.
    return Variant(i < static_cast<int>(snapshot_.size()) ? snapshot_[i] : std::string());
  });
}

void RecordingEngine::SetFieldValue(const Variant& name, const Variant& value) {
  Run("SetFieldValue", {name, value}, [&] {
    if (state_ != kInsert && state_ != kEdit) {
      throw EEngineError("SetFieldValue: the table is in state " + state_ + ", not Insert or Edit");
    }
    int i = FieldOrRaise(name);
    // Trailing blanks are trimmed before the length check, which counts code points. For size 4,
    // "abcd  " is stored as "abcd", "abcde" raises, and "é" counts as one.
    std::string text = TrimRight(ValueText(value));
    const FakeField& field = table_.Fields()[i];
    if (Utf8Length(text) > field.size) {
      throw EEngineError("Value too long for field '" + field.name + "' (size " + std::to_string(field.size) + ")");
    }
    pending_[i] = std::move(text);
    return Variant();
  });
}

// Refusals answer false and set the last error instead of throwing. Checks run in order: open
// table, blank name, control character, over 64 code points, name already used regardless of case,
// size outside 1 to 65535. allowNull is stored inverted as notNull. extraFlag, the linked object
// and the extra texts are only logged.
Variant RecordingEngine::AddField(const Variant& name, const Variant& size, const Variant& isKey,
                                  const Variant& allowNull, const Variant& extraFlag, IFileDataSet* linked,
                                  const Variant& extraText1, const Variant& extraText2, const Variant& extraText3) {
  // objectIndex 5 places the linked object after the first five arguments in the logged text.
  EngineCall call{"AddField", {name, size, isKey, allowNull, extraFlag, extraText1, extraText2, extraText3}, linked, 5};
  return Run(std::move(call), [&] {
    auto refuse = [this](std::string reason) {
      lastError_ = std::move(reason);
      return Variant(false);
    };
    if (active_) return refuse("Fields cannot be added to an open table");
    std::string text = name.AsString();
    if (text.find_first_not_of(' ') == std::string::npos) return refuse("A field name must not be blank");
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < ' ' || c == 0x7F; })) {
      return refuse("Field name '" + text + "' holds a control character");
    }
    if (Utf8Length(text) > 64) return refuse("Field name '" + text + "' is longer than 64 characters");
    if (table_.FieldIndex(text) >= 0) return refuse("Field '" + text + "' is already defined");
    int width = size.AsInteger();
    if (width < 1 || width > 65535) {
      return refuse("Field '" + text + "': size " + std::to_string(width) + " is outside 1 to 65535");
    }
    table_.AddField(FakeField{text, width, isKey.AsBoolean(), !allowNull.AsBoolean()});
    return Variant(true);
  });
}

void RecordingEngine::SaveSchema(const Variant& path) {
  // Schema calls are only logged; the table does not change.
  Run("SaveSchema", {path}, [] { return Variant(); });
}

void RecordingEngine::LoadSchema(const Variant& path) {
  Run("LoadSchema", {path}, [] { return Variant(); });
}

// ---- Cursor ----

Variant RecordingEngine::GetRecordCount() {
  // A closed table counts 0 even when it holds rows.
  return Run("GetRecordCount", {}, [&] { return Variant(static_cast<std::int32_t>(active_ ? table_.Count() : 0)); });
}

void RecordingEngine::First() {
  Run("First", {}, [&] {
    // An empty view leaves no current row.
    NotifyingMove([&] { return table_.Count() > 0 ? 1 : -1; });
    return Variant();
  });
}

void RecordingEngine::Prior() {
  Run("Prior", {}, [&] {
    // At record 1 the cursor stays; with no current row it goes to record 1.
    NotifyingMove([&] { return RecNo() > 1 ? RecNo() - 1 : (table_.Count() > 0 ? 1 : -1); });
    return Variant();
  });
}

void RecordingEngine::Next() {
  Run("Next", {}, [&] {
    // At the last record the cursor stays; with no current row, StandOn(-1) keeps it without one.
    NotifyingMove([&] { return RecNo() >= 1 && RecNo() < table_.Count() ? RecNo() + 1 : RecNo(); });
    return Variant();
  });
}

void RecordingEngine::Last() {
  Run("Last", {}, [&] {
    NotifyingMove([&] { return table_.Count() > 0 ? table_.Count() : -1; });
    return Variant();
  });
}

Variant RecordingEngine::GetRecNo() {
  return Run("GetRecNo", {}, [&] { return Variant(static_cast<std::int32_t>(RecNo())); });
}

void RecordingEngine::SetRecNo(const Variant& recNo) {
  Run("SetRecNo", {recNo}, [&] {
    if (!active_) return Variant();
    int n = recNo.AsInteger();
    // A number outside the view keeps the position, but DataChange fires anyway.
    if (n >= 1 && n <= table_.Count()) {
      StandOn(n);
      onPendingInsert_ = false;
    }
    Notify(EngineHandler::DataChange);
    return Variant();
  });
}

// StepNext, StepPrior and MoveTo move without ApplyPending and without a DataChange event.
void RecordingEngine::StepNext() {
  Run("StepNext", {}, [&] {
    if (!active_) return Variant();
    onPendingInsert_ = false;
    if (RecNo() >= 1 && RecNo() < table_.Count()) StandOn(RecNo() + 1);
    return Variant();
  });
}

void RecordingEngine::StepPrior() {
  Run("StepPrior", {}, [&] {
    if (!active_) return Variant();
    onPendingInsert_ = false;
    if (RecNo() > 1) StandOn(RecNo() - 1);
    return Variant();
  });
}

void RecordingEngine::MoveTo(const Variant& recNo) {
  Run("MoveTo", {recNo}, [&] {
    if (!active_) return Variant();
    onPendingInsert_ = false;
    int n = recNo.AsInteger();
    if (n >= 1 && n <= table_.Count()) StandOn(n);
    return Variant();
  });
}

Variant RecordingEngine::GetBof() {
  // True at record 1 and also with no current row, so both Bof and Eof hold on an empty view.
  return Run("GetBof", {}, [&] { return Variant(RecNo() <= 1); });
}

Variant RecordingEngine::GetEof() {
  return Run("GetEof", {}, [&] { return Variant(RecNo() < 1 || RecNo() >= table_.Count()); });
}

Variant RecordingEngine::GetIsFirst() {
  return Run("GetIsFirst", {}, [&] { return Variant(RecNo() <= 1); });
}

Variant RecordingEngine::GetIsLast() {
  return Run("GetIsLast", {}, [&] { return Variant(RecNo() < 1 || RecNo() >= table_.Count()); });
}

// Searches the view only and stands on the first match, with no DataChange event. With key fields
// A of size 4 and B of size 2, "ab  xy" splits into "ab" and "xy". Non-blank text after the last
// key field, or a table without key fields, finds nothing.
Variant RecordingEngine::FindRecord(const Variant& keyText) {
  return Run("FindRecord", {keyText}, [&] {
    if (!active_) return Variant(false);
    // The key text holds the key fields in order, each padded to its size.
    std::vector<std::pair<int, std::string>> parts;
    std::string text = keyText.AsString();
    int at = 0;
    for (size_t i = 0; i < table_.Fields().size(); ++i) {
      const FakeField& field = table_.Fields()[i];
      if (!field.key) continue;
      parts.emplace_back(static_cast<int>(i), TrimRight(Utf8Mid(text, at, field.size)));
      at += field.size;
      // Any key part that trims to blank finds nothing.
      if (parts.back().second.empty()) return Variant(false);  // a key is never blank
    }
    if (parts.empty() || !TrimRight(Utf8Mid(text, at, Utf8Length(text))).empty()) return Variant(false);
    for (int n = 1; n <= table_.Count(); ++n) {
      const FakeRow& row = table_.At(n);
      bool match = std::all_of(parts.begin(), parts.end(),
                               [&](const auto& part) { return row.values[part.first] == part.second; });
      if (match) {
        StandOn(n);
        onPendingInsert_ = false;
        return Variant(true);
      }
    }
    return Variant(false);
  });
}

Variant RecordingEngine::GetRecordId() {
  // The cursor already stands where a Delete leaves it.
  return Run("GetRecordId", {}, [&] { return Variant(static_cast<std::int32_t>(RecNo())); });
}

Variant RecordingEngine::GetRecordChanged() {
  return Run("GetRecordChanged", {}, [&] {
    // False with no current row or while a pending insert is being read. Otherwise true when the
    // stored version differs from the snapshot or the row is gone.
    if (currentId_ < 0 || (state_ == kInsert && onPendingInsert_)) return Variant(false);
    const FakeRow* row = table_.Find(currentId_);
    return Variant(!row || row->version != snapshotVersion_);
  });
}

// ---- Editing ----

void RecordingEngine::Append() {
  Run("Append", {}, [&] {
    DoAppend();
    return Variant();
  });
}

void RecordingEngine::Edit() {
  Run("Edit", {}, [&] {
    DoEdit();
    return Variant();
  });
}

void RecordingEngine::Delete() {
  Run("Delete", {}, [&] {
    DoDelete();
    return Variant();
  });
}

Variant RecordingEngine::Post() {
  return Run("Post", {}, [&] { return DoPost(); });
}

void RecordingEngine::Cancel() {
  Run("Cancel", {}, [&] {
    DoCancel();
    return Variant();
  });
}

void RecordingEngine::ResumeInsert() {
  Run("ResumeInsert", {}, [&] {
    // Only in Insert does it bring reads back to the pending values after the cursor moved.
    if (state_ == kInsert) onPendingInsert_ = true;
    return Variant();
  });
}

Variant RecordingEngine::GetPendingCount() {
  // The number of ChangeByOtherUser calls not yet released.
  return Run("GetPendingCount", {}, [&] { return Variant(static_cast<std::int32_t>(pendingChanges_)); });
}

// Each call releases one pending change and takes a new snapshot of the current row, so the other
// user's value becomes visible. It does nothing at zero. A current row outside the view is
// cleared.
void RecordingEngine::ReleasePending() {
  Run("ReleasePending", {}, [&] {
    if (pendingChanges_ == 0) return Variant();
    --pendingChanges_;
    StandOn(RecNo());
    Notify(EngineHandler::DataChange);
    return Variant();
  });
}

// ---- Filter ----

Variant RecordingEngine::GetFiltered() {
  return Run("GetFiltered", {}, [&] { return Variant(filtered_); });
}

void RecordingEngine::SetFiltered(const Variant& value) {
  Run("SetFiltered", {value}, [&] {
    bool on = value.AsBoolean();
    // Turning off a filter that is already off does nothing. Any other call parses every stored
    // line again, so a failing line raises here.
    if (!on && !filtered_) return Variant();
    filtered_ = on;
    std::vector<FakeCondition> conditions;
    for (const std::string& line : filterLines_) conditions.push_back(table_.ParseFilterLine(line));
    table_.SetFilter(filtered_, std::move(conditions));
    RefreshView();
    if (active_) {
      ApplyPending();
      Notify(EngineHandler::DataChange);
    }
    return Variant();
  });
}

// Drops the lines but keeps the filtered flag. An event fires only when the table is open and
// filtered.
void RecordingEngine::ClearFilter() {
  Run("ClearFilter", {}, [&] {
    filterLines_.clear();
    table_.SetFilter(filtered_, {});
    RefreshView();
    if (active_ && filtered_) {
      ApplyPending();
      Notify(EngineHandler::DataChange);
    }
    return Variant();
  });
}

Variant RecordingEngine::AddFilterLine(const Variant& line) {
  return Run("AddFilterLine", {line}, [&] {
    std::string text = line.AsString();
    // The line is checked now but takes effect only at the next SetFiltered(true).
    table_.ParseFilterLine(text);  // raises for a malformed line or an unknown field
    filterLines_.push_back(text);
    return Variant(true);
  });
}

// ---- Beyond the numbered operations ----

Variant RecordingEngine::GetLastError() {
  return Run("GetLastError", {}, [&] { return Variant(lastError_); });
}

// Runs the first non-trigger item whose description equals the name exactly. It answers true even
// when that item has no handler, and the handler's abort flag is ignored.
Variant RecordingEngine::ExecuteProc(const Variant& procDescrip) {
  return Run("ExecuteProc", {procDescrip}, [&] {
    if (!methods_) return Variant(false);
    std::string name = procDescrip.AsString();
    for (int i = 0; i < methods_->Count(); ++i) {
      TDbProcItem* item = methods_->Items(i);
      if (item->BeATrigger() || item->ProcDescrip() != name) continue;
      bool abort = false;
      if (item->OnExecuteProc) item->OnExecuteProc(item, Setting("AccessUser").AsString(), abort);
      return Variant(true);
    }
    return Variant(false);
  });
}

// ---- Registration for one test ----

RecordingEngineScope::RecordingEngineScope() : previous_(TComObjectFactory::Instance().Find(CLASS_FileDataSet)) {
  // Replaces the factory for file datasets. Each engine it creates first gets setup_ run on it,
  // then is kept in engines_ so a test can reach it.
  TComObjectFactory::Instance().Register(CLASS_FileDataSet, [this]() -> std::shared_ptr<IInterface> {
    auto engine = std::make_shared<RecordingEngine>();
    if (setup_) setup_(*engine);
    engines_.push_back(engine);
    return engine;
  });
}

RecordingEngineScope::~RecordingEngineScope() {
  // Puts back the factory found at construction, or unregisters when there was none.
  if (previous_) {
    TComObjectFactory::Instance().Register(CLASS_FileDataSet, previous_);
  } else {
    TComObjectFactory::Instance().Unregister(CLASS_FileDataSet);
  }
}

RecordingEngine& RecordingEngineScope::Engine(int index) const {
  // at throws out_of_range for an index past the engines created.
  return *engines_.at(index);
}

RecordingEngine& RecordingEngineScope::Last() const {
  if (engines_.empty()) throw std::out_of_range("RecordingEngineScope: no engine was created");
  return *engines_.back();
}

bool RecordingEngineScope::Released(int index) const {
  // True when only engines_ still holds the engine, so every other owner has let it go.
  return engines_.at(index).use_count() == 1;
}

}  // namespace qdb::test
