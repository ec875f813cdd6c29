// A second user of a data file for the storage tests, run as its own
// process (and, when a test asks for it, as another Unix user); built with
// QDB_STORE_SERVER, of server tables as well (FILE is then a location).
// Tables have one key field first; records are found by its value.
//
//   storage_peer set FILE KEY FIELD VALUE   edits one field of a record
//   storage_peer delete FILE KEY            deletes a record
//   storage_peer append FILE FIRST [COUNT]  appends records FIRST, FIRST+1, ...
//                                           (COUNT of them, else forever),
//                                           printing each number once its
//                                           Post has returned true
//   storage_peer create FILE                creates a small table (Code key 8,
//                                           Name 20) and closes it
//   storage_peer create-many FOLDER         creates t0.XDB, t1.XDB, ... in the
//                                           folder until it is killed
//   storage_peer try FILE ro|rw [KEY]       opens the file (read-only or not),
//                                           reads every field of every record,
//                                           then, given KEY, appends a record
//                                           with it; prints what happened, one
//                                           "name=value" line each
//   storage_peer hog FILE MS COUNT          COUNT times: takes the file's write
//                                           lock, adds a record, holds the lock
//                                           MS milliseconds and commits, taking
//                                           it again at once (raw SQLite)
//   storage_peer hold FILE MS               takes the write lock, holds it MS
//                                           milliseconds without a change, and
//                                           lets go
// hog and hold print "holding" once they first hold the lock; create-many
// prints "creating" before its first creation.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#ifdef QDB_STORE_SERVER
#include "server/ServerStores.h"
#endif

