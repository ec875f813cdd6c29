// The kill loop. `kill_driver worker FOLDER SEED` changes the table in
// FOLDER without pause (posts of new records, posts of edits, deletes, the
// creation of data files, schema saves), writing a line to FOLDER/log before
// and after each. `kill_driver supervise FOLDER KILLS SEED` starts a worker,
// kills it with SIGKILL at a random moment, and checks what the worker left:
// the table passes integrity_check and holds every change the log says was
// done (the one in flight may be either way), every data file made exists
// complete, and the schema file reads. Then it starts the next worker on the
// same files. It prints one line per measure and exits 1 on any loss, crash
// or damaged file. `kill_driver check FOLDER` checks a folder against its log
// once, as after a kill (the check's own test uses it).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"

using namespace qdb;

namespace {

constexpr int kKeys = 300;     // keys are drawn from K0000 ... K0299
constexpr int kCreated = 4;    // data files made are created-0.XDB ... created-3.XDB

struct Values {
  std::string name, note;
  bool operator==(const Values&) const = default;
};

void DefineFields(IFileDataSet& e) {
  e.AddField("Code", 8, true, false, false, nullptr, "", "", "");
  e.AddField("Name", 20, false, false, false, nullptr, "", "", "");
  e.AddField("Note", 30, false, true, false, nullptr, "", "", "");
}

void RemoveDataFile(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// ---------------------------------------------------------------- worker

class Log {
 public:
  explicit Log(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644)) {}
  ~Log() { ::close(fd_); }
  // One write per line, so a kill never leaves half a line.
  void Line(const std::string& text) {
    const std::string line = text + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(3);
  }

 private:
  int fd_;
};

// Messages are logged on one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

int Worker(const std::string& folder, unsigned seed) {
  RegisterStorageEngine();
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  Log log(folder + "/log");
  const std::string table = folder + "/table.XDB";
  auto e = CoFileDataSet::Create();
  DefineFields(*e);
  e->SetAccessFile(table);
  if (!e->Open().AsBoolean()) {
    log.Line("fail open " + OneLine(e->GetLastError().AsString()));
    return 2;
  }
  for (unsigned op = 0;; ++op) {
    const int choice = pick(100);
    const std::string stamp = std::to_string(seed % 100000) + "." + std::to_string(op);
    try {
      if (choice < 45) {
        const std::string digits = std::to_string(pick(kKeys));
        const std::string key = "K" + std::string(4 - digits.size(), '0') + digits;
        const Values v{"n" + std::to_string(random() % 1000000), "posted " + stamp};
        log.Line("begin post " + key + " " + v.name + " " + v.note);
        e->Append();
        e->SetFieldValue("Code", key);
        e->SetFieldValue("Name", v.name);
        e->SetFieldValue("Note", v.note);
        e->Post();
        log.Line("done post " + key);
      } else if (choice < 75) {
        const int count = e->GetRecordCount().AsInteger();
        if (count == 0) continue;
        e->MoveTo(1 + pick(count));
        const std::string key = e->GetFieldValue("Code").AsString();
        const Values v{"e" + std::to_string(random() % 1000000), "edited " + stamp};
        log.Line("begin edit " + key + " " + v.name + " " + v.note);
        e->Edit();
        e->SetFieldValue("Name", v.name);
        e->SetFieldValue("Note", v.note);
        e->Post();
        log.Line("done edit " + key);
      } else if (choice < 92) {
        const int count = e->GetRecordCount().AsInteger();
        if (count == 0) continue;
        e->MoveTo(1 + pick(count));
        const std::string key = e->GetFieldValue("Code").AsString();
        log.Line("begin delete " + key);
        e->Delete();
        log.Line("done delete " + key);
      } else if (choice < 95) {
        const std::string path = folder + "/created-" + std::to_string(pick(kCreated)) + ".XDB";
        log.Line("begin create " + path);
        RemoveDataFile(path);
        auto made = CoFileDataSet::Create();
        DefineFields(*made);
        made->SetAccessFile(path);
        if (!made->Open().AsBoolean()) throw EEngineError(made->GetLastError().AsString());
        log.Line("done create " + path);
      } else {
        log.Line("begin schema " + folder + "/table.SFD");
        e->SaveSchema(folder + "/table.SFD");
        log.Line("done schema");
      }
    } catch (const EEngineError& error) {
      log.Line("fail " + OneLine(error.Message()));
      try {
        e->Cancel();
      } catch (const EEngineError&) {
      }
    }
  }
}

// ---------------------------------------------------------------- supervisor

struct Change {
  std::string op;  // post, edit, delete, create, schema
  std::string key;  // records: the key; files: the path
  Values after;
};

struct Measures {
  long runs = 0, kills = 0, posted = 0, deleted = 0, created = 0, schemas = 0, refused = 0;
  long lost = 0, crashes = 0, damaged = 0;
  std::map<std::string, long> inFlight;  // kills by the operation they met
};

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    answer = std::string("cannot open: ") + sqlite3_errmsg(db);
  } else {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK)
      while (sqlite3_step(statement) == SQLITE_ROW)
        answer += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    else
      answer = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return answer;
}

