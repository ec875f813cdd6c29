// The file dataset: settings, open and close, filter lines, field accessors
// and the relay of engine notifications.
#include "engine/UQuorvelDataSet.h"

#include "core/ClassBuilder.h"

namespace qdb {

namespace {
// These match the state texts GetState answers for a record being appended or edited.
const char* const kInsert = "Insert";
const char* const kEdit = "Edit";
}  // namespace

// ---- TWarpField ----

const TClassInfo& TWarpField::StaticClass() {
  // Each property reads or writes the current record through the dataset's engine; nothing is
  // stored in the accessor.
  static const TClassInfo info = TClassBuilder<TWarpField>("TWarpField", &TComponent::StaticClass())
                                     .Str("AsString", &TWarpField::AsString, &TWarpField::SetAsString)
                                     .Bool("AsBoolean", &TWarpField::AsBoolean, &TWarpField::SetAsBoolean)
                                     .Int("AsInteger", &TWarpField::AsInteger, &TWarpField::SetAsInteger)
                                     .Float("AsFloat", &TWarpField::AsFloat, &TWarpField::SetAsFloat)
                                     .Build();
  return info;
}

TWarpField::TWarpField(TComponent* AOwner) : TComponent(AOwner) {}

// Answers null when there is no dataset, no field name, no engine, or FieldExists answers anything
// but true; the getters then fall back to "", false, 0, 0.0 or an empty text Variant.
IFileDataSet* TWarpField::ReadableEngine() const {
  if (!FDataSet || FFieldName.empty()) return nullptr;
  IFileDataSet* engine = FDataSet->Engine();
  if (!engine) return nullptr;
  if (engine->FieldExists(FFieldName) != Variant(true)) return nullptr;
  return engine;
}

std::string TWarpField::AsString() const {
  IFileDataSet* engine = ReadableEngine();
  return engine ? engine->GetFieldValue(FFieldName).AsString() : std::string();
}

bool TWarpField::AsBoolean() const {
  IFileDataSet* engine = ReadableEngine();
  return engine ? engine->GetFieldValue(FFieldName).AsBoolean() : false;
}

std::int32_t TWarpField::AsInteger() const {
  IFileDataSet* engine = ReadableEngine();
  return engine ? engine->GetFieldValue(FFieldName).AsInteger() : 0;
}

double TWarpField::AsFloat() const {
  IFileDataSet* engine = ReadableEngine();
  return engine ? engine->GetFieldValue(FFieldName).AsDouble() : 0.0;
}

Variant TWarpField::AsVariant() const {
  IFileDataSet* engine = ReadableEngine();
  // A missing field yields an empty text Variant rather than an empty Variant.
  return engine ? engine->GetFieldValue(FFieldName) : Variant(std::string());
}

// A write is dropped without notice unless the engine is active, in Insert or Edit, and knows the
// field; for example, SetAsInteger(5) on a record being browsed changes nothing.
void TWarpField::Write(const Variant& value) {
  if (!FDataSet || FFieldName.empty()) return;
  IFileDataSet* engine = FDataSet->Engine();
  if (!engine) return;
  if (engine->GetActive() != Variant(true)) return;
  if (engine->GetState() != Variant(kInsert) && engine->GetState() != Variant(kEdit)) return;
  if (engine->FieldExists(FFieldName) != Variant(true)) return;
  engine->SetFieldValue(FFieldName, value);
}

// Each setter wraps its value in a Variant of its own type; converting it to the field is left to
// the engine.
void TWarpField::SetAsString(const std::string& value) { Write(Variant(value)); }
void TWarpField::SetAsBoolean(bool value) { Write(Variant(value)); }
void TWarpField::SetAsInteger(std::int32_t value) { Write(Variant(value)); }
void TWarpField::SetAsFloat(double value) { Write(Variant(value)); }
void TWarpField::SetAsVariant(const Variant& value) { Write(value); }

// ---- TQuorvelDataSet ----

const TClassInfo& TQuorvelDataSet::StaticClass() {
  using T = TQuorvelDataSet;
  // Writing DefineFields as true opens the fields editor.
  static const TClassInfo info =
      TClassBuilder<T>("TQuorvelDataSet", &TComponent::StaticClass())
          .Creatable()
          .Bool("Active", &T::Active, &T::SetActive, false)
          .Str("AccessFile", &T::AccessFile, &T::SetAccessFile, "")
          .Str("AccessUser", &T::AccessUser, &T::SetAccessUser, "")
          .Str("SchemaFileName", &T::SchemaFileName, &T::SetSchemaFileName, "")
          .Bool("DataReadOnly", &T::DataReadOnly, &T::SetDataReadOnly)
          .Strings("FilterCommand", &T::FilterCommand)
          .Collection("DBMethods", &T::DBMethods)
          .Bool("OrderByDesc", &T::OrderByDesc, &T::SetOrderByDesc)
          .Bool("DefineFields", &T::DefineFields, &T::SetDefineFields)
          .Build();
  return info;
}

TQuorvelDataSet::TQuorvelDataSet(TComponent* AOwner) : TComponent(AOwner) {
  // The engine is created before the try, so a failing Create leaves nothing else to free.
  CoInitialize();
  FEngine = CoFileDataSet::Create();
  try {
    FFilterCommand = new TStringList();
    FFieldList = new TStringList();
    // The handlers capture this, so they must not run once the dataset is gone; the destructor
    // releases the engine first for that reason.
    FEngine->SetOnDataChange([this] { DoDataChange(); });
    FEngine->SetOnCollectValues([this] { DoCollectValues(); });
    FEngine->SetOnStateChange([this] { DoStateChange(); });
    FEngine->SetOnPostDone([this] { DoPostDone(); });
    FDBMethods = new TDbMethods(this, TDbProcItem::StaticClass());
    FEngine->SetOptionA(false);
    FEngine->SetOptionB(false);
  } catch (...) {
    // A constructor that raises runs no destructor: free what was made.
    FEngine.reset();
    FreeAndNil(FDBMethods);
    FreeAndNil(FFieldList);
    FreeAndNil(FFilterCommand);
    throw;
  }
}

TQuorvelDataSet::~TQuorvelDataSet() {
  // The engine holds FDBMethods by reference and never frees it, so it is released before the
  // collection and lists go.
  FEngine.reset();
  FreeFieldAccessors();
  FFilterCommand->Clear();
  FreeAndNil(FFilterCommand);
  FreeAndNil(FFieldList);
  FreeAndNil(FDBMethods);
}

void TQuorvelDataSet::FreeFieldAccessors() {
  // Bumping the generation marks every accessor handed out so far as gone.
  ++FLayoutGeneration;
  while (FFieldList->Count() > 0) {
    auto* accessor = static_cast<TWarpField*>(FFieldList->Objects(0));
    if (accessor) {
      // Detaching before freeing keeps the accessor from reaching the engine while it is freed;
      // entries without an object are only removed.
      accessor->SetDataSet(nullptr);
      accessor->Free();
    }
    FFieldList->Delete(0);
  }
}

// Sent after every open attempt so the engine runs the dataset's current procedures and triggers.
void TQuorvelDataSet::SendDBMethods() { FEngine->SetDBMethods(FDBMethods); }

void TQuorvelDataSet::ApplyFilterLines() {
  // An empty FilterCommand leaves whatever filter the engine has; otherwise the filter is switched
  // off, rebuilt line by line and switched on, e.g. two lines give one ClearFilter, two
  // AddFilterLine calls and SetFiltered(true).
  if (FFilterCommand->Count() == 0) return;
  FEngine->SetFiltered(false);
  FEngine->ClearFilter();
  for (int i = 0; i < FFilterCommand->Count(); ++i) FEngine->AddFilterLine(FFilterCommand->Strings(i));
  FEngine->SetFiltered(true);
}

void TQuorvelDataSet::SetActive(bool Value) {
  // Any explicit write cancels an open deferred during loading.
  FActivatePending = false;
  if (!FEngine) return;
  if (!Value) {
    // Closing also drops the filter and the field accessors, so the next open rebuilds both.
    FEngine->Close();
    FActive = false;
    FEngine->SetFiltered(false);
    FEngine->ClearFilter();
    if (FDataSource) {
      SourceRefreshControls();
      SourceResetGridTops();
    }
    FreeFieldAccessors();
    return;
  }
  if (IsLoading()) {
    // While the form loads, the open waits for OpenDeferred, called from Notification.
    FActivatePending = true;
    return;
  }
  FEngine->Open();
  SendDBMethods();
  // Open's answer is not used; an unopenable file leaves the engine inactive, so GetActive
  // decides.
  if (FEngine->GetActive() != Variant(true)) {
    FActive = false;
    return;
  }
  FActive = true;
  // When the access user is "Explorer", every open saves the schema to the data file path.
  if (FEngine->GetAccessUser() == Variant("Explorer")) FEngine->SaveSchema(FAccessFile);
  if (FEngine->GetRecordCount().AsInteger() > 0 && FDataSource) SourceRefreshControls();
  if (FDataSource) {
    SourceUpdateNavigators();
    SourceUpdateGridsForState();
  }
  // Accessors are built only when none exist; a close empties the list, so each reopen builds them
  // afresh.
  if (FFieldList->Count() == 0) {
    const int count = FEngine->GetFieldCount().AsInteger();
    for (int i = 0; i < count; ++i) {
      // The name first: an engine call that raises leaves nothing allocated.
      const std::string name = FEngine->GetFieldName(i).AsString();
      auto* accessor = new TWarpField(nullptr);
      accessor->SetFieldName(name);
      accessor->SetDataSet(this);
      FFieldList->AddObject(name, accessor);
    }
    ++FLayoutGeneration;
  }
  ApplyFilterLines();
}

// The open of a dataset whose stored Active was read while its form loads:
// it runs when the owner announces the next component.
void TQuorvelDataSet::OpenDeferred() {
  // Notification calls this for every non-remove notification while loading, and FActivatePending
  // is not cleared here, so this check keeps the engine from opening twice.
  if (FEngine->GetActive() == Variant(true)) return;
  FEngine->Open();
  SendDBMethods();
  if (FEngine->GetActive() != Variant(true)) {
    FActive = false;
    return;
  }
  FActive = true;
  // Unlike SetActive, this path builds no field accessors and does not update navigators or grids.
  ApplyFilterLines();
  if (FEngine->GetAccessUser() == Variant("Explorer")) FEngine->SaveSchema(FAccessFile);
  if (FEngine->GetRecordCount().AsInteger() > 0 && FDataSource) SourceRefreshControls();
}

void TQuorvelDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Forgetting a removed data source stops the handlers, which all check FDataSource, from
  // reaching it.
  if (Operation == TOperation::opRemove && FDataSource && IsLinkedDataSource(AComponent)) FDataSource = nullptr;
  if (Operation != TOperation::opRemove && IsLoading() && FActivatePending && FEngine) OpenDeferred();
}

