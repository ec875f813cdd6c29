// The fault-injecting VFS and the stand-ins for the C library's file writes,
// syncs and renames.
#include "tests/faults/FaultVfs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace qdb::test {

// Names for messages; a value outside the enumerators gives "?".
const char* FaultOpName(FaultOp op) {
  switch (op) {
    case FaultOp::Write: return "write";
    case FaultOp::Sync: return "sync";
    case FaultOp::Lock: return "lock";
    case FaultOp::Rename: return "rename";
  }
  return "?";
}

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::IoError: return "I/O error";
    case FaultKind::DiskFull: return "disk full";
    case FaultKind::Busy: return "busy";
  }
  return "?";
}

namespace {

// An open file of the fault VFS: the system VFS's file follows it in the
// same allocation.
struct FaultFile {
  // Kept first so a sqlite3_file pointer from SQLite can be cast to FaultFile.
  sqlite3_file base;
  FaultVfs* owner;
  // Points into the same allocation, kHeaderSize bytes after the start, where the system VFS's
  // file lives.
  sqlite3_file* real;
};

FaultFile* Of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Of(file)->real; }
const sqlite3_io_methods& RealMethods(sqlite3_file* file) { return *Real(file)->pMethods; }

// Rounds the header up to a multiple of 8 so the real file starts aligned; a 20-byte struct, for
// example, takes 24 bytes.
constexpr std::size_t kHeaderSize = (sizeof(FaultFile) + 7) & ~std::size_t{7};

int Close(sqlite3_file* file) { return RealMethods(file).xClose(Real(file)); }
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return RealMethods(file).xRead(Real(file), buffer, amount, offset);
}
// When the plan strikes, the error is returned and the real write is never made, so no bytes reach
// the file.
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  FaultVfs& owner = *Of(file)->owner;
  if (owner.Plan().Strike(FaultOp::Write)) return owner.ResultFor(FaultOp::Write, false);
  return RealMethods(file).xWrite(Real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return RealMethods(file).xTruncate(Real(file), size); }
int Sync(sqlite3_file* file, int flags) {
  FaultVfs& owner = *Of(file)->owner;
  if (owner.Plan().Strike(FaultOp::Sync)) return owner.ResultFor(FaultOp::Sync, false);
  return RealMethods(file).xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return RealMethods(file).xFileSize(Real(file), size); }
