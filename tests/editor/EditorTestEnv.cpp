// Registers the offscreen application and the storage engine for the fields
// editor's tests.
#include "storage/StorageEngine.h"
#include "tests/ui/UiTestEnv.h"

QDB_UI_TEST_ENVIRONMENT();

namespace {

class StorageEngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { qdb::RegisterStorageEngine(); }
};

::testing::Environment* const storage_environment [[maybe_unused]] =
    ::testing::AddGlobalTestEnvironment(new StorageEngineEnvironment);

}  // namespace