void TQuorvelDataSet::SetAccessFile(const TQuorvelDbFileStr& value) {
  FAccessFile = value;
  // Unlike SetDataReadOnly, these setters do not check FEngine.
  FEngine->SetAccessFile(value);
}

void TQuorvelDataSet::SetAccessUser(const std::string& value) {
  FAccessUser = value;
  FEngine->SetAccessUser(value);
}

void TQuorvelDataSet::SetSchemaFileName(const TQuorvelDbSchemaFileStr& value) {
  FSchemaFileName = value;
  FEngine->SetSchemaFileName(value);
}

void TQuorvelDataSet::SetDataReadOnly(bool value) {
  // While open, or without an engine, the write is ignored and FDataReadOnly keeps its old value.
  if (!FEngine || FActive) return;
  FDataReadOnly = value;
  FEngine->SetDataReadOnly(value);
}

void TQuorvelDataSet::SetFilterCommand(const TStringList* value) {
  // EndUpdate runs whether or not Assign raises, so update counting stays balanced.
  FFilterCommand->BeginUpdate();
  try {
    FFilterCommand->Assign(value);
  } catch (...) {
    FFilterCommand->EndUpdate();
    throw;
  }
  FFilterCommand->EndUpdate();
}

void TQuorvelDataSet::SetDBMethods(const TDbMethods* value) {
  // A null value or the dataset's own collection is ignored; otherwise the items are copied.
  if (value && value != FDBMethods) FDBMethods->Assign(value);
}

