// The table adapter beside the raw SQLite C API and Qt's QSqlTableModel on
// the same SystemMenu-shaped data file: opening it through table, provider
// and client dataset with every row fetched, and applying modified rows
// back into it. Sizes come from the arguments; the smallest (10 records) is
// there for the smoke run only.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/ClientDataSet.h"
#include "db/Provider.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "table/UXDBTable.h"
#include "bench/support/SystemMenuFile.h"
#include "tests/support/TempDir.h"

namespace {

using qdb::Variant;

using qdb::bench::Check;
using qdb::bench::kFieldCount;
// The rows in key order, as the client dataset and the table model also give them; result column f
// of each row is field f.
const char* const kScan = "SELECT f0, f1, f2, f3, f4, f5, f6, f7, f8, f9 FROM qdb_records ORDER BY f0, f1, f2";

// One temporary folder for the whole process, made on the first call, so a file filled for one
// benchmark is still there for the next.
qdb::test::TempDir& Folder() {
  static qdb::test::TempDir folder("qdb-table-bench");
  return folder;
}

// Left-pads with zeros to width and never cuts: Digits(7, 3) gives "007", while Digits(1234, 3)
// gives "1234" because the pad count is clamped at zero.
std::string Digits(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), '0') + text;
}

// Record i of a file: key i in three pieces (so key order is i's order).
std::vector<std::string> RecordValues(int i) {
  const std::string n = std::to_string(i);
  // For i = 123456 the key is "012", "34", "56" and the last field is "u1234", the "u" plus at
  // most four leading digits of i. The first piece wraps at 1000, so key order matches i only
  // below 10,000,000.
  return {Digits(i / 10000 % 1000, 3), Digits(i / 100 % 100, 2), Digits(i % 100, 2), "Menu " + n,
          "Sub menu description " + n, "TPackageForm" + n, "package" + n + ".pkg", "1.0", "2024-01-01",
          std::string("u").append(n, 0, 4)};
}

// A SystemMenu data file of `count` records.
std::string MakeFile(const std::string& name, int count) {
  // CreateEmptyTable first removes any file at the path, so each call starts from an empty file
  // before seed 5 scrambles the insertion order.
  const std::string path = Folder().File(name);
  qdb::bench::CreateEmptyTable(path);
  qdb::bench::FillTable(path, count, 5, RecordValues);
  return path;
}

// Each size is built once per process. The returned reference stays valid because std::map never
// moves its elements on later inserts.
const std::string& FilledFile(int count) {
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it == made.end()) it = made.emplace(count, MakeFile("menu-" + std::to_string(count) + ".XDB", count)).first;
  return it->second;
}

