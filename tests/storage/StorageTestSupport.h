// Shared helpers of the storage engine tests: a fixture with a temporary
// folder and a registered engine, a small keyed table, and a handler log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "tests/support/TempDir.h"

namespace qdb::test {

using FieldValues = std::vector<std::pair<std::string, std::string>>;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStorageEngine();
    engine = NewEngine();
  }

  static std::shared_ptr<IFileDataSet> NewEngine() { return CoFileDataSet::Create(); }

  // Code (key, 3), Sub (key, 2), Name (10, not null), Note (20).
  static void DefineMenu(IFileDataSet& e) {
    ASSERT_TRUE(e.AddField("Code", 3, true, false, false, nullptr, "", "", "").AsBoolean());
    ASSERT_TRUE(e.AddField("Sub", 2, true, false, false, nullptr, "", "", "").AsBoolean());
    ASSERT_TRUE(e.AddField("Name", 10, false, false, false, nullptr, "", "", "").AsBoolean());
    ASSERT_TRUE(e.AddField("Note", 20, false, true, false, nullptr, "", "", "").AsBoolean());
  }

  // Creates and opens a new menu table named `name` in the folder.
  std::string OpenNewMenu(IFileDataSet& e, const std::string& name = "menu.XDB") {
    const std::string path = dir.File(name);
    DefineMenu(e);
    e.SetAccessFile(path);
    EXPECT_TRUE(e.Open().AsBoolean()) << e.GetLastError().AsString();
    return path;
  }

  static void AddRecord(IFileDataSet& e, const FieldValues& values) {
    e.Append();
    for (const auto& [field, value] : values) e.SetFieldValue(field, value);
    ASSERT_TRUE(e.Post().AsBoolean());
  }

  // The menu records (Code, Sub, Name) in view order.
  static void AddMenuRecords(IFileDataSet& e, const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) AddRecord(e, {{"Code", row[0]}, {"Sub", row[1]}, {"Name", row[2]}});
  }

  // One field of every record in view order, read with MoveTo (no handler).
  static std::vector<std::string> Column(IFileDataSet& e, const std::string& field) {
    std::vector<std::string> values;
    const int count = e.GetRecordCount().AsInteger();
    for (int n = 1; n <= count; ++n) {
      e.MoveTo(n);
      values.push_back(e.GetFieldValue(field).AsString());
    }
    return values;
  }

  // Records every handler call as text, with the state seen inside it.
  std::vector<std::string> events;
  void LogHandlers(IFileDataSet& e) {
    IFileDataSet* raw = &e;
    e.SetOnDataChange([this] { events.push_back("data"); });
    e.SetOnCollectValues([this, raw] { events.push_back("collect:" + raw->GetState().AsString()); });
    e.SetOnStateChange([this, raw] { events.push_back("state:" + raw->GetState().AsString()); });
    e.SetOnPostDone([this] { events.push_back("postdone"); });
  }
  std::vector<std::string> TakeEvents() { return std::exchange(events, {}); }

  TempDir dir{"qdb-storage"};
  std::shared_ptr<IFileDataSet> engine;
};

// Runs SQL through the sqlite3 shell, a program of its own, on the file
// and answers what it printed; a failing shell fails the test.
std::string RunSqliteShell(const std::string& path, const std::string& sql);

// The message of the EEngineError that `call` raises, or a note that it
// raised none.
template <class Call>
std::string EngineErrorOf(Call&& call) {
  try {
    call();
  } catch (const EEngineError& error) {
    return error.Message();
  }
  return "<no EEngineError>";
}

}  // namespace qdb::test
