// The data file: creation, validation on open, and the statements the
// engine runs on it.
#include "storage/DataFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include "core/Exceptions.h"
#include "storage/Text.h"

namespace qdb::storage {
namespace {

constexpr int kSqliteBusy = 5, kSqliteLocked = 6, kSqliteReadOnly = 8, kSqliteIoErr = 10, kSqliteCorrupt = 11,
              kSqliteFull = 13, kSqliteCantOpen = 14, kSqliteNotADb = 26;
constexpr int kSqliteConstraintUnique = 2067, kSqliteConstraintPrimaryKey = 1555;

// Resets a statement when a scope ends, so that it never holds a read
// transaction open between engine calls.
class StatementScope {
 public:
  explicit StatementScope(ISqlStatement& statement) : statement_(statement) {}
  ~StatementScope() { statement_.Reset(); }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

 private:
  ISqlStatement& statement_;
};

// A damaged file's message points to the tool that reads the file whole and
// says everything it finds.
std::string WithCheckHint(std::string message) {
  return message + "; 'xdb check' tells more";
}

bool DiskFull(const SqlError& error) {
  return error.Code() == kSqliteFull || error.SystemError() == ENOSPC || error.SystemError() == EDQUOT;
}

std::string Describe(const SqlError& error) {
  if (DiskFull(error)) return "the disk is full";
  // The system's error number means something only for a failing file
  // operation.
  const int code = error.Code();
  if (code == kSqliteIoErr || code == kSqliteCantOpen || code == kSqliteReadOnly) {
    switch (error.SystemError()) {
      case EROFS: return "the file system is mounted read-only";
      case EACCES:
      case EPERM: return "you have no permission to use the file or its folder";
      default: break;
    }
  }
  switch (code) {
    case kSqliteBusy:
    case kSqliteLocked: return "the file is locked by another user; try again in a moment";
    case kSqliteReadOnly: return "the file cannot be written (read-only)";
    case kSqliteCorrupt:
    case kSqliteNotADb: return WithCheckHint(std::string("the file is damaged (") + error.what() + ")");
    case kSqliteIoErr: return std::string("disk I/O error (") + error.what() + ")";
    default: return error.what();
  }
}

std::string KeyColumns(const FieldList& fields) {
  std::string columns;
  for (const int position : fields.KeyPositions()) {
    if (!columns.empty()) columns += ", ";
    columns += ColumnName(position);
  }
  return columns;
}

// ", f0, f1, ...", each column named through `table` when one is given.
std::string ValueColumns(const FieldList& fields, const std::string& table = {}) {
  std::string columns;
  for (int i = 0; i < fields.Count(); ++i) columns += ", " + (table.empty() ? "" : table + ".") + ColumnName(i);
  return columns;
}

// The key index holds its own copies of the key values, and SQLite reads a
// column from the index wherever a query runs through it. In a damaged file
// the copies can differ from the record, so a query that finds records
// through the index ("k", here by `where` on its columns) reads their values
// from the records themselves ("r", sought by id): every read then serves the
// record as stored, whichever way it was reached.
std::string ThroughKeyIndex(const FieldList& fields, const std::string& where) {
  return "SELECT r.id, r.version" + ValueColumns(fields, "r") +
         " FROM (SELECT id FROM qdb_records WHERE " + where + ") AS k CROSS JOIN qdb_records AS r ON r.id = k.id";
}

std::string OrderClause(const FieldList& fields, bool descending = false) {
  if (fields.KeyPositions().empty()) return descending ? " ORDER BY id DESC" : " ORDER BY id";
  if (!descending) return " ORDER BY " + KeyColumns(fields);
  std::string order;
  for (const int position : fields.KeyPositions()) order += (order.empty() ? "" : ", ") + ColumnName(position) + " DESC";
  return " ORDER BY " + order;
}

// The definitions a data file holds, as this engine writes them; an open
// compares the file's with these.
std::string RecordsTableSql(const FieldList& fields) {
  std::string table = "CREATE TABLE qdb_records(id INTEGER PRIMARY KEY AUTOINCREMENT, version INTEGER NOT NULL";
  for (int i = 0; i < fields.Count(); ++i) table += ", " + ColumnName(i) + " TEXT NOT NULL DEFAULT ''";
  return table + ")";
}

// A data file keeps its number of records, so that an open need not count
// them (counting walks the whole key index: a tenth of a second per million
// records). Triggers keep it in the same transaction, whoever inserts or
// deletes. Some ordinary statements of other programs remove records without
// firing delete triggers (SQLite's REPLACE, unless recursive triggers are on),
// so the number is only trusted while no other program has changed the
// records since it was last known right: every change by anyone sets
// `unchecked`, and this engine clears it again as it commits, when it was
// clear before. Format 2 kept the number without that mark; its files are
// counted at every open and given the mark where the user may write.
const char* const kCountTableSql = "CREATE TABLE qdb_count(n INTEGER NOT NULL, unchecked INTEGER NOT NULL)";
const char* const kCountTriggerSql[] = {
    "CREATE TRIGGER qdb_records_added AFTER INSERT ON qdb_records BEGIN UPDATE qdb_count SET n = n + 1, unchecked = 1; "
    "END",
    "CREATE TRIGGER qdb_records_removed AFTER DELETE ON qdb_records BEGIN UPDATE qdb_count SET n = n - 1, unchecked = "
    "1; END",
    "CREATE TRIGGER qdb_records_changed AFTER UPDATE ON qdb_records BEGIN UPDATE qdb_count SET unchecked = 1; END",
    // The number itself set by hand.
    "CREATE TRIGGER qdb_count_set AFTER UPDATE OF n ON qdb_count BEGIN UPDATE qdb_count SET unchecked = 1; END",
};
// The triggers of format 2, accepted as they are (its count is not trusted).
const char* const kCountTriggerSqlV2[] = {
    "CREATE TRIGGER qdb_records_added AFTER INSERT ON qdb_records BEGIN UPDATE qdb_count SET n = n + 1; END",
    "CREATE TRIGGER qdb_records_removed AFTER DELETE ON qdb_records BEGIN UPDATE qdb_count SET n = n - 1; END",
};

std::string KeyIndexSql(const FieldList& fields) {
  return "CREATE UNIQUE INDEX qdb_records_key ON qdb_records(" + KeyColumns(fields) + ")";
}

std::string FieldNames(const FieldList& fields, const std::vector<int>& positions) {
  std::string names;
  for (const int position : positions) names += (names.empty() ? "" : ", ") + fields[position].name;
  return names;
}

// Moves `from` to `to` unless `to` exists; answers errno (0 on success).
int MoveIntoPlace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails as well
  // when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void RemoveWithCompanions(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// A path goes to the system as a C string: a NUL would cut it short and
// name another file.
void RefuseNul(const std::string& path, const char* what) {
  if (path.find('\0') != std::string::npos)
    throw EEngineError(std::string(what) + " '" + path + "' holds a NUL character, which no file name can hold");
}

std::int64_t QueryInt(ISqlConnection& db, const char* sql) {
  auto statement = db.Prepare(sql);
  return statement->Step() ? statement->ColumnInt(0) : std::int64_t{0};
}

// Reads and checks what an open needs before it serves records: the mark,
// the format version, the field definitions, the definitions of the records
// table and its indexes, and that every stored value fits its field. Raises
// EEngineError for a file that is not a data file or is damaged, SqlError
// when SQLite fails.
FieldList ReadDefinition(ISqlConnection& db, const std::string& path, bool writable, bool& keepsCount,
                         std::int64_t& formatVersion) {
  const std::string notOurs = "The file '" + path + "' is not a data file";
  const std::string damaged = "The data file '" + path + "' is damaged (";
  db.Execute("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs));
  if (QueryInt(db, "PRAGMA application_id") != kApplicationId) throw EEngineError(notOurs);
  const std::int64_t version = QueryInt(db, "PRAGMA user_version");
  if (version > kDataFormatVersion)
    throw EEngineError("The data file '" + path + "' has format version " + std::to_string(version) +
                       ", newer than this program reads (" + std::to_string(kDataFormatVersion) + ")");
  if (version < 1) throw EEngineError(WithCheckHint(damaged + "no format version)"));
  formatVersion = version;
  // Positional moves read records in key order, which is not the order
  // they lie in the file; a larger page cache keeps them from going back
  // to the disk (the default is 2 MB). Point reads raise it further.
  db.Execute("PRAGMA cache_size=-" + std::to_string(kPageCacheKiB));
  if (writable) {
    db.Execute("PRAGMA journal_mode=WAL");
    db.Execute("PRAGMA synchronous=FULL");
    db.Execute("PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimitBytes));
  }
  // A file with triggers or views would run SQL of its own on our
  // changes; ours has only those that keep its count, exactly as written.
  // A missing one (another program dropped it) leaves the count untrusted,
  // not the file refused: the records are counted instead.
  const bool v2 = version == 2;
  const auto* const triggersBegin = v2 ? std::begin(kCountTriggerSqlV2) : std::begin(kCountTriggerSql);
  const auto* const triggersEnd = v2 ? std::end(kCountTriggerSqlV2) : std::end(kCountTriggerSql);
  keepsCount = version >= 3;
  {
    auto objects = db.Prepare("SELECT sql FROM sqlite_master WHERE type IN ('trigger', 'view')");
    std::size_t seen = 0;
    while (objects->Step()) {
      const std::string_view sql = objects->ColumnText(0);
      const bool ours = version >= 2 && std::find(triggersBegin, triggersEnd, sql) != triggersEnd;
      if (!ours) throw EEngineError("The data file '" + path + "' holds objects this program does not create");
      ++seen;
    }
    if (seen != static_cast<std::size_t>(triggersEnd - triggersBegin)) keepsCount = false;
  }
  if (keepsCount) {
    auto table = db.Prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'qdb_count'");
    if (!table->Step() || table->ColumnText(0) != kCountTableSql || QueryInt(db, "SELECT count(*) FROM qdb_count") != 1)
      keepsCount = false;
  }
  FieldList fields;
  {
    auto list = db.Prepare("SELECT pos, name, size, is_key, not_null FROM qdb_fields ORDER BY pos");
    while (list->Step()) {
      if (list->ColumnInt(0) != fields.Count())
        throw EEngineError(WithCheckHint(damaged + "field positions are not consecutive)"));
      FieldDef field;
      field.name = std::string(list->ColumnText(1));
      const std::int64_t size = list->ColumnInt(2);
      if (size < 1 || size > kMaxFieldSize)
        throw EEngineError(WithCheckHint(damaged + "field '" + field.name + "' has the size " + std::to_string(size) +
                                         ", outside 1 to " + std::to_string(kMaxFieldSize) + ")"));
      field.size = static_cast<int>(size);
      field.isKey = list->ColumnInt(3) != 0;
      field.notNull = list->ColumnInt(4) != 0;
      const std::string refused = fields.Add(field);
      if (!refused.empty()) throw EEngineError(WithCheckHint(damaged + refused + ")"));
    }
  }
  if (fields.Empty()) throw EEngineError(WithCheckHint(damaged + "it defines no fields)"));

  // The records table must be the one this engine makes for these fields:
  // another definition (a column missing, a constraint added) would refuse
  // or change values behind the engine's back.
  {
    auto table = db.Prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'qdb_records'");
    if (!table->Step()) throw EEngineError(WithCheckHint(damaged + "it has no records table)"));
    if (table->ColumnText(0) != RecordsTableSql(fields)) {
      const std::int64_t columns = QueryInt(db, "SELECT count(*) FROM pragma_table_info('qdb_records')");
      if (columns != fields.Count() + 2)
        throw EEngineError(WithCheckHint(damaged + "its records table has " + std::to_string(columns - 2) +
                                         " value columns for " + std::to_string(fields.Count()) + " fields)"));
      throw EEngineError(WithCheckHint(damaged + "its records table is not defined the way this program defines it)"));
    }
  }
  // The key index must be unique over exactly the key fields, and no other
  // index may make values unique: either would let duplicate keys in or
  // refuse records that are not duplicates.
  const auto& keys = fields.KeyPositions();
  bool keyIndexSeen = false;
  {
    auto indexes = db.Prepare("SELECT name, \"unique\" FROM pragma_index_list('qdb_records')");
    auto indexSql = db.Prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
    while (indexes->Step()) {
      const std::string name(indexes->ColumnText(0));
      const bool unique = indexes->ColumnInt(1) != 0;
      if (name == "qdb_records_key" && !keys.empty()) {
        keyIndexSeen = true;
        indexSql->Bind(1, name);
        const bool right = indexSql->Step() && indexSql->ColumnText(0) == KeyIndexSql(fields);
        indexSql->Reset();
        if (!right)
          throw EEngineError(WithCheckHint(damaged + "its key index is not a unique index over the key fields " +
                                           FieldNames(fields, keys) + ")"));
      } else if (unique) {
        throw EEngineError(
            WithCheckHint(damaged + "its index '" + name + "' makes values unique that are not the key)"));
      }
    }
  }
  if (!keys.empty() && !keyIndexSeen) throw EEngineError(WithCheckHint(damaged + "the key index is missing)"));

  return fields;
}

}  // namespace

StoreOpener FileStores(SqlOpener opener) {
  return [opener = std::move(opener)](const std::string& path, bool readOnly,
                                      const std::function<FieldList()>& definition) -> std::unique_ptr<TableStore> {
    RefuseNul(path, "The data file name");
    if (::access(path.c_str(), F_OK) != 0) {
      if (readOnly)
        throw EEngineError("The data file '" + path + "' does not exist (the table is read-only, so it is not created)");
      const FieldList fields = definition();
      if (fields.Empty())
        throw EEngineError("The data file '" + path + "' does not exist and no fields are defined to create it");
      DataFile::Create(opener, path, fields);
    }
    return DataFile::Open(opener, path, readOnly);
  };
}

std::string ColumnName(int position) {
  // Built in two steps: GCC 12 at -O3 misreads "f" + to_string as an
  // overlapping copy (-Wrestrict).
  std::string name = std::to_string(position);
  name.insert(name.begin(), 'f');
  return name;
}

void DataFile::Create(const SqlOpener& opener, const std::string& path, const FieldList& fields) {
  RefuseNul(path, "The data file name");
  if (fields.Empty()) throw EEngineError("Cannot create the data file '" + path + "': no fields are defined");
  if (::access(path.c_str(), F_OK) == 0)
    throw EEngineError("Cannot create the data file '" + path + "': the file already exists");
  const std::string temporary = CreationName(path);
  const auto slash = path.find_last_of('/');
  RemoveDeadCreations(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  RemoveWithCompanions(temporary);
  try {
    std::unique_ptr<ISqlConnection> db = opener(temporary, SqlOpenMode::Create);
    // Built with a rollback journal, the file holds everything once COMMIT
    // returned; with a log it would depend on the close copying the log in,
    // which fails without a word.
    db->Execute("BEGIN");
    db->Execute("PRAGMA application_id=" + std::to_string(kApplicationId));
    db->Execute("PRAGMA user_version=" + std::to_string(kDataFormatVersion));
    db->Execute(
        "CREATE TABLE qdb_fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, size INTEGER NOT NULL, "
        "is_key INTEGER NOT NULL, not_null INTEGER NOT NULL)");
    db->Execute(RecordsTableSql(fields));
    if (!fields.KeyPositions().empty()) db->Execute(KeyIndexSql(fields));
    db->Execute(kCountTableSql);
    db->Execute("INSERT INTO qdb_count(n, unchecked) VALUES(0, 0)");
    for (const char* trigger : kCountTriggerSql) db->Execute(trigger);
    auto insert = db->Prepare("INSERT INTO qdb_fields(pos, name, size, is_key, not_null) VALUES(?, ?, ?, ?, ?)");
    for (int i = 0; i < fields.Count(); ++i) {
      const FieldDef& field = fields[i];
      insert->Bind(1, std::int64_t{i});
      insert->Bind(2, field.name);
      insert->Bind(3, std::int64_t{field.size});
      insert->Bind(4, std::int64_t{field.isKey});
      insert->Bind(5, std::int64_t{field.notNull});
      insert->Step();
      insert->Reset();
    }
    insert.reset();
    db->Execute("COMMIT");
    auto mode = db->Prepare("PRAGMA journal_mode=WAL");
    if (!mode->Step() || mode->ColumnText(0) != "wal") throw SqlError(kSqliteIoErr, "the file could not be put in WAL mode");
  } catch (const SqlError& error) {
    RemoveWithCompanions(temporary);
    throw EEngineError("Cannot create the data file '" + path + "': " + Describe(error));
  }
  // The connection is closed here; its log held nothing since the switch
  // to WAL mode, so only the one file moves, and whatever the close left of
  // the log goes.
  const int error = MoveIntoPlace(temporary, path);
  RemoveWithCompanions(temporary);
  if (error == EEXIST) return;  // another user created it meanwhile; theirs is opened
  if (error != 0) throw EEngineError("Cannot create the data file '" + path + "': " + std::strerror(error));
}

std::unique_ptr<DataFile> DataFile::Open(const SqlOpener& opener, const std::string& path, bool readOnly) {
  RefuseNul(path, "The data file name");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw EEngineError("The data file '" + path + "' does not exist");
  if (S_ISDIR(info.st_mode)) throw EEngineError("'" + path + "' is a folder, not a data file");
  const FileAccess before = FileAccess::Look(path);
  std::string whyNot = readOnly ? std::string() : before.WhyNotWritable();
  // The error for an open that failed (its connection closed), once what it
  // made is gone.
  auto fail = [&](const SqlError& error) -> EEngineError {
    before.RemoveCompanionsMadeSince();
    if (error.Code() == kSqliteNotADb) return EEngineError("The file '" + path + "' is not a data file (or it is damaged)");
    return EEngineError("Cannot open the data file '" + path + "': " + Describe(error));
  };

  std::unique_ptr<ISqlConnection> db;
  FieldList fields;
  bool keepsCount = false;
  std::int64_t formatVersion = 0;
  if (!readOnly && whyNot.empty()) {
    try {
      db = opener(path, SqlOpenMode::ReadWrite);
      fields = ReadDefinition(*db, path, true, keepsCount, formatVersion);
    } catch (const SqlError& error) {
      // A full disk leaves no room for the companion files: the file can
      // still be read.
      db.reset();
      if (!DiskFull(error)) throw fail(error);
      before.RemoveCompanionsMadeSince();
      whyNot = "the disk is full";
    } catch (const EEngineError&) {
      db.reset();
      before.RemoveCompanionsMadeSince();
      throw;
    }
  }
  // Reading makes no companion files: they would belong to this user, who
  // may not be allowed to write the file, and writers could then not write
  // them. Without them the file is read as it lies on disk, which holds
  // everything while nobody writes it (the last writer to close copies the
  // log into the file).
  const FileAccess now = FileAccess::Look(path);
  const bool snapshot = !db && !now.BothCompanions() && !now.LogWithoutIndex();
  if (!db) {
    if (now.LogWithoutIndex() && !now.FileWritable())
      throw EEngineError("Cannot read the data file '" + path + "': its change log '" + now.LogPath() +
                         "' holds changes that are not in the file yet, and reading them needs '" + now.IndexPath() +
                         "', which is missing. Ask " + now.LogOwner() +
                         ", who may write the file, to open the table once");
    try {
      db = opener(path, snapshot ? SqlOpenMode::Snapshot : SqlOpenMode::ReadOnly);
      fields = ReadDefinition(*db, path, false, keepsCount, formatVersion);
    } catch (const SqlError& error) {
      db.reset();
      throw fail(error);
    } catch (const EEngineError&) {
      db.reset();
      before.RemoveCompanionsMadeSince();
      throw;
    }
  }
  std::unique_ptr<DataFile> file(new DataFile(std::move(db), path, std::move(fields), readOnly || !whyNot.empty()));
  if (!readOnly && !whyNot.empty()) file->whyReadOnly_ = "the data file '" + path + "' cannot be written: " + whyNot;
  file->keepsCount_ = keepsCount;
  file->formatVersion_ = formatVersion;
  if (snapshot) {
    // Looked at before the open: companion files a writer makes from then
    // on end the snapshot.
    file->snapshotOpener_ = opener;
    file->snapshotAccess_ = std::make_unique<FileAccess>(now);
  }
  try {
    file->Prepare();
    file->TakeChangeMarker();
    // That read opened the log index, if the file has one. A snapshot keeps
    // none: it looks at the companion files instead.
    if (!snapshot) {
      file->logIndex_ = file->db_->LogIndexHeader();
      file->TakeChangeMarker();
    }
  } catch (const SqlError& error) {
    throw EEngineError(WithCheckHint("The data file '" + path + "' is damaged (" + error.what() + ")"));
  }
  return file;
}

DataFile::DataFile(std::unique_ptr<ISqlConnection> db, std::string path, FieldList fields, bool readOnly)
    : db_(std::move(db)), path_(std::move(path)), fields_(std::move(fields)), readOnly_(readOnly) {}

DataFile::~DataFile() {
  ReleaseStatements();
  db_.reset();
}

void DataFile::ReleaseStatements() {
  // Statements go before the connection that made them.
  read_.reset();
  run_.reset();
  readKey_.reset();
  version_.reset();
  findKey_.reset();
  insert_.reset();
  update_.reset();
  remove_.reset();
  dataVersionQuery_.reset();
  begin_.reset();
  commit_.reset();
  beginRead_.reset();
  endRead_.reset();
  insertBatch_.reset();
  savepoint_.reset();
  releaseSavepoint_.reset();
  undoSavepoint_.reset();
  for (auto& statement : listAfter_) statement.reset();
  for (auto& statement : listAfterReading_) statement.reset();
  rollback_.reset();
  uncheckedQuery_.reset();
  markChecked_.reset();
}

void DataFile::LeaveSnapshotWhenWritten() {
  if (!snapshotAccess_) return;
  lastSnapshotLook_ = std::chrono::steady_clock::now();
  if (!snapshotAccess_->WrittenSince()) return;
  // A held moment cannot move to another connection: that would read
  // another moment. The pages it kept may be overwritten by the writer's
  // next checkpoint, so the walk stops here.
  if (held_) throw EEngineError(ChangedWhileReadMessage(path_));
  // A writer came by: a reader that takes no locks must not go on with
  // pages it kept from before. With the writer's companion files there it
  // reads through them from now on, like any reader; else it starts a new
  // snapshot. What the writer stored shows as a change.
  FileAccess now = FileAccess::Look(path_);
  const bool snapshot = !now.BothCompanions();
  SwitchConnection(snapshot ? SqlOpenMode::Snapshot : SqlOpenMode::ReadOnly);
  if (snapshot) {
    *snapshotAccess_ = std::move(now);
  } else {
    snapshotAccess_.reset();
    snapshotOpener_ = nullptr;
  }
  changedBySwitch_ = true;
  ++connections_;
}

void DataFile::SwitchConnection(SqlOpenMode mode) {
  std::unique_ptr<ISqlConnection> db;
  int previousCacheKiB = kPageCacheKiB;  // the new connection's
  try {
    db = snapshotOpener_(path_, mode);
    db->Execute("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs));
    db->Execute("PRAGMA cache_size=-" + std::to_string(kPageCacheKiB));
    // Opened for writing only so that it may make the log's files: it
    // writes nothing.
    if (mode == SqlOpenMode::ReadThrough) db->Execute("PRAGMA query_only=1");
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
  ReleaseStatements();
  // The header belonged to the connection that goes; a reader that came
  // from a snapshot asks SQLite at every look from now on.
  logIndex_ = nullptr;
  std::swap(db_, db);
  std::swap(pageCacheKiB_, previousCacheKiB);
  try {
    Prepare();
  } catch (const SqlError& error) {
    // Back to the connection that worked; the next read tries again.
    ReleaseStatements();
    std::swap(db_, db);
    std::swap(pageCacheKiB_, previousCacheKiB);
    try {
      Prepare();
    } catch (const SqlError&) {
      // The error of the new connection is the one to report.
    }
    Fail("Cannot read the data file", error);
  }
  db.reset();
}

bool DataFile::HoldMoment() {
  if (held_) return false;
  LeaveSnapshotWhenWritten();
  bool switched = false;
  if (snapshotAccess_ && snapshotAccess_->WhyNotWritable().empty()) {
    // Nobody wrote since the file was last looked at (just above), so the
    // new connection reads what the old one did, and its change marker
    // starts from here. The caller is still told of a change: listings it
    // holds name the old connection and are no longer taken.
    switched = true;
    SwitchConnection(SqlOpenMode::ReadThrough);
    snapshotAccess_.reset();
    snapshotOpener_ = nullptr;
    ++connections_;
    dataVersion_ = CurrentDataVersion();
  }
  try {
    {
      StatementScope scope(*beginRead_);
      beginRead_->Step();
    }
    // BEGIN reads nothing: the first read fixes the moment.
    StatementScope scope(*version_);
    version_->Bind(1, std::int64_t{0});
    version_->Step();
  } catch (const SqlError& error) {
    try {
      StatementScope scope(*endRead_);
      endRead_->Step();
    } catch (const SqlError&) {
      // The failure to begin is the one to report.
    }
    Fail("Cannot read the data file", error);
  }
  // Read inside the moment: the marker is the moment's own.
  const bool changed = TakeChangeMarker() || switched;
  held_ = true;
  return changed;
}

void DataFile::ReleaseMoment() {
  if (!held_) return;
  held_ = false;
  try {
    StatementScope scope(*endRead_);
    endRead_->Step();
  } catch (const SqlError&) {
    // A read transaction holds nothing to keep; the next read reports a
    // connection that fails.
  }
  // Read as it lies on disk, the file may have been rewritten under the last
  // reads: only a writer that never came by proves it was not.
  if (snapshotAccess_ && snapshotAccess_->WrittenSince()) throw EEngineError(ChangedWhileReadMessage(path_));
}

std::optional<std::int64_t> DataFile::KeptNumber(const char* sql) {
  if (!keepsCount_) return std::nullopt;
  LeaveSnapshotWhenWritten();
  try {
    auto kept = db_->Prepare(sql);
    if (!kept->Step()) return std::nullopt;
    return kept->ColumnInt(0);
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::optional<std::int64_t> DataFile::KeptCount() {
  // Whether another program changed the records since the count was known
  // right does not matter here: the caller compares it with the records.
  return KeptNumber("SELECT n FROM qdb_count");
}

std::optional<std::int64_t> DataFile::TrustedCount() {
  return KeptNumber("SELECT n FROM qdb_count WHERE unchecked = 0 AND n >= 0");
}

bool DataFile::KeptUnchecked() {
  try {
    auto mark = db_->Prepare("SELECT unchecked FROM qdb_count");
    return !mark->Step() || mark->ColumnInt(0) != 0;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::int64_t DataFile::CountRecords(const FilterSql& filter) {
  LeaveSnapshotWhenWritten();
  try {
    auto count =
        db_->Prepare("SELECT count(*) FROM qdb_records" + (filter.where.empty() ? "" : " WHERE " + filter.where));
    int index = 1;
    for (const std::string& param : filter.params) count->Bind(index++, param);
    return count->Step() ? count->ColumnInt(0) : 0;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::RepairCount(std::string* why) noexcept {
  auto refuse = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (formatVersion_ < 2)
    return refuse("the data file '" + path_ + "' keeps no record count (it has format version " +
                  std::to_string(formatVersion_) + ")");
  if (readOnly_ || !begin_)
    return refuse(whyReadOnly_.empty() ? "the data file '" + path_ + "' is open read-only" : whyReadOnly_);
  if (held_) return refuse("a walk is reading the data file '" + path_ + "'");
  try {
    WriteTransaction transaction(*this);
    // Made again as this engine makes them, whatever another program left:
    // the triggers are dropped first so that the count is taken with none
    // of them running.
    db_->Execute("DROP TRIGGER IF EXISTS qdb_records_added");
    db_->Execute("DROP TRIGGER IF EXISTS qdb_records_removed");
    db_->Execute("DROP TRIGGER IF EXISTS qdb_records_changed");
    db_->Execute("DROP TRIGGER IF EXISTS qdb_count_set");
    db_->Execute("DROP TABLE IF EXISTS qdb_count");
    db_->Execute(kCountTableSql);
    db_->Execute("INSERT INTO qdb_count(n, unchecked) SELECT count(*), 0 FROM qdb_records");
    for (const char* trigger : kCountTriggerSql) db_->Execute(trigger);
    // A file of format 2 now keeps its count as this program does.
    if (formatVersion_ < kDataFormatVersion) db_->Execute("PRAGMA user_version=" + std::to_string(kDataFormatVersion));
    // Made here when the file kept no count the way this engine does.
    uncheckedQuery_ = db_->Prepare("SELECT unchecked FROM qdb_count");
    markChecked_ = db_->Prepare("UPDATE qdb_count SET unchecked = 0");
    countKnownRight_ = false;
    transaction.Commit();
    keepsCount_ = true;
    formatVersion_ = kDataFormatVersion;
    return true;
  } catch (const EEngineError& error) {
    return refuse(error.Message());
  } catch (const SqlError& error) {
    return refuse(Describe(error));
  } catch (...) {
    return refuse("the record count could not be stored");
  }
}

std::vector<TableStore::Problem> DataFile::IntegrityProblems() {
  LeaveSnapshotWhenWritten();
  std::vector<Problem> problems;
  try {
    auto check = db_->Prepare("PRAGMA integrity_check");
    while (check->Step()) {
      const std::string line(check->ColumnText(0));
      if (line != "ok") problems.push_back({"SQLite's integrity check: " + line});
    }
  } catch (const SqlError& error) {
    problems.push_back({"SQLite's integrity check could not run: " + Describe(error)});
  }
  if (formatVersion_ >= 2 && !keepsCount_)
    problems.push_back(
        {"its record count is not kept as this program keeps it (a trigger or the count table was "
         "changed or removed, or the file has an earlier format); records are counted at every open",
         true});
  else if (keepsCount_ && KeptUnchecked())
    problems.push_back(
        {"its record count is not known right since another program changed the records; records "
         "are counted at every open",
         true});
  return problems;
}

void DataFile::Prepare() {
  const std::string values = ValueColumns(fields_);
  read_ = db_->Prepare("SELECT version" + values + " FROM qdb_records WHERE id = ?");
  version_ = db_->Prepare("SELECT version FROM qdb_records WHERE id = ?");
  dataVersionQuery_ = db_->Prepare("PRAGMA data_version");
  beginRead_ = db_->Prepare("BEGIN");
  endRead_ = db_->Prepare("COMMIT");
  const auto& keys = fields_.KeyPositions();
  if (!keys.empty()) {
    readKey_ = db_->Prepare("SELECT " + KeyColumns(fields_) + " FROM qdb_records WHERE id = ?");
    std::string where;
    for (const int position : keys) where += (where.empty() ? "" : " AND ") + ColumnName(position) + " = ?";
    findKey_ = db_->Prepare(ThroughKeyIndex(fields_, where));
  }
  if (!readOnly_) {
    std::string marks;
    std::string assignments;
    for (int i = 0; i < fields_.Count(); ++i) {
      marks += ", ?";
      assignments += ", " + ColumnName(i) + " = ?";
    }
    insert_ = db_->Prepare("INSERT INTO qdb_records(version" + values + ") VALUES(1" + marks + ")");
    update_ = db_->Prepare("UPDATE qdb_records SET version = version + 1" + assignments +
                           " WHERE id = ? AND version = ?");
    remove_ = db_->Prepare("DELETE FROM qdb_records WHERE id = ? AND version = ?");
    begin_ = db_->Prepare("BEGIN IMMEDIATE");
    if (keepsCount_) {
      uncheckedQuery_ = db_->Prepare("SELECT unchecked FROM qdb_count");
      markChecked_ = db_->Prepare("UPDATE qdb_count SET unchecked = 0");
    }
    commit_ = db_->Prepare("COMMIT");
    rollback_ = db_->Prepare("ROLLBACK");
  }
}

void DataFile::Fail(const std::string& action, const SqlError& error) const {
  throw EEngineError(action + " '" + path_ + "': " + Describe(error));
}

std::unique_ptr<ISqlStatement> DataFile::PrepareList(const FilterSql& filter, bool singleId) {
  std::string sql = "SELECT id FROM qdb_records";
  std::string where = filter.where;
  if (singleId) where = where.empty() ? "id = ?" : "(" + where + ") AND id = ?";
  if (!where.empty()) sql += " WHERE " + where;
  if (!singleId) sql += OrderClause(fields_);
  auto statement = db_->Prepare(sql);
  int index = 1;
  for (const std::string& param : filter.params) statement->Bind(index++, param);
  return statement;
}

FilterSql DataFile::BuildFilter(const std::vector<FilterCondition>& conditions) const {
  return BuildFilterSql(conditions, fields_);
}

std::vector<std::int64_t> DataFile::ListIds(const FilterSql& filter) {
  LeaveSnapshotWhenWritten();
  std::vector<std::int64_t> ids;
  try {
    CacheForLongWalk();
    auto list = PrepareList(filter, false);
    while (list->Step()) ids.push_back(list->ColumnInt(0));
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
  return ids;
}

std::unique_ptr<ISqlStatement> DataFile::PrepareOrderedList(const FilterSql& filter, bool descending, int limit) {
  std::string sql = "SELECT id FROM qdb_records";
  if (!filter.where.empty()) sql += " WHERE " + filter.where;
  sql += OrderClause(fields_, descending);
  if (limit >= 0) sql += " LIMIT ?";
  auto statement = db_->Prepare(sql);
  int index = 1;
  for (const std::string& param : filter.params) statement->Bind(index++, param);
  if (limit >= 0) statement->Bind(index, static_cast<std::int64_t>(limit));
  return statement;
}

void DataFile::InReadTransaction(const std::function<void()>& body) {
  // A held moment is a read transaction already.
  if (held_) {
    body();
    return;
  }
  {
    StatementScope scope(*beginRead_);
    beginRead_->Step();
  }
  try {
    body();
  } catch (...) {
    try {
      StatementScope scope(*endRead_);
      endRead_->Step();
    } catch (const SqlError&) {
      // The failure that brought us here is the one to report.
    }
    throw;
  }
  StatementScope scope(*endRead_);
  endRead_->Step();
}

DataFile::ViewEnds DataFile::ListEnds(const FilterSql& filter, bool descending, int ends) {
  LeaveSnapshotWhenWritten();
  ViewEnds out;
  try {
    InReadTransaction([&] {
      // Without a filter a file that keeps its count answers it at once;
      // counting walks the smallest index, still several times faster than
      // listing the records. The kept count is only a hint: when the ends
      // do not fit it, the records are counted (in this same snapshot) and
      // win.
      auto count = [&](bool kept) -> std::int64_t {
        std::string sql = kept ? "SELECT CASE WHEN unchecked = 0 THEN n ELSE -1 END FROM qdb_count"
                               : "SELECT count(*) FROM qdb_records";
        if (!kept && !filter.where.empty()) sql += " WHERE " + filter.where;
        auto statement = db_->Prepare(sql);
        int index = 1;
        if (!kept)
          for (const std::string& param : filter.params) statement->Bind(index++, param);
        return statement->Step() ? statement->ColumnInt(0) : -1;
      };
      auto listEnds = [&](std::int64_t n) {
        out.head.clear();
        out.tail.clear();
        const bool whole = n <= 2 * static_cast<std::int64_t>(ends);
        auto head = PrepareOrderedList(filter, descending, whole ? -1 : ends);
        while (head->Step()) out.head.push_back(head->ColumnInt(0));
        head.reset();
        if (!whole) {
          auto tail = PrepareOrderedList(filter, !descending, ends);
          while (tail->Step()) out.tail.push_back(tail->ColumnInt(0));
          std::reverse(out.tail.begin(), out.tail.end());
        }
      };
      const bool kept = keepsCount_ && filter.where.empty();
      // A file that should keep its count and does not (another program
      // dropped a trigger, say) has it put back.
      out.countWasWrong = formatVersion_ >= 2 && !keepsCount_;
      std::int64_t n = count(kept);
      // A count another program may have left wrong (-1 above), a negative
      // or a huge one would only mislead the listing below.
      if (kept && (n < 0 || n > std::numeric_limits<int>::max())) {
        out.countWasWrong = true;
        n = count(false);
      }
      listEnds(n);
      if (!EndsAgree(n, out.head, out.tail, ends)) {
        // Counted and listed in one snapshot, the two can only differ when
        // an index does not match the records.
        if (!kept)
          throw EEngineError(
              WithCheckHint("The data file '" + path_ + "' is damaged (its key index does not match its records)"));
        out.countWasWrong = true;
        n = count(false);
        listEnds(n);
      }
      if (n > std::numeric_limits<int>::max())
        throw EEngineError("The data file '" + path_ + "' holds " + std::to_string(n) +
                           " records, more than this program can number");
      out.count = static_cast<int>(n);
      out.snapshot = {connections_, CurrentDataVersion()};
    });
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
  return out;
}

std::string DataFile::AfterSql(bool descending, bool withRecords) const {
  // From the record on by its key values bound as parameters, so that
  // SQLite seeks the key index to it.
  const auto& keys = fields_.KeyPositions();
  std::string from;
  if (keys.empty()) {
    from = descending ? "id < ?" : "id > ?";
  } else {
    std::string marks;
    for (std::size_t i = 0; i < keys.size(); ++i) marks += i == 0 ? "?" : ", ?";
    from = "(" + KeyColumns(fields_) + (descending ? ") < (" : ") > (") + marks + ")";
  }
  const std::string where = from + OrderClause(fields_, descending) + " LIMIT ?";
  if (!withRecords) return "SELECT id FROM qdb_records WHERE " + where;
  return keys.empty() ? "SELECT id, version" + ValueColumns(fields_) + " FROM qdb_records WHERE " + where
                      : ThroughKeyIndex(fields_, where);
}

bool DataFile::BindAfter(ISqlStatement& statement, std::int64_t afterId, int limit) {
  int index = 1;
  if (fields_.KeyPositions().empty()) {
    statement.Bind(index++, afterId);
  } else {
    std::vector<std::string> key;
    if (!ReadKeyAt(afterId, key)) return false;
    for (const std::string& part : key) statement.Bind(index++, part);
  }
  statement.Bind(index, static_cast<std::int64_t>(limit));
  return true;
}

bool DataFile::ListAfter(const Snapshot& snapshot, bool descending, std::int64_t afterId,
                         int limit, std::vector<std::int64_t>& out) {
  return ListAfterInto(snapshot, descending, afterId, limit, out, nullptr, nullptr, nullptr);
}

bool DataFile::ListAfterReading(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                                const FilterSql&, std::vector<std::int64_t>& out,
                                std::vector<StoredRecord>& records, std::vector<char>& found, bool& changed) {
  return ListAfterInto(snapshot, descending, afterId, limit, out, &records, &found, &changed);
}

bool DataFile::ListAfterInto(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                             std::vector<std::int64_t>& out, std::vector<StoredRecord>* records,
                             std::vector<char>* found, bool* changed) {
  LeaveSnapshotWhenWritten();
  auto& statement = (records ? listAfterReading_ : listAfter_)[descending];
  if (!statement) statement = db_->Prepare(AfterSql(descending, records != nullptr));
  ISqlStatement& list = *statement;
  try {
    if (limit >= kLongWalkRecords) CacheForLongWalk();
    bool listed = false;
    InReadTransaction([&] {
      if (snapshot != std::make_pair(connections_, CurrentDataVersion())) return;
      StatementScope scope(list);
      if (!BindAfter(list, afterId, limit)) return;
      std::size_t n = 0;
      while (list.Step()) {
        out.push_back(list.ColumnInt(0));
        if (!records) continue;
        // Buffers left from an earlier batch are reused.
        if (records->size() <= n) records->resize(n + 1);
        TakeRow(list, 1, (*records)[n++]);
      }
      if (records) {
        found->assign(n, 1);
        *changed = TakeChangeMarker();
      }
      listed = true;
    });
    return listed;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::Matches(std::int64_t id, const FilterSql& filter) {
  LeaveSnapshotWhenWritten();
  try {
    auto statement = PrepareList(filter, true);
    statement->Bind(static_cast<int>(filter.params.size()) + 1, id);
    return statement->Step();
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::Read(std::int64_t id, StoredRecord& out, bool* othersChanged) {
  LeaveSnapshotWhenWritten();
  try {
    CacheForPointReads();
    StatementScope scope(*read_);
    read_->Bind(1, id);
    const bool found = read_->Step();
    if (found) TakeRow(*read_, 0, out);
    // While the read statement still has its row, its read transaction is
    // open and the change marker is read under the same lock.
    if (othersChanged) *othersChanged = TakeChangeMarker();
    return found;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

void DataFile::TakeRow(ISqlStatement& statement, int first, StoredRecord& out) {
  out.version = statement.ColumnInt(first);
  out.values.resize(static_cast<std::size_t>(fields_.Count()));
  out.damage.clear();
  int tooLong = -1, withNul = -1;
  for (int i = 0; i < fields_.Count(); ++i) {
    const std::string_view text = statement.ColumnText(first + 1 + i);
    // A value can only be too long when it has more bytes than the field
    // has characters, so the count is rarely needed.
    const auto size = static_cast<std::size_t>(fields_[i].size);
    if (tooLong < 0 && text.size() > size && CodePointCount(text) > size) tooLong = i;
    if (withNul < 0 && text.find('\0') != std::string_view::npos) withNul = i;
    // assign() reuses the buffers the strings already have.
    out.values[static_cast<std::size_t>(i)].assign(text);
  }
  if (tooLong >= 0 || withNul >= 0) out.damage = DamageMessage(out.values, tooLong, withNul);
}

std::string DataFile::DamageMessage(const std::vector<std::string>& values, int tooLong, int withNul) const {
  std::string which;
  for (const int k : fields_.KeyPositions())
    which += (which.empty() ? "" : ", ") + fields_[k].name + " = '" + values[static_cast<std::size_t>(k)] + "'";
  which = which.empty() ? "a record" : "the record with " + which;
  const std::string damaged = "The data file '" + path_ + "' is damaged (" + which;
  if (withNul >= 0) return damaged + " holds a NUL character in field '" + fields_[withNul].name + "')";
  return damaged + " holds " + std::to_string(CodePointCount(values[static_cast<std::size_t>(tooLong)])) +
         " characters in field '" + fields_[tooLong].name + "', which holds at most " +
         std::to_string(fields_[tooLong].size) + ")";
}

ISqlStatement& DataFile::RunStatement(const FilterSql& filter, bool descending) {
  if (run_ && runWhere_ == filter.where && runDescending_ == descending) return *run_;
  run_.reset();
  // From the given record to the given last one, in the order of ListIds:
  // by the key fields (unique, so no two records tie), else by id. Under a
  // filter the last record bounds the scan: few records meet it, and the
  // scan would otherwise walk on through the rest of the table looking for
  // more. Without one, the limit alone ends the scan, and a second bound
  // would only be one more comparison on every record.
  const auto& keys = fields_.KeyPositions();
  const char* direction = descending ? " DESC" : "";
  std::string from, order;
  if (keys.empty()) {
    from = descending ? "id <= ? AND id >= ?" : "id >= ? AND id <= ?";
    order = std::string("id") + direction;
  } else {
    // The keys as bound values, not subqueries: only then does SQLite seek
    // on every key column instead of the first one alone.
    std::string marks;
    for (std::size_t i = 0; i < keys.size(); ++i) marks += i == 0 ? "?" : ", ?";
    const std::string columns = "(" + KeyColumns(fields_) + ")";
    from = columns + (descending ? " <= (" : " >= (") + marks + ")";
    if (!filter.where.empty()) from += " AND " + columns + (descending ? " >= (" : " <= (") + marks + ")";
    for (const int position : keys) order += (order.empty() ? "" : ", ") + ColumnName(position) + direction;
  }
  const std::string where = (filter.where.empty() ? from : "(" + filter.where + ") AND " + from) + " ORDER BY " +
                            order + " LIMIT ?";
  run_ = db_->Prepare(keys.empty() ? "SELECT id, version" + ValueColumns(fields_) + " FROM qdb_records WHERE " + where
                                   : ThroughKeyIndex(fields_, where));
  runWhere_ = filter.where;
  runDescending_ = descending;
  return *run_;
}

void DataFile::CacheForPointReads() { SetPageCache(kPointReadCacheKiB); }

void DataFile::CacheForLongWalk() { SetPageCache(kPageCacheKiB); }

void DataFile::SetPageCache(int kib) {
  if (kib == pageCacheKiB_) return;
  // Lowering the size lets SQLite free the pages beyond it at once.
  db_->Execute("PRAGMA cache_size=-" + std::to_string(kib));
  pageCacheKiB_ = kib;
}

bool DataFile::ReadBatch(const std::vector<std::int64_t>& ids, const FilterSql& filter, bool descending,
                         std::vector<StoredRecord>& records, std::vector<char>& found, bool lookUpEach) {
  LeaveSnapshotWhenWritten();
  // Records left from an earlier batch keep their buffers for reuse.
  if (records.size() < ids.size()) records.resize(ids.size());
  found.assign(ids.size(), 0);
  try {
    if (ids.size() >= static_cast<std::size_t>(kLongWalkRecords)) CacheForLongWalk();
    bool changed = false;
    InReadTransaction([&] {
      std::size_t scanned = 0;
      std::vector<std::string> startKey, endKey;
      const bool keyed = !fields_.KeyPositions().empty();
      // A first or last record another user removed leaves the batch to the
      // lookups one by one.
      if (!ids.empty() && !lookUpEach && (!keyed || (ReadKeyAt(ids.front(), startKey) && (filter.where.empty() || ReadKeyAt(ids.back(), endKey))))) {
        ISqlStatement& run = RunStatement(filter, descending);
        StatementScope scope(run);
        int index = 1;
        for (const std::string& param : filter.params) run.Bind(index++, param);
        if (keyed) {
          for (const std::string& part : startKey) run.Bind(index++, part);
          if (!filter.where.empty())
            for (const std::string& part : endKey) run.Bind(index++, part);
        } else {
          run.Bind(index++, ids.front());
          run.Bind(index++, ids.back());
        }
        run.Bind(index, static_cast<std::int64_t>(ids.size()));
        // The scan meets the records in view order as long as the view is
        // up to date; from the first record it does not meet where
        // expected, the rest is looked up one by one.
        while (scanned < ids.size() && run.Step() && run.ColumnInt(0) == ids[scanned]) {
          TakeRow(run, 1, records[scanned]);
          found[scanned++] = 1;
        }
      }
      for (std::size_t i = scanned; i < ids.size(); ++i) {
        StatementScope scope(*read_);
        read_->Bind(1, ids[i]);
        if (read_->Step()) {
          TakeRow(*read_, 0, records[i]);
          found[i] = 1;
        }
      }
      changed = TakeChangeMarker();
    });
    return changed;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::int64_t DataFile::LargestId() {
  LeaveSnapshotWhenWritten();
  try {
    auto largest = db_->Prepare("SELECT max(id) FROM qdb_records");
    return largest->Step() ? largest->ColumnInt(0) : 0;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::ReadKey(std::int64_t id, std::vector<std::string>& out) {
  LeaveSnapshotWhenWritten();
  return ReadKeyAt(id, out);
}

bool DataFile::ReadKeyAt(std::int64_t id, std::vector<std::string>& out) {
  try {
    StatementScope scope(*readKey_);
    readKey_->Bind(1, id);
    if (!readKey_->Step()) return false;
    const std::size_t count = fields_.KeyPositions().size();
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = readKey_->ColumnText(static_cast<int>(i));
    return true;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::optional<std::int64_t> DataFile::Version(std::int64_t id) {
  LeaveSnapshotWhenWritten();
  try {
    StatementScope scope(*version_);
    version_->Bind(1, id);
    if (!version_->Step()) return std::nullopt;
    return version_->ColumnInt(0);
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id, StoredRecord& out) {
  if (!findKey_ || keyValues.size() != fields_.KeyPositions().size()) return false;
  LeaveSnapshotWhenWritten();
  try {
    CacheForPointReads();
    StatementScope scope(*findKey_);
    for (std::size_t i = 0; i < keyValues.size(); ++i) findKey_->Bind(static_cast<int>(i) + 1, keyValues[i]);
    if (!findKey_->Step()) return false;
    id = findKey_->ColumnInt(0);
    TakeRow(*findKey_, 1, out);
    return true;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::string DataFile::DuplicateKeyMessage(const std::vector<std::string>& values) const {
  return storage::DuplicateKeyMessage(fields_, values);
}

std::int64_t DataFile::Insert(const std::vector<std::string>& values) {
  if (!insert_) throw EEngineError(ReadOnlyMessage());
  try {
    StatementScope scope(*insert_);
    for (std::size_t i = 0; i < values.size(); ++i) insert_->Bind(static_cast<int>(i) + 1, values[i]);
    insert_->Step();
    if (uncounted_ >= 0) ++uncounted_;
    return db_->LastInsertRowId();
  } catch (const SqlError& error) {
    if (error.ExtendedCode() == kSqliteConstraintUnique || error.ExtendedCode() == kSqliteConstraintPrimaryKey)
      throw EEngineError(DuplicateKeyMessage(values));
    Fail("Cannot store the record in", error);
  }
}

int DataFile::InsertBatchSize() const {
  // Well within SQLite's limit on the parameters of one statement.
  return std::max(1, std::min(64, 30000 / std::max(1, fields_.Count())));
}

bool DataFile::InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count,
                          std::vector<std::int64_t>& ids) {
  if (!insert_) throw EEngineError(ReadOnlyMessage());
  const std::size_t batch = static_cast<std::size_t>(InsertBatchSize());
  const std::size_t firstId = ids.size();
  try {
    if (!insertBatch_) {
      std::string row = "(1";
      for (int i = 0; i < fields_.Count(); ++i) row += ", ?";
      row += ")";
      std::string sql = "INSERT INTO qdb_records(version" + ValueColumns(fields_) + ") VALUES" + row;
      for (std::size_t i = 1; i < batch; ++i) sql += ", " + row;
      insertBatch_ = db_->Prepare(sql);
      savepoint_ = db_->Prepare("SAVEPOINT qdb_insert_many");
      releaseSavepoint_ = db_->Prepare("RELEASE qdb_insert_many");
      undoSavepoint_ = db_->Prepare("ROLLBACK TO qdb_insert_many");
    }
    if (keepsCount_ && uncounted_ < 0) {
      // A trigger run for every record costs a third of a bulk insert: the
      // records of this transaction are counted once, at its commit, which
      // puts the trigger back (a rollback undoes both).
      db_->Execute("DROP TRIGGER qdb_records_added");
      uncounted_ = 0;
    }
    StatementScope begin(*savepoint_);
    savepoint_->Step();
  } catch (const SqlError& error) {
    Fail("Cannot store the record in", error);
  }
  bool duplicate = false;
  try {
    std::size_t next = 0;
    for (; next + batch <= count; next += batch) {
      StatementScope scope(*insertBatch_);
      int index = 1;
      for (std::size_t r = next; r < next + batch; ++r)
        for (const std::string& value : rows[r]) insertBatch_->Bind(index++, value);
      insertBatch_->Step();
      // One statement numbers its new records one after the other, up to
      // the last one's id.
      const std::int64_t last = db_->LastInsertRowId();
      for (std::size_t r = 0; r < batch; ++r) ids.push_back(last - static_cast<std::int64_t>(batch - 1 - r));
    }
    for (; next < count; ++next) {
      StatementScope scope(*insert_);
      for (std::size_t i = 0; i < rows[next].size(); ++i) insert_->Bind(static_cast<int>(i) + 1, rows[next][i]);
      insert_->Step();
      ids.push_back(db_->LastInsertRowId());
    }
  } catch (const SqlError& error) {
    duplicate = error.ExtendedCode() == kSqliteConstraintUnique || error.ExtendedCode() == kSqliteConstraintPrimaryKey;
    if (!duplicate) {
      // The write transaction the caller holds is rolled back whole.
      Fail("Cannot store the record in", error);
    }
  }
  try {
    if (duplicate) {
      StatementScope undo(*undoSavepoint_);
      undoSavepoint_->Step();
    }
    StatementScope release(*releaseSavepoint_);
    releaseSavepoint_->Step();
  } catch (const SqlError& error) {
    Fail("Cannot store the record in", error);
  }
  if (duplicate) ids.resize(firstId);
  else uncounted_ += static_cast<std::int64_t>(count);
  return !duplicate;
}

DataFile::UpdateResult DataFile::Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values) {
  if (!update_) throw EEngineError(ReadOnlyMessage());
  try {
    {
      StatementScope scope(*update_);
      int index = 1;
      for (const std::string& value : values) update_->Bind(index++, value);
      update_->Bind(index++, id);
      update_->Bind(index, version);
      update_->Step();
      if (db_->Changes() == 1) return UpdateResult::Stored;
    }
    return Version(id) ? UpdateResult::Changed : UpdateResult::Gone;
  } catch (const SqlError& error) {
    if (error.ExtendedCode() == kSqliteConstraintUnique) throw EEngineError(DuplicateKeyMessage(values));
    Fail("Cannot store the record in", error);
  }
}

DataFile::UpdateResult DataFile::Remove(std::int64_t id, std::int64_t version) {
  if (!remove_) throw EEngineError(ReadOnlyMessage());
  try {
    {
      StatementScope scope(*remove_);
      remove_->Bind(1, id);
      remove_->Bind(2, version);
      remove_->Step();
      if (db_->Changes() == 1) return UpdateResult::Stored;
    }
    return Version(id) ? UpdateResult::Changed : UpdateResult::Gone;
  } catch (const SqlError& error) {
    Fail("Cannot delete the record from", error);
  }
}

bool DataFile::ChangedByOthers() {
  LeaveSnapshotWhenWritten();
  if (held_) return false;
  if (logIndex_ && !changedBySwitch_ && !LogIndexMoved()) return false;
  return TakeChangeMarker();
}

bool DataFile::ChangedByOthersDuringWalk() {
  // Looking costs system calls; no page is read here, so a later look is
  // safe, and a writer is still noticed within the interval, long before a
  // user's next move.
  if (snapshotAccess_ && !changedBySwitch_ &&
      std::chrono::steady_clock::now() - lastSnapshotLook_ < kSnapshotLookInterval)
    return false;
  return ChangedByOthers();
}

bool DataFile::LogIndexMoved() const {
  for (int i = 0; i < kLogIndexWords; ++i)
    if (logIndex_[i] != seenLogIndex_[i]) return true;
  return false;
}

bool DataFile::TakeChangeMarker() {
  // Inside a held moment nothing another user commits can be read, and the
  // marker stays as it was taken at the start, so that the first look after
  // the moment tells of those commits.
  if (held_) return false;
  // The header first: a commit between the two readings moves the marker
  // read below, or the header compared at the next look; neither is missed.
  if (logIndex_)
    for (int i = 0; i < kLogIndexWords; ++i) seenLogIndex_[i] = logIndex_[i];
  const std::int64_t now = CurrentDataVersion();
  const bool changed = now != dataVersion_ || changedBySwitch_;
  dataVersion_ = now;
  changedBySwitch_ = false;
  return changed;
}

std::int64_t DataFile::CurrentDataVersion() {
  try {
    StatementScope scope(*dataVersionQuery_);
    return dataVersionQuery_->Step() ? dataVersionQuery_->ColumnInt(0) : 0;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::string DataFile::ReadOnlyMessage() const {
  if (whyReadOnly_.empty()) return "The data file '" + path_ + "' is open read-only";
  return "T" + whyReadOnly_.substr(1);
}

void DataFile::BeginWrite() {
  if (!begin_) throw EEngineError(ReadOnlyMessage());
  if (held_) throw EEngineError("Cannot write to the data file '" + path_ + "': a walk is reading it");
  for (;;) {
    // The change marker moves with every commit of another user: when it
    // moved while this user waited, the others were getting on with their
    // writes, and waiting on is no mistake. Only a wait through which
    // nobody committed means one user holds the file too long.
    const std::int64_t before = CurrentDataVersion();
    try {
      {
        StatementScope scope(*begin_);
        begin_->Step();
      }
      countKnownRight_ = false;
      if (keepsCount_ && uncheckedQuery_) {
        try {
          StatementScope scope(*uncheckedQuery_);
          countKnownRight_ = uncheckedQuery_->Step() && uncheckedQuery_->ColumnInt(0) == 0;
        } catch (const SqlError&) {
          RollbackWrite();
          throw;
        }
      }
      return;
    } catch (const SqlError& error) {
      const bool busy = error.Code() == kSqliteBusy || error.Code() == kSqliteLocked;
      if (busy && CurrentDataVersion() != before) continue;
      Fail("Cannot write to the data file", error);
    }
  }
}

void DataFile::RollbackWrite() noexcept {
  uncounted_ = -1;
  countKnownRight_ = false;
  try {
    StatementScope scope(*rollback_);
    rollback_->Step();
  } catch (...) {
    // SQLite rolls back by itself when ROLLBACK cannot run; nothing stays.
  }
}

void DataFile::CommitWrite() {
  try {
    if (uncounted_ >= 0) {
      auto add = db_->Prepare("UPDATE qdb_count SET n = n + ?");
      add->Bind(1, uncounted_);
      add->Step();
      add.reset();
      db_->Execute(kCountTriggerSql[0]);
      uncounted_ = -1;
    }
    // This transaction's own changes kept the count right: a count that was
    // known right when it began still is.
    if (countKnownRight_) {
      StatementScope scope(*markChecked_);
      markChecked_->Step();
      countKnownRight_ = false;
    }
    StatementScope scope(*commit_);
    commit_->Step();
  } catch (const SqlError& error) {
    Fail("Cannot store the changes in", error);
  }
}

}  // namespace qdb::storage
