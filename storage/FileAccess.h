// What the user running this program may do with a data file where it lies,
// looked at before the file is opened: the file itself, its folder, the file
// system, and the two companion files SQLite keeps beside a file in WAL mode
// (path + "-wal", the log of changes, and path + "-shm", the index that the
// users of the file share). A user who may write the data file but not a
// companion file another user left behind cannot store anything, so both
// count.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qdb::storage {

class FileAccess {
 public:
  // Looks at the data file at `path` and at its companion files now.
  static FileAccess Look(const std::string& path);

  // Why this user cannot change the data file where it lies, in words for a
  // message that goes on "The data file '...' cannot be written: "; empty
  // when nothing stands in the way.
  std::string WhyNotWritable() const;

  // Whether this user may write the data file itself.
  bool FileWritable() const { return fileWritable_; }
  // Whether both companion files were there.
  bool BothCompanions() const { return wal_.exists && shm_.exists; }
  // Whether the log holds changes while the shared index is missing: only a
  // user who may write the file can read them (SQLite rebuilds the index).
  bool LogWithoutIndex() const { return wal_.exists && wal_.size > 0 && !shm_.exists; }
  // The owner of the log, for messages.
  std::string LogOwner() const;
  const std::string& LogPath() const { return wal_.path; }
  const std::string& IndexPath() const { return shm_.path; }

  // Whether a writer came by since the look: both companion files are there
  // now although one of them was missing, or the data file itself changed
  // on disk (a writer that removes the companion files when it closes
  // leaves only that trace).
  bool WrittenSince() const;
  // Removes the companion files that were missing at the look and belong to
  // this user now: what an open that failed made, so that it leaves nothing.
  void RemoveCompanionsMadeSince() const;

 private:
  struct Companion {
    std::string path;
    bool exists = false;
    bool writable = false;
    uid_t owner = 0;
    std::int64_t size = 0;
  };
  static Companion LookAt(const std::string& path);

  std::string path_, folder_;
  bool readOnlyMount_ = false;
  bool fileWritable_ = false;
  int fileError_ = 0;  // errno of the write check
  mode_t fileMode_ = 0;
  uid_t fileOwner_ = 0;
  // What changes when the data file is written.
  ino_t fileInode_ = 0;
  off_t fileSize_ = 0;
  struct timespec fileChanged_ {};
  bool folderWritable_ = false;
  Companion wal_, shm_;
};

// The name of a user for messages ("nobody"), or "user 1234" when the
// number has no name.
std::string UserName(uid_t uid);

// Removes what creations of data files in `folder` left behind when their
// process was killed: the temporary files named "<name>.creating-<pid>"
// (and their companion files) of processes that are gone.
void RemoveDeadCreations(const std::string& folder);

// Removes what a writer killed half way left behind: the files in `folder`
// named "<prefix><marker><pid>" (any name before the marker when prefix is
// empty), and their companion files, whose process is gone.
void RemoveDeadTemporaries(const std::string& folder, std::string_view prefix, std::string_view marker);

// The temporary name under which `path` is built by this process.
std::string CreationName(const std::string& path);

}  // namespace qdb::storage
