// Data files shared by several Unix users, in folders and on file systems
// that cannot be written, and on a full disk: a reader never stops a writer,
// a file that cannot be written opens for reading and says why, and an open
// that fails leaves nothing behind.
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "storage/FileAccess.h"
#include "tests/storage/PeerSupport.h"
#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

namespace fs = std::filesystem;

// The files in a folder with the user owning each.
std::map<std::string, uid_t> Listing(const fs::path& folder) {
  std::map<std::string, uid_t> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    files[entry.path().filename().string()] = info.st_uid;
  }
  return files;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : Listing(folder)) names.insert(entry.first);
  return names;
}

std::int64_t RecordCount(const std::string& path) {
  sqlite3* db = nullptr;
  std::int64_t count = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM qdb_records", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

void RemoveCompanions(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes a file of `size` zero bytes with the owner and mode given.
void PlaceFile(const std::string& path, std::size_t size, const OtherUser& owner, mode_t mode) {
  std::ofstream(path, std::ios::binary) << std::string(size, '\0');
  ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Companion files as our writers leave them, or gone, as beside a file
// that an older program wrote or that was copied on its own.
enum class Companions { Kept, Gone };
const char* Name(Companions c) { return c == Companions::Kept ? "companions kept" : "companions gone"; }

class FileAccessTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    for (const OtherUser* user : {&kOwner, &kReader}) {
      const std::string why = WhyNoPeerAs(*user);
      if (!why.empty()) GTEST_SKIP() << "needs two other Unix users: " << why;
    }
  }

  // A data file of kOwner in `folder` (mode 644) with one record, its
  // companion files kept or gone.
  std::string OwnersFile(const fs::path& folder, Companions companions) {
    const std::string path = (folder / "shared.XDB").string();
    const PeerRun made = RunPeer({"create", path}, &kOwner);
    EXPECT_EQ(made.status, 0) << made.err;
    ::chmod(path.c_str(), 0644);
    const PeerRun first = RunPeer({"try", path, "rw", "first"}, &kOwner);
    EXPECT_TRUE(first.Printed("posted")) << first.out << first.err;
    if (companions == Companions::Gone) RemoveCompanions(path);
    return path;
  }
};

TEST_F(FileAccessTest, AReaderOfAnotherUserNeverStopsTheOwnerFromWriting) {
  // The owner's file in a folder everyone may write to: a reader could make
  // companion files there that only the reader may write.
  for (const Companions companions : {Companions::Kept, Companions::Gone}) {
    SCOPED_TRACE(Name(companions));
    TempDir folder("qdb-shared");
    ::chmod(folder.Path().c_str(), 0777);
    const std::string path = OwnersFile(folder.Path(), companions);

    const PeerRun read = RunPeer({"try", path, "ro"}, &kReader);
    EXPECT_EQ(read.Value("open"), "1") << read.out << read.err;
    EXPECT_EQ(read.Value("records"), "1");
    for (const auto& [name, owner] : Listing(folder.Path()))
      EXPECT_NE(owner, kReader.uid) << name << " was left by the reader";

    const PeerRun written = RunPeer({"try", path, "rw", "second"}, &kOwner);
    EXPECT_EQ(written.Value("readonly"), "0") << written.out;
    EXPECT_TRUE(written.Printed("posted")) << written.out << written.err;
    EXPECT_EQ(RecordCount(path), 2);

    // The reader comes back and sees what the owner wrote since.
    const PeerRun again = RunPeer({"try", path, "ro"}, &kReader);
    EXPECT_EQ(again.Value("records"), "2") << again.out << again.err;
    for (const auto& [name, owner] : Listing(folder.Path()))
      EXPECT_NE(owner, kReader.uid) << name << " was left by the reader";
  }
}

TEST_F(FileAccessTest, CompanionFilesAnotherUserLeftAreNamedWithTheirOwnerAndWhatToDo) {
  TempDir folder("qdb-shared");
  ::chmod(folder.Path().c_str(), 0777);
  const std::string path = OwnersFile(folder.Path(), Companions::Gone);
  // What a reader's program of the old kind left: both files the reader's,
  // with the data file's mode.
  PlaceFile(path + "-wal", 0, kReader, 0644);
  PlaceFile(path + "-shm", 32768, kReader, 0644);

  const PeerRun blocked = RunPeer({"try", path, "rw", "second"}, &kOwner);
  EXPECT_EQ(blocked.Value("open"), "1") << blocked.out << blocked.err;
  EXPECT_EQ(blocked.Value("readonly"), "1") << "the owner must learn at open that nothing can be stored";
  EXPECT_EQ(blocked.Value("records"), "1");
  const std::string why = blocked.Value("refused");
  for (const std::string& part : {"'" + path + "-wal'", "'" + path + "-shm'", storage::UserName(kReader.uid),
                                  std::string("delete these two files")})
    EXPECT_TRUE(Contains(why, part)) << part << " missing from: " << why;

  RemoveCompanions(path);
  const PeerRun written = RunPeer({"try", path, "rw", "second"}, &kOwner);
  EXPECT_EQ(written.Value("readonly"), "0") << written.out;
  EXPECT_TRUE(written.Printed("posted")) << written.out << written.err;
}

TEST_F(FileAccessTest, AFileInAFolderThatCannotBeWrittenOpensForReading) {
  for (const Companions companions : {Companions::Kept, Companions::Gone}) {
    SCOPED_TRACE(Name(companions));
    TempDir outer("qdb-shared");
    ::chmod(outer.Path().c_str(), 0755);
    const fs::path folder = outer.Path() / "locked";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOwner.uid, kOwner.gid), 0);
    const std::string path = OwnersFile(folder, companions);
    ::chmod(folder.c_str(), 0555);
    const std::set<std::string> before = Names(folder);

    const PeerRun read = RunPeer({"try", path, "ro"}, &kOwner);
    EXPECT_EQ(read.Value("open"), "1") << read.out << read.err;
    EXPECT_EQ(read.Value("records"), "1");

    const PeerRun written = RunPeer({"try", path, "rw", "second"}, &kOwner);
    EXPECT_EQ(written.Value("open"), "1") << written.out << written.err;
    if (companions == Companions::Kept) {
      // The file and its companion files can be written: nothing new is
      // needed in the folder.
      EXPECT_EQ(written.Value("readonly"), "0");
      EXPECT_TRUE(written.Printed("posted")) << written.out;
    } else {
      EXPECT_EQ(written.Value("readonly"), "1");
      const std::string why = written.Value("refused");
      EXPECT_TRUE(Contains(why, "the folder '" + folder.string() + "' cannot be written")) << why;
    }
    EXPECT_EQ(Names(folder), before);
    ::chmod(folder.c_str(), 0755);
  }
}

