// The I/O fault loop: a post of a new record, a post of an edit, a delete, the
// creation of a data file and a schema save each run again and again, the
// n-th write, sync, lock or rename failing on run n (an I/O error, a full
// disk, busy), until a run meets no fault. After every run that met one:
// either the operation still succeeded (SQLite waits out a busy lock), or it
// reported the failure in words that name the file and the cause, and then
// the file passes integrity_check with every earlier record as it was, what
// was typed is still pending, and the same call succeeds once the fault is
// gone. (A change stored before the failure stays done; then the engine must
// show it done, as after a success.)
// A last test: a move whose read fails leaves no record with another's values.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "tests/faults/FaultVfs.h"
#include "tests/support/TempDir.h"

namespace qdb::test {
namespace {

// Records by key: (Name, Note).
using Table = std::map<std::string, std::pair<std::string, std::string>>;

const Table kEarlier = {{"0001", {"Alpha", "first"}},
                        {"0002", {"Beta", ""}},
                        {"0003", {"Gamma 中文", "third"}},
                        {"0004", {"Delta", "x"}},
                        {"0005", {"Epsilon", ""}}};

void DefineFields(IFileDataSet& e) {
  ASSERT_TRUE(e.AddField("Code", 4, true, false, false, nullptr, "", "", "").AsBoolean());
  ASSERT_TRUE(e.AddField("Name", 20, false, false, false, nullptr, "", "", "").AsBoolean());
  ASSERT_TRUE(e.AddField("Note", 30, false, true, false, nullptr, "", "", "").AsBoolean());
}

struct FileState {
  std::string integrity;  // what integrity_check answers, rows joined
  Table rows;
};

// The file as another program sees it, through SQLite alone.
FileState Inspect(const std::string& path) {
  FileState state;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.integrity = std::string("cannot open: ") + sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return state;
  }
  sqlite3_busy_timeout(db, 3000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK)
    while (sqlite3_step(statement) == SQLITE_ROW)
      state.integrity += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  if (sqlite3_prepare_v2(db, "SELECT f0, f1, f2 FROM qdb_records", -1, &statement, nullptr) == SQLITE_OK) {
    auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))); };
    while (sqlite3_step(statement) == SQLITE_ROW) state.rows[text(0)] = {text(1), text(2)};
  } else {
    state.integrity += std::string(" / cannot read the records: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  return state;
}

void ExpectFile(const std::string& path, const Table& rows) {
  const FileState state = Inspect(path);
  EXPECT_EQ(state.integrity, "ok");
  EXPECT_EQ(state.rows, rows);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveDataFile(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

// The files the folder may hold besides the ones named (and their SQLite
// companions): nothing a failed operation left behind.
std::vector<std::string> Leftovers(const TempDir& dir, const std::set<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::string name = entry.path().filename().string();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const std::string s = suffix;
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) name.resize(name.size() - s.size());
    }
    if (!expected.count(name)) extra.push_back(entry.path().filename().string());
  }
  return extra;
}

struct Attempt {
  bool passed = false;
  std::string message;
};

// One operation on a fresh file, ready to run. Made with no fault armed.
class Case {
 public:
  virtual ~Case() = default;
  // The file the operation changes; a failure message must name it.
  virtual std::string Target() const = 0;
  virtual Attempt Run() = 0;
  // Whether the change is in the file, as another program sees it.
  virtual bool Stored() = 0;
  // After a reported failure that stored nothing: nothing typed is lost.
  virtual void ExpectKept() = 0;
  // After success: the change is in the file.
  virtual void ExpectDone() = 0;
  // After a reported failure that came once the change was stored.
  virtual void ExpectDoneAfterFailure() { ExpectDone(); }
};

// A copy of the table with the earlier records, open in an engine.
class OnTable : public Case {
 public:
  OnTable(const TempDir& dir, const std::string& templatePath) : dir_(dir), path_(dir.File("work.XDB")) {
    RemoveDataFile(path_);
    std::filesystem::copy_file(templatePath, path_);
    engine_ = CreateStorageEngine();
    engine_->SetAccessFile(path_);
    if (!engine_->Open().AsBoolean()) ADD_FAILURE() << engine_->GetLastError().AsString();
  }
  std::string Target() const override { return path_; }
  bool Stored() override { return Inspect(path_).rows == after_; }

