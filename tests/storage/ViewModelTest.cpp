// Random user steps on a table large enough that the engine opens it with a
// partial view (its count and the ids at both ends), against a plain map of
// the records: moves across the ends, key searches, posts that move records,
// deletes, another user's commits, another program's plain SQL and reopens. The file is compared with the
// map after every step, and the cursor with the map whenever no change of
// the other user is pending.
//
// QDB_MODEL_SEED=<n> replays one seed; QDB_MODEL_SEEDS=<count> runs that many
// from a fixed base; QDB_MODEL_STEPS=<n> sets the steps per run.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The records as the user should see them: Code -> Name.
using Records = std::map<std::string, std::string>;

class ViewModel : public StorageTest {
 protected:
  static constexpr int kRecords = 1400;  // well over the ids a partial view holds at its ends
  std::string file;  // one per seed, in the test's folder

  struct Run {
    std::mt19937 rng;
    bool descending = false;
    // Only names starting with this: "n" is met by about half of the
    // records, "n1" by few (records read ahead are then looked up one by one).
    std::string filter;
    // A file of the first format, which does not keep its record count and
    // is counted at every open.
    bool formatOne = false;
    Records model;
    std::vector<std::string> log;
  };

  static bool Visible(const Run& run, const std::string& name) { return name.rfind(run.filter, 0) == 0; }

  // The codes the engine should show, in view order.
  static std::vector<std::string> ViewKeys(const Run& run) {
    std::vector<std::string> keys;
    for (const auto& [code, name] : run.model)
      if (Visible(run, name)) keys.push_back(code);
    if (run.descending) std::reverse(keys.begin(), keys.end());
    return keys;
  }

  static std::string RandomName(std::mt19937& rng) {
    return std::string(1, rng() % 2 ? 'n' : 'm') + std::to_string(rng() % 100000);
  }

  static std::string NewCode(Run& run) {
    for (;;) {
      char code[8];
      std::snprintf(code, sizeof code, "K%04u", static_cast<unsigned>(run.rng() % 10000));
      if (!run.model.count(code)) return code;
    }
  }

