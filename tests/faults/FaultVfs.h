// I/O faults on purpose. FaultVfs is an SQLite VFS over the system's own
// that makes the n-th write, sync or lock after it is armed fail (an I/O
// error, a full disk, or busy); while it lives it is SQLite's default VFS,
// so the storage engine's files go through it unchanged. FileFaults does the
// same for plain file writes, syncs and renames in one folder (schema files
// are not SQLite files), by standing in for the C library's functions.
#pragma once

#include <sqlite3.h>

#include <string>

namespace qdb::test {

enum class FaultOp { Write, Sync, Lock, Rename };
enum class FaultKind { IoError, DiskFull, Busy };

const char* FaultOpName(FaultOp op);
const char* FaultKindName(FaultKind kind);

// Counts operations from the moment it is armed and fails the n-th; every
// other operation goes through.
class FaultPlan {
 public:
  void Arm(FaultOp op, int n, FaultKind kind) {
    op_ = op;
    target_ = n;
    kind_ = kind;
    seen_ = 0;
    fired_ = false;
    armed_ = true;
  }
  void Disarm() { armed_ = false; }
  bool Armed() const { return armed_; }
  // Whether the armed fault has happened.
  bool Fired() const { return fired_; }
  // How many operations of the armed kind were seen since arming.
  int Seen() const { return seen_; }
  // Called for each operation: whether this one is to fail.
  bool Strike(FaultOp op) {
    if (!armed_ || op != op_) return false;
    if (++seen_ != target_) return false;
    fired_ = true;
    return true;
  }
  FaultKind Kind() const { return kind_; }

 private:
  bool armed_ = false, fired_ = false;
  FaultOp op_ = FaultOp::Write;
  FaultKind kind_ = FaultKind::IoError;
  int target_ = 0, seen_ = 0;
};

class FaultVfs {
 public:
  // Registers itself as SQLite's default VFS; the destructor restores the
  // one that was the default. Files opened meanwhile must be closed first.
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  FaultPlan& Plan() { return plan_; }
  // The SQLite result an operation gets when it is struck.
  int ResultFor(FaultOp op, bool sharedMemory) const;

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* base_ = nullptr;
  void* appData_[2] = {};  // the system VFS and this object, for the callbacks
  FaultPlan plan_;
};

// Plain file writes (write, writev, pwrite), syncs (fsync, fdatasync) and
// renames (counted as FaultOp::Rename) under one folder fail as planned while an object lives. Only one
// may live at a time: the C library's functions have no other way to find it.
class FileFaults {
 public:
  explicit FileFaults(std::string folder);
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  FaultPlan& Plan() { return plan_; }

  // For the stand-in functions: whether an operation on this descriptor or
  // path fails, and with which errno.
  bool Strike(FaultOp op, int fd);
  bool StrikePath(FaultOp op, const char* path);
  int Errno() const;

 private:
  bool Inside(const std::string& path) const;
  std::string folder_;
  FaultPlan plan_;
};

}  // namespace qdb::test
