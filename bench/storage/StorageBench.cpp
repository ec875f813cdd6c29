// Storage engine against the raw SQLite C API on the same files: a full
// scan, random positional moves on a small and a large table, key search,
// and durable single-record posts. Sizes come from the arguments; the
// smallest (10) is there for the smoke run only.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "bench/support/SystemMenuFile.h"
#include "tests/support/TempDir.h"

namespace {

using qdb::IFileDataSet;
using qdb::Variant;

using qdb::bench::Check;
using qdb::bench::kFieldCount;
using qdb::bench::kFields;
using qdb::bench::NewEngine;

qdb::test::TempDir& Folder() {
  static qdb::test::TempDir folder("qdb-bench");
  return folder;
}

// The values of record i (keys zero-padded, so key order is i's order).
std::vector<std::string> RecordValues(int i) {
  char system[8], menu[4], sub[4];
  std::snprintf(system, sizeof system, "%03d", (i / 10000) % 1000);
  std::snprintf(menu, sizeof menu, "%02d", (i / 100) % 100);
  std::snprintf(sub, sizeof sub, "%02d", i % 100);
  const std::string n = std::to_string(i);
  return {system,           menu, sub, "Menu " + n, "Sub menu description number " + n, "TPackage" + n,
          "package" + n + ".bpl", "1.0", "2024-01-01", std::string("u").append(n, 0, 4)};
}

std::string KeyText(int i) {
  const auto values = RecordValues(i);
  return values[0] + values[1] + values[2];  // already padded to 3, 2 and 2
}

// Creates an empty SystemMenu data file through the engine.
std::string CreateEmptyTable(const std::string& name) {
  const std::string path = Folder().File(name);
  qdb::bench::CreateEmptyTable(path);
  return path;
}

// A SystemMenu data file with `count` records, made once per size (filled
// in one transaction: setting up is not what is measured).
const std::string& FilledTable(int count) {
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  const std::string path = CreateEmptyTable("menu-" + std::to_string(count) + ".XDB");
  qdb::bench::FillTable(path, count, 7, RecordValues);
  return made.emplace(count, path).first->second;
}

std::shared_ptr<IFileDataSet> OpenEngine(const std::string& path) {
  auto engine = NewEngine();
  engine->SetAccessFile(path);
  if (!engine->Open().AsBoolean()) throw std::runtime_error(engine->GetLastError().AsString());
  return engine;
}

sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db, "pragma");
  Check(sqlite3_exec(db, qdb::bench::kEnginePageCachePragma, nullptr, nullptr, nullptr), db, "pragma");
  return db;
}

// ---- Full scan: First, every field of every record, Next to the end ----

void BM_Scan_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto engine = OpenEngine(FilledTable(count));
  std::vector<Variant> names;
  for (const auto& field : kFields) names.emplace_back(field.name);
  std::size_t bytes = 0;
  for (auto _ : state) {
    engine->First();
    for (int n = 0; n < count; ++n) {
      for (const Variant& name : names) bytes += engine->GetFieldValue(name).AsString().size();
      engine->Next();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Scan_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  sqlite3* db = OpenRaw(FilledTable(count));
  sqlite3_stmt* scan = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM qdb_records ORDER BY f0, f1, f2",
                           -1, &scan, nullptr),
        db, "prepare");
  std::size_t bytes = 0;
  std::vector<std::string> row(kFieldCount);
  for (auto _ : state) {
    while (sqlite3_step(scan) == SQLITE_ROW) {
      for (int f = 0; f < kFieldCount; ++f) {
        row[static_cast<std::size_t>(f)].assign(reinterpret_cast<const char*>(sqlite3_column_text(scan, f)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(scan, f)));
        bytes += row[static_cast<std::size_t>(f)].size();
      }
    }
    sqlite3_reset(scan);
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(scan);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}

// ---- 10,000 random MoveTo (each reads the record it lands on) ----

constexpr int kMoves = 10000;

std::vector<int> RandomNumbers(int count, int high) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pick(1, high);
  std::vector<int> numbers(static_cast<std::size_t>(count));
  for (int& n : numbers) n = pick(random);
  return numbers;
}