  // Creates the file through the engine, then fills it in one transaction
  // with the SQLite C API (posting 1,400 records one by one would take a
  // durable commit each).
  void CreateTable(Run& run) {
    const std::string path = dir.File(file);
    auto creator = NewEngine();
    ASSERT_TRUE(creator->AddField("Code", 6, true, false, false, nullptr, "", "", "").AsBoolean());
    ASSERT_TRUE(creator->AddField("Name", 8, false, false, false, nullptr, "", "", "").AsBoolean());
    creator->SetAccessFile(path);
    ASSERT_TRUE(creator->Open().AsBoolean()) << creator->GetLastError().AsString();
    creator->Close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO qdb_records(version, f0, f1) VALUES(1, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const std::string code = NewCode(run);
      const std::string name = RandomName(run.rng);
      sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
      run.model[code] = name;
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    if (run.formatOne) {
      ASSERT_EQ(
          sqlite3_exec(
              db,
              "DROP TRIGGER qdb_records_added; DROP TRIGGER qdb_records_removed; DROP TRIGGER qdb_records_changed;"
              "DROP TABLE qdb_count;"
              "PRAGMA user_version = 1;",
              nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    sqlite3_close(db);
  }

  void OpenMain(Run& run) {
    engine = NewEngine();
    engine->SetAccessFile(dir.File(file));
    engine->SetOrderByDesc(run.descending);
    if (!run.filter.empty()) {
      ASSERT_TRUE(engine->AddFilterLine("Name LIKE '" + run.filter + "*'").AsBoolean());
      engine->SetFiltered(true);
    }
    ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  }

  Records ReadFile() {
    Records records;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(dir.File(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT f0, f1 FROM qdb_records", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
      records[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return records;
  }

  // The cursor and the count, when no change of the other user is pending.
  void CheckCursor(const Run& run, bool walk) {
    // Whatever is pending, the record number names the current record.
    const int at = engine->GetRecNo().AsInteger();
    if (at >= 1) {
      const std::int64_t id = engine->GetRecordId().AsInteger();
      engine->MoveTo(at);
      ASSERT_EQ(engine->GetRecordId().AsInteger(), id) << "record number " << at;
    }
    if (engine->GetPendingCount().AsInteger() > 0) return;
    const std::vector<std::string> keys = ViewKeys(run);
    ASSERT_EQ(engine->GetRecordCount().AsInteger(), static_cast<int>(keys.size()));
    const int recNo = engine->GetRecNo().AsInteger();
    if (keys.empty()) {
      ASSERT_EQ(recNo, -1);
      return;
    }
    ASSERT_GE(recNo, 1);
    ASSERT_EQ(engine->GetFieldValue("Code").AsString(), keys[static_cast<std::size_t>(recNo - 1)]) << "at " << recNo;
    ASSERT_EQ(engine->GetFieldValue("Name").AsString(), run.model.at(keys[static_cast<std::size_t>(recNo - 1)]));
    if (!walk) return;
    for (int n = 1; n <= static_cast<int>(keys.size()); ++n) {
      engine->MoveTo(n);
      ASSERT_EQ(engine->GetFieldValue("Code").AsString(), keys[static_cast<std::size_t>(n - 1)]) << "walk at " << n;
    }
    engine->MoveTo(recNo);
  }

  // An edit or a new record, posted; the map follows what the engine says
  // it stored. A refusal (another user's change) must leave the file alone.
  void PostStep(Run& run, bool append, bool newKey) {
    std::string oldCode;
    if (!append) {
      if (engine->GetRecNo().AsInteger() < 1) return;
      oldCode = engine->GetFieldValue("Code").AsString();
    }
    const std::string code = append || newKey ? NewCode(run) : oldCode;
    const std::string name = RandomName(run.rng);
    run.log.push_back((append ? "append " : "edit " + oldCode + " -> ") + code + "=" + name);
    try {
      if (append)
        engine->Append();
      else
        engine->Edit();
      engine->SetFieldValue("Code", code);
      engine->SetFieldValue("Name", name);
      if (!engine->Post().AsBoolean()) throw EEngineError("not stored");
    } catch (const EEngineError& error) {
      run.log.back() += " refused: " + error.Message();
      engine->Cancel();
      return;
    }
    if (!append) run.model.erase(oldCode);
    run.model[code] = name;
  }

  void OtherUserStep(Run& run, IFileDataSet& other) {
    other.First();  // brings the main engine's commits in
    const int count = other.GetRecordCount().AsInteger();
    const int kind = static_cast<int>(run.rng() % 3);
    if (kind == 0 || count == 0) {
      const std::string code = NewCode(run), name = RandomName(run.rng);
      run.log.push_back("other appends " + code + "=" + name);
      other.Append();
      other.SetFieldValue("Code", code);
      other.SetFieldValue("Name", name);
      ASSERT_TRUE(other.Post().AsBoolean());
      run.model[code] = name;
      return;
    }
    other.MoveTo(static_cast<int>(run.rng() % static_cast<unsigned>(count)) + 1);
    const std::string code = other.GetFieldValue("Code").AsString();
    if (kind == 1) {
      run.log.push_back("other deletes " + code);
      other.Delete();
      run.model.erase(code);
    } else {
      const std::string name = RandomName(run.rng);
      run.log.push_back("other edits " + code + "=" + name);
      other.Edit();
      other.SetFieldValue("Name", name);
      ASSERT_TRUE(other.Post().AsBoolean());
      run.model[code] = name;
    }
  }

  // Another program (the sqlite3 shell) runs one ordinary statement on the
  // file, as any SQLite tool may: among them those that remove records
  // without firing delete triggers, so that the kept count goes wrong.
  void PlainSqlStep(Run& run) {
    if (run.model.size() < 2) return;
    auto pick = [&] {
      auto it = run.model.begin();
      std::advance(it, static_cast<long>(run.rng() % run.model.size()));
      return it->first;
    };
    const std::string a = pick(), b = pick(), fresh = NewCode(run), name = RandomName(run.rng);
    std::string sql;
    switch (run.rng() % 10) {
      case 0:
        sql = "INSERT OR REPLACE INTO qdb_records(version, f0, f1) VALUES(1, '" + a + "', '" + name + "')";
        run.model[a] = name;
        break;
      case 1:
        sql = "REPLACE INTO qdb_records(id, version, f0, f1) SELECT id, 1, '" + fresh + "', '" + name +
              "' FROM qdb_records WHERE f0 = '" + a + "'";
        run.model.erase(a);
        run.model[fresh] = name;
        break;
      case 2:
        sql = "INSERT INTO qdb_records(version, f0, f1) VALUES(1, '" + a + "', '" + name +
              "') ON CONFLICT(f0) DO UPDATE SET f1 = excluded.f1";
        run.model[a] = name;
        break;
      case 3:
        if (a == b) return;
        sql = "UPDATE OR REPLACE qdb_records SET f0 = '" + b + "' WHERE f0 = '" + a + "'";
        run.model[b] = run.model[a];
        run.model.erase(a);
        break;
      case 4:
        sql = "UPDATE qdb_records SET f0 = '" + fresh + "', version = version + 1 WHERE f0 = '" + a + "'";
        run.model[fresh] = run.model[a];
        run.model.erase(a);
        break;
      case 5:
        sql = "DELETE FROM qdb_records WHERE f0 = '" + a + "'";
        run.model.erase(a);
        break;
      case 6:
        sql = "DELETE FROM qdb_records WHERE f0 < '" + a + "' AND f0 >= '" + a.substr(0, 3) + "'";
        for (auto it = run.model.lower_bound(a.substr(0, 3)); it != run.model.end() && it->first < a;)
          it = run.model.erase(it);
        break;
      case 7: sql = "VACUUM"; break;
      case 8:
        sql = "BEGIN; DELETE FROM qdb_records; INSERT INTO qdb_records(version, f0, f1) VALUES(1, 'Z', 'z'); ROLLBACK";
        break;
      case 9:
        sql = "INSERT INTO qdb_records(version, f0, f1) VALUES(1, '" + fresh + "', '" + name + "')";
        run.model[fresh] = name;
        break;
    }
    run.log.push_back("sqlite3: " + sql);
    RunSqliteShell(dir.File(file), sql + ";");
    // A walk by another user of the suite meets exactly the records the
    // file holds.
    auto reader = NewEngine();
    reader->SetDataReadOnly(true);
    reader->SetAccessFile(dir.File(file));
    ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
    ASSERT_TRUE(reader->BeginWalk().AsBoolean());
    std::vector<std::string> walked;
    reader->MoveTo(1);
    for (int at = reader->GetRecNo().AsInteger(); at >= 1;) {
      walked.push_back(reader->GetFieldValue("Code").AsString());
      reader->StepNext();
      const int next = reader->GetRecNo().AsInteger();
      at = next > at ? next : 0;
    }
    reader->EndWalk();
    std::vector<std::string> codes;
    for (const auto& [code, recordName] : run.model) codes.push_back(code);
    ASSERT_EQ(walked, codes);
  }

  void Step(Run& run, IFileDataSet& other) {
    const int count = engine->GetRecordCount().AsInteger();
    const int kind = static_cast<int>(run.rng() % 17);
    auto moveTo = [&](int n) {
      run.log.push_back("moveto " + std::to_string(n));
      engine->MoveTo(n);
    };
    switch (kind) {
      case 0: run.log.push_back("first"), engine->First(); break;
      case 1: run.log.push_back("last"), engine->Last(); break;
      case 2: run.log.push_back("next"), engine->Next(); break;
      case 3: run.log.push_back("prior"), engine->Prior(); break;
      case 4:
        if (count > 0) moveTo(static_cast<int>(run.rng() % static_cast<unsigned>(count)) + 1);
        break;
      case 5: {
        // Around the ends a partial view holds.
        const int base = run.rng() % 2 ? 512 : count - 512;
        const int n = std::clamp(base + static_cast<int>(run.rng() % 7) - 3, 1, std::max(count, 1));
        if (count > 0) moveTo(n);
        break;
      }
      case 6: {
        if (run.model.empty()) break;
        auto it = run.model.begin();
        std::advance(it, static_cast<long>(run.rng() % run.model.size()));
        run.log.push_back("find " + it->first);
        const bool found = engine->FindRecord(it->first).AsBoolean();
        if (engine->GetPendingCount().AsInteger() == 0) {
          ASSERT_EQ(found, Visible(run, it->second)) << it->first;
          if (found) {
            ASSERT_EQ(engine->GetFieldValue("Code").AsString(), it->first);
          }
        }
        break;
      }
      case 7:
      case 8: PostStep(run, false, false); break;
      case 9: PostStep(run, false, true); break;
      case 10: PostStep(run, true, true); break;
      case 11:
        if (engine->GetRecNo().AsInteger() >= 1) {
          const std::string code = engine->GetFieldValue("Code").AsString();
          run.log.push_back("delete " + code);
          try {
            engine->Delete();
            run.model.erase(code);
          } catch (const EEngineError& error) {
            run.log.back() += " refused: " + error.Message();
          }
        }
        break;
      case 12:
      case 13: OtherUserStep(run, other); break;
      case 14:
        run.log.push_back("release");
        while (engine->GetPendingCount().AsInteger() > 0) engine->ReleasePending();
        break;
      case 15:
        run.log.push_back("reopen");
        engine->Close();
        OpenMain(run);
        break;
      case 16: PlainSqlStep(run); break;
    }
  }

  void RunSeed(unsigned seed, int steps) {
    Run run;
    run.rng.seed(seed);
    run.descending = seed % 2 == 1;
    run.filter = seed % 3 == 0 ? "" : seed % 3 == 1 ? "n1" : "n";
    run.formatOne = (seed / 3) % 2 == 1;
    CreateTable(run);
    OpenMain(run);
    auto other = NewEngine();
    other->SetAccessFile(dir.File(file));
    ASSERT_TRUE(other->Open().AsBoolean());
    auto dump = [&] {
      std::ostringstream text;
      text << "seed " << seed << (run.descending ? " desc" : "") << (run.filter.empty() ? "" : " filter " + run.filter)
           << (run.formatOne ? " format 1" : "") << "; steps:";
      for (const auto& line : run.log) text << "\n  " << line;
      return text.str();
    };
    for (int i = 0; i < steps; ++i) {
      ASSERT_NO_FATAL_FAILURE(Step(run, *other)) << dump();
      ASSERT_EQ(ReadFile(), run.model) << dump();
      ASSERT_NO_FATAL_FAILURE(CheckCursor(run, i % 40 == 39)) << dump();
    }
    while (engine->GetPendingCount().AsInteger() > 0) engine->ReleasePending();
    ASSERT_NO_FATAL_FAILURE(CheckCursor(run, true)) << dump();
  }
};

// The view is read whole only when a post moves a record; when another user
// inserted records before the cursor meanwhile, the cursor's record has moved
// down in the list, and the post must take out that record, not the one now
// at its old number.
TEST_F(ViewModel, APostAfterAnotherUsersInsertsBeforeTheCursorKeepsEveryRecordOnce) {
  Run run;
  run.rng.seed(7);
  file = "inserts.XDB";
  CreateTable(run);
  OpenMain(run);
  engine->MoveTo(6);
  const std::string moved = engine->GetFieldValue("Code").AsString();
  auto other = NewEngine();
  other->SetAccessFile(dir.File(file));
  ASSERT_TRUE(other->Open().AsBoolean());
  for (const char* code : {"A1", "A2", "A3"}) {
    AddRecord(*other, {{"Code", code}, {"Name", "n"}});
    run.model[code] = "n";
  }
  engine->Edit();
  engine->SetFieldValue("Code", "Z9");
  ASSERT_TRUE(engine->Post().AsBoolean());
  run.model.erase(moved);
  run.model["Z9"] = engine->GetFieldValue("Name").AsString();
  ASSERT_EQ(ReadFile(), run.model);
  // Without bringing anything in, the view is the file as it is now.
  std::vector<std::string> walked;
  for (int n = 1; n <= engine->GetRecordCount().AsInteger(); ++n) {
    engine->MoveTo(n);
    walked.push_back(engine->GetFieldValue("Code").AsString());
  }
  EXPECT_EQ(walked, ViewKeys(run));
}

// A walk through more records than a view keeps ids of (it lets the older
// ones go): every record comes in key order, by MoveTo and by Next, and a
// move back into the ids let go, a delete inside the ids kept and the ends
// still land on the right records.
TEST_F(ViewModel, AWalkPastTheIdsAViewKeepsFindsEveryRecord) {
  constexpr int kMany = 110000;
  file = "walk.XDB";
  const std::string path = dir.File(file);
  {
    auto creator = NewEngine();
    ASSERT_TRUE(creator->AddField("Code", 7, true, false, false, nullptr, "", "", "").AsBoolean());
    ASSERT_TRUE(creator->AddField("Name", 8, false, false, false, nullptr, "", "", "").AsBoolean());
    creator->SetAccessFile(path);
    ASSERT_TRUE(creator->Open().AsBoolean()) << creator->GetLastError().AsString();
  }
  // Stored in an order other than the key's, so that ids and positions differ.
  std::vector<std::string> codes;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO qdb_records(version, f0, f1) VALUES(1, ?, 'n')", -1, &insert, nullptr);
  for (int i = 0; i < kMany; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "C%06d", (i * 7919) % kMany);
    sqlite3_bind_text(insert, 1, code, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
    codes.emplace_back(code);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::sort(codes.begin(), codes.end());

  engine->SetAccessFile(path);
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  ASSERT_EQ(engine->GetRecordCount().AsInteger(), kMany);
  auto code = [&] { return engine->GetFieldValue("Code").AsString(); };
  std::vector<std::string> walked;
  for (int n = 1; n <= kMany; ++n) {
    engine->MoveTo(n);
    walked.push_back(code());
  }
  EXPECT_TRUE(walked == codes) << "MoveTo walk";
  for (const int n : {40000, 39999, 70000, 100000, 512, 513, kMany - 600, kMany}) {
    engine->MoveTo(n);
    EXPECT_EQ(code(), codes[static_cast<std::size_t>(n - 1)]) << "MoveTo(" << n << ")";
  }
  // A delete in the ids the walk kept: the next record moves up.
  engine->MoveTo(kMany - 5000);
  engine->Delete();
  codes.erase(codes.begin() + (kMany - 5001));
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), kMany - 1);
  EXPECT_EQ(code(), codes[kMany - 5001]);
  for (const int n : {kMany - 5001, kMany - 5002, kMany - 1, 50000}) {
    engine->MoveTo(n);
    EXPECT_EQ(code(), codes[static_cast<std::size_t>(n - 1)]) << "after the delete, MoveTo(" << n << ")";
  }

  walked.clear();
  engine->First();
  walked.push_back(code());
  while (engine->GetEof() != Variant(true)) {
    engine->Next();
    walked.push_back(code());
  }
  EXPECT_TRUE(walked == codes) << "Next walk of " << walked.size() << " records";
  engine->Last();
  EXPECT_EQ(code(), codes.back());
}

TEST_F(ViewModel, RandomStepsOnALargeTable) {
  const int steps = EnvInt("QDB_MODEL_STEPS", 120);
  std::vector<unsigned> seeds;
  if (const int one = EnvInt("QDB_MODEL_SEED", -1); one >= 0) {
    seeds.push_back(static_cast<unsigned>(one));
  } else {
    const int count = EnvInt("QDB_MODEL_SEEDS", 6);
    for (int i = 0; i < count; ++i) seeds.push_back(1000u + static_cast<unsigned>(i));
  }
  for (const unsigned seed : seeds) {
    std::printf("ViewModel seed %u, %d steps\n", seed, steps);
    std::fflush(stdout);
    file = "big" + std::to_string(seed) + ".XDB";
    ASSERT_NO_FATAL_FAILURE(RunSeed(seed, steps));
    engine.reset();
  }
}

}  // namespace
}  // namespace qdb::test
