// Making a table for xdb to fill: a temporary data file renamed into place,
// or a server table made in the transaction that fills it.
#include "tools/xdb/NewTable.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "server/PgTable.h"
#include "storage/DataFile.h"
#include "storage/FileAccess.h"
#include "storage/SqlSeam.h"
#include "tools/xdb/XdbSupport.h"

namespace qdb::xdb {

namespace {

// A data file is built as "<name>.copying-<pid>" beside the one wanted; what
// a killed run left under such a name is removed by the next one there.
constexpr const char* kCopyingMark = ".copying-";

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

storage::FieldList DefinitionOf(IFileDataSet& engine) {
  storage::FieldList fields;
  for (const std::string& name : FieldNames(engine)) {
    storage::FieldDef field;
    field.name = name;
    field.size = engine.GetFieldSize(name).AsInteger();
    field.isKey = engine.IsKeyField(name) == Variant(true);
    field.notNull = engine.IsNotNullField(name) == Variant(true);
    const std::string refused = fields.Add(field);
    if (!refused.empty()) throw Exception("cannot take over the definition of field '" + name + "': " + refused);
  }
  return fields;
}

NewTable::NewTable(const std::string& to, const storage::FieldList& fields) : to_(to) {
  std::unique_ptr<storage::TableStore> made;
  try {
    if (OnServer(to)) {
      made = server::PgTable::CreateUncommitted(to, fields);
    } else {
      storage::RemoveDeadTemporaries(FolderOf(to), "", kCopyingMark);
      temporary_ = to + kCopyingMark + std::to_string(::getpid());
      RemovePartialFile(temporary_);
      const storage::SqlOpener opener = storage::SqliteOpener();
      storage::DataFile::Create(opener, temporary_, fields);
      made = storage::DataFile::Open(opener, temporary_, /*readOnly=*/false);
    }
    store_ = made.get();
    import_ = std::make_unique<storage::DataImport>(
        to, [&made](const std::string&, bool, const std::function<storage::FieldList()>&) { return std::move(made); });
  } catch (const std::exception& error) {
    std::string message = InTargetWords(error.what());
    Discard();
    throw Exception(message);
  }
}

void NewTable::Finish() {
  import_->Commit();
  // With no record stored, no transaction was begun: the one that makes a
  // server table still waits for its commit.
  if (import_->Stored() == 0) {
    storage::TableStore::WriteTransaction empty(*store_);
    empty.Commit();
  }
  import_.reset();
  if (!temporary_.empty()) PutFileInPlace();
}

void NewTable::Discard() noexcept {
  import_.reset();
  if (!temporary_.empty()) {
    RemovePartialFile(temporary_);
    temporary_.clear();
  }
}

std::string NewTable::InTargetWords(std::string message) const {
  if (!temporary_.empty()) ReplaceAll(message, temporary_, to_);
  return message;
}

void NewTable::PutFileInPlace() {
  // Closed by its last user, the file took its change log in and the log
  // went. A log left with content holds records the file lacks.
  struct stat log {};
  if (::stat((temporary_ + "-wal").c_str(), &log) == 0 && log.st_size > 0)
    throw Exception("the new data file could not be completed: its change log was not written into it");
  int moved = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, to_.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace rename: a hard link fails as
    // well when the name is taken.
    moved = ::link(temporary_.c_str(), to_.c_str());
    if (moved == 0) ::unlink(temporary_.c_str());
  }
  if (moved != 0) {
    if (errno == EEXIST) throw Exception(Quoted(to_) + " was made by another program meanwhile; it was left as it is");
    throw Exception(std::string("cannot give the new data file its name: ") + std::strerror(errno));
  }
  RemovePartialFile(temporary_);
  temporary_.clear();
}

}  // namespace qdb::xdb
