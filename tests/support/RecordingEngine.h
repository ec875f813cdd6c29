// A fake storage engine for tests: records every call made through
// IFileDataSet, answers from a per-test script, and where nothing is scripted
// follows the engine's rules over a small in-memory table.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "tests/support/FakeTable.h"

namespace qdb::test {

// One call made to the fake. A pointer argument (SetDBMethods' collection,
// AddField's linked engine) is kept in `object` and belongs at position
// `objectIndex` of the argument list; handler registrations carry one
// boolean argument: whether the handler is assigned.
struct EngineCall {
  std::string name;
  std::vector<Variant> args;
  const void* object = nullptr;
  int objectIndex = -1;

  // "Name(arg, ...)": texts in single quotes (a quote doubled), integers
  // plain, doubles always with a point or an exponent (1.0, 1.5), booleans
  // True/False, a pointer argument as nil or obj; "Name" alone without
  // arguments.
  std::string Text() const;
};

// A variant as EngineCall::Text shows it.
std::string VariantText(const Variant& value);

// Which registered handler to fire by hand.
enum class EngineHandler { DataChange, CollectValues, StateChange, PostDone };

// Built-in behaviour (when an operation is not scripted):
// - Open activates the table when fields are defined (SetTable, AddField),
//   standing on record 1 (or none); with no fields it stays inactive and the
//   last error says why. Close keeps fields and rows, like a file on disk.
// - Record numbers 1..N in key order, then insertion order; OrderByDesc
//   reverses; SetFiltered(true) keeps the rows that meet every filter line.
//   GetBof/GetIsFirst: no record before the current one; GetEof/GetIsLast:
//   none after it (all true on an empty table). Moves on an inactive table do
//   nothing.
// - Editing: Append ("Insert") and Edit ("Edit") make pending values;
//   SetFieldValue fills them (text of the variant, trailing blanks dropped,
//   too long raises); Post checks blank key / not-null fields, duplicate keys
//   and a record changed by another user, raising with the state and pending
//   values kept; Cancel reports "Cancel", then "Browse".
// - Handlers fire as the engine fires them: state change on every state
//   change; data change after First, Prior, Next, Last, SetRecNo, Append,
//   Delete, Post, Cancel, ReleasePending, and a change of OrderByDesc or of
//   the filter on an open table; collect values at the start of a Post in
//   Insert/Edit; post done after a stored Post. StepNext, StepPrior, MoveTo
//   and FindRecord fire nothing. The orders are: Append: StateChange,
//   DataChange. Post: CollectValues, StateChange, PostDone, DataChange.
//   Cancel: StateChange ("Cancel"), StateChange ("Browse"), DataChange.
//   "After" triggers run before the data change.
// - Trigger items of the DBMethods collection fire around Append, Edit,
//   Delete and Post with the access user; AbortNextStep from a "Before"
//   trigger raises. ExecuteProc runs a procedure item by its ProcDescrip.
// - LoadSchema and SaveSchema touch no file; they are only recorded.
// A failing operation raises EEngineError and sets GetLastError's text.
class RecordingEngine : public IFileDataSet {
 public:
  using Callback = std::function<Variant(const EngineCall&)>;

  RecordingEngine();
  ~RecordingEngine() override;

  // ---- The in-memory table (no call is recorded) ----

  // Defines the fields and the stored rows (values in field order; missing
  // ones are empty); rows are stored in key order. Leaves the engine closed.
  void SetTable(std::vector<FakeField> fields, std::vector<std::vector<std::string>> rows = {});
  // Values of the records in the current order (descending, filter).
  std::vector<std::vector<std::string>> Rows() const;
  // Another user stores `value` into a field of the record numbered recNo:
  // the record's version rises (GetRecordChanged turns true on it) and one
  // pending change is queued until ReleasePending or a notifying move.
  void ChangeByOtherUser(int recNo, const std::string& field, const std::string& value);

