// The one seam between the storage engine and SQLite: opening a database,
// running and preparing statements, stepping them and reading columns. The
// engine sees only these interfaces, so a test can hand it an opener whose
// connections fail on purpose (I/O faults, a full disk, a lock that never
// clears).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qdb::storage {

// A failing SQLite call. Code() is SQLite's primary result code (for
// instance 5 for "busy", 19 for a constraint, 26 for "not a database") and
// ExtendedCode() the extended one (2067 for a unique constraint).
// SystemError() is the operating system's errno behind an I/O failure (ENOSPC
// for a full disk, EROFS, EACCES), 0 when there was none or it is unknown.
class SqlError : public std::runtime_error {
 public:
  SqlError(int extendedCode, const std::string& message, int systemError = 0)
      : std::runtime_error(message), extendedCode_(extendedCode), systemError_(systemError) {}
  int Code() const { return extendedCode_ & 0xff; }
  int ExtendedCode() const { return extendedCode_; }
  int SystemError() const { return systemError_; }

 private:
  int extendedCode_;
  int systemError_;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
// Every failing call raises SqlError.
class ISqlStatement {
 public:
  virtual ~ISqlStatement() = default;
  virtual void Bind(int index, std::string_view text) = 0;
  virtual void Bind(int index, std::int64_t value) = 0;
  // Runs the statement to its next row: true when a row is there, false
  // when it is done.
  virtual bool Step() = 0;
  // Makes the statement ready to run again and clears its parameters.
  virtual void Reset() = 0;
  virtual std::int64_t ColumnInt(int column) = 0;
  // The text of a column of the current row; valid until the next Step or
  // Reset. NULL reads as empty.
  virtual std::string_view ColumnText(int column) = 0;
};

// An open database connection. Every failing call raises SqlError.
class ISqlConnection {
 public:
  virtual ~ISqlConnection() = default;
  virtual std::unique_ptr<ISqlStatement> Prepare(std::string_view sql) = 0;
  // Runs statements that take no parameters (pragmas, table definitions,
  // transaction control).
  virtual void Execute(std::string_view sql) = 0;
  // The header of the file's log index in shared memory, which every commit
  // by any connection to the file rewrites before it returns; null when the
  // file has no shared log index (it is not in WAL mode). Ask only after a
  // read: before one, the index may not be open, and asking would make it.
  virtual const volatile std::uint32_t* LogIndexHeader() { return nullptr; }
  virtual std::int64_t LastInsertRowId() = 0;
  // The number of rows changed by the last INSERT, UPDATE or DELETE.
  virtual int Changes() = 0;
};

// How a database file is opened. In WAL mode SQLite keeps two companion
// files beside it (path + "-wal" and path + "-shm").
//  - ReadWrite: for reading and writing. The companion files are made when
//    missing and stay when the last user closes the file (the log emptied),
//    so that readers find them and need not make their own.
//  - ReadOnly: for reading only; expects both companion files to be there.
//  - Snapshot: for reading only, without making companion files: a file in
//    WAL mode is read as it lies on disk, without locks (right only while
//    nobody writes it); a file in the older journal mode, whose readers make
//    no files, opens as with ReadOnly.
//  - Create: makes the file when it is missing; its companion files go when
//    it closes.
//  - ReadThrough: for reading, by a user who may write the file, a file
//    whose companion files are missing: opened for writing so that it makes
//    them and reads through the log like any reader (writers cannot then
//    change what it reads), and they go again when it is the last to close.
enum class SqlOpenMode { ReadWrite, ReadOnly, Snapshot, Create, ReadThrough };

// Opens a database file. Create makes the file when it is missing; the
// other modes fail when it is missing.
using SqlOpener = std::function<std::unique_ptr<ISqlConnection>(const std::string& path, SqlOpenMode mode)>;

// The opener over the real SQLite library.
SqlOpener SqliteOpener();

}  // namespace qdb::storage
