// The storage engine on a server table against raw libpq doing the same
// work on the same table of the same private local server: a full scan
// (First, every field of every record, Next to the end) against one query
// reading every row in key order, and committed single-record posts
// (Append, fields, Post) against one committed, prepared INSERT a record.
//
// The server: the one whose socket folder QDB_PG_SOCKET names (user
// QDB_PG_USER, database QDB_PG_DATABASE, as scripts/pg-server.sh sets them
// up), or else a private one this program starts with scripts/pg-server.sh
// in a temporary folder and stops at its end. Sizes come from the
// arguments; the smallest (10) is there for the smoke run only.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/SystemMenuFile.h"
#include "engine/Brevix_TLB.h"
#include "server/ServerStores.h"

namespace {

using qdb::IFileDataSet;
using qdb::Variant;
using qdb::bench::kFieldCount;
using qdb::bench::kFields;

// ---- the server ----

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string PercentEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '/')
      out += static_cast<char>(c);
    else
      out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

// The server the benchmarks run on: given, or started here and stopped when
// this object goes.
class BenchServer {
 public:
  BenchServer() {
    socket_ = Setting("QDB_PG_SOCKET", "");
    if (socket_.empty()) {
      char folder[] = "/tmp/qdb-server-bench.XXXXXX";
      if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the server");
      // Run as root, the server runs as another user, who must pass through.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
      if (std::system(("bash '" + Script() + "' start '" + std::string(folder) + "' >/dev/null").c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw std::runtime_error("the private server did not start (scripts/pg-server.sh)");
      }
      folder_ = folder;
      socket_ = folder_ + "/run";
    }
    uri_ = "postgresql:///" + Setting("QDB_PG_DATABASE", "qdb_test") + "?host=" + PercentEncoded(socket_) +
           "&user=" + Setting("QDB_PG_USER", "qdb_test");
  }
  ~BenchServer() {
    if (folder_.empty()) return;
    if (std::system(("bash '" + Script() + "' stop '" + folder_ + "' >/dev/null").c_str()) != 0)
      std::fprintf(stderr, "server_bench: the private server in %s did not stop\n", folder_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  const std::string& Uri() const { return uri_; }

 private:
  static std::string Script() { return QDB_PG_SERVER_SCRIPT; }
  std::string folder_, socket_, uri_;
};

BenchServer*& Server() {
  static BenchServer* server = nullptr;
  return server;
}

// A table name of this process, so that runs on a shared server do not meet.
std::string TableName(const std::string& stem) { return stem + "_" + std::to_string(::getpid()); }

std::string LocationOf(const std::string& table) { return Server()->Uri() + "#" + table; }

// A raw connection: what a program on libpq alone holds.
struct Raw {
  PGconn* conn = nullptr;
  Raw() {
    conn = PQconnectdb(Server()->Uri().c_str());
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  }
  ~Raw() { PQfinish(conn); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // Runs a statement that must succeed (setting up, not measured).
  void Run(const std::string& sql, ExecStatusType expected = PGRES_COMMAND_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != expected)
      throw std::runtime_error(sql + ": " + PQerrorMessage(conn));
  }
  std::string Quoted(const std::string& name) {
    char* quoted = PQescapeIdentifier(conn, name.data(), name.size());
    std::string out(quoted);
    PQfreemem(quoted);
    return out;
  }
};

// ---- the records ----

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

std::shared_ptr<IFileDataSet> OpenEngine(const std::string& location) {
  auto engine = qdb::CreateServerStorageEngine();
  engine->SetAccessFile(location);
  if (!engine->Open().AsBoolean()) throw std::runtime_error(engine->GetLastError().AsString());
  return engine;
}

// Replaces the table with an empty SystemMenu table made by the engine.
void CreateEmptyTable(const std::string& table) {
  {
    Raw raw;
    raw.Run("DROP TABLE IF EXISTS " + raw.Quoted(table));
  }
  auto engine = qdb::CreateServerStorageEngine();
  for (const auto& field : kFields)
    engine->AddField(field.name, field.size, field.key, !field.key, false, nullptr, "", "", "");
  engine->SetAccessFile(LocationOf(table));
  if (!engine->Open().AsBoolean()) throw std::runtime_error(engine->GetLastError().AsString());
  engine->Close();
}

// A SystemMenu table with `count` records, made once per size: rows copied
// in one transaction in an order scrambled as records arrive in real use,
// then vacuumed, so that neither side pays for settling the table.
const std::string& FilledTable(int count) {
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  const std::string table = TableName("menu_" + std::to_string(count));
  CreateEmptyTable(table);
  Raw raw;
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::string columns = "version";
  for (int f = 0; f < kFieldCount; ++f) columns += ", f" + std::to_string(f);
  raw.Run("COPY " + raw.Quoted(table) + "(" + columns + ") FROM STDIN", PGRES_COPY_IN);
  std::string chunk;
  for (const int i : order) {
    chunk += "1";
    for (const std::string& value : RecordValues(i)) chunk += "\t" + value;  // no tab, newline or backslash in them
    chunk += "\n";
    if (chunk.size() > (1 << 16) || i == order.back()) {
      if (PQputCopyData(raw.conn, chunk.data(), static_cast<int>(chunk.size())) != 1)
        throw std::runtime_error(PQerrorMessage(raw.conn));
      chunk.clear();
    }
  }
  if (PQputCopyEnd(raw.conn, nullptr) != 1) throw std::runtime_error(PQerrorMessage(raw.conn));
  PGresult* result = PQgetResult(raw.conn);
  const bool copied = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  while ((result = PQgetResult(raw.conn))) PQclear(result);
  if (!copied) throw std::runtime_error(std::string("COPY: ") + PQerrorMessage(raw.conn));
  raw.Run("VACUUM ANALYZE " + raw.Quoted(table));
  return made.emplace(count, table).first->second;
}

// ---- Full scan: First, every field of every record, Next to the end ----

void BM_Scan_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto engine = OpenEngine(LocationOf(FilledTable(count)));
  std::vector<Variant> names;
  for (const auto& field : kFields) names.emplace_back(field.name);
  std::size_t bytes = 0;
  if (engine->GetRecordCount().AsInteger() != count) state.SkipWithError("the table lacks records");
  for (auto _ : state) {
    engine->First();
    for (int n = 0; n < count; ++n) {
      for (const Variant& name : names) bytes += engine->GetFieldValue(name).AsString().size();
      engine->Next();
    }
    if (!engine->GetEof().AsBoolean()) state.SkipWithError("the scan did not reach the end");
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * count);
}

// What a competent libpq program does for a table it reads whole: one
// query for every row in key order (the rows arrive in one result), each
// value copied out as the engine hands out its own copies.
void BM_Scan_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& table = FilledTable(count);
  Raw raw;
  const std::string sql =
      "SELECT f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM " + raw.Quoted(table) + " ORDER BY f0, f1, f2";
  std::size_t bytes = 0;
  std::vector<std::string> row(kFieldCount);
  for (auto _ : state) {
    PGresult* result = PQexecParams(raw.conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) state.SkipWithError(PQerrorMessage(raw.conn));
    const int rows = PQntuples(result);
    for (int r = 0; r < rows; ++r) {
      for (int f = 0; f < kFieldCount; ++f) {
        row[static_cast<std::size_t>(f)].assign(PQgetvalue(result, r, f),
                                                static_cast<std::size_t>(PQgetlength(result, r, f)));
        bytes += row[static_cast<std::size_t>(f)].size();
      }
    }
    PQclear(result);
    if (rows != count) state.SkipWithError("the scan did not meet every record");
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * count);
}

// ---- Committed posts: Append + Post against single-row transactions ----

void BM_Post_Engine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string table = TableName("post_engine");
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < count; ++i) records.push_back(RecordValues(i));
  std::vector<Variant> names;
  for (const auto& field : kFields) names.emplace_back(field.name);
  for (auto _ : state) {
    state.PauseTiming();
    CreateEmptyTable(table);
    auto engine = OpenEngine(LocationOf(table));
    state.ResumeTiming();
    for (const auto& values : records) {
      engine->Append();
      for (int f = 0; f < kFieldCount; ++f)
        engine->SetFieldValue(names[static_cast<std::size_t>(f)], values[static_cast<std::size_t>(f)]);
      if (!engine->Post().AsBoolean()) state.SkipWithError("post failed");
    }
    state.PauseTiming();
    if (engine->GetRecordCount().AsInteger() != count) state.SkipWithError("not every record was stored");
    engine.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// A prepared INSERT with bound values, each committed on its own (the
// connection's autocommit): one round trip a record.
void BM_Post_Raw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string table = TableName("post_raw");
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < count; ++i) records.push_back(RecordValues(i));
  for (auto _ : state) {
    state.PauseTiming();
    CreateEmptyTable(table);
    auto raw = std::make_unique<Raw>();
    PGresult* prepared = PQprepare(raw->conn, "insert",
                                   ("INSERT INTO " + raw->Quoted(table) +
                                    "(version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9) "
                                    "VALUES(1, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10)")
                                       .c_str(),
                                   kFieldCount, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) state.SkipWithError(PQerrorMessage(raw->conn));
    PQclear(prepared);
    state.ResumeTiming();
    const char* values[kFieldCount];
    for (const auto& record : records) {
      for (int f = 0; f < kFieldCount; ++f) values[f] = record[static_cast<std::size_t>(f)].c_str();
      PGresult* result = PQexecPrepared(raw->conn, "insert", kFieldCount, values, nullptr, nullptr, 0);
      if (PQresultStatus(result) != PGRES_COMMAND_OK) state.SkipWithError(PQerrorMessage(raw->conn));
      PQclear(result);
    }
    state.PauseTiming();
    raw.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_Scan_Engine)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_Raw)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
// Posts wait for the server: wall-clock time is what counts.
BENCHMARK(BM_Post_Engine)->Arg(10)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post_Raw)->Arg(10)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    BenchServer server;
    Server() = &server;
    benchmark::RunSpecifiedBenchmarks();
    Server() = nullptr;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "server_bench: %s\n", error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