  // ---- Script ----
  // Each names an operation of IFileDataSet ("GetRecNo", "Post", ...);
  // an unknown name raises std::invalid_argument. A scripted operation is
  // still recorded but does none of its built-in work: it answers the
  // value (ignored for an operation without result), runs the callback, or
  // raises EEngineError with the text. One-shot answers are used first, in
  // the order queued, then the persistent answer.
  void Answer(const std::string& op, Variant value);
  void AnswerWith(const std::string& op, Callback callback);
  void AnswerOnce(const std::string& op, Variant value);
  void Fail(const std::string& op, std::string message);
  void FailOnce(const std::string& op, std::string message);
  // Forgets every answer scripted for op (both kinds).
  void Unscript(const std::string& op);

  // ---- Call log ----
  const std::vector<EngineCall>& Calls() const { return calls_; }
  std::vector<std::string> CallNames() const;
  std::vector<std::string> CallTexts() const;
  void ClearCalls() { calls_.clear(); }
  // When off, read-only queries (Get..., Is..., FieldExists) are answered
  // but not recorded; on by default.
  void RecordQueries(bool on) { recordQueries_ = on; }
  static bool IsQuery(const std::string& op);
  // Sees every call, recorded or not, before it is answered (to interleave
  // engine calls with a test's own log, or to act at a given call).
  void SetObserver(std::function<void(const EngineCall&)> observer) { observer_ = std::move(observer); }

  // ---- Inspection and driving, without recording ----
  const std::string& State() const { return state_; }
  bool Active() const { return active_; }
  int RecNo() const;
  std::string LastError() const { return lastError_; }
  TDbMethods* Methods() const { return methods_; }
  bool HasHandler(EngineHandler which) const;
  // Runs a registered handler as the engine would (nothing when unassigned).
  void Fire(EngineHandler which);
  // The value a setting was last given (AccessFile, AccessUser,
  // SchemaFileName, OptionA, OptionB); unassigned when never set.
  Variant Setting(const std::string& name) const;

  // ---- IFileDataSet ----
  void SetOnDataChange(TEngineHandler handler) override;
  void SetOnCollectValues(TEngineHandler handler) override;
  void SetOnStateChange(TEngineHandler handler) override;
  void SetOnPostDone(TEngineHandler handler) override;
  void SetDBMethods(TDbMethods* methods) override;

  Variant GetAccessUser() override;
  void SetAccessUser(const Variant& user) override;
  void SetAccessFile(const Variant& path) override;
  void SetSchemaFileName(const Variant& path) override;
  Variant GetDataReadOnly() override;
  void SetDataReadOnly(const Variant& value) override;
  Variant GetOrderByDesc() override;
  void SetOrderByDesc(const Variant& value) override;
  void SetOptionA(const Variant& value) override;
  void SetOptionB(const Variant& value) override;

  Variant Open() override;
  Variant Close() override;
  Variant GetActive() override;
  Variant GetState() override;

  Variant GetFieldCount() override;
  Variant GetFieldName(const Variant& index) override;
  Variant GetFieldSize(const Variant& name) override;
  Variant IsKeyField(const Variant& name) override;
  Variant IsNotNullField(const Variant& name) override;
  Variant FieldExists(const Variant& name) override;
  Variant GetFieldValue(const Variant& name) override;
  void SetFieldValue(const Variant& name, const Variant& value) override;
  Variant AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                   const Variant& extraFlag, IFileDataSet* linked, const Variant& extraText1, const Variant& extraText2,
                   const Variant& extraText3) override;
  void SaveSchema(const Variant& path) override;
  void LoadSchema(const Variant& path) override;

  Variant GetRecordCount() override;
  void First() override;
  void Prior() override;
  void Next() override;
  void Last() override;
  Variant GetRecNo() override;
  void SetRecNo(const Variant& recNo) override;
  void StepNext() override;
  void StepPrior() override;
  void MoveTo(const Variant& recNo) override;
  Variant GetBof() override;
  Variant GetEof() override;
  Variant GetIsFirst() override;
  Variant GetIsLast() override;
  Variant FindRecord(const Variant& keyText) override;
  Variant GetRecordId() override;
  Variant GetRecordChanged() override;