namespace {

using qdb::IFileDataSet;

int Usage() {
  std::fprintf(stderr,
               "usage: storage_peer set FILE KEY FIELD VALUE | delete FILE KEY | append FILE FIRST [COUNT] |\n"
               "       create FILE | create-many FOLDER | try FILE ro|rw [KEY] | hog FILE MS COUNT | hold FILE MS\n");
  return 2;
}

void Say(const std::string& line) {
  const std::string text = line + "\n";
  // One write per line, so a kill never leaves half a line printed.
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
}

// The key text of a one-field key: the value padded to the field's size.
std::string KeyText(IFileDataSet& engine, const std::string& key) {
  std::string text = key;
  const int size = engine.GetFieldSize(engine.GetFieldName(0)).AsInteger();
  while (static_cast<int>(text.size()) < size) text += ' ';
  return text;
}

void Find(IFileDataSet& engine, const std::string& key) {
  if (!engine.FindRecord(KeyText(engine, key)).AsBoolean()) throw qdb::EEngineError("no record " + key);
}

bool Create(const std::string& path) {
  auto engine = qdb::CoFileDataSet::Create();
  engine->AddField("Code", 8, true, false, false, nullptr, "", "", "");
  engine->AddField("Name", 20, false, true, false, nullptr, "", "", "");
  engine->SetAccessFile(path);
  if (!engine->Open().AsBoolean()) {
    std::fprintf(stderr, "%s\n", engine->GetLastError().AsString().c_str());
    return false;
  }
  engine->Close();
  return true;
}

int Try(const std::string& path, bool readOnly, const char* key) {
  auto engine = qdb::CoFileDataSet::Create();
  engine->SetDataReadOnly(readOnly);
  engine->SetAccessFile(path);
  const bool opened = engine->Open().AsBoolean();
  Say(std::string("open=") + (opened ? "1" : "0"));
  if (!opened) {
    Say("error=" + engine->GetLastError().AsString());
    return 0;
  }
  Say(std::string("readonly=") + (engine->GetDataReadOnly().AsBoolean() ? "1" : "0"));
  const int count = engine->GetRecordCount().AsInteger();
  const int fields = engine->GetFieldCount().AsInteger();
  std::size_t characters = 0;
  for (int n = 1; n <= count; ++n) {
    engine->MoveTo(n);
    for (int f = 0; f < fields; ++f) characters += engine->GetFieldValue(engine->GetFieldName(f)).AsString().size();
  }
  Say("records=" + std::to_string(count));
  if (key) {
    try {
      engine->Append();
      engine->SetFieldValue(engine->GetFieldName(0), key);
      Say(engine->Post().AsBoolean() ? "posted" : "refused=Post answered false");
    } catch (const qdb::EEngineError& error) {
      Say("refused=" + error.Message());
    }
  }
  engine->Close();
  return 0;
}

// Raw SQLite on the data file, as another program sharing it would do.
class RawFile {
 public:
  explicit RawFile(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail("open");
    sqlite3_busy_timeout(db_, 60000);
  }
  ~RawFile() { sqlite3_close(db_); }
  void Run(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql.c_str());
  }
  void AddRecord(const std::string& key) {
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO qdb_records(version, f0) VALUES(1, ?)", -1, &insert, nullptr) != SQLITE_OK)
      Fail("prepare");
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(insert);
    sqlite3_finalize(insert);
    if (rc != SQLITE_DONE) Fail("insert");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
};

void Sleep(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Run(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
#ifdef QDB_STORE_SERVER
  qdb::RegisterServerStorageEngine();
#else
  qdb::RegisterStorageEngine();
#endif
  if (command == "create" && argc == 3) return Create(argv[2]) ? 0 : 1;
  if (command == "create-many" && argc == 3) {
    Say("creating");
    for (long n = 0;; ++n)
      if (!Create(std::string(argv[2]) + "/t" + std::to_string(n) + ".XDB")) return 1;
  }
  if (command == "try" && (argc == 4 || argc == 5)) {
    const std::string mode = argv[3];
    if (mode != "ro" && mode != "rw") return Usage();
    return Try(argv[2], mode == "ro", argc == 5 ? argv[4] : nullptr);
  }
  if (command == "hog" && argc == 5) {
    RawFile file(argv[2]);
    const long ms = std::atol(argv[3]), count = std::atol(argv[4]);
    for (long i = 0; i < count; ++i) {
      file.Run("BEGIN IMMEDIATE");
      if (i == 0) Say("holding");
      file.AddRecord("hog" + std::to_string(i));
      Sleep(ms);
      file.Run("COMMIT");
    }
    Say("done");
    return 0;
  }
  if (command == "hold" && argc == 4) {
    RawFile file(argv[2]);
    file.Run("BEGIN IMMEDIATE");
    Say("holding");
    Sleep(std::atol(argv[3]));
    file.Run("ROLLBACK");
    return 0;
  }
  if (argc < 4) return Usage();
  auto engine = qdb::CoFileDataSet::Create();
  engine->SetAccessUser("peer");
  engine->SetAccessFile(argv[2]);
  if (!engine->Open().AsBoolean()) {
    std::fprintf(stderr, "%s\n", engine->GetLastError().AsString().c_str());
    return 1;
  }
  if (command == "set" && argc == 6) {
    Find(*engine, argv[3]);
    engine->Edit();
    engine->SetFieldValue(argv[4], argv[5]);
    return engine->Post().AsBoolean() ? 0 : 1;
  }
  if (command == "delete" && argc == 4) {
    Find(*engine, argv[3]);
    engine->Delete();
    return 0;
  }
  if (command == "append" && (argc == 4 || argc == 5)) {
    const std::string keyField = engine->GetFieldName(0).AsString();
    const long first = std::atol(argv[3]);
    const long end = argc == 5 ? first + std::atol(argv[4]) : -1;
    for (long number = first; number != end; ++number) {
      engine->Append();
      engine->SetFieldValue(keyField, std::to_string(number));
      if (!engine->Post().AsBoolean()) return 1;
      Say(std::to_string(number));
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "storage_peer: %s\n", error.what());
    return 1;
  }
}
