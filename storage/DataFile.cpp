// The data file: creation, validation on open, and the statements the
// engine runs on it.
#include "storage/DataFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Exceptions.h"

namespace qdb::storage {
namespace {

constexpr int kSqliteBusy = 5, kSqliteLocked = 6, kSqliteReadOnly = 8, kSqliteIoErr = 10, kSqliteCorrupt = 11,
              kSqliteFull = 13, kSqliteNotADb = 26;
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

std::string Describe(const SqlError& error) {
  switch (error.Code()) {
    case kSqliteBusy:
    case kSqliteLocked: return "the file is locked by another user; try again in a moment";
    case kSqliteReadOnly: return "the file cannot be written (read-only)";
    case kSqliteCorrupt:
    case kSqliteNotADb: return std::string("the file is damaged (") + error.what() + ")";
    case kSqliteFull: return "the disk is full";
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

std::string ValueColumns(const FieldList& fields) {
  std::string columns;
  for (int i = 0; i < fields.Count(); ++i) columns += ", " + ColumnName(i);
  return columns;
}

std::string OrderClause(const FieldList& fields) {
  return fields.KeyPositions().empty() ? " ORDER BY id" : " ORDER BY " + KeyColumns(fields);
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

}  // namespace

std::string ColumnName(int position) {
  // Built in two steps: GCC 12 at -O3 misreads "f" + to_string as an
  // overlapping copy (-Wrestrict).
  std::string name = std::to_string(position);
  name.insert(name.begin(), 'f');
  return name;
}

void DataFile::Create(const SqlOpener& opener, const std::string& path, const FieldList& fields) {
  if (fields.Empty()) throw EEngineError("Cannot create the data file '" + path + "': no fields are defined");
  if (::access(path.c_str(), F_OK) == 0)
    throw EEngineError("Cannot create the data file '" + path + "': the file already exists");
  const std::string temporary = path + ".creating-" + std::to_string(::getpid());
  RemoveWithCompanions(temporary);
  try {
    std::unique_ptr<ISqlConnection> db = opener(temporary, SqlOpenMode::Create);
    db->Execute("PRAGMA journal_mode=WAL");
    db->Execute("BEGIN");
    db->Execute("PRAGMA application_id=" + std::to_string(kApplicationId));
    db->Execute("PRAGMA user_version=" + std::to_string(kDataFormatVersion));
    db->Execute(
        "CREATE TABLE qdb_fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, size INTEGER NOT NULL, "
        "is_key INTEGER NOT NULL, not_null INTEGER NOT NULL)");
    std::string table = "CREATE TABLE qdb_records(id INTEGER PRIMARY KEY AUTOINCREMENT, version INTEGER NOT NULL";
    for (int i = 0; i < fields.Count(); ++i) table += ", " + ColumnName(i) + " TEXT NOT NULL DEFAULT ''";
    db->Execute(table + ")");
    if (!fields.KeyPositions().empty())
      db->Execute("CREATE UNIQUE INDEX qdb_records_key ON qdb_records(" + KeyColumns(fields) + ")");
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
  } catch (const SqlError& error) {
    RemoveWithCompanions(temporary);
    throw EEngineError("Cannot create the data file '" + path + "': " + Describe(error));
  }
  // The connection is closed here, so the write-ahead log has been folded
  // into the file and removed; only the one file moves.
  if (const int error = MoveIntoPlace(temporary, path)) {
    RemoveWithCompanions(temporary);
    if (error == EEXIST) return;  // another user created it meanwhile; theirs is opened
    throw EEngineError("Cannot create the data file '" + path + "': " + std::strerror(error));
  }
}

std::unique_ptr<DataFile> DataFile::Open(const SqlOpener& opener, const std::string& path, bool readOnly) {
  if (::access(path.c_str(), F_OK) != 0) throw EEngineError("The data file '" + path + "' does not exist");
  const std::string notOurs = "The file '" + path + "' is not a data file";
  std::unique_ptr<ISqlConnection> db;
  FieldList fields;
  try {
    db = opener(path, readOnly ? SqlOpenMode::ReadOnly : SqlOpenMode::ReadWrite);
    db->Execute("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs));
    auto pragma = [&](const char* sql) {
      auto statement = db->Prepare(sql);
      return statement->Step() ? statement->ColumnInt(0) : std::int64_t{0};
    };
    if (pragma("PRAGMA application_id") != kApplicationId) throw EEngineError(notOurs);
    const std::int64_t version = pragma("PRAGMA user_version");
    if (version > kDataFormatVersion)
      throw EEngineError("The data file '" + path + "' has format version " + std::to_string(version) +
                         ", newer than this program reads (" + std::to_string(kDataFormatVersion) + ")");
    if (version < 1) throw EEngineError("The data file '" + path + "' is damaged (no format version)");
    // Positional moves read records in key order, which is not the order
    // they lie in the file; a larger page cache keeps them from going back
    // to the disk (the default is 2 MB).
    db->Execute("PRAGMA cache_size=-" + std::to_string(kPageCacheKiB));
    if (!readOnly) {
      db->Execute("PRAGMA journal_mode=WAL");
      db->Execute("PRAGMA synchronous=FULL");
    }
    // A file with triggers or views would run SQL of its own on our
    // changes; ours never has any.
    if (pragma("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')") != 0)
      throw EEngineError("The data file '" + path + "' holds objects this program does not create");
    auto list = db->Prepare("SELECT pos, name, size, is_key, not_null FROM qdb_fields ORDER BY pos");
    while (list->Step()) {
      if (list->ColumnInt(0) != fields.Count())
        throw EEngineError("The data file '" + path + "' is damaged (field positions are not consecutive)");
      FieldDef field;
      field.name = std::string(list->ColumnText(1));
      const std::int64_t size = list->ColumnInt(2);
      field.size = size >= 1 && size <= kMaxFieldSize ? static_cast<int>(size) : 0;
      field.isKey = list->ColumnInt(3) != 0;
      field.notNull = list->ColumnInt(4) != 0;
      const std::string refused = fields.Add(field);
      if (!refused.empty()) throw EEngineError("The data file '" + path + "' is damaged (" + refused + ")");
    }
    list.reset();
    if (fields.Empty()) throw EEngineError("The data file '" + path + "' is damaged (it defines no fields)");
    if (!fields.KeyPositions().empty() &&
        pragma("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'qdb_records_key'") != 1)
      throw EEngineError("The data file '" + path + "' is damaged (the key index is missing)");
  } catch (const SqlError& error) {
    if (error.Code() == kSqliteNotADb) throw EEngineError(notOurs + " (or it is damaged)");
    throw EEngineError("Cannot open the data file '" + path + "': " + Describe(error));
  }
  std::unique_ptr<DataFile> file(new DataFile(std::move(db), path, std::move(fields), readOnly));
  try {
    file->Prepare();
    file->ChangedByOthers();
  } catch (const SqlError& error) {
    throw EEngineError("The data file '" + path + "' is damaged (" + error.what() + ")");
  }
  return file;
}

DataFile::DataFile(std::unique_ptr<ISqlConnection> db, std::string path, FieldList fields, bool readOnly)
    : db_(std::move(db)), path_(std::move(path)), fields_(std::move(fields)), readOnly_(readOnly) {}

DataFile::~DataFile() {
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
  rollback_.reset();
  db_.reset();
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
    findKey_ = db_->Prepare("SELECT id, version" + values + " FROM qdb_records WHERE " + where);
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

std::vector<std::int64_t> DataFile::ListIds(const FilterSql& filter) {
  std::vector<std::int64_t> ids;
  try {
    auto list = PrepareList(filter, false);
    while (list->Step()) ids.push_back(list->ColumnInt(0));
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
  return ids;
}

bool DataFile::Matches(std::int64_t id, const FilterSql& filter) {
  try {
    auto statement = PrepareList(filter, true);
    statement->Bind(static_cast<int>(filter.params.size()) + 1, id);
    return statement->Step();
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::Read(std::int64_t id, StoredRecord& out, bool* othersChanged) {
  try {
    StatementScope scope(*read_);
    read_->Bind(1, id);
    const bool found = read_->Step();
    if (found) TakeRow(*read_, 0, out);
    // While the read statement still has its row, its read transaction is
    // open and the change marker is read under the same lock.
    if (othersChanged) *othersChanged = ChangedByOthers();
    return found;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

void DataFile::TakeRow(ISqlStatement& statement, int first, StoredRecord& out) {
  out.version = statement.ColumnInt(first);
  out.values.resize(static_cast<std::size_t>(fields_.Count()));
  // assign() reuses the buffers the strings already have.
  for (int i = 0; i < fields_.Count(); ++i)
    out.values[static_cast<std::size_t>(i)].assign(statement.ColumnText(first + 1 + i));
}

ISqlStatement& DataFile::RunStatement(const FilterSql& filter, bool descending) {
  if (run_ && runWhere_ == filter.where && runDescending_ == descending) return *run_;
  run_.reset();
  // From the given record on, in the order of ListIds: by the key fields
  // (unique, so no two records tie), else by id.
  const auto& keys = fields_.KeyPositions();
  const char* direction = descending ? " DESC" : "";
  std::string from, order;
  if (keys.empty()) {
    from = descending ? "id <= ?" : "id >= ?";
    order = std::string("id") + direction;
  } else {
    // The start key as bound values, not a subquery: only then does SQLite
    // seek on every key column instead of the first one alone.
    std::string marks;
    for (std::size_t i = 0; i < keys.size(); ++i) marks += i == 0 ? "?" : ", ?";
    from = "(" + KeyColumns(fields_) + ")" + (descending ? " <= (" : " >= (") + marks + ")";
    for (const int position : keys) order += (order.empty() ? "" : ", ") + ColumnName(position) + direction;
  }
  std::string where = filter.where.empty() ? from : "(" + filter.where + ") AND " + from;
  run_ = db_->Prepare("SELECT id, version" + ValueColumns(fields_) + " FROM qdb_records WHERE " + where +
                      " ORDER BY " + order + " LIMIT ?");
  runWhere_ = filter.where;
  runDescending_ = descending;
  return *run_;
}

bool DataFile::ReadBatch(const std::vector<std::int64_t>& ids, const FilterSql& filter, bool descending,
                         std::vector<StoredRecord>& records, std::vector<char>& found) {
  // Records left from an earlier batch keep their buffers for reuse.
  if (records.size() < ids.size()) records.resize(ids.size());
  found.assign(ids.size(), 0);
  try {
    {
      StatementScope scope(*beginRead_);
      beginRead_->Step();
    }
    bool changed = false;
    try {
      std::size_t scanned = 0;
      std::vector<std::string> startKey;
      const bool keyed = !fields_.KeyPositions().empty();
      if (!ids.empty() && (!keyed || ReadKey(ids.front(), startKey))) {
        ISqlStatement& run = RunStatement(filter, descending);
        StatementScope scope(run);
        int index = 1;
        for (const std::string& param : filter.params) run.Bind(index++, param);
        if (keyed)
          for (const std::string& part : startKey) run.Bind(index++, part);
        else
          run.Bind(index++, ids.front());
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
      changed = ChangedByOthers();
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
    return changed;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

bool DataFile::ReadKey(std::int64_t id, std::vector<std::string>& out) {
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
  try {
    StatementScope scope(*findKey_);
    for (std::size_t i = 0; i < keyValues.size(); ++i) findKey_->Bind(static_cast<int>(i) + 1, keyValues[i]);
    if (!findKey_->Step()) return false;
    id = findKey_->ColumnInt(0);
    out.version = findKey_->ColumnInt(1);
    out.values.resize(static_cast<std::size_t>(fields_.Count()));
    for (int i = 0; i < fields_.Count(); ++i) out.values[static_cast<std::size_t>(i)] = findKey_->ColumnText(i + 2);
    return true;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

std::string DataFile::DuplicateKeyMessage(const std::vector<std::string>& values) const {
  std::string key;
  for (const int position : fields_.KeyPositions()) {
    if (!key.empty()) key += ", ";
    key += fields_[position].name + " = '" + values[static_cast<std::size_t>(position)] + "'";
  }
  return "Duplicate key: a record with " + key + " already exists";
}

std::int64_t DataFile::Insert(const std::vector<std::string>& values) {
  if (!insert_) throw EEngineError("The data file '" + path_ + "' is open read-only");
  try {
    StatementScope scope(*insert_);
    for (std::size_t i = 0; i < values.size(); ++i) insert_->Bind(static_cast<int>(i) + 1, values[i]);
    insert_->Step();
    return db_->LastInsertRowId();
  } catch (const SqlError& error) {
    if (error.ExtendedCode() == kSqliteConstraintUnique || error.ExtendedCode() == kSqliteConstraintPrimaryKey)
      throw EEngineError(DuplicateKeyMessage(values));
    Fail("Cannot store the record in", error);
  }
}

DataFile::UpdateResult DataFile::Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values) {
  if (!update_) throw EEngineError("The data file '" + path_ + "' is open read-only");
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
  if (!remove_) throw EEngineError("The data file '" + path_ + "' is open read-only");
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
  try {
    StatementScope scope(*dataVersionQuery_);
    const std::int64_t now = dataVersionQuery_->Step() ? dataVersionQuery_->ColumnInt(0) : 0;
    const bool changed = now != dataVersion_;
    dataVersion_ = now;
    return changed;
  } catch (const SqlError& error) {
    Fail("Cannot read the data file", error);
  }
}

DataFile::WriteTransaction::WriteTransaction(DataFile& file) : file_(file) {
  if (!file_.begin_) throw EEngineError("The data file '" + file_.path_ + "' is open read-only");
  try {
    StatementScope scope(*file_.begin_);
    file_.begin_->Step();
    open_ = true;
  } catch (const SqlError& error) {
    file_.Fail("Cannot write to the data file", error);
  }
}

DataFile::WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    StatementScope scope(*file_.rollback_);
    file_.rollback_->Step();
  } catch (const SqlError&) {
    // SQLite rolls back by itself when ROLLBACK cannot run; nothing stays.
  }
}

void DataFile::WriteTransaction::Commit() {
  try {
    StatementScope scope(*file_.commit_);
    file_.commit_->Step();
    open_ = false;
  } catch (const SqlError& error) {
    file_.Fail("Cannot store the changes in", error);
  }
}

}  // namespace qdb::storage
