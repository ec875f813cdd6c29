// The engine interface unit: the storage engine's dual interface
// IFileDataSet, its creator CoFileDataSet, and the collection of database
// procedures and triggers that a file dataset hands to its engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Collection.h"
#include "core/Events.h"
#include "core/ObjectFactory.h"
#include "core/Variant.h"

namespace qdb {

// The engine's class identifier and the interface's identifier.
inline constexpr const char* CLASS_FileDataSet = "{CF07E823-1AE2-497E-81E7-4F3880CA387F}";
inline constexpr const char* IID_IFileDataSet = "{87DBD02A-ABC9-4D4B-B951-2A4F15E88FE9}";

class TDbMethods;

// A parameterless handler of the owning dataset; an empty one is not called.
using TEngineHandler = std::function<void()>;

// One open table of the storage engine. Positions in the interface's table of
// operations are given in brackets. The five registrations report nothing;
// every other operation answers a Variant (or nothing) and raises
// EEngineError with the engine's error text when it fails. Handlers run
// synchronously inside the call that caused them.
class IFileDataSet : public IInterface {
 public:
  static constexpr const char* IID = IID_IFileDataSet;

  // Registrations [1-5].
  virtual void SetOnDataChange(TEngineHandler handler) = 0;     // [1] after First, Prior, Next, Last, SetRecNo,
                                                               //     Append, Delete, Post, Cancel
  virtual void SetOnCollectValues(TEngineHandler handler) = 0;  // [2] start of Post, state still Insert/Edit
  virtual void SetOnStateChange(TEngineHandler handler) = 0;    // [3] every state change
  virtual void SetOnPostDone(TEngineHandler handler) = 0;       // [4] post completed
  // [5] Kept by reference, never freed by the engine; nullptr forgets it.
  virtual void SetDBMethods(TDbMethods* methods) = 0;

  // Settings.
  virtual Variant GetAccessUser() = 0;                        // [10] text
  virtual void SetAccessUser(const Variant& user) = 0;        // [11]
  virtual void SetAccessFile(const Variant& path) = 0;        // [13]
  virtual void SetSchemaFileName(const Variant& path) = 0;    // [75]
  virtual Variant GetDataReadOnly() = 0;                      // [67] bool
  virtual void SetDataReadOnly(const Variant& value) = 0;     // [68]
  virtual Variant GetOrderByDesc() = 0;                       // [79] bool
  virtual void SetOrderByDesc(const Variant& value) = 0;      // [80]
  virtual void SetOptionA(const Variant& value) = 0;          // [61]
  virtual void SetOptionB(const Variant& value) = 0;          // [63]

  // Table.
  virtual Variant Open() = 0;       // [8] bool; an unopenable file leaves the engine inactive
  virtual Variant Close() = 0;      // [9] bool
  virtual Variant GetActive() = 0;  // [33] bool
  virtual Variant GetState() = 0;   // [29] "InActive", "Browse", "Insert", "Edit" or "Cancel"

  // Fields.
  virtual Variant GetFieldCount() = 0;                                // [19] integer
  virtual Variant GetFieldName(const Variant& index) = 0;             // [30] text; index from 0
  virtual Variant GetFieldSize(const Variant& name) = 0;              // [54] characters; 0 when unknown
  virtual Variant IsKeyField(const Variant& name) = 0;                // [41] bool
  virtual Variant IsNotNullField(const Variant& name) = 0;            // [81] bool
  virtual Variant FieldExists(const Variant& name) = 0;               // [59] bool
  virtual Variant GetFieldValue(const Variant& name) = 0;             // [31] text variant
  virtual void SetFieldValue(const Variant& name, const Variant& value) = 0;  // [32]
  // [14] bool: false (with the last error text set) for an invalid
  // definition or on an open table.
  virtual Variant AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                           const Variant& extraFlag, IFileDataSet* linked, const Variant& extraText1,
                           const Variant& extraText2, const Variant& extraText3) = 0;
  virtual void SaveSchema(const Variant& path) = 0;  // [55]
  virtual void LoadSchema(const Variant& path) = 0;  // [57]

