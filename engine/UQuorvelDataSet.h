// TQuorvelDataSet, the component through which everything reaches one table
// of the storage engine, and TWarpField, its typed accessor for one field of
// the current record.
#pragma once

#include <memory>
#include <string>

#include "core/Component.h"
#include "core/StringList.h"
#include "engine/Brevix_TLB.h"

namespace qdb {

using TQuorvelDbControlFieldStr = std::string;  // a field name
using TQuorvelDbFileStr = std::string;          // a data file path
using TQuorvelDbSchemaFileStr = std::string;    // a schema file path

class TQuorvelDataSource;  // the data source that shows a dataset (controls/)
class TQuorvelDataSet;

// Reads and writes one field of the current record through the engine; caches
// nothing. Guards fail silently: a read that cannot be served answers the
// empty value of its type, a write that is not allowed does nothing. A
// failing engine call raises; a value that cannot be converted raises
// EConvertError.
class TWarpField : public TComponent {
  QDB_CLASS(TWarpField)

 public:
  explicit TWarpField(TComponent* AOwner);

  // Reads ask FieldExists, then GetFieldValue; never GetActive or GetState.
  std::string AsString() const;
  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  double AsFloat() const;
  // The engine's variant unchanged; an empty text when it cannot be read.
  Variant AsVariant() const;

  // Writes ask GetActive, GetState (twice unless the first answers
  // "Insert"), FieldExists, then SetFieldValue with a text, boolean, 32-bit
  // integer, double or the given variant.
  void SetAsString(const std::string& value);
  void SetAsBoolean(bool value);
  void SetAsInteger(std::int32_t value);
  void SetAsFloat(double value);
  void SetAsVariant(const Variant& value);

  // Written only by the owning dataset.
  TQuorvelDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TQuorvelDataSet* value) { FDataSet = value; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& value) { FFieldName = value; }

 private:
  // The engine for a read, or nullptr when the read answers the empty value.
  IFileDataSet* ReadableEngine() const;
  void Write(const Variant& value);

  TQuorvelDataSet* FDataSet = nullptr;
  std::string FFieldName;
};

class TQuorvelDataSet : public TComponent {
  QDB_CLASS(TQuorvelDataSet)

 public:
  // Creates the engine object (raises when none can be created), registers
  // the four handlers, creates DBMethods and turns both engine options off.
  explicit TQuorvelDataSet(TComponent* AOwner);
  // Releases the engine without closing it, then frees the accessors, the
  // filter lines, the accessor list and DBMethods.
  ~TQuorvelDataSet() override;

  // Published properties.
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  const TQuorvelDbFileStr& AccessFile() const { return FAccessFile; }
  void SetAccessFile(const TQuorvelDbFileStr& value);
  const std::string& AccessUser() const { return FAccessUser; }
  void SetAccessUser(const std::string& value);
  const TQuorvelDbSchemaFileStr& SchemaFileName() const { return FSchemaFileName; }
  void SetSchemaFileName(const TQuorvelDbSchemaFileStr& value);
  bool DataReadOnly() const { return FDataReadOnly; }
  // Ignored (nothing stored) while the table is open.
  void SetDataReadOnly(bool value);
  TStringList* FilterCommand() const { return FFilterCommand; }
  // Copies the lines into the owned list.
  void SetFilterCommand(const TStringList* value);
  TDbMethods* DBMethods() const { return FDBMethods; }
  // Copies the items into the owned collection.
  void SetDBMethods(const TDbMethods* value);
  // Straight to and from the engine; the component stores nothing.
  bool OrderByDesc() const;
  void SetOrderByDesc(bool value);
  // Always reads false; writing true opens the fields editor.
  bool DefineFields() const { return false; }
  void SetDefineFields(bool value);

  // One engine call each; a failing call raises.
  bool AddField(const std::string& Name, int Size, bool IsKey, bool AllowNull, bool ExtraFlag,
                TQuorvelDataSet* LinkedDataSet, const std::string& ExtraText1, const std::string& ExtraText2,
                const std::string& ExtraText3);
  int GetFieldSize(const std::string& FieldName);
  bool IsKeyField(const std::string& FieldName);
  int GetFieldCount();
  int GetRecordCount();
  void Delete();
  void Edit();
  void First();
  void Append();
  void Last();
  bool Post();
  std::string GetFieldName(int Index);
  int GetRecNo();
  void SetRecNo(int Value);
  void SaveSchema(const std::string& FileName);

  // The accessor of that field (any letter case), or nullptr. Filled by the
  // first successful activation, emptied by the next deactivation.
  TWarpField* WarpFieldByName(const std::string& FieldName) const;
  // Moves whenever the field accessors are freed or made again (each close
  // and open): what a user of this dataset keeps of its fields (names,
  // sizes, accessors) is stale once this moved.
  unsigned FieldLayoutGeneration() const { return FLayoutGeneration; }

  // The engine object; callers use it for what has no wrapper (Prior, Next,
  // Cancel, field values).
  IFileDataSet* Engine() const { return FEngine.get(); }
  TQuorvelDataSource* DataSource() const { return FDataSource; }
  // Written only by the data source when it links or unlinks this dataset.
  void SetDataSourceLink(TQuorvelDataSource* value) { FDataSource = value; }

  // Opens the fields editor on this dataset's table and points the dataset
  // at the file picked there.
  void ShowFieldsEditor();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void DoDataChange();
  void DoCollectValues();
  void DoStateChange();
  void DoPostDone();
  void SendDBMethods();
  // The data source's broadcasts and the collection of control values
  // (QuorvelDataSetRelay.cpp). Called only while a data source is linked.
  void SourceRefreshControls();
  void SourceResetGridTops();
  void SourceUpdateNavigators();
  void SourceUpdateGridsForState();
  void CollectControlValues();
  bool IsLinkedDataSource(const TComponent* component) const;
  void ApplyFilterLines();
  void FreeFieldAccessors();
  void OpenDeferred();

  bool FActivatePending = false;
  TQuorvelDataSource* FDataSource = nullptr;
  TStringList* FFieldList = nullptr;
  unsigned FLayoutGeneration = 0;
  TStringList* FFilterCommand = nullptr;
  std::shared_ptr<IFileDataSet> FEngine;
  std::string FAccessUser;
  TQuorvelDbFileStr FAccessFile;
  TQuorvelDbSchemaFileStr FSchemaFileName;
  bool FActive = false;
  bool FDataReadOnly = false;
  TDbMethods* FDBMethods = nullptr;
};

}  // namespace qdb
