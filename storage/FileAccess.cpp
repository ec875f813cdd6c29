// Looking at a data file, its folder and its companion files before an open,
// and clearing away what killed creations left.
#include "storage/FileAccess.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace qdb::storage {
namespace {

constexpr const char* kCreating = ".creating-";

// The folder part of a path: "." for a bare name and "/" for a file at the root, so "/t.db" gives
// "/" and "data/t.db" gives "data".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "rw-r--r--" for mode 0644.
std::string ModeText(mode_t mode) {
  const char* letters = "rwxrwxrwx";
  std::string text;
  // Bit 8 maps to letters[0] and bit 0 to letters[8], so mode 0644 (binary 110 100 100) lights r,
  // w, r, r and gives "rw-r--r--".
  for (int bit = 8; bit >= 0; --bit) text += (mode & (1u << bit)) ? letters[8 - bit] : '-';
  return text;
}

}  // namespace

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r writes the entry's texts into this buffer; when the lookup fails, finds no user or
  // has no name, the number is used instead.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "user " + std::to_string(uid);
}

FileAccess::Companion FileAccess::LookAt(const std::string& path) {
  Companion companion;
  companion.path = path;
  struct stat info {};
  // A companion that cannot be looked at keeps exists false and every other field at zero, so
  // BothCompanions and LogWithoutIndex treat it as missing.
  if (::stat(path.c_str(), &info) != 0) return companion;
  companion.exists = true;
  companion.owner = info.st_uid;
  companion.size = info.st_size;
  // A companion counts as writable only when this user may both read and write it.
  companion.writable = ::access(path.c_str(), R_OK | W_OK) == 0;
  return companion;
}

FileAccess FileAccess::Look(const std::string& path) {
  FileAccess access;
  access.path_ = path;
  access.folder_ = FolderOf(path);
  struct statvfs system {};
  // A failing statvfs counts as not read-only; WhyNotWritable also catches a read-only file system
  // through the EROFS of the write check.
  access.readOnlyMount_ = ::statvfs(path.c_str(), &system) == 0 && (system.f_flag & ST_RDONLY) != 0;
  struct stat info {};
  // When the data file is missing, its mode, owner, inode, size and time stay zero, so
  // WrittenSince answers true once a file is there.
  if (::stat(path.c_str(), &info) == 0) {
    access.fileMode_ = info.st_mode & 0777;
    access.fileOwner_ = info.st_uid;
    access.fileInode_ = info.st_ino;
    access.fileSize_ = info.st_size;
    access.fileChanged_ = info.st_mtim;
  }
  access.fileWritable_ = ::access(path.c_str(), W_OK) == 0;
  // errno is taken straight after the access call, before any later call can overwrite it.
  access.fileError_ = access.fileWritable_ ? 0 : errno;
  // Creating a companion file in the folder needs both write and search permission on it.
  access.folderWritable_ = ::access(access.folder_.c_str(), W_OK | X_OK) == 0;
  access.wal_ = LookAt(path + "-wal");
  access.shm_ = LookAt(path + "-shm");
  return access;
}

