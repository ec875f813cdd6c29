// Several writers at once, as separate processes: a post waits while the
// others keep committing and fails only when one of them holds the file
// longer than the wait; concurrent posts lose nothing; creations killed half
// way leave nothing once the next creation in the folder ran, and schema
// saves killed half way leave nothing once the next save of that schema ran.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "tests/storage/PeerSupport.h"
#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

namespace fs = std::filesystem;

class WriterTest : public StorageTest {
 protected:
  // The peers' kind of table: Code (key, 8), Name (20).
  std::string OpenPeerTable(IFileDataSet& e, const std::string& name = "shared.XDB") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(e.AddField("Code", 8, true, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(e.AddField("Name", 20, false, true, false, nullptr, "", "", "").AsBoolean());
    e.SetAccessFile(path);
    EXPECT_TRUE(e.Open().AsBoolean()) << e.GetLastError().AsString();
    return path;
  }

  static std::set<std::string> Keys(const std::string& path) {
    std::set<std::string> keys;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT f0 FROM qdb_records", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) keys.insert(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    sqlite3_close(db);
    return keys;
  }

  void Append(IFileDataSet& e, const std::string& code) {
    e.Append();
    e.SetFieldValue("Code", code);
    e.SetFieldValue("Name", "typed");
  }
};

TEST_F(WriterTest, APostWaitsAsLongAsOtherWritersKeepCommitting) {
  const std::string path = OpenPeerTable(*engine);
  // One writer takes the file again the moment it committed, for longer
  // than the busy wait: the lock is hardly ever free, but the file moves on.
  PeerProcess hog({"hog", path, "40", "110"});
  ASSERT_EQ(hog.ReadLine(), "holding");
  Append(*engine, "waiting");
  EXPECT_TRUE(engine->Post().AsBoolean());
  EXPECT_EQ(hog.ReadLine(), "done");
  EXPECT_EQ(hog.Wait(), 0) << hog.Errors();
  const std::set<std::string> keys = Keys(path);
  EXPECT_EQ(keys.size(), 111u);
  EXPECT_EQ(keys.count("waiting"), 1u);
}

TEST_F(WriterTest, APostFailsWhenOneUserHoldsTheFileLongerThanTheWait) {
  const std::string path = OpenPeerTable(*engine);
  PeerProcess holder({"hold", path, "4500"});
  ASSERT_EQ(holder.ReadLine(), "holding");
  Append(*engine, "late");
  EXPECT_EQ(EngineErrorOf([&] { engine->Post(); }),
            "Cannot write to the data file '" + path + "': the file is locked by another user; try again in a moment");
  EXPECT_EQ(engine->GetState().AsString(), "Insert");
  EXPECT_EQ(engine->GetFieldValue("Code").AsString(), "late");
  EXPECT_EQ(holder.Wait(), 0) << holder.Errors();
  EXPECT_TRUE(engine->Post().AsBoolean());
  EXPECT_EQ(Keys(path), (std::set<std::string>{"late"}));
}

TEST_F(WriterTest, ConcurrentWritersLoseNothingAndNoPostFails) {
  const std::string path = OpenPeerTable(*engine);
  engine->Close();
  constexpr int kWriters = 4, kPosts = 150;
  std::vector<std::unique_ptr<PeerProcess>> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string>{"append", path, std::to_string((w + 1) * 100000), std::to_string(kPosts)}));
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE("writer " + std::to_string(w));
    int printed = 0;
    for (std::string line; !(line = writers[static_cast<std::size_t>(w)]->ReadLine()).empty();) {
      EXPECT_EQ(line, std::to_string((w + 1) * 100000 + printed));
      expected.insert(line);
      ++printed;
    }
    EXPECT_EQ(printed, kPosts);
    EXPECT_EQ(writers[static_cast<std::size_t>(w)]->Wait(), 0) << writers[static_cast<std::size_t>(w)]->Errors();
  }
  EXPECT_EQ(Keys(path), expected);
}

TEST_F(WriterTest, CreationsKilledHalfWayLeaveNothingOnceTheNextCreationRan) {
  const fs::path folder = dir.Path() / "made";
  fs::create_directory(folder);
  auto leftovers = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().find(".creating-") != std::string::npos)
        names.insert(entry.path().filename().string());
    return names;
  };
  // Kill a process that creates one file after another at random moments
  // until some creation was caught half way.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> delay(20, 150);
  int kills = 0;
  while (kills < 40 && (kills < 10 || leftovers().empty())) {
    PeerProcess creator({"create-many", folder.string()});
    // Counted from its first creation: a loaded machine may take longer to
    // start the program than the longest delay.
    ASSERT_EQ(creator.ReadLine(), "creating");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    creator.Kill();
    creator.Wait();
    ++kills;
  }
  ASSERT_FALSE(leftovers().empty()) << "no kill in " << kills << " landed inside a creation";

  auto next = NewEngine();
  OpenNewMenu(*next, "made/next.XDB");
  next->Close();
  EXPECT_EQ(leftovers(), std::set<std::string>{}) << "after " << kills << " kills";
  // The files that were finished are whole data files.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".XDB") continue;
    auto reader = NewEngine();
    reader->SetDataReadOnly(true);
    reader->SetAccessFile(entry.path().string());
    EXPECT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  }
}

// The temporary file of a schema save whose process was killed goes at the
// next save of the same schema file; those of running processes and of
// other files in the folder stay.
TEST_F(WriterTest, ASchemaSaveRemovesOnlyItsOwnDeadLeftovers) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), alive = std::to_string(::getppid());
  const std::vector<std::string> gone = {"table.SFD.tmp-" + dead};
  const std::vector<std::string> kept = {"table.SFD.tmp-" + alive, "other.SFD.tmp-" + dead,
                                         "table.SFD.old.tmp-" + dead, "table.SFD.tmp-" + dead + "x"};
  for (const auto& name : gone) dir.Write(name, "half a schema");
  for (const auto& name : kept) dir.Write(name, "someone else's");
  OpenPeerTable(*engine);
  engine->SaveSchema(dir.File("table.SFD"));
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir.File(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.File(name))) << name;
}

}  // namespace
}  // namespace qdb::test
