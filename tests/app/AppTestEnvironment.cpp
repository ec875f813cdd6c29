// The offscreen application for the test application's tests, and the
// sample-table fixture.
#include "tests/app/AppTestEnvironment.h"

#include <sstream>
#include <stdexcept>

#include "app/AppStartup.h"
#include "storage/StorageEngine.h"
#include "tests/ui/UiTestEnv.h"
#include "tools/xdb/SampleTable.h"
#include "tools/xdb/XdbCommands.h"

namespace qdb::testing {

namespace {

// Registered below as a global test environment, so its SetUp runs once before the tests. The base
// UI setup runs first, then the app's classes and the storage engine are registered with it.
class AppTestEnvironment : public UiTestEnvironment {
 public:
  void SetUp() override {
    UiTestEnvironment::SetUp();
    RegisterAppClasses(Application->Classes());
    RegisterStorageEngine();
  }
};

::testing::Environment* const environment [[maybe_unused]] =
    ::testing::AddGlobalTestEnvironment(new AppTestEnvironment);

}  // namespace

// Opens without checking the result; callers test GetActive themselves.
std::shared_ptr<IFileDataSet> OpenDataFile(const std::string& path) {
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  engine->SetAccessFile(path);
  engine->Open();
  return engine;
}

Rows ReadDataFile(const std::string& path) {
  std::shared_ptr<IFileDataSet> engine = OpenDataFile(path);
  if (engine->GetActive() != Variant(true)) throw std::runtime_error("cannot open " + path);
  Rows rows;
  // The count is taken once, and the walk runs from First with Next after each record.
  const int count = engine->GetRecordCount().AsInteger();
  engine->First();
  for (int n = 0; n < count; ++n) {
    std::vector<std::string> row;
    // Values follow SampleFields order, as strings.
    for (const auto& f : xdb::SampleFields()) row.push_back(engine->GetFieldValue(f.name).AsString());
    rows.push_back(row);
    engine->Next();
  }
  engine->Close();
  return rows;
}

void SampleFileTest::SetUp() {
  // Each test gets a fresh sample table in its own temporary folder. CreateSample's report is
  // discarded, and a failed creation stops the test.
  path = folder.File("SystemMenu.XDB");
  std::ostringstream ignored;
  ASSERT_TRUE(xdb::CreateSample(path, ignored));
  TfMain::SetDataFile(path);
}

void SampleFileTest::TearDown() {
  if (fMain) {
    fMain->Free();
    fMain = nullptr;
  }
  // Cleared so this test's file setting does not carry into the next test.
  TfMain::SetDataFile("");
}

}  // namespace qdb::testing