 protected:
  IFileDataSet& E() { return *engine_; }
  const TempDir& dir_;
  std::string path_;
  std::shared_ptr<IFileDataSet> engine_;
  Table after_ = kEarlier;  // the records once the operation is done
};

Attempt RunPost(IFileDataSet& e) {
  try {
    if (e.Post().AsBoolean()) return {true, ""};
    return {false, "Post answered false"};
  } catch (const EEngineError& error) {
    return {false, error.Message()};
  }
}

class PostNewRecord : public OnTable {
 public:
  using OnTable::OnTable;
  void Begin() {
    after_["0100"] = {"Typed 中文", "not lost"};
    E().Append();
    E().SetFieldValue("Code", "0100");
    E().SetFieldValue("Name", "Typed 中文");
    E().SetFieldValue("Note", "not lost");
  }
  Attempt Run() override { return RunPost(E()); }
  void ExpectKept() override {
    EXPECT_EQ(E().GetState().AsString(), "Insert");
    EXPECT_EQ(E().GetFieldValue("Code").AsString(), "0100");
    EXPECT_EQ(E().GetFieldValue("Name").AsString(), "Typed 中文");
    EXPECT_EQ(E().GetFieldValue("Note").AsString(), "not lost");
    EXPECT_EQ(E().GetRecordCount().AsInteger(), 5);
    ExpectFile(path_, kEarlier);
  }
  void ExpectDone() override {
    EXPECT_EQ(E().GetState().AsString(), "Browse");
    EXPECT_EQ(E().GetFieldValue("Code").AsString(), "0100");
    ExpectFile(path_, after_);
  }
};

class PostEdit : public OnTable {
 public:
  using OnTable::OnTable;
  void Begin() {
    after_["0003"] = {"Changed", "edited, not lost"};
    E().MoveTo(3);
    E().Edit();
    E().SetFieldValue("Name", "Changed");
    E().SetFieldValue("Note", "edited, not lost");
  }
  Attempt Run() override { return RunPost(E()); }
  void ExpectKept() override {
    EXPECT_EQ(E().GetState().AsString(), "Edit");
    EXPECT_EQ(E().GetFieldValue("Code").AsString(), "0003");
    EXPECT_EQ(E().GetFieldValue("Name").AsString(), "Changed");
    EXPECT_EQ(E().GetFieldValue("Note").AsString(), "edited, not lost");
    ExpectFile(path_, kEarlier);
  }
  void ExpectDone() override {
    EXPECT_EQ(E().GetState().AsString(), "Browse");
    EXPECT_EQ(E().GetFieldValue("Name").AsString(), "Changed");
    ExpectFile(path_, after_);
  }
};

class DeleteRecord : public OnTable {
 public:
  using OnTable::OnTable;
  void Begin() {
    after_.erase("0003");
    E().MoveTo(3);
  }
  Attempt Run() override {
    try {
      E().Delete();
      return {true, ""};
    } catch (const EEngineError& error) {
      return {false, error.Message()};
    }
  }
  void ExpectKept() override {
    EXPECT_EQ(E().GetState().AsString(), "Browse");
    EXPECT_EQ(E().GetRecordCount().AsInteger(), 5);
    EXPECT_EQ(E().GetRecNo().AsInteger(), 3);
    EXPECT_EQ(E().GetFieldValue("Code").AsString(), "0003");
    ExpectFile(path_, kEarlier);
  }
  void ExpectDone() override {
    EXPECT_EQ(E().GetState().AsString(), "Browse");
    EXPECT_EQ(E().GetRecordCount().AsInteger(), 4);
    EXPECT_EQ(E().GetFieldValue("Code").AsString(), "0004") << "the cursor does not stand on the next record";
    ExpectFile(path_, after_);
  }
  // The record after the deleted one could not be read: the cursor stands
  // on it, and answers its values or none (never the deleted record's).
  void ExpectDoneAfterFailure() override {
    EXPECT_EQ(E().GetState().AsString(), "Browse");
    EXPECT_EQ(E().GetRecordCount().AsInteger(), 4);
    EXPECT_EQ(E().GetRecNo().AsInteger(), 3);
    const std::string code = E().GetFieldValue("Code").AsString();
    EXPECT_TRUE(code == "0004" || code.empty()) << "record 3 answers the values of " << code;
    ExpectFile(path_, after_);
  }
};