void BM_MoveTo_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto engine = OpenEngine(FilledTable(count));
  const std::vector<int> targets = RandomNumbers(kMoves, count);
  std::vector<Variant> numbers(targets.begin(), targets.end());
  // The first moves away from the table's ends read the view's ids once
  // (about 0.25 s per 1,000,000 records); the loop measures the moves after.
  for (const Variant& n : numbers) engine->MoveTo(n);
  const Variant field("MenuDesc");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Variant& n : numbers) {
      engine->MoveTo(n);
      bytes += engine->GetFieldValue(field).AsString().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kMoves);
}

// The raw side has no record numbers: it reads records by row id, which is
// what a positional move comes down to once the positions are known.
void BM_MoveTo_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  sqlite3* db = OpenRaw(FilledTable(count));
  sqlite3_stmt* read = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM qdb_records WHERE id = ?",
                           -1, &read, nullptr),
        db, "prepare");
  const std::vector<int> targets = RandomNumbers(kMoves, count);
  std::vector<std::string> row(kFieldCount);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const int id : targets) {
      sqlite3_bind_int64(read, 1, id);
      if (sqlite3_step(read) == SQLITE_ROW)
        for (int f = 0; f < kFieldCount; ++f)
          row[static_cast<std::size_t>(f)].assign(reinterpret_cast<const char*>(sqlite3_column_text(read, f + 1)),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(read, f + 1)));
      bytes += row[3].size();
      sqlite3_reset(read);
    }
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(read);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kMoves);
}

// ---- Key search: FindRecord against an indexed point query ----

void BM_FindRecord_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto engine = OpenEngine(FilledTable(count));
  std::vector<Variant> keys;
  for (const int n : RandomNumbers(kMoves, count)) keys.emplace_back(KeyText(n - 1));
  engine->FindRecord(keys.front());  // the first search indexes the view
  const Variant field("MenuDesc");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Variant& key : keys) {
      if (!engine->FindRecord(key).AsBoolean()) state.SkipWithError("key not found");
      bytes += engine->GetFieldValue(field).AsString().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_FindRecord_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  sqlite3* db = OpenRaw(FilledTable(count));
  sqlite3_stmt* find = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT id, version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM qdb_records "
                           "WHERE f0 = ? AND f1 = ? AND f2 = ?",
                           -1, &find, nullptr),
        db, "prepare");
  std::vector<std::vector<std::string>> keys;
  for (const int n : RandomNumbers(kMoves, count)) keys.push_back(RecordValues(n - 1));
  std::vector<std::string> row(kFieldCount);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& key : keys) {
      for (int k = 0; k < 3; ++k)
        sqlite3_bind_text(find, k + 1, key[static_cast<std::size_t>(k)].data(),
                          static_cast<int>(key[static_cast<std::size_t>(k)].size()), SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("key not found");
      for (int f = 0; f < kFieldCount; ++f)
        row[static_cast<std::size_t>(f)].assign(reinterpret_cast<const char*>(sqlite3_column_text(find, f + 2)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(find, f + 2)));
      bytes += row[3].size();
      sqlite3_reset(find);
    }
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(find);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

// ---- Durable posts: Append + Post against single-row transactions ----

void BM_Post_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < count; ++i) records.push_back(RecordValues(i));
  std::vector<Variant> names;
  for (const auto& field : kFields) names.emplace_back(field.name);
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = OpenEngine(CreateEmptyTable("post-engine.XDB"));
    state.ResumeTiming();
    for (const auto& values : records) {
      engine->Append();
      for (int f = 0; f < kFieldCount; ++f) engine->SetFieldValue(names[static_cast<std::size_t>(f)], values[static_cast<std::size_t>(f)]);
      if (!engine->Post().AsBoolean()) state.SkipWithError("post failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Post_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < count; ++i) records.push_back(RecordValues(i));
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenRaw(CreateEmptyTable("post-raw.XDB"));
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO qdb_records(version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9) "
                             "VALUES(1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          db, "prepare");
    state.ResumeTiming();
    for (const auto& values : records) {
      for (int f = 0; f < kFieldCount; ++f)
        sqlite3_bind_text(insert, f + 1, values[static_cast<std::size_t>(f)].c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_Scan_Engine)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_Raw)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveTo_Engine)->Arg(10)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveTo_Raw)->Arg(10)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRecord_Engine)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRecord_Raw)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
// Posts wait for the disk: wall-clock time is what counts.
BENCHMARK(BM_Post_Engine)->Arg(10)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post_Raw)->Arg(10)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
