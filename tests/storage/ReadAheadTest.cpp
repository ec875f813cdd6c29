// A cursor walking forward is served from records read ahead in one read
// transaction; these tests hold it to the rules of a record-by-record read:
// every record with its own values at its own number, and other users'
// changes to records already read ahead noticed and queued, never missed.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "storage/DataFile.h"
#include "storage/SqlSeam.h"
#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

// Runs the storage peer (a second user of the file, as another process) and
// answers its exit status.
int RunPeer(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    static char program[] = QDB_STORAGE_PEER;
    std::vector<char*> argv{program};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class ReadAheadTest : public StorageTest {
 protected:
  // ID (key, 6) and Name (20): IDs "1001" ... in key order, Name "Name <n>".
  std::string OpenPeople(int count) {
    const std::string path = dir.File("people.XDB");
    EXPECT_TRUE(engine->AddField("ID", 6, true, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(engine->AddField("Name", 20, false, true, false, nullptr, "", "", "").AsBoolean());
    engine->SetAccessFile(path);
    EXPECT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
    for (int n = 1; n <= count; ++n)
      AddRecord(*engine, {{"ID", std::to_string(1000 + n)}, {"Name", "Name " + std::to_string(n)}});
    return path;
  }
  std::string Name() { return engine->GetFieldValue("Name").AsString(); }
};

TEST_F(ReadAheadTest, AForwardWalkAcrossSeveralBatchesAndBackSeesEveryRecordAtItsNumber) {
  constexpr int kCount = 130;  // more than the first few batches together
  OpenPeople(kCount);
  engine->MoveTo(1);
  for (int n = 1; n <= kCount; ++n) {
    ASSERT_EQ(engine->GetRecNo().AsInteger(), n);
    ASSERT_EQ(Name(), "Name " + std::to_string(n));
    ASSERT_EQ(engine->GetEof().AsBoolean(), n == kCount);
    engine->StepNext();
  }
  EXPECT_EQ(engine->GetRecNo().AsInteger(), kCount) << "StepNext on the last record stays";
  for (int n = kCount - 1; n >= 1; --n) {
    engine->StepPrior();
    ASSERT_EQ(Name(), "Name " + std::to_string(n));
  }
  // Back and forth over records the walk already passed.
  engine->MoveTo(40);
  engine->StepNext();
  engine->StepPrior();
  engine->StepNext();
  EXPECT_EQ(Name(), "Name 41");
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 0);
}

TEST_F(ReadAheadTest, ChangesByAnotherProcessToRecordsReadAheadAreSeenAndQueued) {
  const std::string path = OpenPeople(8);
  engine->MoveTo(1);
  engine->StepNext();  // record 2; records 3 onwards are read ahead
  ASSERT_EQ(Name(), "Name 2");

  ASSERT_EQ(RunPeer({"set", path, "1003", "Name", "Changed by peer"}), 0);
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 1) << "noticed before the cursor reaches the record";
  engine->StepNext();
  EXPECT_EQ(Name(), "Changed by peer") << "values are read as the cursor moves onto the record";
  EXPECT_FALSE(engine->GetRecordChanged().AsBoolean());
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 1);

  // A deletion and an insert in front of the cursor: noticed, but no
  // record is renumbered until the changes are released.
  engine->StepNext();  // record 4 starts a new batch
  ASSERT_EQ(RunPeer({"delete", path, "1005"}), 0);
  auto other = NewEngine();
  other->SetAccessFile(path);
  ASSERT_TRUE(other->Open().AsBoolean());
  AddRecord(*other, {{"ID", "1000"}, {"Name", "Inserted first"}});
  engine->StepNext();
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 5);
  EXPECT_EQ(Name(), "") << "the record is gone";
  EXPECT_TRUE(engine->GetRecordChanged().AsBoolean());
  engine->StepNext();
  EXPECT_EQ(Name(), "Name 6");
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 8);
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 2);

  engine->ReleasePending();
  engine->ReleasePending();
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 8) << "one deleted, one appended";
  EXPECT_EQ(Name(), "Name 6") << "still on the same record";
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 6) << "after 1000 ... 1004";
}