TEST_F(FileAccessTest, AFileItsUserMayNotWriteOpensReadOnlyAndSaysWhy) {
  TempDir folder("qdb-shared");
  ::chmod(folder.Path().c_str(), 0777);
  const std::string path = OwnersFile(folder.Path(), Companions::Kept);
  const struct {
    const char* what;
    mode_t mode;
    const OtherUser* user;
  } cases[] = {
      {"the owner, mode 444", 0444, &kOwner},
      {"another user, mode 644", 0644, &kReader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod(path.c_str(), c.mode);
    const PeerRun run = RunPeer({"try", path, "rw", "second"}, c.user);
    EXPECT_EQ(run.Value("open"), "1") << run.out << run.err;
    EXPECT_EQ(run.Value("readonly"), "1");
    EXPECT_EQ(run.Value("records"), "1");
    const std::string why = run.Value("refused");
    EXPECT_TRUE(Contains(why, "you have no permission to write it")) << why;
    EXPECT_TRUE(Contains(why, c.mode == 0444 ? "r--r--r--" : "rw-r--r--")) << why;
    EXPECT_EQ(RecordCount(path), 1);
  }
}

// A small file system of its own, mounted on a folder for one test.
class Tmpfs {
 public:
  Tmpfs(const fs::path& where, const std::string& options) : where_(where) {
    fs::create_directory(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) != 0)
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  ~Tmpfs() {
    if (why_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
  }
  const std::string& WhyNot() const { return why_; }
  bool MakeReadOnly() { return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
  // Fills the file system to its last byte with one file.
  void Fill() {
    std::ofstream out((where_ / "filler").string(), std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size())) {
    }
    out.clear();
    out.close();
    // What is left is smaller than a block: take it byte by byte.
    std::ofstream rest((where_ / "filler-rest").string(), std::ios::binary);
    for (int i = 0; i < 4096 && rest.put('x') && rest.flush(); ++i) {
    }
  }
  void Unfill() {
    ::unlink((where_ / "filler").c_str());
    ::unlink((where_ / "filler-rest").c_str());
  }

 private:
  fs::path where_;
  std::string why_;
};

// Runs in this process, as root: a read-only mount and a full disk stop
// root as well.
class FileSystemTest : public StorageTest {
 protected:
  // A menu data file at path with one record, closed.
  void MakeMenu(const std::string& path) {
    auto writer = NewEngine();
    DefineMenu(*writer);
    writer->SetAccessFile(path);
    ASSERT_TRUE(writer->Open().AsBoolean()) << writer->GetLastError().AsString();
    AddMenuRecords(*writer, {{"001", "01", "First"}});
    writer->Close();
  }
};

TEST_F(FileSystemTest, AReaderWithoutCompanionFilesSeesWhatAWriterStoresLater) {
  const std::string path = dir.File("menu.XDB");
  MakeMenu(path);
  RemoveCompanions(path);
  auto reader = NewEngine();
  reader->SetDataReadOnly(true);
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"First"}));
  EXPECT_FALSE(fs::exists(path + "-wal") || fs::exists(path + "-shm")) << "the reader made companion files";

  auto writer = NewEngine();
  writer->SetAccessFile(path);
  ASSERT_TRUE(writer->Open().AsBoolean()) << writer->GetLastError().AsString();
  AddMenuRecords(*writer, {{"002", "01", "Second"}});
  EXPECT_EQ(reader->GetPendingCount().AsInteger(), 1);
  reader->First();
  EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"First", "Second"}));

  // The writer's last close copies its changes into the file while the
  // reader still has it open.
  writer->First();
  writer->Edit();
  writer->SetFieldValue("Name", "Changed");
  ASSERT_TRUE(writer->Post().AsBoolean());
  writer->Close();
  reader->First();
  EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"Changed", "Second"}));
}