int Lock(sqlite3_file* file, int level) {
  FaultVfs& owner = *Of(file)->owner;
  if (owner.Plan().Strike(FaultOp::Lock)) return owner.ResultFor(FaultOp::Lock, false);
  return RealMethods(file).xLock(Real(file), level);
}
int Unlock(sqlite3_file* file, int level) { return RealMethods(file).xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) { return RealMethods(file).xCheckReservedLock(Real(file), out); }
int FileControl(sqlite3_file* file, int op, void* arg) { return RealMethods(file).xFileControl(Real(file), op, arg); }
int SectorSize(sqlite3_file* file) { return RealMethods(file).xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return RealMethods(file).xDeviceCharacteristics(Real(file)); }
int ShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** out) {
  return RealMethods(file).xShmMap(Real(file), page, pageSize, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  FaultVfs& owner = *Of(file)->owner;
  // Only lock requests count against the plan, not unlocks, and a struck one reports the
  // shared-memory lock error.
  if ((flags & SQLITE_SHM_LOCK) && owner.Plan().Strike(FaultOp::Lock)) return owner.ResultFor(FaultOp::Lock, true);
  return RealMethods(file).xShmLock(Real(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) { RealMethods(file).xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) { return RealMethods(file).xShmUnmap(Real(file), deleteFlag); }
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return RealMethods(file).xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return RealMethods(file).xUnfetch(Real(file), offset, page);
}

// A version 3 method table, in the field order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,         Close,  Read,        Write,        Truncate, Sync,   FileSize,   Lock,
    Unlock,    CheckReservedLock,   FileControl,  SectorSize,       DeviceCharacteristics,
    ShmMap,    ShmLock,             ShmBarrier,   ShmUnmap,         Fetch,      Unfetch,
};

// pAppData is a two-slot array: slot 0 holds the system VFS, slot 1 the owning FaultVfs.
sqlite3_vfs* BaseOf(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(static_cast<void**>(vfs->pAppData)[0]); }
FaultVfs* OwnerOf(sqlite3_vfs* vfs) { return static_cast<FaultVfs*>(static_cast<void**>(vfs->pAppData)[1]); }

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  FaultFile* wrapped = Of(file);
  wrapped->owner = OwnerOf(vfs);
  wrapped->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
  // Cleared so that a failed open of the real file leaves it without methods, which the next lines
  // test.
  wrapped->real->pMethods = nullptr;
  const int rc = BaseOf(vfs)->xOpen(BaseOf(vfs), name, wrapped->real, flags, outFlags);
  // With no methods SQLite does not call xClose; the real file has none
  // when its open failed.
  wrapped->base.pMethods = wrapped->real->pMethods ? &kMethods : nullptr;
  return rc;
}
int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) { return BaseOf(vfs)->xDelete(BaseOf(vfs), name, syncDir); }
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return BaseOf(vfs)->xAccess(BaseOf(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return BaseOf(vfs)->xFullPathname(BaseOf(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return BaseOf(vfs)->xDlOpen(BaseOf(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { BaseOf(vfs)->xDlError(BaseOf(vfs), size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return BaseOf(vfs)->xDlSym(BaseOf(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) { BaseOf(vfs)->xDlClose(BaseOf(vfs), handle); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) { return BaseOf(vfs)->xRandomness(BaseOf(vfs), size, out); }
int Sleep(sqlite3_vfs* vfs, int micros) { return BaseOf(vfs)->xSleep(BaseOf(vfs), micros); }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return BaseOf(vfs)->xCurrentTime(BaseOf(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) { return BaseOf(vfs)->xGetLastError(BaseOf(vfs), size, out); }
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return BaseOf(vfs)->xCurrentTimeInt64(BaseOf(vfs), out);
}

}  // namespace

// Wraps whatever VFS is the default at construction, which must be at least version 2 since the
// current-time call needs it.
FaultVfs::FaultVfs() {
  base_ = sqlite3_vfs_find(nullptr);
  if (!base_ || base_->iVersion < 2) throw std::runtime_error("no suitable default SQLite VFS");
  appData_[0] = base_;
  appData_[1] = this;
  // Declares version 2, so SQLite never asks for the version 3 system-call entries.
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes per file: the header plus room for the system VFS's own file
  // after it.
  vfs_.szOsFile = static_cast<int>(kHeaderSize) + base_->szOsFile;
  vfs_.mxPathname = base_->mxPathname;
  vfs_.zName = "qdb-faults";
  vfs_.pAppData = appData_;
  vfs_.xOpen = Open;
  vfs_.xDelete = Delete;
  vfs_.xAccess = Access;
  vfs_.xFullPathname = FullPathname;
  vfs_.xDlOpen = DlOpen;
  vfs_.xDlError = DlError;
  vfs_.xDlSym = DlSym;
  vfs_.xDlClose = DlClose;
  vfs_.xRandomness = Randomness;
  vfs_.xSleep = Sleep;
  vfs_.xCurrentTime = CurrentTime;
  vfs_.xGetLastError = GetLastError;
  vfs_.xCurrentTimeInt64 = CurrentTimeInt64;
  // Registered as the default, so connections opened without naming a VFS go through it.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("cannot register the fault VFS");
}

// Unregistering and re-registering the wrapped VFS as default restores the state found at
// construction.
FaultVfs::~FaultVfs() {
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(base_, 1);
}

// DiskFull and Busy map straight to SQLITE_FULL and SQLITE_BUSY; an I/O error picks a code by
// operation, e.g. a struck Sync gives SQLITE_IOERR_FSYNC and Rename falls through to plain
// SQLITE_IOERR.
int FaultVfs::ResultFor(FaultOp op, bool sharedMemory) const {
  switch (plan_.Kind()) {
    case FaultKind::DiskFull: return SQLITE_FULL;
    case FaultKind::Busy: return SQLITE_BUSY;
    case FaultKind::IoError: break;
  }
  switch (op) {
    case FaultOp::Write: return SQLITE_IOERR_WRITE;
    case FaultOp::Sync: return SQLITE_IOERR_FSYNC;
    case FaultOp::Lock: return sharedMemory ? SQLITE_IOERR_SHMLOCK : SQLITE_IOERR_LOCK;
    case FaultOp::Rename: break;
  }
  return SQLITE_IOERR;
}

// The C library's functions have no context to carry, so the one live
// FileFaults object is found through this pointer.
namespace {
FileFaults* g_fileFaults = nullptr;
}

// A second live instance raises, as the global can point at only one; the folder gains a trailing
// slash so "/tmp/a" does not match "/tmp/ab/x".
FileFaults::FileFaults(std::string folder) : folder_(std::move(folder)) {
  if (g_fileFaults) throw std::logic_error("only one FileFaults at a time");
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  g_fileFaults = this;
}

FileFaults::~FileFaults() { g_fileFaults = nullptr; }

bool FileFaults::Inside(const std::string& path) const { return path.compare(0, folder_.size(), folder_) == 0; }

// A disarmed plan returns at once; otherwise the descriptor is resolved to its path through
// /proc/self/fd, and only a path inside the folder is counted against the plan.
bool FileFaults::Strike(FaultOp op, int fd) {
  if (!plan_.Armed()) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink does not add a terminator, so the returned length bounds the string built below.
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  // A descriptor whose path cannot be read never faults.
  if (length <= 0) return false;
  return Inside(std::string(target, static_cast<std::size_t>(length))) && plan_.Strike(op);
}

// Only the source path is checked, and as given, so a relative path never matches an absolute
// folder.
bool FileFaults::StrikePath(FaultOp op, const char* path) {
  return plan_.Armed() && path && Inside(path) && plan_.Strike(op);
}

// DiskFull gives ENOSPC, Busy gives EBUSY, and an I/O error gives EIO.
int FileFaults::Errno() const {
  switch (plan_.Kind()) {
    case FaultKind::DiskFull: return ENOSPC;
    case FaultKind::Busy: return EBUSY;
    case FaultKind::IoError: break;
  }
  return EIO;
}

}  // namespace qdb::test

// Stand-ins for the C library's writes, syncs and renames: they fail as
// planned while a FileFaults lives, and otherwise ask the kernel directly.
using qdb::test::FaultOp;
using qdb::test::g_fileFaults;

namespace {

// A struck call returns -1 with errno set, as the C library's functions do; otherwise the real
// call runs and its result is returned unchanged.
template <class Call>
auto Checked(FaultOp op, int fd, Call call) -> decltype(call()) {
  // With no live FileFaults every call passes straight through.
  if (g_fileFaults && g_fileFaults->Strike(op, fd)) {
    errno = g_fileFaults->Errno();
    return -1;
  }
  return call();
}

template <class Call>
int CheckedPath(const char* path, Call call) {
  // Renames always count as FaultOp::Rename, whichever of the three functions is called.
  if (g_fileFaults && g_fileFaults->StrikePath(FaultOp::Rename, path)) {
    errno = g_fileFaults->Errno();
    return -1;
  }
  return static_cast<int>(call());
}

}  // namespace

extern "C" {

// Goes to the kernel through syscall rather than the write function, which would call this one
// again.
ssize_t write(int fd, const void* buffer, size_t count) {
  return Checked(FaultOp::Write, fd, [&] { return static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, count)); });
}
ssize_t writev(int fd, const struct iovec* vector, int count) {
  return Checked(FaultOp::Write, fd, [&] { return static_cast<ssize_t>(::syscall(SYS_writev, fd, vector, count)); });
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return Checked(FaultOp::Write, fd,
                 [&] { return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, count, offset)); });
}
// Uses the same system call as pwrite.
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return Checked(FaultOp::Write, fd,
                 [&] { return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, count, offset)); });
}
int fsync(int fd) {
  return Checked(FaultOp::Sync, fd, [&] { return static_cast<int>(::syscall(SYS_fsync, fd)); });
}
int fdatasync(int fd) {
  return Checked(FaultOp::Sync, fd, [&] { return static_cast<int>(::syscall(SYS_fdatasync, fd)); });
}
// Performed as renameat2 from the current directory with no flags.
int rename(const char* from, const char* to) noexcept {
  return CheckedPath(from, [&] { return ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0); });
}
int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
  return CheckedPath(from, [&] { return ::syscall(SYS_renameat2, fromDir, from, toDir, to, 0); });
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
  return CheckedPath(from, [&] { return ::syscall(SYS_renameat2, fromDir, from, toDir, to, flags); });
}

}  // extern "C"