TEST_F(ReadAheadTest, NextBringsInChangesToRecordsReadAheadBeforeItMoves) {
  const std::string path = OpenPeople(8);
  engine->First();
  engine->Next();  // record 2; records 3 onwards are read ahead
  ASSERT_EQ(RunPeer({"set", path, "1004", "Name", "Changed by peer"}), 0);
  engine->Next();
  engine->Next();
  EXPECT_EQ(Name(), "Changed by peer");
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 0) << "Next applies what is pending";

  ASSERT_EQ(RunPeer({"delete", path, "1006"}), 0);
  engine->Next();
  engine->Next();
  EXPECT_EQ(Name(), "Name 7") << "the deleted record is passed over";
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 6);
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 7);
}

TEST_F(ReadAheadTest, ChangesOfThisEngineAndOfAnotherEngineInTheProcessAreSeenOnTheNextStep) {
  const std::string path = OpenPeople(6);
  auto other = NewEngine();
  other->SetAccessFile(path);
  ASSERT_TRUE(other->Open().AsBoolean());

  engine->MoveTo(1);
  engine->StepNext();  // records 3 onwards are read ahead
  ASSERT_TRUE(other->FindRecord("1004  ").AsBoolean());
  other->Edit();
  other->SetFieldValue("Name", "Other engine");
  ASSERT_TRUE(other->Post().AsBoolean());
  engine->StepNext();
  engine->StepNext();
  EXPECT_EQ(Name(), "Other engine");
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 1);
  engine->ReleasePending();

  // This engine's own delete renumbers what follows; the next step lands
  // on the record now at the next number, with its own values.
  engine->MoveTo(2);
  engine->StepNext();  // record 3; 4 onwards read ahead
  engine->Delete();    // now on the former record 4, number 3
  EXPECT_EQ(Name(), "Other engine");
  engine->StepNext();
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 4);
  EXPECT_EQ(Name(), "Name 5");
  engine->Edit();
  engine->SetFieldValue("Name", "Edited here");
  ASSERT_TRUE(engine->Post().AsBoolean());
  engine->StepPrior();
  engine->StepNext();
  EXPECT_EQ(Name(), "Edited here");
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 0);
}