TEST_F(FileSystemTest, AReaderWithoutCompanionFilesSeesChangesOfAProgramThatRemovesThem) {
  const std::string path = dir.File("menu.XDB");
  MakeMenu(path);
  RemoveCompanions(path);
  auto reader = NewEngine();
  reader->SetDataReadOnly(true);
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"First"}));
  // Another program writes and, closing, copies its log into the file and
  // removes the companion files: only the file itself shows it came by.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "INSERT INTO qdb_records(version, f0, f1, f2) VALUES(1, '002', '01', 'Second')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  ASSERT_FALSE(fs::exists(path + "-wal") || fs::exists(path + "-shm"));
  reader->First();
  EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(FileSystemTest, AReaderOfAFileInTheOlderJournalModeSeesOtherProgramsChanges) {
  // Another program may turn a file back to the rollback journal, whose
  // readers make no companion files and take locks as they read.
  const std::string path = dir.File("menu.XDB");
  MakeMenu(path);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto reader = NewEngine();
  reader->SetDataReadOnly(true);
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  EXPECT_EQ(reader->GetRecordCount().AsInteger(), 1);
  ASSERT_EQ(sqlite3_exec(other, "INSERT INTO qdb_records(version, f0, f1, f2) VALUES(1, '002', '01', 'Second')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  reader->First();
  EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"First", "Second"}));
  EXPECT_FALSE(fs::exists(path + "-wal") || fs::exists(path + "-shm"));
}

