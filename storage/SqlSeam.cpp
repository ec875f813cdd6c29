// The SQLite implementation of the storage seam.
#include "storage/SqlSeam.h"

#include <sqlite3.h>

namespace qdb::storage {
namespace {

[[noreturn]] void Raise(sqlite3* db, int rc) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int extended = db ? sqlite3_extended_errcode(db) : rc;
  throw SqlError(extended, text ? text : "unknown SQLite error", db ? sqlite3_system_errno(db) : 0);
}

// A file name as an SQLite URI ("file:" and the path with every byte that
// could be read as URI syntax percent-encoded).
std::string FileUri(const std::string& path) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string uri = path.empty() || path[0] != '/' ? "file:" : "file://";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' ||
                       u == '.' || u == '-' || u == '_' || u == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kDigits[u >> 4];
      uri += kDigits[u & 0xF];
    }
  }
  return uri;
}

class SqliteStatement final : public ISqlStatement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  void Bind(int index, std::string_view text) override {
    // SQLITE_TRANSIENT: the caller's text may die before the statement runs.
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) Raise(db_, rc);
  }
  void Bind(int index, std::int64_t value) override {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) Raise(db_, rc);
  }
  bool Step() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Reset so that the statement can run again after, say, a busy wait.
    sqlite3_reset(stmt_);
    Raise(db_, rc);
  }
  void Reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::int64_t ColumnInt(int column) override { return sqlite3_column_int64(stmt_, column); }
  std::string_view ColumnText(int column) override {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteConnection final : public ISqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  std::unique_ptr<ISqlStatement> Prepare(std::string_view sql) override {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      Raise(db_, rc);
    }
    return std::make_unique<SqliteStatement>(db_, stmt);
  }
  void Execute(std::string_view sql) override {
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Raise(db_, rc);
  }
  const volatile std::uint32_t* LogIndexHeader() override;
  std::int64_t LastInsertRowId() override { return sqlite3_last_insert_rowid(db_); }
  int Changes() override { return sqlite3_changes(db_); }

 private:
  sqlite3* db_;
};

// Whether the database's header says it is in WAL mode (read and write
// format versions 2), read through SQLite's own handle on the file: opening
// and closing another one would drop the locks this process holds on it.
bool InWalMode(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return false;
  unsigned char header[20] = {};
  return file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK && header[18] == 2 && header[19] == 2;
}

const volatile std::uint32_t* SqliteConnection::LogIndexHeader() {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return nullptr;
  if (file->pMethods->iVersion < 2 || !file->pMethods->xShmMap || !InWalMode(db_)) return nullptr;
  // The first region SQLite itself mapped at its first read: asked again
  // without extending, the VFS answers the same memory.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return nullptr;
  return static_cast<const volatile std::uint32_t*>(region);
}

sqlite3* OpenOrRaise(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const int system = db ? sqlite3_system_errno(db) : 0;
    sqlite3_close_v2(db);
    throw SqlError(extended, message, system);
  }
  return db;
}

}  // namespace

SqlOpener SqliteOpener() {
  return [](const std::string& path, SqlOpenMode mode) -> std::unique_ptr<ISqlConnection> {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
      case SqlOpenMode::ReadOnly:
      case SqlOpenMode::Snapshot: flags |= SQLITE_OPEN_READONLY; break;
      case SqlOpenMode::ReadWrite:
      case SqlOpenMode::ReadThrough: flags |= SQLITE_OPEN_READWRITE; break;
      case SqlOpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    sqlite3* db = nullptr;
    if (mode == SqlOpenMode::Snapshot) {
      db = OpenOrRaise(FileUri(path) + "?immutable=1", flags | SQLITE_OPEN_URI);
      if (!InWalMode(db)) {
        sqlite3_close_v2(db);
        db = OpenOrRaise(path, flags);
      }
    } else {
      db = OpenOrRaise(path, flags);
    }
    sqlite3_extended_result_codes(db, 1);
    if (mode == SqlOpenMode::ReadWrite) {
      // Companion files made by a user who may write the file belong to that
      // user and carry the file's mode; a reader who found them gone would
      // make its own, which writers might not be allowed to write.
      int persist = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    return std::make_unique<SqliteConnection>(db);
  };
}

}  // namespace qdb::storage
