// Storage engine against the raw SQLite C API on the same files: a full
// scan, random positional moves on a small and a large table, key search,
// and durable single-record posts. Sizes come from the arguments; the
// smallest (10) is there for the smoke run only.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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

// One scan of `count` records through the engine; answers the bytes read.
std::size_t ScanEngine(IFileDataSet& engine, int count, const std::vector<Variant>& names) {
  std::size_t bytes = 0;
  engine.First();
  for (int n = 0; n < count; ++n) {
    for (const Variant& name : names) bytes += engine.GetFieldValue(name).AsString().size();
    engine.Next();
  }
  return bytes;
}

// The same rows in key order through one raw statement.
class RawScan {
 public:
  explicit RawScan(const std::string& path) : db_(OpenRaw(path)) {
    Check(sqlite3_prepare_v2(db_,
                             "SELECT f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM qdb_records ORDER BY f0, f1, f2",
                             -1, &scan_, nullptr),
          db_, "prepare");
  }
  ~RawScan() {
    sqlite3_finalize(scan_);
    sqlite3_close(db_);
  }
  RawScan(const RawScan&) = delete;
  RawScan& operator=(const RawScan&) = delete;

  std::size_t Run() {
    std::size_t bytes = 0;
    while (sqlite3_step(scan_) == SQLITE_ROW) {
      for (int f = 0; f < kFieldCount; ++f) {
        auto& value = row_[static_cast<std::size_t>(f)];
        value.assign(reinterpret_cast<const char*>(sqlite3_column_text(scan_, f)),
                     static_cast<std::size_t>(sqlite3_column_bytes(scan_, f)));
        bytes += value.size();
      }
    }
    sqlite3_reset(scan_);
    return bytes;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* scan_ = nullptr;
  std::vector<std::string> row_ = std::vector<std::string>(kFieldCount);
};

std::vector<Variant> FieldNames() {
  std::vector<Variant> names;
  for (const auto& field : kFields) names.emplace_back(field.name);
  return names;
}

void BM_Scan_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto engine = OpenEngine(FilledTable(count));
  const std::vector<Variant> names = FieldNames();
  std::size_t bytes = 0;
  for (auto _ : state) bytes += ScanEngine(*engine, count, names);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Scan_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  RawScan raw(FilledTable(count));
  std::size_t bytes = 0;
  for (auto _ : state) bytes += raw.Run();
  benchmark::DoNotOptimize(bytes);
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

// 10,000 random record numbers on an engine, each move reading the
// record it lands on.
class EngineMoves {
 public:
  explicit EngineMoves(int count) : engine_(OpenEngine(FilledTable(count))) {
    for (const int n : RandomNumbers(kMoves, count)) numbers_.emplace_back(n);
    // The first moves away from the table's ends read the view's ids once
    // (about 0.25 s per 1,000,000 records); what is measured is the moves
    // after.
    Run();
  }
  std::size_t Run() {
    std::size_t bytes = 0;
    for (const Variant& n : numbers_) {
      engine_->MoveTo(n);
      bytes += engine_->GetFieldValue(field_).AsString().size();
    }
    return bytes;
  }

 private:
  std::shared_ptr<IFileDataSet> engine_;
  std::vector<Variant> numbers_;
  const Variant field_{"MenuDesc"};
};

// The raw side has no record numbers: it reads records by row id, which is
// what a positional move comes down to once the positions are known.
class RawMoves {
 public:
  explicit RawMoves(int count) : db_(OpenRaw(FilledTable(count))), ids_(RandomNumbers(kMoves, count)) {
    Check(sqlite3_prepare_v2(db_,
                             "SELECT version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM qdb_records WHERE id = ?",
                             -1, &read_, nullptr),
          db_, "prepare");
  }
  ~RawMoves() {
    sqlite3_finalize(read_);
    sqlite3_close(db_);
  }
  RawMoves(const RawMoves&) = delete;
  RawMoves& operator=(const RawMoves&) = delete;