// The test application's chain over one file, owned by one root.
struct Chain {
  // The client reaches the provider only through the name "DataSetProvider1" set here, so the two
  // strings must stay the same.
  explicit Chain(const std::string& path) : root(new qdb::TComponent(nullptr)) {
    table = new qdb::TXDBTable(root);
    table->SetName("XDBTable1");
    table->SetFileName(path);
    auto* provider = new qdb::TDataSetProvider(root);
    provider->SetName("DataSetProvider1");
    provider->SetDataSet(table);
    client = new qdb::TClientDataSet(root);
    client->SetProviderName("DataSetProvider1");
  }
  ~Chain() { root->Free(); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  qdb::TComponent* root;
  qdb::TXDBTable* table = nullptr;
  qdb::TClientDataSet* client = nullptr;
};

// ---- Opening with every row fetched ----

void BM_Open_Table(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& path = FilledFile(count);
  for (auto _ : state) {
    // Building the chain and opening both datasets is timed; only the deletion is paused.
    auto* chain = new Chain(path);
    chain->table->Open();
    chain->client->Open();
    // A size mismatch means the client dataset did not fetch every row, and the timing would then
    // be meaningless.
    if (chain->client->RecordCount() != count) state.SkipWithError("the client dataset lost records");
    state.PauseTiming();
    delete chain;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Open_RawSqlite(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& path = FilledFile(count);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file makes the open fail instead of silently creating
    // an empty database.
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
    // The same page cache as the engine, so the comparison is about the work done and not the
    // cache size.
    Check(sqlite3_exec(db, qdb::bench::kEnginePageCachePragma, nullptr, nullptr, nullptr), db, "pragma");
    sqlite3_stmt* scan = nullptr;
    Check(sqlite3_prepare_v2(db, kScan, -1, &scan, nullptr), db, "prepare");
    // Every row is kept, as the client dataset keeps them; only freeing the rows is left out of
    // the timing.
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      std::vector<std::string> row(kFieldCount);
      for (int f = 0; f < kFieldCount; ++f)
        row[static_cast<std::size_t>(f)].assign(reinterpret_cast<const char*>(sqlite3_column_text(scan, f)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(scan, f)));
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    if (static_cast<int>(rows.size()) != count) state.SkipWithError("raw scan lost records");
    state.PauseTiming();
    rows.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The table model in key order, like the other two.
class KeyOrderModel : public QSqlTableModel {
 public:
  using QSqlTableModel::QSqlTableModel;

 protected:
  QString orderByClause() const override { return QStringLiteral("ORDER BY f0, f1, f2"); }
};

void BM_Open_QSqlTableModel(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& path = FilledFile(count);
  // One fixed connection name is added and removed in each iteration, so no connection is carried
  // over between runs.
  const QString connection = QStringLiteral("table-bench");
  for (auto _ : state) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
      db.setDatabaseName(QString::fromStdString(path));
      if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
      QSqlQuery(QString::fromLatin1(qdb::bench::kEnginePageCachePragma), db);
      {
        // The model lives in an inner scope so that it and the database handle are destroyed
        // before removeDatabase, which expects the connection to be out of use.
        KeyOrderModel model(nullptr, db);
        model.setTable(QStringLiteral("qdb_records"));
        if (!model.select()) throw std::runtime_error(model.lastError().text().toStdString());
        while (model.canFetchMore()) model.fetchMore();
        // Every value of the ten fields (columns 2 .. 11, after id and version).
        std::size_t bytes = 0;
        // Reading every value makes the model pay for all of them, as the raw scan does when it
        // copies each column.
        for (int r = 0; r < model.rowCount(); ++r)
          for (int c = 2; c < 2 + kFieldCount; ++c) bytes += model.data(model.index(r, c)).toString().toStdString().size();
        benchmark::DoNotOptimize(bytes);
        if (model.rowCount() != count) state.SkipWithError("the model lost records");
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(connection);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// ---- Applying modified rows, each in its own transaction ----

// Wall-clock time: the posts wait for the disk.
void BM_Apply_Table(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int changed = static_cast<int>(state.range(1));
  // A fresh file for each run of this benchmark, since the rounds modify it.
  const std::string path = MakeFile("apply-table-" + std::to_string(count) + ".XDB", count);
  Chain chain(path);
  chain.table->Open();
  chain.client->Open();
  // The rows to change are spaced evenly. With 100000 and 1000 the step is 100, giving rows 0, 100
  // … 99900; with 10 and 5 the step is 2. changed must be at least 1.
  const int step = count / changed;
  int round = 0;
  for (auto _ : state) {
    // Editing rows in the client is setup; only ApplyUpdates, which writes the rows back to the
    // file, is timed.
    state.PauseTiming();
    // The round number makes each iteration's text differ from the last, so every apply really
    // changes its rows.
    ++round;
    chain.client->First();
    for (int j = 0; j < changed; ++j) {
      chain.client->Edit();
      chain.client->FieldByName("MenuDesc")->SetAsString("Round " + std::to_string(round) + " " + std::to_string(j));
      chain.client->Post();
      chain.client->MoveBy(step);
    }
    state.ResumeTiming();
    // Any nonzero answer from ApplyUpdates is treated as a failed change.
    if (chain.client->ApplyUpdates(-1) != 0) state.SkipWithError("a change failed");
  }
  state.SetItemsProcessed(state.iterations() * changed);
}

void BM_Apply_RawSqlite(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int changed = static_cast<int>(state.range(1));
  const std::string path = MakeFile("apply-raw-" + std::to_string(count) + ".XDB", count);
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  // Full sync makes every commit wait for the disk, as the engine's posts do.
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db, "pragma");
  sqlite3_stmt* update = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "UPDATE qdb_records SET f3 = ?, version = version + 1 WHERE f0 = ? AND f1 = ? AND f2 = ?",
                           -1, &update, nullptr),
        db, "prepare");
  // Record j·step lies at key position j·step, so these are the same rows that the table side
  // reaches with MoveBy(step) from First.
  const int step = count / changed;
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int j = 0; j < changed; ++j) {
      const auto values = RecordValues(j * step);
      const std::string desc = "Round " + std::to_string(round) + " " + std::to_string(j);
      // IMMEDIATE takes the write lock at the start, and each row is committed on its own,
      // matching one transaction per applied row.
      Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
      sqlite3_bind_text(update, 1, desc.c_str(), -1, SQLITE_TRANSIENT);
      for (int k = 0; k < 3; ++k)
        sqlite3_bind_text(update, k + 2, values[static_cast<std::size_t>(k)].c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(update), db, "update");
      sqlite3_reset(update);
      // sqlite3_changes still reports the completed UPDATE after the reset; exactly one row must
      // match the three key pieces.
      if (sqlite3_changes(db) != 1) state.SkipWithError("raw update missed its row");
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * changed);
}

}  // namespace

BENCHMARK(BM_Open_Table)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_RawSqlite)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_QSqlTableModel)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply_Table)->Args({10, 5})->Args({100000, 1000})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply_RawSqlite)->Args({10, 5})->Args({100000, 1000})->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Initialize removes the flags it recognizes from argv, so the leftovers reported next are
  // arguments no one recognizes.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Qt's SQL drivers are plugins, found through the application object.
  QCoreApplication app(argc, argv);
  // The storage engine is registered before any benchmark builds a chain over a data file.
  qdb::RegisterStorageEngine();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