// Creating a new data file beside the table with the earlier records.
class CreateFile : public Case {
 public:
  CreateFile(const TempDir& dir, const std::string& templatePath)
      : dir_(dir), templatePath_(templatePath), templateBytes_(ReadBytes(templatePath)), path_(dir.File("new.XDB")) {
    RemoveDataFile(path_);
    engine_ = CreateStorageEngine();
    DefineFields(*engine_);
    engine_->SetAccessFile(path_);
  }
  std::string Target() const override { return path_; }
  bool Stored() override { return std::filesystem::exists(path_); }
  Attempt Run() override {
    if (engine_->Open().AsBoolean()) return {true, ""};
    return {false, engine_->GetLastError().AsString()};
  }
  void ExpectKept() override {
    EXPECT_FALSE(engine_->GetActive().AsBoolean());
    EXPECT_EQ(engine_->GetFieldCount().AsInteger(), 3) << "the field definitions were lost";
    EXPECT_EQ(Leftovers(dir_, {"template.XDB", "new.XDB"}), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(templatePath_), templateBytes_);
  }
  void ExpectDone() override {
    EXPECT_TRUE(engine_->GetActive().AsBoolean());
    EXPECT_EQ(engine_->GetFieldCount().AsInteger(), 3);
    EXPECT_EQ(engine_->GetRecordCount().AsInteger(), 0);
    ExpectFile(path_, {});
    EXPECT_EQ(Leftovers(dir_, {"template.XDB", "new.XDB"}), std::vector<std::string>{});
  }
  // The file was made and moved into place, then opening it failed: it is
  // complete, and the next Open opens it.
  void ExpectDoneAfterFailure() override {
    EXPECT_FALSE(engine_->GetActive().AsBoolean());
    ExpectFile(path_, {});
    EXPECT_EQ(Leftovers(dir_, {"template.XDB", "new.XDB"}), std::vector<std::string>{});
    const Attempt again = Run();
    EXPECT_TRUE(again.passed) << "once the fault is gone: " << again.message;
    if (again.passed) ExpectDone();
  }

 private:
  const TempDir& dir_;
  std::string templatePath_, templateBytes_, path_;
  std::shared_ptr<IFileDataSet> engine_;
};

// Saving a schema over an earlier one.
class SaveSchema : public Case {
 public:
  static constexpr const char* kEarlierSchema = "QuorvelDB schema 1\nOld\t9\tkey\tnotnull\n";
  explicit SaveSchema(const TempDir& dir) : dir_(dir), path_(dir.File("menu.SFD")) {
    dir.Write("menu.SFD", kEarlierSchema);
    engine_ = CreateStorageEngine();
    DefineFields(*engine_);
  }
  std::string Target() const override { return path_; }
  bool Stored() override { return ReadBytes(path_) != kEarlierSchema; }
  Attempt Run() override {
    try {
      engine_->SaveSchema(path_);
      return {true, ""};
    } catch (const EEngineError& error) {
      return {false, error.Message()};
    }
  }
  void ExpectKept() override {
    EXPECT_EQ(ReadBytes(path_), kEarlierSchema) << "the earlier schema file was damaged";
    EXPECT_EQ(engine_->GetFieldCount().AsInteger(), 3) << "the field definitions were lost";
    EXPECT_EQ(Leftovers(dir_, {"template.XDB", "menu.SFD"}), std::vector<std::string>{});
  }
  void ExpectDone() override {
    auto loaded = CreateStorageEngine();
    loaded->LoadSchema(path_);
    ASSERT_EQ(loaded->GetFieldCount().AsInteger(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded->GetFieldName(i).AsString(), engine_->GetFieldName(i).AsString());
    EXPECT_TRUE(loaded->IsKeyField("Code").AsBoolean());
    EXPECT_EQ(loaded->GetFieldSize("Note").AsInteger(), 30);
    EXPECT_EQ(Leftovers(dir_, {"template.XDB", "menu.SFD"}), std::vector<std::string>{});
  }

 private:
  const TempDir& dir_;
  std::string path_;
  std::shared_ptr<IFileDataSet> engine_;
};

// A failure message must name the file and say what went wrong in words
// (SQLite's or the system's words for the cause).
void ExpectClear(const std::string& message, const std::string& target, FaultKind kind) {
  const std::string name = std::filesystem::path(target).filename().string();
  EXPECT_NE(message.find(name), std::string::npos) << "the message does not name " << name << ": " << message;
  static const std::map<FaultKind, std::vector<std::string>> kWords = {
      {FaultKind::IoError, {"I/O", "Input/output"}},
      {FaultKind::DiskFull, {"disk is full", "No space left"}},
      {FaultKind::Busy, {"locked", "busy"}},
  };
  bool said = false;
  for (const std::string& word : kWords.at(kind)) said = said || message.find(word) != std::string::npos;
  EXPECT_TRUE(said) << "the message does not say " << FaultKindName(kind) << ": " << message;
}

enum class Operation { PostNew, PostEdit, Delete, Create, SaveSchema };

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::PostNew: return "post_new";
    case Operation::PostEdit: return "post_edit";
    case Operation::Delete: return "delete";
    case Operation::Create: return "create";
    case Operation::SaveSchema: return "save_schema";
  }
  return "?";
}