  // Cursor.
  virtual Variant GetRecordCount() = 0;                  // [18] integer
  virtual void First() = 0;                              // [20]
  virtual void Prior() = 0;                              // [21]
  virtual void Next() = 0;                               // [22]
  virtual void Last() = 0;                               // [23]
  virtual Variant GetRecNo() = 0;                        // [44] 1..N, -1 when none
  virtual void SetRecNo(const Variant& recNo) = 0;       // [45]
  virtual void StepNext() = 0;                           // [46] no handler
  virtual void StepPrior() = 0;                          // [47] no handler
  virtual void MoveTo(const Variant& recNo) = 0;         // [48] no handler
  virtual Variant GetBof() = 0;                          // [83] bool: no record before the current one
  virtual Variant GetEof() = 0;                          // [84] bool: no record after the current one
  virtual Variant GetIsFirst() = 0;                      // [15] bool
  virtual Variant GetIsLast() = 0;                       // [16] bool
  virtual Variant FindRecord(const Variant& keyText) = 0;  // [65] bool; stands on the match
  virtual Variant GetRecordId() = 0;                     // [71] integer for SetRecNo
  virtual Variant GetRecordChanged() = 0;                // [70] bool

  // Editing.
  virtual void Append() = 0;                  // [24] "Insert"
  virtual void Edit() = 0;                    // [25] "Edit"
  virtual void Delete() = 0;                  // [26]
  virtual Variant Post() = 0;                 // [28] bool: true when stored
  virtual void Cancel() = 0;                  // [43]
  virtual void ResumeInsert() = 0;            // [82]
  virtual Variant GetPendingCount() = 0;      // [35] integer
  virtual void ReleasePending() = 0;          // [66]

  // Filter.
  virtual Variant GetFiltered() = 0;                       // [37] bool
  virtual void SetFiltered(const Variant& value) = 0;      // [38]
  virtual void ClearFilter() = 0;                          // [51]
  virtual Variant AddFilterLine(const Variant& line) = 0;  // [56] bool

  // Beyond the numbered operations: the text of the last failure (also of
  // an Open that left the engine inactive), and running a procedure item of
  // the DBMethods collection by its ProcDescrip (answers false when there is
  // no such procedure).
  virtual Variant GetLastError() = 0;
  virtual Variant ExecuteProc(const Variant& procDescrip) = 0;

  // Beyond the numbered operations, for a reader that walks many records
  // (xdb's dump and export): the values of every field of the current
  // record, in field order, exactly as GetFieldValue answers them, as views
  // of the engine's own text with no copy. The views stay valid until the
  // next call on the engine. Answers false, leaving `out` alone, when an
  // engine offers no such views; the caller then asks GetFieldValue. Never
  // raises.
  virtual bool ViewFieldTexts(std::vector<std::string_view>& out) {
    (void)out;
    return false;
  }

  // Beyond the numbered operations, for a reader that goes through the
  // whole table (xdb's dump, export and copy; the framework's fetch):
  // BeginWalk brings in every change of other users and holds the table as
  // it stands at that moment until EndWalk, so that moves in between meet
  // every record of that moment exactly once, and no other; other users'
  // changes meanwhile are told after EndWalk. Changes through this engine
  // are refused while a walk holds. Answers false when the engine cannot
  // hold a moment (the caller then walks as before). EndWalk raises when the
  // engine finds only then that the table changed under the walk; the walk
  // has ended all the same.
  virtual Variant BeginWalk() { return false; }
  virtual void EndWalk() {}
  // The number of records in the view (filter applied), as the records
  // have it now: counted, or a kept number that nothing can have left
  // wrong. GetRecordCount may answer a kept number that another program
  // left wrong until the view finds out.
  virtual Variant CountRecords() { return GetRecordCount(); }
};