// The table's records through the engine, read-only; nullopt when it does not open.
std::optional<std::map<std::string, Values>> ReadTable(const std::string& path, std::string& error) {
  auto e = CoFileDataSet::Create();
  e->SetAccessFile(path);
  e->SetDataReadOnly(true);
  if (!e->Open().AsBoolean()) {
    error = e->GetLastError().AsString();
    return std::nullopt;
  }
  std::map<std::string, Values> records;
  const int count = e->GetRecordCount().AsInteger();
  for (int n = 1; n <= count; ++n) {
    e->MoveTo(n);
    records[e->GetFieldValue("Code").AsString()] = {e->GetFieldValue("Name").AsString(),
                                                    e->GetFieldValue("Note").AsString()};
  }
  return records;
}

std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.find(".creating-") != std::string::npos || name.find(".tmp-") != std::string::npos)
        found.push_back(name);
    }
    ::closedir(dir);
  }
  return found;
}

class Supervisor {
 public:
  Supervisor(std::string folder, std::string self, unsigned seed)
      : folder_(std::move(folder)), self_(std::move(self)), random_(seed) {}

  int Run(long kills) {
    RegisterStorageEngine();
    for (long k = 0; k < kills; ++k) {
      if (!RunOnce(static_cast<unsigned>(random_()))) break;
      Check();
    }
    Report();
    return m_.lost == 0 && m_.crashes == 0 && m_.damaged == 0 ? 0 : 1;
  }

  // Checks the folder against its log once, as after a kill.
  int CheckOnce() {
    RegisterStorageEngine();
    Check();
    std::printf("check: %ld records lost, %ld damaged files\n", m_.lost, m_.damaged);
    return m_.lost == 0 && m_.damaged == 0 ? 0 : 1;
  }

 private:
  off_t LogSize() const {
    struct stat info {};
    return ::stat((folder_ + "/log").c_str(), &info) == 0 ? info.st_size : 0;
  }