// A reader that may not make companion files reads the file as it lies on
// disk and looks at the files before every read of it; a walk served from
// records read ahead looks at most once per few milliseconds, so a
// writer's change is noticed at the first step after that.
TEST_F(ReadAheadTest, AWalkWithoutCompanionFilesNoticesAWriterAtTheNextStepAfterAMoment) {
  const std::string path = OpenPeople(8);
  engine->Close();
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path + suffix);
  auto reader = NewEngine();
  reader->SetDataReadOnly(true);
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  reader->MoveTo(1);
  reader->StepNext();  // records 3 onwards are read ahead
  ASSERT_EQ(RunPeer({"set", path, "1005", "Name", "Changed by peer"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int n = 3; n <= 5; ++n) reader->StepNext();
  ASSERT_EQ(reader->GetRecNo().AsInteger(), 5);
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Changed by peer") << "the walk served what it read ahead";
  EXPECT_EQ(reader->GetPendingCount().AsInteger(), 1);
}


// The page cache follows the reads: records read one at a time keep their
// pages in the larger cache, and a long walk or a listing of the table
// brings it back to the smaller one. What is checked is the size SQLite
// holds for the engine's newest connection, asked on that connection.
class PageCacheTest : public ReadAheadTest {
 protected:
  // Hands out the engine's connections and keeps the newest one at hand.
  class Watched final : public storage::ISqlConnection {
   public:
    Watched(std::unique_ptr<storage::ISqlConnection> inner, Watched** newest) : inner_(std::move(inner)) {
      *newest = this;
    }
    std::unique_ptr<storage::ISqlStatement> Prepare(std::string_view sql) override { return inner_->Prepare(sql); }
    void Execute(std::string_view sql) override {
      if (sql.rfind("PRAGMA cache_size=", 0) == 0) cacheSizesSet.emplace_back(sql);
      inner_->Execute(sql);
    }
    const volatile std::uint32_t* LogIndexHeader() override { return inner_->LogIndexHeader(); }
    std::int64_t LastInsertRowId() override { return inner_->LastInsertRowId(); }
    int Changes() override { return inner_->Changes(); }
    std::int64_t CacheKiB() {
      auto size = inner_->Prepare("PRAGMA cache_size");
      return size->Step() ? -size->ColumnInt(0) : 0;
    }

    std::vector<std::string> cacheSizesSet;

   private:
    std::unique_ptr<storage::ISqlConnection> inner_;
  };

  static std::string CacheSizeSql(int kib) { return "PRAGMA cache_size=-" + std::to_string(kib); }

  std::shared_ptr<IFileDataSet> WatchedEngine(const std::string& path, bool readOnly) {
    auto watched = CreateStorageEngine([this](const std::string& file, storage::SqlOpenMode mode) {
      return std::make_unique<Watched>(storage::SqliteOpener()(file, mode), &newest_);
    });
    watched->SetDataReadOnly(readOnly);
    watched->SetAccessFile(path);
    EXPECT_TRUE(watched->Open().AsBoolean()) << watched->GetLastError().AsString();
    return watched;
  }

  // People 1 ... count, stored in one statement (posting each would take
  // long under the sanitizers).
  std::string OpenManyPeople(int count) {
    const std::string path = OpenPeople(0);
    engine->Close();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
        ") INSERT INTO qdb_records(version, f0, f1) SELECT 1, 1000 + i, 'Name ' || i FROM n";
    EXPECT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return path;
  }

  Watched* newest_ = nullptr;
};

TEST_F(PageCacheTest, PointReadsKeepTheLargerCacheUntilALongWalkOrAListing) {
  constexpr int kCount = 1200;  // a walk from the first record reaches a batch of kLongWalkRecords
  const std::string path = OpenManyPeople(kCount);
  auto reader = WatchedEngine(path, false);
  const int small = storage::kPageCacheKiB, large = storage::kPointReadCacheKiB;
  ASSERT_NE(newest_, nullptr);
  reader->MoveTo(700);
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Name 700");
  EXPECT_EQ(newest_->CacheKiB(), large) << "a move to a record number";

  // A short walk from there (a grid's page) keeps the pages.
  for (int n = 701; n <= 730; ++n) reader->StepNext();
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Name 730");
  EXPECT_EQ(newest_->CacheKiB(), large) << "a short walk";

  reader->First();
  for (int n = 2; n <= kCount; ++n) {
    reader->StepNext();
    ASSERT_EQ(reader->GetFieldValue("Name").AsString(), "Name " + std::to_string(n));
  }
  EXPECT_EQ(newest_->CacheKiB(), small) << "a walk through the table";

  ASSERT_TRUE(reader->FindRecord("1500").AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Name 500");
  EXPECT_EQ(newest_->CacheKiB(), large) << "a key search";

  // A filter lists the table, then reads the record the cursor lands on.
  newest_->cacheSizesSet.clear();
  ASSERT_TRUE(reader->AddFilterLine("Name LIKE 'Name 11*'").AsBoolean());
  reader->SetFiltered(true);
  EXPECT_EQ(reader->GetRecordCount().AsInteger(), 111);  // 11, 110-119, 1100-1199
  EXPECT_EQ(newest_->cacheSizesSet, std::vector<std::string>({CacheSizeSql(small), CacheSizeSql(large)}));
}

// A reader without companion files changes connections when a writer comes
// by; the new connection gets the larger cache at its first point read.
TEST_F(PageCacheTest, ANewConnectionAfterAWriterCameByGetsTheLargerCacheToo) {
  const std::string path = OpenManyPeople(40);
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path + suffix);
  auto reader = WatchedEngine(path, true);
  reader->MoveTo(20);
  Watched* first = newest_;
  ASSERT_EQ(first->CacheKiB(), storage::kPointReadCacheKiB);
  ASSERT_EQ(RunPeer({"set", path, "1030", "Name", "Changed by peer"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  reader->MoveTo(30);
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Changed by peer");
  ASSERT_NE(newest_, first) << "the reader went on with a new connection";
  EXPECT_EQ(newest_->CacheKiB(), storage::kPointReadCacheKiB);
}

}  // namespace
}  // namespace qdb::test