struct LoopCase {
  Operation operation;
  FaultOp op;
  FaultKind kind;
};

void PrintTo(const LoopCase& loop, std::ostream* out) {
  *out << OperationName(loop.operation) << ", " << FaultKindName(loop.kind) << " at " << FaultOpName(loop.op);
}

std::string CaseName(const ::testing::TestParamInfo<LoopCase>& info) {
  std::string name = std::string(OperationName(info.param.operation)) + "_" + FaultOpName(info.param.op) + "_" +
                     FaultKindName(info.param.kind);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class IoFaultLoop : public ::testing::TestWithParam<LoopCase> {
 protected:
  void SetUp() override {
    templatePath_ = dir_.File("template.XDB");
    auto e = CreateStorageEngine();
    DefineFields(*e);
    e->SetAccessFile(templatePath_);
    ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    for (const auto& [code, values] : kEarlier) {
      e->Append();
      e->SetFieldValue("Code", code);
      e->SetFieldValue("Name", values.first);
      e->SetFieldValue("Note", values.second);
      ASSERT_TRUE(e->Post().AsBoolean());
    }
  }

  std::unique_ptr<Case> Make(Operation operation) {
    switch (operation) {
      case Operation::PostNew: {
        auto made = std::make_unique<PostNewRecord>(dir_, templatePath_);
        made->Begin();
        return made;
      }
      case Operation::PostEdit: {
        auto made = std::make_unique<PostEdit>(dir_, templatePath_);
        made->Begin();
        return made;
      }
      case Operation::Delete: {
        auto made = std::make_unique<DeleteRecord>(dir_, templatePath_);
        made->Begin();
        return made;
      }
      case Operation::Create: return std::make_unique<CreateFile>(dir_, templatePath_);
      case Operation::SaveSchema: return std::make_unique<SaveSchema>(dir_);
    }
    return nullptr;
  }

  TempDir dir_{"qdb-faults"};
  FaultVfs vfs_;
  std::string templatePath_;
};

TEST_P(IoFaultLoop, EveryFaultIsReportedAndLosesNothing) {
  const LoopCase& loop = GetParam();
  // Schema files are plain files: their faults come from the C library's
  // stand-ins, the data files' from the VFS.
  std::unique_ptr<FileFaults> fileFaults;
  if (loop.operation == Operation::SaveSchema) fileFaults = std::make_unique<FileFaults>(dir_.Path().string());
  FaultPlan& plan = fileFaults ? fileFaults->Plan() : vfs_.Plan();
  int reported = 0, waited = 0;
  for (int n = 1;; ++n) {
    ASSERT_LE(n, 500) << "the operation never ran without meeting the fault";
    SCOPED_TRACE(std::string(FaultKindName(loop.kind)) + " at " + FaultOpName(loop.op) + " " + std::to_string(n));
    std::unique_ptr<Case> run = Make(loop.operation);
    ASSERT_FALSE(HasFailure());
    plan.Arm(loop.op, n, loop.kind);
    const Attempt attempt = run->Run();
    plan.Disarm();
    if (!plan.Fired()) {
      EXPECT_TRUE(attempt.passed) << attempt.message;
      run->ExpectDone();
      std::printf("%s, %s at %s: %d runs, %d failures reported, %d got over the fault\n",
                  OperationName(loop.operation), FaultKindName(loop.kind), FaultOpName(loop.op), n, reported, waited);
      return;
    }
    if (attempt.passed) {
      ++waited;
      run->ExpectDone();
    } else if (run->Stored()) {
      // The change was made before the failure: what was done stays done,
      // and the engine must show it done.
      ++reported;
      ExpectClear(attempt.message, run->Target(), loop.kind);
      run->ExpectDoneAfterFailure();
    } else {
      ++reported;
      ExpectClear(attempt.message, run->Target(), loop.kind);
      run->ExpectKept();
      const Attempt again = run->Run();
      EXPECT_TRUE(again.passed) << "once the fault is gone: " << again.message;
      if (again.passed) run->ExpectDone();
    }
    // One failing run says enough.
    if (HasFailure()) return;
  }
}

std::vector<LoopCase> AllCases() {
  std::vector<LoopCase> cases;
  const std::pair<FaultOp, FaultKind> sqliteFaults[] = {{FaultOp::Write, FaultKind::IoError},
                                                         {FaultOp::Write, FaultKind::DiskFull},
                                                         {FaultOp::Sync, FaultKind::IoError},
                                                         {FaultOp::Lock, FaultKind::Busy},
                                                         {FaultOp::Lock, FaultKind::IoError}};
  for (const Operation operation : {Operation::PostNew, Operation::PostEdit, Operation::Delete, Operation::Create})
    for (const auto& [op, kind] : sqliteFaults) cases.push_back({operation, op, kind});
  const std::pair<FaultOp, FaultKind> fileFaults[] = {{FaultOp::Write, FaultKind::IoError},
                                                       {FaultOp::Write, FaultKind::DiskFull},
                                                       {FaultOp::Sync, FaultKind::IoError},
                                                       {FaultOp::Rename, FaultKind::IoError}};
  for (const auto& [op, kind] : fileFaults) cases.push_back({Operation::SaveSchema, op, kind});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, IoFaultLoop, ::testing::ValuesIn(AllCases()), CaseName);

// A move whose read fails must not leave the cursor on one record with
// another record's values: the user sees the wrong values in that row, and
// an edit posted from there changes a record other than the one the cursor
// names (or, when the old values are stored into the record it names, one
// record's values overwrite another's).
TEST(IoFaultRead, AFailedReadLeavesNoRecordWithAnothersValues) {
  for (const bool keyed : {true, false}) {
    for (const int target : {4, 2}) {
      SCOPED_TRACE(std::string(keyed ? "keyed table" : "table without keys") + ", MoveTo(" + std::to_string(target) +
                   ") from 3");
      TempDir dir("qdb-faults");
      FaultVfs vfs;
      const std::string path = dir.File("menu.XDB");
      auto e = CreateStorageEngine();
      ASSERT_TRUE(e->AddField("Code", 4, keyed, false, false, nullptr, "", "", "").AsBoolean());
      ASSERT_TRUE(e->AddField("Name", 20, false, false, false, nullptr, "", "", "").AsBoolean());
      ASSERT_TRUE(e->AddField("Note", 30, false, true, false, nullptr, "", "", "").AsBoolean());
      e->SetAccessFile(path);
      ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
      std::vector<std::string> codes;
      for (const auto& [code, values] : kEarlier) {
        codes.push_back(code);
        e->Append();
        e->SetFieldValue("Code", code);
        e->SetFieldValue("Name", values.first);
        e->SetFieldValue("Note", values.second);
        ASSERT_TRUE(e->Post().AsBoolean());
      }
      e->MoveTo(3);
      ASSERT_EQ(e->GetFieldValue("Code").AsString(), "0003");
      vfs.Plan().Arm(FaultOp::Lock, 1, FaultKind::IoError);
      EXPECT_THROW(e->MoveTo(target), EEngineError);
      vfs.Plan().Disarm();
      ASSERT_TRUE(vfs.Plan().Fired());
      const int recNo = e->GetRecNo().AsInteger();
      ASSERT_GE(recNo, 1);
      const std::string code = e->GetFieldValue("Code").AsString();
      // Wherever it stands, what it answers is that record's (or nothing).
      EXPECT_TRUE(code == codes[static_cast<std::size_t>(recNo - 1)] || code.empty())
          << "record " << recNo << " answers the values of " << code;
      Table expected = kEarlier;
      try {
        e->Edit();
        e->SetFieldValue("Note", "after the fault");
        if (e->Post().AsBoolean()) expected[codes[static_cast<std::size_t>(recNo - 1)]].second = "after the fault";
      } catch (const EEngineError&) {
        // Refusing the edit is fine; changing another record is not.
      }
      const FileState state = Inspect(path);
      EXPECT_EQ(state.integrity, "ok");
      EXPECT_EQ(state.rows, expected) << "the edit of record " << recNo << " did not change that record alone";
    }
  }
}

}  // namespace
}  // namespace qdb::test
