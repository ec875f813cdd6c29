// Tables a test makes on the private server, under names unique to the test
// process: each is dropped, with its field definitions, before it is handed
// out (a repeat of the test starts from no table) and when the holder goes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "server/PgConnection.h"
#include "tests/server/PgTestServer.h"

namespace qdb::test {

class PgScratchTables {
 public:
  PgScratchTables() = default;
  ~PgScratchTables() {
    for (const std::string& name : names_) {
      try {
        Drop(name);
      } catch (...) {
        // A server that is gone takes its tables with it.
      }
    }
  }
  PgScratchTables(const PgScratchTables&) = delete;
  PgScratchTables& operator=(const PgScratchTables&) = delete;

  // The location of a table named after `stem`: one that does not exist
  // yet the first time a stem is asked for, the same table after that.
  std::string Location(const std::string& stem, const std::string& options = {}) {
    const std::string name = PgTableName(stem);
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
      Drop(name);
      names_.push_back(name);
    }
    return PgLocationOf(name, options);
  }

  // Removes a table and what the suite keeps about it.
  static void Drop(const std::string& name) {
    auto admin = PgAdmin();
    admin->Exec("DROP TABLE IF EXISTS " + admin->QuoteIdentifier(name));
    if (admin->Exec("SELECT to_regclass('qdb_fields') IS NOT NULL").Text(0, 0) == "t")
      admin->Exec("DELETE FROM qdb_fields WHERE table_name = $1", {name});
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace qdb::test