std::string FileAccess::WhyNotWritable() const {
  // The reasons are tried in order (read-only file system, the data file, companion files, the
  // folder) and the first that applies is the answer.
  if (readOnlyMount_ || fileError_ == EROFS) return "it lies on a file system that is mounted read-only";
  if (!fileWritable_)
    return "you have no permission to write it (its mode is " + ModeText(fileMode_) + ", its owner " +
           UserName(fileOwner_) + ")";
  std::vector<const Companion*> blocking;
  for (const Companion* companion : {&wal_, &shm_})
    if (companion->exists && !companion->writable) blocking.push_back(companion);
  // With only the log blocking, the text reads "its companion file '<path>-wal' belongs to <owner>
  // and you may not write it, ..."; two owners are both named only when they differ.
  if (!blocking.empty()) {
    const bool two = blocking.size() == 2;
    std::string names = "'" + blocking[0]->path + "'";
    if (two) names += " and '" + blocking[1]->path + "'";
    std::string owners = UserName(blocking[0]->owner);
    if (two && blocking[1]->owner != blocking[0]->owner) owners += " and " + UserName(blocking[1]->owner);
    return std::string(two ? "its companion files " : "its companion file ") + names + (two ? " belong" : " belongs") +
           " to " + owners + " and you may not write " + (two ? "them" : "it") +
           ", so no change can be stored. When no program uses the table any more, delete " +
           (two ? "these two files" : "that file") + " (or ask " + owners + " to), then open the table again";
  }
  // The folder matters only when a companion file is missing and has to be created there.
  if ((!wal_.exists || !shm_.exists) && !folderWritable_)
    return "the folder '" + folder_ + "' cannot be written, and changes need the companion files '" + wal_.path +
           "' and '" + shm_.path + "' there";
  return {};
}

std::string FileAccess::LogOwner() const { return UserName(wal_.owner); }

bool FileAccess::WrittenSince() const {
  struct stat info {};
  // A data file that cannot be looked at now, or that differs in inode, size or modification time
  // down to the nanosecond, counts as written.
  if (::stat(path_.c_str(), &info) != 0 || info.st_ino != fileInode_ || info.st_size != fileSize_ ||
      info.st_mtim.tv_sec != fileChanged_.tv_sec || info.st_mtim.tv_nsec != fileChanged_.tv_nsec)
    return true;
  if (BothCompanions()) return false;
  // When a companion was missing at the look, finding both there now counts as a write.
  return ::stat(wal_.path.c_str(), &info) == 0 && ::stat(shm_.path.c_str(), &info) == 0;
}

void FileAccess::RemoveCompanionsMadeSince() const {
  for (const Companion* companion : {&wal_, &shm_}) {
    // Companions that were there at the look are left alone; only files made since are candidates.
    if (companion->exists) continue;
    struct stat info {};
    // Only files this user owns are removed; one owned by another user was made by another user's
    // open.
    if (::stat(companion->path.c_str(), &info) == 0 && info.st_uid == ::geteuid()) ::unlink(companion->path.c_str());
  }
}

// For example, "t.db" built by process 4321 is named "t.db.creating-4321".
std::string CreationName(const std::string& path) { return path + kCreating + std::to_string(::getpid()); }

void RemoveDeadTemporaries(const std::string& folder, std::string_view prefix, std::string_view marker) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Names that do not begin with the prefix are skipped; an empty prefix matches every name.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const auto mark = name.rfind(marker);
    // rfind finds the last occurrence of the marker; with a prefix, the marker must follow it
    // directly, so with prefix "t.db" it has to start at position 4.
    if (mark == std::string::npos || (!prefix.empty() && mark != prefix.size())) continue;
    std::string_view rest(name);
    rest.remove_prefix(mark + marker.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Names with no digits after the marker, a number too large for a long, or a pid of zero or
    // below are skipped.
    if (error != std::errc() || end == rest.data() || pid <= 0) continue;
    const std::string_view suffix(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
    // After the digits there may be nothing or one companion suffix, so "t.db.creating-12-wal" is
    // taken with pid 12 but "t.db.creating-12x" is not.
    if (!suffix.empty() && suffix != "-wal" && suffix != "-shm" && suffix != "-journal") continue;
    // A process that still runs may still be writing its file (or be
    // another program that took over the number: its file then stays).
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    dead.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  // The paths are gathered first and unlinked after the folder is closed, so the listing is not
  // read while it changes.
  for (const std::string& path : dead) ::unlink(path.c_str());
}

// With an empty prefix, any data file name may stand before the marker.
void RemoveDeadCreations(const std::string& folder) { RemoveDeadTemporaries(folder, "", kCreating); }

}  // namespace qdb::storage