// Creates engine objects through the component-object runtime.
struct CoFileDataSet {
  // Initialises the calling thread for the runtime (result ignored), creates
  // an object of CLASS_FileDataSet and asks it for IFileDataSet. Raises
  // EOleSysError when no engine is registered or it lacks the interface.
  static std::shared_ptr<IFileDataSet> Create();
};

// ---- Database procedures and triggers ----

enum TProcParamIOType : unsigned char { pmInput, pmResult };
enum TCallTriggerTiming : unsigned char {
  trgDisabled,
  trgBeforeInsert,
  trgAfterInsert,
  trgBeforeEdit,
  trgAfterEdit,
  trgBeforeDelete,
  trgAfterDelete,
  trgBeforePost,
  trgAfterPost,
};
const TEnumInfo& TProcParamIOTypeNames();
const TEnumInfo& TCallTriggerTimingNames();

class TDbProcItem;
using TDbProcItemEvent = TEvent<void(TDbProcItem* Sender, const std::string& CallUser, bool& AbortNextStep)>;

// The procedures and triggers of a dataset; owned by the dataset.
class TDbMethods : public TOwnedCollection {
  QDB_CLASS(TDbMethods)

 public:
  TDbMethods(TPersistent* Owner, const TClassInfo& ItemClass) : TOwnedCollection(Owner, ItemClass) {}
  TDbProcItem* Items(int index) const;
};

class TDbProcParamItem : public TCollectionItem {
  QDB_CLASS(TDbProcParamItem)

 public:
  explicit TDbProcParamItem(TCollection* Collection);

  const std::string& Descrip() const { return FDescrip; }
  void SetDescrip(const std::string& value);
  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& value) { FValue = value; }
  TProcParamIOType InOutType() const { return FInOutType; }
  void SetInOutType(TProcParamIOType value);

  // Copies Descrip, Value and InOutType; keeps this item's display name.
  void Assign(const TPersistent* Source) override;
  std::string GetDisplayName() const override { return FDisplayText; }
  // Stores the text only; the collection is not told.
  void SetDisplayName(const std::string& value) override { FDisplayText = value; }
  std::string BuildDisplayName() const;

 private:
  std::string FDisplayText;
  std::string FDescrip;
  std::string FValue;
  TProcParamIOType FInOutType = pmInput;
};

class TDbProcParams : public TOwnedCollection {
  QDB_CLASS(TDbProcParams)

 public:
  TDbProcParams(TPersistent* Owner, const TClassInfo& ItemClass);
  ~TDbProcParams() override;
  TDbProcParamItem* Add();
  TDbProcParamItem* Items(int index) const;
  TPersistent* OwnerRef() const { return FOwnerRef; }

 private:
  TPersistent* FOwnerRef = nullptr;
};

class TDbProcItem : public TCollectionItem {
  QDB_CLASS(TDbProcItem)

 public:
  explicit TDbProcItem(TCollection* Collection);
  ~TDbProcItem() override;

  TCallTriggerTiming TriggerTime() const { return FTriggerTime; }
  void SetTriggerTime(TCallTriggerTiming value);
  bool BeATrigger() const { return FBeATrigger; }
  void SetBeATrigger(bool value);
  const std::string& ProcDescrip() const { return FProcDescrip; }
  void SetProcDescrip(const std::string& value);
  TDbProcParams* ProcParams() const { return FProcParams; }
  // Copies the given parameters into the owned collection.
  void SetProcParams(const TDbProcParams* value);
  TDbProcItemEvent OnExecuteProc;

  // Copies ProcDescrip, BeATrigger, TriggerTime, the parameters and
  // OnExecuteProc; keeps this item's display name.
  void Assign(const TPersistent* Source) override;
  std::string GetDisplayName() const override { return FDisplayText; }
  void SetDisplayName(const std::string& value) override { FDisplayText = value; }
  std::string BuildDisplayName() const;

 private:
  std::string FDisplayText;
  std::string FProcDescrip;
  bool FBeATrigger = false;
  TCallTriggerTiming FTriggerTime = trgDisabled;
  TDbProcParams* FProcParams = nullptr;
};

}  // namespace qdb
