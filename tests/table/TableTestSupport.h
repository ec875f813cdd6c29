// Shared pieces of the table adapter's tests: a table whose protected
// operations tests may call, the SystemMenu field list, fixtures over the
// recording fake engine and over real data files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/DataSource.h"
#include "table/UXDBTable.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

namespace qdb::test {

using Strings = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// The table with its framework operations and record helpers in reach.
class TestTable : public TXDBTable {
 public:
  using TXDBTable::TXDBTable;
  using TDataSet::ActiveBuffer;
  using TDataSet::ActiveRecord;
  using TDataSet::BookmarkSize;
  using TDataSet::Buffer;
  using TDataSet::BufferCount;
  using TDataSet::BufferRecordCount;
  using TXDBTable::AllocRecordBuffer;
  using TXDBTable::BuildRecordText;
  using TXDBTable::ClearRecordBuffer;
  using TXDBTable::CurRecNo;
  using TXDBTable::EditPending;
  using TXDBTable::FieldOffset;
  using TXDBTable::FreeRecordBuffer;
  using TXDBTable::GetBookmarkData;
  using TXDBTable::GetBookmarkFlag;
  using TXDBTable::GetCanModify;
  using TXDBTable::GetRecord;
  using TXDBTable::GetRecordSize;
  using TXDBTable::InsertPending;
  using TXDBTable::InternalCancel;
  using TXDBTable::InternalDelete;
  using TXDBTable::InternalEdit;
  using TXDBTable::InternalFirst;
  using TXDBTable::InternalInitRecord;
  using TXDBTable::InternalInsert;
  using TXDBTable::InternalLast;
  using TXDBTable::InternalRefresh;
  using TXDBTable::InternalSetToRecord;
  using TXDBTable::PackRecordText;
  using TXDBTable::ReadActiveRecordText;
  using TXDBTable::RefreshPending;
  using TXDBTable::SetBookmarkData;
  using TXDBTable::SetBookmarkFlag;
};

// The fields of the test application's SystemMenu table (the first three
// are the key) and their sizes.
std::vector<FakeField> MenuFields();
std::vector<int> MenuSizes();
// Each value padded with spaces to its size (sizes count code points).
std::string PaddedText(const Strings& values, const std::vector<int>& sizes);
// A SystemMenu row whose key is built from n (distinct n give distinct,
// ascending keys) and whose other fields name n.
Strings MenuRow(int n);

// A table over the recording fake engine. Open() gives the fake the fields
// and rows, opens the table and forgets the calls made so far.
class FakeEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeAndNil(table); }
  void Open(std::vector<FakeField> fields, Rows rows);
  RecordingEngine& engine() { return scope.Engine(0); }
  // The calls since the last look, non-query calls only unless the engine
  // records queries.
  Strings Calls();
  // A scratch buffer that the test owns (freed in TearDown with the table).
  TRecordBuffer Scratch();
  // Fetches into a scratch buffer; when the result is OK, the fetched record
  // becomes the active record, as the framework's edge buffer would.
  TGetResult Fetch(TGetMode mode);

  RecordingEngineScope scope;
  TestTable* table = nullptr;

 private:
  std::vector<TRecordBuffer> scratch_;

 public:
  ~FakeEngineTest() override;
};

// Every record of a data file, in record order, read by a fresh engine
// object (another user of the file).
Rows ReadDataFile(const std::string& path);

// Real data files in a temporary folder, through the storage engine.
class RealFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Creates a data file with the given fields and rows; answers its path.
  std::string CreateFile(const std::string& name, const std::vector<FakeField>& fields, const Rows& rows);
  Rows ReadFile(const std::string& path) { return ReadDataFile(path); }

  TempDir folder{"qdb-table"};
};

// A table on a data file, owned by a root component, followed by a data
// link that asks for Buffers record buffers (as a grid of that many rows
// would). The table is not opened.
struct LinkedTable {
  LinkedTable(const std::string& path, int Buffers);
  ~LinkedTable();
  LinkedTable(const LinkedTable&) = delete;
  LinkedTable& operator=(const LinkedTable&) = delete;

  TDataLink link;
  TComponent* root = nullptr;
  TestTable* table = nullptr;
  TDataSource* source = nullptr;
};

// The fields of the dataset's active record, as AsString reads them.
Strings RecordOf(TDataSet& ds);
// Every record from First to Eof, and from Last back to Bof (in record
// order).
Rows WalkForward(TDataSet& ds);
Rows WalkBackward(TDataSet& ds);

}  // namespace qdb::test
