// The test application's tests: one offscreen application object with the
// main form's classes and the storage engine registered, and a folder with
// a fresh copy of the sample table SystemMenu.XDB for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/UfMain.h"
#include "engine/Brevix_TLB.h"
#include "tests/support/TempDir.h"

namespace qdb::testing {

using Rows = std::vector<std::vector<std::string>>;

// An engine object over a data file (left closed when it cannot be opened).
std::shared_ptr<IFileDataSet> OpenDataFile(const std::string& path);
// Every record of a data file in record order, values in field order.
Rows ReadDataFile(const std::string& path);

class SampleFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Frees the main form when a test created one, and forgets the data file.
  void TearDown() override;

  test::TempDir folder{"qdb-app"};
  std::string path;  // the sample table in folder
};

}  // namespace qdb::testing
