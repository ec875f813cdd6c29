// Other users of the same table, as separate processes: noticing their
// changes, bringing them in, refusing to overwrite them, and losing nothing
// when a writer is killed, on every store; and a writer waiting for another
// on a data file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/storage/StoreTestSupport.h"

namespace qdb::test {
namespace {

using Strings = std::vector<std::string>;

// A storage_peer process with its standard output on a pipe.
class Peer {
 public:
  explicit Peer(const Strings& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      static char program[] = QDB_STORAGE_PEER;
      argv.push_back(program);
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Peer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  // Reads output until `count` complete lines arrived or the output ended.
  void ReadLines(std::size_t count) {
    while (Lines().size() < count) {
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return;
      text_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void ReadToEnd() { ReadLines(static_cast<std::size_t>(-1)); }

  // The complete lines read so far (a line cut off by a kill is left out).
  Strings Lines() const {
    Strings lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text_.substr(start, end - start));
    return lines;
  }

  void Kill() { ::kill(pid_, SIGKILL); }

  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

int RunPeer(const Strings& args) {
  Peer peer(args);
  peer.ReadToEnd();
  return peer.Wait();
}

// Opens a new table ID (key, 6) and Name (20) at `location` with records 1
// to 4.
void OpenPeople(IFileDataSet& e, const std::string& location) {
  EXPECT_TRUE(e.AddField("ID", 6, true, false, false, nullptr, "", "", "").AsBoolean());
  EXPECT_TRUE(e.AddField("Name", 20, false, true, false, nullptr, "", "", "").AsBoolean());
  e.SetAccessFile(location);
  EXPECT_TRUE(e.Open().AsBoolean()) << e.GetLastError().AsString();
  for (const char* id : {"1", "2", "3", "4"}) {
    e.Append();
    e.SetFieldValue("ID", std::string(id));
    e.SetFieldValue("Name", std::string("Name ") + id);
    ASSERT_TRUE(e.Post().AsBoolean());
  }
}

class OtherUserTest : public StoreTest {
 protected:
  // ID (key, 6) and Name (20); records 1 to 4.
  std::string OpenPeopleTable() {
    const std::string path = Location("people.XDB");
    OpenPeople(*engine, path);
    return path;
  }
};

TEST_P(OtherUserTest, ChangesOfAnotherProcessAreQueuedAndReleasedWithoutMovingOffTheRecord) {
  const std::string path = OpenPeopleTable();
  engine->SetRecNo(2);
  EXPECT_FALSE(engine->GetRecordChanged().AsBoolean());
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 0);

  ASSERT_EQ(RunPeer({"set", path, "2", "Name", "Changed by peer"}), 0);
  EXPECT_TRUE(engine->GetRecordChanged().AsBoolean());
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Name 2") << "the values read stay until re-read";
  EXPECT_EQ(PendingAfterOthers(*engine, 1), 1);

  ASSERT_EQ(RunPeer({"delete", path, "1"}), 0);
  engine->MoveTo(1);  // positional moves never renumber
  EXPECT_TRUE(engine->GetRecordChanged().AsBoolean()) << "the record is gone";
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "");
  engine->MoveTo(2);
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 4);
  const int pending = PendingAfterOthers(*engine, 2);
  EXPECT_EQ(pending, 2);

  LogHandlers(*engine);
  for (int i = 0; i < pending; ++i) engine->ReleasePending();
  EXPECT_EQ(TakeEvents(), Strings(static_cast<std::size_t>(pending), "data"));
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 0);
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 3);
  EXPECT_EQ(engine->GetFieldValue("ID").AsString(), "2") << "still on the same record";
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 1) << "which is now the first";
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Changed by peer");
  EXPECT_FALSE(engine->GetRecordChanged().AsBoolean());

  // First (like Open, Last, Next and Prior) brings in what is pending itself.
  ASSERT_EQ(RunPeer({"delete", path, "4"}), 0);
  AwaitNotice(*engine);
  engine->Last();
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 2);
  EXPECT_EQ(engine->GetFieldValue("ID").AsString(), "3");
  EXPECT_EQ(engine->GetPendingCount().AsInteger(), 0);
}

TEST_P(OtherUserTest, APostOverAnotherUsersChangeIsRefusedAndTheirValueSurvives) {
  const std::string path = OpenPeopleTable();
  engine->SetRecNo(3);
  engine->Edit();
  engine->SetFieldValue("Name", "Mine");
  ASSERT_EQ(RunPeer({"set", path, "3", "Name", "Theirs"}), 0);
  EXPECT_TRUE(engine->GetRecordChanged().AsBoolean());

  const std::string message = EngineErrorOf([&] { engine->Post(); });
  EXPECT_NE(message.find("changed by another user"), std::string::npos) << message;
  EXPECT_EQ(engine->GetState().AsString(), "Edit");
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Mine") << "nothing typed is lost";
  engine->Cancel();

  auto reader = NewEngine();
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean());
  ASSERT_TRUE(reader->FindRecord("3     ").AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Theirs");

  // An edit of a record another user deleted is refused as well.
  engine->SetRecNo(4);
  engine->Edit();
  ASSERT_EQ(RunPeer({"delete", path, "4"}), 0);
  EXPECT_NE(EngineErrorOf([&] { engine->Post(); }).find("deleted by another user"), std::string::npos);
}