// Not stored in the dataset: every read asks the engine.
bool TQuorvelDataSet::OrderByDesc() const { return FEngine->GetOrderByDesc().AsBoolean(); }

void TQuorvelDataSet::SetOrderByDesc(bool value) { FEngine->SetOrderByDesc(value); }

void TQuorvelDataSet::SetDefineFields(bool value) {
  // Writing false does nothing.
  if (value) ShowFieldsEditor();
}

bool TQuorvelDataSet::AddField(const std::string& Name, int Size, bool IsKey, bool AllowNull, bool ExtraFlag,
                               TQuorvelDataSet* LinkedDataSet, const std::string& ExtraText1,
                               const std::string& ExtraText2, const std::string& ExtraText3) {
  // The linked dataset is passed as its engine, or null when there is none.
  IFileDataSet* linked = LinkedDataSet ? LinkedDataSet->Engine() : nullptr;
  // False means the engine refused the definition; GetLastError then holds its text.
  return FEngine->AddField(Name, Size, IsKey, AllowNull, ExtraFlag, linked, ExtraText1, ExtraText2, ExtraText3)
      .AsBoolean();
}

int TQuorvelDataSet::GetFieldSize(const std::string& FieldName) { return FEngine->GetFieldSize(FieldName).AsInteger(); }
bool TQuorvelDataSet::IsKeyField(const std::string& FieldName) { return FEngine->IsKeyField(FieldName).AsBoolean(); }
int TQuorvelDataSet::GetFieldCount() { return FEngine->GetFieldCount().AsInteger(); }
int TQuorvelDataSet::GetRecordCount() { return FEngine->GetRecordCount().AsInteger(); }
void TQuorvelDataSet::Delete() { FEngine->Delete(); }
void TQuorvelDataSet::Edit() { FEngine->Edit(); }
void TQuorvelDataSet::First() { FEngine->First(); }
void TQuorvelDataSet::Append() { FEngine->Append(); }
void TQuorvelDataSet::Last() { FEngine->Last(); }
bool TQuorvelDataSet::Post() { return FEngine->Post().AsBoolean(); }
std::string TQuorvelDataSet::GetFieldName(int Index) { return FEngine->GetFieldName(Index).AsString(); }
int TQuorvelDataSet::GetRecNo() { return FEngine->GetRecNo().AsInteger(); }
void TQuorvelDataSet::SetRecNo(int Value) { FEngine->SetRecNo(Value); }
void TQuorvelDataSet::SaveSchema(const std::string& FileName) { FEngine->SaveSchema(FileName); }

TWarpField* TQuorvelDataSet::WarpFieldByName(const std::string& FieldName) const {
  // Answers null for an unknown name and while the dataset is closed, since the list is empty
  // then.
  const int index = FFieldList->IndexOf(FieldName);
  return index < 0 ? nullptr : static_cast<TWarpField*>(FFieldList->Objects(index));
}

// ---- handlers: each does nothing without a linked data source ----

void TQuorvelDataSet::DoDataChange() {
  if (!FDataSource) return;
  // Moving or changing records also resets the grids' tops.
  DoPostDone();
  SourceUpdateNavigators();
  SourceRefreshControls();
}

void TQuorvelDataSet::DoStateChange() {
  if (!FDataSource) return;
  SourceUpdateNavigators();
  SourceUpdateGridsForState();
}

void TQuorvelDataSet::DoPostDone() {
  if (!FDataSource) return;
  SourceResetGridTops();
}

void TQuorvelDataSet::DoCollectValues() {
  if (!FDataSource) return;
  // Runs at the start of Post, while the state is still Insert or Edit, so the bound controls'
  // texts reach the record before it is stored.
  CollectControlValues();
}

}  // namespace qdb
