// Shared by the benchmarks: SystemMenu-shaped data files made empty by the
// storage engine and filled in one transaction through the raw SQLite API
// (setting up is not what is measured).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"

namespace qdb::bench {

// The fields of the test application's SystemMenu table.
struct BenchField {
  const char* name;
  int size;
  bool key;
};
inline constexpr BenchField kFields[] = {
    {"SystemID", 3, true},       {"MenuID", 2, true},       {"SubMenuNo", 2, true},       {"MenuDesc", 20, false},
    {"SubMenuDesc", 50, false},  {"PackageClassName", 30, false}, {"PackageFile", 50, false}, {"Version", 4, false},
    {"CreateDate", 10, false},   {"CreateUser", 5, false}};
inline constexpr int kFieldCount = 10;

// The page cache the storage engine gives each data file (16 MiB). The
// peers it is measured against get the same, so that a ratio compares the
// work done and not the cache sizes.
inline const char* const kEnginePageCachePragma = "PRAGMA cache_size=-16384";

// Raises with SQLite's message unless rc is OK, DONE or ROW.
inline void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// A new engine object (the storage engine registered on first use).
inline std::shared_ptr<IFileDataSet> NewEngine() {
  static const bool registered = (RegisterStorageEngine(), true);
  (void)registered;
  return CoFileDataSet::Create();
}

// Replaces whatever is at path with an empty SystemMenu data file.
inline void CreateEmptyTable(const std::string& path) {
  std::remove(path.c_str());
  auto engine = NewEngine();
  for (const auto& field : kFields)
    engine->AddField(field.name, field.size, field.key, !field.key, false, nullptr, "", "", "");
  engine->SetAccessFile(path);
  if (!engine->Open().AsBoolean()) throw std::runtime_error(engine->GetLastError().AsString());
  engine->Close();
}

// Adds records 0 .. count-1 (their values from `values`) to the file at
// path in one transaction, in an order scrambled by seed, as records arrive
// in real use.
inline void FillTable(const std::string& path, int count, unsigned seed,
                      const std::function<std::vector<std::string>(int)>& values) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO qdb_records(version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9) "
                           "VALUES(1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr),
        db, "prepare");
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  for (const int i : order) {
    const auto record = values(i);
    for (int f = 0; f < kFieldCount; ++f)
      sqlite3_bind_text(insert, f + 1, record[static_cast<std::size_t>(f)].c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

}  // namespace qdb::bench