  void Append() override;
  void Edit() override;
  void Delete() override;
  Variant Post() override;
  void Cancel() override;
  void ResumeInsert() override;
  Variant GetPendingCount() override;
  void ReleasePending() override;

  Variant GetFiltered() override;
  void SetFiltered(const Variant& value) override;
  void ClearFilter() override;
  Variant AddFilterLine(const Variant& line) override;

  Variant GetLastError() override;
  Variant ExecuteProc(const Variant& procDescrip) override;

 private:
  struct Reply {
    enum class Kind { Value, Callback, Failure } kind = Kind::Value;
    Variant value;
    Callback callback;
    std::string message;
  };

  // Records the call, then answers it from the script or with `builtIn`.
  Variant Run(EngineCall call, const std::function<Variant()>& builtIn);
  Variant Run(const std::string& name, std::vector<Variant> args, const std::function<Variant()>& builtIn);
  void Script(const std::string& op, Reply reply, bool once);

  // Built-in rules.
  int FieldOrRaise(const Variant& name) const;
  void RequireActive(const char* op) const;
  void RequireWritable(const char* op) const;
  void SetState(const std::string& state);
  void Notify(EngineHandler which);
  void StandOn(int recNo);  // moves the cursor and reads the record
  void ApplyPending() { pendingChanges_ = 0; }
  void RefreshView();  // after order or filter changes: stays on the same record
  bool OnPendingValues() const;
  void RunTriggers(TCallTriggerTiming timing, const char* op);
  Variant DoOpen();
  Variant DoPost();
  void DoCancel();
  void DoAppend();
  void DoEdit();
  void DoDelete();
  void NotifyingMove(const std::function<int()>& target);

  // Script and log.
  std::map<std::string, Reply> answers_;
  std::map<std::string, std::deque<Reply>> onceAnswers_;
  std::vector<EngineCall> calls_;
  bool recordQueries_ = true;
  std::function<void(const EngineCall&)> observer_;

  // Registrations and settings.
  TEngineHandler onDataChange_, onCollectValues_, onStateChange_, onPostDone_;
  TDbMethods* methods_ = nullptr;
  std::map<std::string, Variant> settings_;
  bool dataReadOnly_ = false;
  std::string lastError_;

  // Table and cursor.
  FakeTable table_;
  std::vector<std::string> filterLines_;
  bool filtered_ = false;
  bool active_ = false;
  std::string state_ = "InActive";
  std::int64_t currentId_ = -1;        // the stored record the cursor stands on
  std::vector<std::string> snapshot_;  // its values as read when the cursor moved onto it
  int snapshotVersion_ = 0;
  std::vector<std::string> pending_;  // values of the new or edited record
  bool onPendingInsert_ = false;      // the cursor stands on the pending new record
  std::int64_t editedId_ = -1;
  int editedVersion_ = 0;
  int pendingChanges_ = 0;  // other users' changes not yet released
};

// Registers RecordingEngine under CLASS_FileDataSet for the lifetime of the
// scope (one test), restoring the previous registration afterwards, and
// keeps every engine it creates so that a test can read their logs even
// after their datasets released them.
class RecordingEngineScope {
 public:
  RecordingEngineScope();
  ~RecordingEngineScope();
  RecordingEngineScope(const RecordingEngineScope&) = delete;
  RecordingEngineScope& operator=(const RecordingEngineScope&) = delete;

  // Runs on every engine the scope creates, before it is handed out (so
  // that a script or table is in place for the creator's first calls).
  void OnCreate(std::function<void(RecordingEngine&)> setup) { setup_ = std::move(setup); }

  int Count() const { return static_cast<int>(engines_.size()); }
  // The engine created index-th (from 0); raises std::out_of_range.
  RecordingEngine& Engine(int index = 0) const;
  RecordingEngine& Last() const;
  // Whether everyone but the scope has let go of the engine.
  bool Released(int index = 0) const;

 private:
  TComObjectFactory::Creator previous_;
  std::vector<std::shared_ptr<RecordingEngine>> engines_;
  std::function<void(RecordingEngine&)> setup_;
};

}  // namespace qdb::test