TEST_P(OtherUserTest, ADeleteOverAnotherUsersChangeIsRefusedAndTheirValueSurvives) {
  const std::string path = OpenPeopleTable();
  engine->SetRecNo(3);
  ASSERT_EQ(RunPeer({"set", path, "3", "Name", "Theirs"}), 0);

  const std::string message = EngineErrorOf([&] { engine->Delete(); });
  EXPECT_NE(message.find("changed by another user"), std::string::npos) << message;
  EXPECT_EQ(engine->GetState().AsString(), "Browse");
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 4) << "the view keeps the record";

  auto reader = NewEngine();
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean());
  ASSERT_TRUE(reader->FindRecord("3     ").AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Theirs");

  // Once the user has looked at the record again, the delete goes through.
  engine->First();
  engine->SetRecNo(3);
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Theirs");
  engine->Delete();
  EXPECT_FALSE(reader->FindRecord("3     ").AsBoolean());

  // A record another user deleted (and may have stored again under its
  // key) is reported, not passed over as deleted.
  engine->SetRecNo(1);
  const std::string first = engine->GetFieldValue("ID").AsString();
  ASSERT_EQ(RunPeer({"delete", path, first}), 0);
  EXPECT_NE(EngineErrorOf([&] { engine->Delete(); }).find("deleted by another user"), std::string::npos);
}

TEST_P(OtherUserTest, RecordsAWriterReportedStoredSurviveItsSigkill) {
  const std::string path = Location("log.XDB");
  ASSERT_TRUE(engine->AddField("Number", 10, true, false, false, nullptr, "", "", "").AsBoolean());
  engine->SetAccessFile(path);
  ASSERT_TRUE(engine->Open().AsBoolean());
  engine->Close();

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(0, 150);
  Strings reported;
  const int rounds = 4;
  for (int round = 0; round < rounds; ++round) {
    Peer writer({"append", path, std::to_string(round * 1000000)});
    writer.ReadLines(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    writer.Kill();
    writer.ReadToEnd();
    EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
    const Strings lines = writer.Lines();
    ASSERT_FALSE(lines.empty()) << "round " << round;
    reported.insert(reported.end(), lines.begin(), lines.end());
  }

  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  for (const auto& number : reported) EXPECT_TRUE(engine->FindRecord(number).AsBoolean()) << number;
  // At most one record per round was stored but not yet reported.
  const int count = engine->GetRecordCount().AsInteger();
  EXPECT_GE(count, static_cast<int>(reported.size()));
  EXPECT_LE(count, static_cast<int>(reported.size()) + rounds);
}

QDB_STORE_SUITE(OtherUserTest);

// Data files only: SQLite's write lock, held by another connection.
#ifndef QDB_STORE_SERVER
class OtherUserFileTest : public StorageTest {
 protected:
  // ID (key, 6) and Name (20); records 1 to 4.
  std::string OpenPeopleTable() {
    const std::string path = dir.File("people.XDB");
    OpenPeople(*engine, path);
    return path;
  }
};

// Another connection holds the write lock for `holdMs`, then lets go.
class LockHolder {
 public:
  LockHolder(const std::string& path, int holdMs) {
    sqlite3_open(path.c_str(), &db_);
    locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    release_ = std::thread([this, holdMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    });
  }
  ~LockHolder() {
    release_.join();
    sqlite3_close(db_);
  }
  bool Locked() const { return locked_; }

 private:
  sqlite3* db_ = nullptr;
  bool locked_ = false;
  std::thread release_;
};

TEST_F(OtherUserFileTest, AWriterWaitsBrieflyForAnotherAndFailsClearlyWhenTheWaitRunsOut) {
  const std::string path = OpenPeopleTable();
  {
    LockHolder holder(path, 300);
    ASSERT_TRUE(holder.Locked());
    AddRecord(*engine, {{"ID", "5"}, {"Name", "waited"}});
  }
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 5);

  LockHolder holder(path, 3300);
  ASSERT_TRUE(holder.Locked());
  engine->Append();
  engine->SetFieldValue("ID", "6");
  const std::string message = EngineErrorOf([&] { engine->Post(); });
  EXPECT_NE(message.find("locked by another user"), std::string::npos) << message;
  EXPECT_EQ(engine->GetState().AsString(), "Insert");
  EXPECT_EQ(engine->GetFieldValue("ID").AsString(), "6");
}
#endif

}  // namespace
}  // namespace qdb::test