TEST_F(FileSystemTest, AFileOnAReadOnlyMountOpensForReading) {
  for (const Companions companions : {Companions::Kept, Companions::Gone}) {
    SCOPED_TRACE(Name(companions));
    TempDir outer("qdb-mount");
    Tmpfs mount(outer.Path() / "mnt", "size=1m");
    if (!mount.WhyNot().empty()) GTEST_SKIP() << mount.WhyNot();
    const std::string path = (outer.Path() / "mnt" / "menu.XDB").string();
    MakeMenu(path);
    if (companions == Companions::Gone) RemoveCompanions(path);
    ASSERT_TRUE(mount.MakeReadOnly()) << std::strerror(errno);
    const std::set<std::string> before = Names(outer.Path() / "mnt");

    auto reader = NewEngine();
    reader->SetDataReadOnly(true);
    reader->SetAccessFile(path);
    ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
    EXPECT_EQ(Column(*reader, "Name"), (std::vector<std::string>{"First"}));

    auto writer = NewEngine();
    writer->SetAccessFile(path);
    ASSERT_TRUE(writer->Open().AsBoolean()) << writer->GetLastError().AsString();
    EXPECT_TRUE(writer->GetDataReadOnly().AsBoolean());
    const std::string why = EngineErrorOf([&] { writer->Append(); });
    EXPECT_TRUE(Contains(why, path)) << why;
    EXPECT_TRUE(Contains(why, "mounted read-only")) << why;
    EXPECT_EQ(writer->GetState().AsString(), "Browse");
    EXPECT_EQ(Names(outer.Path() / "mnt"), before);
  }
}

TEST_F(FileSystemTest, AFullDiskAtOpenSaysSoAndLeavesNothingBehind) {
  TempDir outer("qdb-mount");
  Tmpfs disk(outer.Path() / "mnt", "size=256k");
  if (!disk.WhyNot().empty()) GTEST_SKIP() << disk.WhyNot();
  const std::string path = (outer.Path() / "mnt" / "menu.XDB").string();
  MakeMenu(path);
  // Opening must make the companion files, and there is no room for them.
  RemoveCompanions(path);
  disk.Fill();
  const std::set<std::string> before = Names(outer.Path() / "mnt");

  auto writer = NewEngine();
  writer->SetAccessFile(path);
  ASSERT_TRUE(writer->Open().AsBoolean()) << writer->GetLastError().AsString();
  EXPECT_TRUE(writer->GetDataReadOnly().AsBoolean());
  EXPECT_EQ(Column(*writer, "Name"), (std::vector<std::string>{"First"}));
  const std::string why = EngineErrorOf([&] { writer->Append(); });
  EXPECT_TRUE(Contains(why, "the disk is full")) << why;
  writer->Close();
  EXPECT_EQ(Names(outer.Path() / "mnt"), before) << "a 3-byte index or an empty log left behind";

  // With room again it opens for writing; a post that meets a full disk
  // says so and keeps what was typed, and the file stays whole.
  disk.Unfill();
  ASSERT_TRUE(writer->Open().AsBoolean()) << writer->GetLastError().AsString();
  EXPECT_FALSE(writer->GetDataReadOnly().AsBoolean());
  disk.Fill();
  writer->Append();
  writer->SetFieldValue("Code", "002");
  writer->SetFieldValue("Sub", "01");
  writer->SetFieldValue("Name", "Second");
  const std::string full = EngineErrorOf([&] { writer->Post(); });
  EXPECT_TRUE(Contains(full, "the disk is full")) << full;
  EXPECT_EQ(writer->GetState().AsString(), "Insert");
  EXPECT_EQ(writer->GetFieldValue("Name").AsString(), "Second");
  disk.Unfill();
  EXPECT_TRUE(writer->Post().AsBoolean());
  writer->Close();
  EXPECT_EQ(RecordCount(path), 2);
}

}  // namespace
}  // namespace qdb::test