  std::size_t Run() {
    std::size_t bytes = 0;
    for (const int id : ids_) {
      sqlite3_bind_int64(read_, 1, id);
      if (sqlite3_step(read_) == SQLITE_ROW)
        for (int f = 0; f < kFieldCount; ++f)
          row_[static_cast<std::size_t>(f)].assign(reinterpret_cast<const char*>(sqlite3_column_text(read_, f + 1)),
                                                   static_cast<std::size_t>(sqlite3_column_bytes(read_, f + 1)));
      bytes += row_[3].size();
      sqlite3_reset(read_);
    }
    return bytes;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* read_ = nullptr;
  std::vector<int> ids_;
  std::vector<std::string> row_ = std::vector<std::string>(kFieldCount);
};

void BM_MoveTo_Engine(benchmark::State& state) {
  EngineMoves moves(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes += moves.Run();
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kMoves);
}

void BM_MoveTo_Raw(benchmark::State& state) {
  RawMoves moves(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes += moves.Run();
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kMoves);
}

// ---- Paired ratios ----
//
// This machine's speed drifts by half or more from one minute to the next,
// so ratios of separately timed benchmarks say little. A paired benchmark
// times both sides of a comparison back to back in every iteration and
// reports their ratio as a counter; with repetitions, the median and range
// of that counter are the figures to quote.

template <class F>
double Seconds(F&& work, std::size_t& bytes) {
  const auto start = std::chrono::steady_clock::now();
  bytes += work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sums each side's time over the iterations and sets the counters.
struct PairTimes {
  double ours = 0, peer = 0;
  void Report(benchmark::State& state, const char* oursName, const char* peerName) const {
    state.counters[oursName] = benchmark::Counter(ours * 1e3 / static_cast<double>(state.iterations()));
    state.counters[peerName] = benchmark::Counter(peer * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(ours / peer);
  }
};

// The engine's full scan of 100,000 records against the raw statement's.
void BM_Pair_Scan_EngineVsRaw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto engine = OpenEngine(FilledTable(count));
  RawScan raw(FilledTable(count));
  const std::vector<Variant> names = FieldNames();
  std::size_t bytes = 0;
  PairTimes times;
  for (auto _ : state) {
    times.peer += Seconds([&] { return raw.Run(); }, bytes);
    times.ours += Seconds([&] { return ScanEngine(*engine, count, names); }, bytes);
  }
  benchmark::DoNotOptimize(bytes);
  times.Report(state, "engine_ms", "raw_ms");
}

// 10,000 random moves on a large table against the same on 1,000 records:
// the engine's ratio, and raw SQLite's by id on the same two files beside
// it, which is how much of the growth the file itself brings.
void BM_Pair_MoveTo_LargeVsSmall(benchmark::State& state) {
  const int large = static_cast<int>(state.range(0));
  EngineMoves engineSmall(1000), engineLarge(large);
  RawMoves rawSmall(1000), rawLarge(large);
  std::size_t bytes = 0;
  PairTimes engine, raw;
  for (auto _ : state) {
    engine.peer += Seconds([&] { return engineSmall.Run(); }, bytes);
    engine.ours += Seconds([&] { return engineLarge.Run(); }, bytes);
    raw.peer += Seconds([&] { return rawSmall.Run(); }, bytes);
    raw.ours += Seconds([&] { return rawLarge.Run(); }, bytes);
  }
  benchmark::DoNotOptimize(bytes);
  engine.Report(state, "large_ms", "small_ms");
  state.counters["raw_ratio"] = benchmark::Counter(raw.ours / raw.peer);
  state.counters["raw_large_ms"] = benchmark::Counter(raw.ours * 1e3 / static_cast<double>(state.iterations()));
  state.counters["raw_small_ms"] = benchmark::Counter(raw.peer * 1e3 / static_cast<double>(state.iterations()));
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

// Quote these with --benchmark_repetitions=N: the ratio's median and range.
const auto kMin = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
const auto kMax = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
BENCHMARK(BM_Pair_Scan_EngineVsRaw)->Arg(10)->Arg(100000)->ComputeStatistics("min", kMin)->ComputeStatistics("max", kMax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pair_MoveTo_LargeVsSmall)->Arg(10)->Arg(1000000)->ComputeStatistics("min", kMin)->ComputeStatistics("max", kMax)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