  // Starts a worker and kills it once it is busy; false when it could not
  // be started at all.
  bool RunOnce(unsigned seed) {
    const off_t before = LogSize();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // A worker never outlives its supervisor: it would change the files forever.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string seedText = std::to_string(seed);
      ::execl(self_.c_str(), self_.c_str(), "worker", folder_.c_str(), seedText.c_str(), nullptr);
      std::_Exit(127);
    }
    ++m_.runs;
    // Wait until it has begun changing things, then a random while longer.
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 20000 && LogSize() == before; waited += 2) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      ::usleep(2000);
    }
    if (!ended) {
      ::usleep(static_cast<useconds_t>(random_() % 150000));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && !ended) {
      ++m_.kills;
    } else {
      ++m_.crashes;
      std::printf("worker %d ended by itself (status %d)\n", pid, status);
    }
    return true;
  }

  // Reads the log lines the last worker wrote and applies them to the model.
  void ReadLog() {
    std::ifstream in(folder_ + "/log");
    in.seekg(logRead_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      logRead_ = in.tellg();
      std::istringstream words(line);
      std::string what, op;
      words >> what >> op;
      if (what == "begin") {
        Change change{op, "", {}};
        words >> change.key >> change.after.name;
        std::getline(words, change.after.note);
        if (!change.after.note.empty() && change.after.note[0] == ' ') change.after.note.erase(0, 1);
        inFlight_ = change;
      } else if (what == "done" && inFlight_) {
        Apply(*inFlight_);
        inFlight_.reset();
      } else if (what == "fail") {
        // What a failing call did before it failed stays done: it is
        // settled by what the file holds.
        ++m_.refused;
        if (inFlight_) uncertain_.push_back(*inFlight_);
        inFlight_.reset();
      }
    }
    in.clear();
  }

  void Apply(const Change& change) {
    if (change.op == "post" || change.op == "edit") {
      model_[change.key] = change.after;
      ++m_.posted;
    } else if (change.op == "delete") {
      model_.erase(change.key);
      ++m_.deleted;
    } else if (change.op == "create") {
      created_[change.key] = true;
      ++m_.created;
    } else if (change.op == "schema") {
      ++m_.schemas;
    }
  }

  void Check() {
    ReadLog();
    if (inFlight_) {
      ++m_.inFlight[inFlight_->op];
      uncertain_.push_back(*inFlight_);
      inFlight_.reset();
    } else {
      ++m_.inFlight["nothing"];
    }
    const std::string table = folder_ + "/table.XDB";
    const std::string integrity = IntegrityCheck(table);
    if (integrity != "ok") {
      ++m_.damaged;
      std::printf("after kill %ld: the table fails integrity_check: %s\n", m_.kills, integrity.c_str());
    }
    std::string error;
    const auto records = ReadTable(table, error);
    if (!records) {
      ++m_.damaged;
      std::printf("after kill %ld: the table does not open: %s\n", m_.kills, error.c_str());
      return;
    }
    // A key that uncertain changes touched may hold its old state or the
    // state any of them would leave; the file settles which.
    std::map<std::string, std::vector<const Change*>> touched;
    for (const Change& change : uncertain_) {
      // A creation cut short may have left the file or not (its check is
      // that whatever is there is complete).
      if (change.op == "create") created_.erase(change.key);
      if (change.op != "create" && change.op != "schema") touched[change.key].push_back(&change);
    }
    std::set<std::string> open;
    for (const auto& [key, changes] : touched) {
      const auto found = records->find(key);
      const auto known = model_.find(key);
      bool allowed = found == records->end() ? known == model_.end()
                                             : known != model_.end() && known->second == found->second;
      for (const Change* change : changes)
        allowed = allowed || (change->op == "delete" ? found == records->end()
                                                     : found != records->end() && found->second == change->after);
      if (!allowed) {
        ++m_.lost;
        std::printf("after kill %ld: record %s holds neither its old values nor those of a change begun on it\n",
                    m_.kills, key.c_str());
      }
      if (found == records->end())
        model_.erase(key);
      else
        model_[key] = found->second;
      open.insert(key);
    }
    for (const auto& [key, values] : model_) {
      if (open.count(key)) continue;
      const auto found = records->find(key);
      if (found == records->end() || !(found->second == values)) {
        ++m_.lost;
        std::printf("after kill %ld: record %s is %s\n", m_.kills, key.c_str(),
                    found == records->end() ? "lost" : "not as posted");
        model_[key] = found == records->end() ? Values{} : found->second;
        if (found == records->end()) model_.erase(key);
      }
    }
    for (const auto& [key, values] : *records) {
      if (open.count(key) || model_.count(key)) continue;
      ++m_.lost;
      std::printf("after kill %ld: record %s is there although its delete was done\n", m_.kills, key.c_str());
      model_[key] = values;
    }
    uncertain_.clear();
    CheckFiles();
  }

  void CheckFiles() {
    for (int i = 0; i < kCreated; ++i) {
      const std::string path = folder_ + "/created-" + std::to_string(i) + ".XDB";
      if (::access(path.c_str(), F_OK) != 0) {
        if (created_.count(path)) {
          ++m_.lost;
          std::printf("after kill %ld: %s was created, and is gone\n", m_.kills, path.c_str());
          created_.erase(path);
        }
        continue;
      }
      auto e = CoFileDataSet::Create();
      e->SetAccessFile(path);
      e->SetDataReadOnly(true);
      if (!e->Open().AsBoolean() || e->GetFieldCount().AsInteger() != 3 || e->GetRecordCount().AsInteger() != 0) {
        ++m_.damaged;
        std::printf("after kill %ld: %s is there but not a complete empty table: %s\n", m_.kills, path.c_str(),
                    e->GetLastError().AsString().c_str());
        RemoveDataFile(path);
      }
    }
    const std::string schema = folder_ + "/table.SFD";
    if (::access(schema.c_str(), F_OK) == 0) {
      auto e = CoFileDataSet::Create();
      try {
        e->LoadSchema(schema);
        if (e->GetFieldCount().AsInteger() != 3) throw EEngineError("it defines " + e->GetFieldCount().AsString() + " fields");
      } catch (const EEngineError& error) {
        ++m_.damaged;
        std::printf("after kill %ld: the schema file does not read: %s\n", m_.kills, error.Message().c_str());
        ::unlink(schema.c_str());
      }
    }
  }

  void Report() {
    // A create in the folder is the moment leftovers of dead creators go.
    const std::string probe = folder_ + "/probe.XDB";
    RemoveDataFile(probe);
    auto e = CoFileDataSet::Create();
    DefineFields(*e);
    e->SetAccessFile(probe);
    e->Open();
    // So is a schema save of the same schema file for leftovers of dead
    // schema saves.
    e->SaveSchema(folder_ + "/table.SFD");
    e->Close();
    RemoveDataFile(probe);
    long flight = 0;
    std::string kinds;
    for (const auto& [op, count] : m_.inFlight) {
      kinds += (kinds.empty() ? "" : ", ") + op + " " + std::to_string(count);
      if (op != "nothing") flight += count;
    }
    std::printf("kill loop: %ld runs, %ld kills (%ld in an operation: %s)\n", m_.runs, m_.kills, flight, kinds.c_str());
    std::printf("kill loop: %ld records posted, %ld deleted, %ld files created, %ld schema saves, %ld refusals\n",
                m_.posted, m_.deleted, m_.created, m_.schemas, m_.refused);
    std::printf("kill loop: %ld records lost, %ld crashes, %ld damaged files\n", m_.lost, m_.crashes, m_.damaged);
    const auto left = Leftovers(folder_);
    std::printf("kill loop: %zu temporary files left behind%s%s\n", left.size(), left.empty() ? "" : ", e.g. ",
                left.empty() ? "" : left.front().c_str());
  }

  std::string folder_, self_;
  std::mt19937 random_;
  Measures m_;
  std::map<std::string, Values> model_;
  std::map<std::string, bool> created_;  // data files whose creation was done
  std::optional<Change> inFlight_;
  std::vector<Change> uncertain_;
  std::streamoff logRead_ = 0;
};

std::string SelfPath(const char* argv0) {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string(argv0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "worker" && argc == 4) return Worker(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  if (mode == "check" && argc == 3) return Supervisor(argv[2], SelfPath(argv[0]), 0).CheckOnce();
  if (mode == "supervise" && argc == 5) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return Supervisor(argv[2], SelfPath(argv[0]), static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)))
        .Run(std::strtol(argv[3], nullptr, 10));
  }
  std::fprintf(stderr,
               "usage: kill_driver supervise FOLDER KILLS SEED\n"
               "       kill_driver worker FOLDER SEED\n"
               "       kill_driver check FOLDER      (the folder against its log, once)\n");
  return 2;
}
