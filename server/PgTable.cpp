// The server table: creation, the checks of an open, and the statements the
// store runs on it.
#include "server/PgTable.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/Exceptions.h"
#include "storage/DataFile.h"  // ColumnName: value columns are named as in data files
#include "storage/Text.h"

namespace qdb::server {
namespace {

using storage::ColumnName;
using storage::FieldDef;
using storage::FieldList;
using storage::FilterCondition;
using storage::FilterOp;
using storage::StoredRecord;

// Held while a table is created, so that two creations at once do not both
// make the definitions table or the trigger function.
constexpr const char* kCreationLock = "1364739138";  // "QXDB"

constexpr const char* kFieldsTableSql =
    "CREATE TABLE IF NOT EXISTS qdb_fields(table_name text NOT NULL, pos integer NOT NULL, name text NOT NULL, "
    "size integer NOT NULL, is_key boolean NOT NULL, not_null boolean NOT NULL, PRIMARY KEY (table_name, pos))";

// Every records table sends its changes on a channel named after its object
// id, which is short and never needs quoting, whatever the table is called.
constexpr const char* kNotifyFunctionSql =
    "CREATE FUNCTION qdb_notify_change() RETURNS trigger LANGUAGE plpgsql AS "
    "$$BEGIN PERFORM pg_notify('qdb_' || TG_RELID::text, ''); RETURN NULL; END$$";

// Every records table keeps its number of records in a counts table in its
// own schema, one row per table keyed by the table's object id (two tables
// of one name in two schemas are two tables), so that an open need not count
// them: counting a million records takes the server a fifth of a second.
// Statement triggers keep the number right in the transaction that inserts
// or deletes, whoever runs it. Their function runs as its maker, so that
// writers need no right on the counts table; it touches only the row of the
// table whose trigger fired, and only when that table lies in the counts
// table's schema, so a trigger someone puts on a table of their own (a
// temporary one, say) changes no other table's number. The number is a
// hint: ListEnds checks it against the records it lists.
constexpr const char* kCountsTable = "qdb_table_counts";
constexpr const char* kCountFunction = "qdb_table_count_change";
constexpr const char* kCountTriggers[] = {"qdb_counted_insert", "qdb_counted_delete", "qdb_counted_truncate"};
// The triggers of tables made before numbers were kept per table: those
// tables are counted at each open until RepairCount moves them over.
constexpr const char* kOldCountTriggers[] = {"qdb_count_insert", "qdb_count_delete", "qdb_count_truncate"};
// The function's body is quoted with this tag; a schema whose quoted name
// holds it gets no counting.
constexpr const char* kBodyTag = "$qdb_count$";

std::string CountFunctionSql(const std::string& schema) {
  const std::string counts = schema + "." + kCountsTable;
  return "CREATE FUNCTION " + schema + "." + kCountFunction +
         "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS " + kBodyTag +
         "DECLARE change bigint := 0; BEGIN "
         "IF TG_OP = 'INSERT' THEN SELECT count(*) INTO change FROM qdb_added; "
         "ELSIF TG_OP = 'DELETE' THEN SELECT -count(*) INTO change FROM qdb_removed; END IF; "
         "UPDATE " +
         counts +
         " AS k SET n = CASE WHEN TG_OP = 'TRUNCATE' THEN 0 ELSE k.n + change END "
         "WHERE k.table_oid = TG_RELID AND (SELECT c.relnamespace FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID) = "
         "(SELECT c.relnamespace FROM pg_catalog.pg_class c WHERE c.oid = k.tableoid); "
         "RETURN NULL; END" +
         kBodyTag;
}

// Gives the table `quoted` (object id `oid`, in the schema `schema`, both
// names quoted) the triggers that keep its number of records, making the
// counts table and the function of the schema when they are missing.
// Answers whether the triggers are there; the function of another user who
// may not change the counts table is not used (its triggers would fail every
// write). Runs inside the caller's transaction.
bool SetUpCounting(PgConnection& db, const std::string& schema, const std::string& quoted) {
  if (schema.find(kBodyTag) != std::string::npos) return false;
  const std::string counts = schema + "." + kCountsTable;
  const std::string function = schema + "." + kCountFunction + "()";
  if (db.Exec("SELECT to_regclass($1) IS NULL", {counts}).Text(0, 0) == "t")
    db.Exec("CREATE TABLE " + counts + "(table_oid oid PRIMARY KEY, n bigint NOT NULL)");
  if (db.Exec("SELECT to_regprocedure($1) IS NULL AND has_table_privilege(to_regclass($2)::oid, 'UPDATE')",
              {function, counts})
          .Text(0, 0) == "t")
    db.Exec(CountFunctionSql(schema));
  const bool usable =
      db.Exec(
            "SELECT COALESCE((SELECT has_table_privilege(p.proowner, to_regclass($2)::oid, 'UPDATE') FROM pg_proc p "
            "WHERE p.oid = to_regprocedure($1)), false)",
            {function, counts})
          .Text(0, 0) == "t";
  if (!usable) return false;
  db.Exec("CREATE TRIGGER " + std::string(kCountTriggers[0]) + " AFTER INSERT ON " + quoted +
          " REFERENCING NEW TABLE AS qdb_added FOR EACH STATEMENT EXECUTE FUNCTION " + function);
  db.Exec("CREATE TRIGGER " + std::string(kCountTriggers[1]) + " AFTER DELETE ON " + quoted +
          " REFERENCING OLD TABLE AS qdb_removed FOR EACH STATEMENT EXECUTE FUNCTION " + function);
  db.Exec("CREATE TRIGGER " + std::string(kCountTriggers[2]) + " AFTER TRUNCATE ON " + quoted +
          " FOR EACH STATEMENT EXECUTE FUNCTION " + function);
  return true;
}

// The schema of the table with object id `oid`, quoted.
std::string SchemaOf(PgConnection& db, const std::string& oid) {
  return db.QuoteIdentifier(
      db.Exec("SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = $1::oid",
              {oid})
          .Text(0, 0));
}

constexpr const char* kUniqueViolation = "23505";
constexpr const char* kDuplicateTable = "42P07";

std::string KeyColumns(const FieldList& fields) {
  std::string columns;
  for (const int position : fields.KeyPositions()) columns += (columns.empty() ? "" : ", ") + ColumnName(position);
  return columns;
}

std::string ValueColumns(const FieldList& fields) {
  std::string columns;
  for (int i = 0; i < fields.Count(); ++i) columns += ", " + ColumnName(i);
  return columns;
}

std::string OrderClause(const FieldList& fields, bool descending = false) {
  const char* direction = descending ? " DESC" : "";
  // The key is unique (an open checks the index that keeps it so): the key
  // index alone gives the order, with no sort after it.
  if (fields.KeyPositions().empty()) return std::string(" ORDER BY id") + direction;
  std::string order;
  for (const int position : fields.KeyPositions())
    order += (order.empty() ? "" : ", ") + ColumnName(position) + direction;
  return " ORDER BY " + order;
}

// The key of the record whose id is parameter `mark`, as a row subquery: the
// server looks it up once and seeks the key index with it, as with a value.
std::string KeyOf(const std::string& table, const FieldList& fields, const std::string& mark) {
  return "(SELECT " + KeyColumns(fields) + " FROM " + table + " WHERE id = " + mark + ")";
}

// The records (id, version, values) from the record with id $<n> to the one
// with id $<n+1> in view order, at most $<n+2> of them, that meet `where`.
std::string RangeSql(const std::string& table, const FieldList& fields, bool descending, const std::string& where,
                     std::size_t n) {
  const std::string first = "$" + std::to_string(n), last = "$" + std::to_string(n + 1);
  std::string from;
  if (fields.KeyPositions().empty()) {
    from = descending ? "id <= " + first + " AND id >= " + last : "id >= " + first + " AND id <= " + last;
  } else {
    const std::string keys = "(" + KeyColumns(fields) + ")";
    from = keys + (descending ? " <= " : " >= ") + KeyOf(table, fields, first) + " AND " + keys +
           (descending ? " >= " : " <= ") + KeyOf(table, fields, last);
  }
  return "SELECT id, version" + ValueColumns(fields) + " FROM " + table + " WHERE " +
         (where.empty() ? from : "(" + where + ") AND " + from) + OrderClause(fields, descending) + " LIMIT $" +
         std::to_string(n + 2);
}

// Whether the server's snapshot is still the text $1 and the record with id
// $2 is there, then the records (id, version, values) after it in view
// order, at most $3 of them: one row with nulls after the two answers when
// there are none.
std::string AfterReadingSql(const std::string& table, const FieldList& fields, bool descending) {
  const std::string after = fields.KeyPositions().empty()
                                ? std::string(descending ? "id < $2" : "id > $2")
                                : "(" + KeyColumns(fields) + (descending ? ") < " : ") > ") + KeyOf(table, fields, "$2");
  return "SELECT s.same, s.there, r.* FROM (SELECT pg_current_snapshot()::text = $1 AS same, EXISTS (SELECT 1 FROM " +
         table + " WHERE id = $2) AS there) AS s LEFT JOIN LATERAL (SELECT id, version" + ValueColumns(fields) +
         " FROM " + table + " WHERE s.same AND s.there AND " + after + OrderClause(fields, descending) +
         " LIMIT $3) AS r ON true";
}

// An array of ids as the server reads it from text ("{1,2,3}").
std::string IdArray(const std::vector<std::int64_t>& ids) {
  std::string text = "{";
  for (const std::int64_t id : ids) text += (text.size() == 1 ? "" : ",") + std::to_string(id);
  return text + "}";
}

const char* Operator(FilterOp op) { return op == FilterOp::Like ? " LIKE " : storage::ComparisonSql(op); }

// A filter pattern (* any run, ? one character, everything else itself) as
// the server's LIKE pattern, whose escape character is the backslash.
std::string LikePattern(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    switch (c) {
      case '*': out += '%'; break;
      case '?': out += '_'; break;
      case '%':
      case '_':
      case '\\':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

// Makes the table with the fields (at least one) on the connection in one
// transaction. Answers false, with nothing made, when a table of that name
// exists already; any other failure raises EEngineError. Without `commit`
// the transaction is left open, for the caller to fill the table first.
bool CreateOn(PgConnection& db, const PgLocation& where, const FieldList& fields, bool commit = true) {
  const std::string cannot = "Cannot create the table '" + where.Shown() + "': ";
  bool committing = false;
  try {
    db.Exec("BEGIN");
    db.Exec("SELECT pg_advisory_xact_lock($1)", {kCreationLock});
    db.Exec(kFieldsTableSql);
    if (db.Exec("SELECT to_regprocedure('qdb_notify_change()') IS NULL").Text(0, 0) == "t") db.Exec(kNotifyFunctionSql);
    const std::string table = db.QuoteIdentifier(where.Table());
    std::string sql = "CREATE TABLE " + table + "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL";
    for (int i = 0; i < fields.Count(); ++i) sql += ", " + ColumnName(i) + " text COLLATE \"C\" NOT NULL DEFAULT ''";
    db.Exec(sql + ")");
    if (!fields.KeyPositions().empty()) db.Exec("CREATE UNIQUE INDEX ON " + table + "(" + KeyColumns(fields) + ")");
    db.Exec("CREATE TRIGGER qdb_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + table +
            " FOR EACH STATEMENT EXECUTE FUNCTION qdb_notify_change()");
    const std::string oid(db.Exec("SELECT to_regclass($1)::oid", {table}).Text(0, 0));
    const std::string schema = SchemaOf(db, oid);
    // The number starts at none, in the transaction that makes the table; a
    // row a dropped table left under the same object id is not this table's.
    // A user who may not write the counts table leaves the table counted at
    // each open until someone who may repairs it.
    if (SetUpCounting(db, schema, table) &&
        db.Exec("SELECT has_table_privilege(to_regclass($1)::oid, 'INSERT, UPDATE')", {schema + "." + kCountsTable})
                .Text(0, 0) == "t")
      db.Exec("INSERT INTO " + schema + "." + kCountsTable +
                  "(table_oid, n) VALUES($1::oid, 0) ON CONFLICT (table_oid) DO UPDATE SET n = 0",
              {oid});
    // Definitions a dropped table left behind are not this table's.
    db.Exec("DELETE FROM qdb_fields WHERE table_name = $1", {where.Table()});
    for (int i = 0; i < fields.Count(); ++i) {
      const FieldDef& field = fields[i];
      db.Exec("INSERT INTO qdb_fields(table_name, pos, name, size, is_key, not_null) VALUES($1, $2, $3, $4, $5, $6)",
              {where.Table(), std::to_string(i), field.name, std::to_string(field.size), field.isKey ? "t" : "f",
               field.notNull ? "t" : "f"});
    }
    if (!commit) return true;
    committing = true;
    if (db.Exec("COMMIT").Status() != "COMMIT") throw PgError("the server rolled the creation back", "", false);
  } catch (const PgError& error) {
    // The connection goes on serving the table once it is made.
    if (!error.Lost()) {
      try {
        db.Exec("ROLLBACK");
      } catch (const PgError&) {
        // The failure that brought us here is the one to report.
      }
    }
    if (error.SqlState() == kDuplicateTable) return false;
    if (error.Lost())
      throw EEngineError(cannot + "the connection to the server was lost (" + error.Reason() + ")" +
                         (committing ? "; the table may or may not have been created" : "; nothing was created"));
    throw EEngineError(cannot + error.Reason());
  }
  return true;
}

}  // namespace

void PgTable::Create(const std::string& location, const FieldList& fields) {
  const PgLocation where = PgLocation::Parse(location);
  if (fields.Empty()) throw EEngineError("Cannot create the table '" + where.Shown() + "': no fields are defined");
  std::unique_ptr<PgConnection> db = PgConnection::Connect(where);
  if (!CreateOn(*db, where, fields))
    throw EEngineError("Cannot create the table '" + where.Shown() + "': the table already exists");
}

std::unique_ptr<PgTable> PgTable::CreateUncommitted(const std::string& location, const FieldList& fields) {
  PgLocation where = PgLocation::Parse(location);
  if (fields.Empty()) throw EEngineError("Cannot create the table '" + where.Shown() + "': no fields are defined");
  std::unique_ptr<PgTable> table(new PgTable(PgConnection::Connect(where), where));
  if (!CreateOn(*table->db_, where, fields, /*commit=*/false))
    throw EEngineError("Cannot create the table '" + where.Shown() + "': the table already exists");
  // Until the first write transaction takes it over, reads run inside the
  // creating transaction too: nothing outside it sees the table yet.
  table->inTransaction_ = true;
  table->creating_ = true;
  table->OpenHere(/*readOnly=*/false);
  return table;
}

PgTable::PgTable(std::unique_ptr<PgConnection> connection, PgLocation location)
    : db_(std::move(connection)), location_(std::move(location)) {}

std::unique_ptr<PgTable> PgTable::Open(const std::string& location, bool readOnly) {
  PgLocation where = PgLocation::Parse(location);
  std::unique_ptr<PgConnection> db = PgConnection::Connect(where);
  std::unique_ptr<PgTable> table(new PgTable(std::move(db), std::move(where)));
  table->OpenHere(readOnly);
  return table;
}

std::unique_ptr<PgTable> PgTable::OpenOrCreate(const PgLocation& where, bool readOnly,
                                               const std::function<FieldList()>& definition) {
  std::unique_ptr<PgTable> table(new PgTable(PgConnection::Connect(where), where));
  const std::string missing = "The table '" + where.Shown() + "' does not exist";
  try {
    if (table->FindTable().empty()) {
      if (readOnly) throw EEngineError(missing + " (the table is read-only, so it is not created)");
      const FieldList fields = definition ? definition() : FieldList();
      if (fields.Empty()) throw EEngineError(missing + " and no fields are defined to create it");
      // False when another user made it since the look above: theirs is
      // opened then.
      CreateOn(*table->db_, where, fields);
    }
  } catch (const PgError& error) {
    table->Fail("Cannot open the table", error);
  }
  table->OpenHere(readOnly);
  return table;
}

void PgTable::OpenHere(bool readOnly) {
  readOnly_ = readOnly;
  try {
    ReadDefinition();
    Prepare();
    db_->Exec("LISTEN " + db_->QuoteIdentifier("qdb_" + oid_));
  } catch (const PgError& error) {
    Fail("Cannot open the table", error);
  }
}

std::string PgTable::FindTable() {
  quoted_ = db_->QuoteIdentifier(location_.Table());
  PgResult found = db_->Exec("SELECT to_regclass($1)::oid", {quoted_});
  return found.IsNull(0, 0) ? std::string() : std::string(found.Text(0, 0));
}

void PgTable::ReadDefinition() {
  const std::string& name = location_.Table();
  oid_ = FindTable();
  if (oid_.empty()) throw EEngineError("The table '" + Shown() + "' does not exist");
  const std::string notOurs = "The table '" + Shown() + "' was not made by this program (";
  const std::string damaged = "The table '" + Shown() + "' is damaged (";
  if (db_->Exec("SELECT to_regclass('qdb_fields') IS NULL").Text(0, 0) == "t")
    throw EEngineError(notOurs + "the database has no field definitions table qdb_fields)");
  {
    PgResult list =
        db_->Exec("SELECT pos, name, size, is_key, not_null FROM qdb_fields WHERE table_name = $1 ORDER BY pos", {name});
    if (list.Rows() == 0) throw EEngineError(notOurs + "no field definitions name it)");
    for (int row = 0; row < list.Rows(); ++row) {
      if (list.Int(row, 0) != fields_.Count()) throw EEngineError(damaged + "field positions are not consecutive)");
      FieldDef field;
      field.name = std::string(list.Text(row, 1));
      const long long size = list.Int(row, 2);
      if (size < 1 || size > storage::kMaxFieldSize)
        throw EEngineError(damaged + "field '" + field.name + "' has the size " + std::to_string(size) + ", outside 1 to " +
                           std::to_string(storage::kMaxFieldSize) + ")");
      field.size = static_cast<int>(size);
      field.isKey = list.Text(row, 3) == "t";
      field.notNull = list.Text(row, 4) == "t";
      const std::string refused = fields_.Add(field);
      if (!refused.empty()) throw EEngineError(damaged + refused + ")");
    }
  }
  // The columns the store reads and writes, of the types it expects; other
  // columns may be there as long as they take a default.
  {
    PgResult columns = db_->Exec(
        "SELECT attname, format_type(atttypid, atttypmod), attidentity <> '' OR atthasdef, attnotnull, "
        "COALESCE((SELECT collname FROM pg_collation WHERE oid = attcollation), '') "
        "FROM pg_attribute WHERE attrelid = $1::oid AND attnum > 0 AND NOT attisdropped",
        {oid_});
    std::map<std::string, std::pair<std::string, bool>, std::less<>> found;
    std::map<std::string, std::string, std::less<>> collations;
    std::set<std::string> valueColumns;
    for (int i = 0; i < fields_.Count(); ++i) valueColumns.insert(ColumnName(i));
    for (int row = 0; row < columns.Rows(); ++row) {
      const std::string column(columns.Text(row, 0));
      const bool defaulted = columns.Text(row, 2) == "t";
      found[column] = {std::string(columns.Text(row, 1)), defaulted};
      collations[column] = std::string(columns.Text(row, 4));
      const bool ours = column == "id" || column == "version" || valueColumns.count(column) != 0;
      if (!ours && !defaulted && columns.Text(row, 3) == "t")
        throw EEngineError(notOurs + "its column '" + column + "' needs a value this program does not give)");
    }
    auto require = [&](const std::string& column, const char* type) {
      const auto it = found.find(column);
      if (it == found.end()) throw EEngineError(notOurs + "it has no column '" + column + "')");
      if (it->second.first != type)
        throw EEngineError(notOurs + "its column '" + column + "' is of type " + it->second.first + ", not " + type + ")");
    };
    require("id", "bigint");
    if (!found["id"].second) throw EEngineError(notOurs + "its column 'id' is not numbered by the server)");
    require("version", "bigint");
    // Records stand in code point order of their keys, and filters compare
    // that way: the values must sort by the "C" rules, whatever the
    // database sorts by.
    for (int i = 0; i < fields_.Count(); ++i) require(ColumnName(i), "text");
    for (int i = 0; i < fields_.Count(); ++i) {
      if (collations[ColumnName(i)] != "C")
        throw EEngineError(notOurs + "its column '" + ColumnName(i) + "' sorts by the collation '" +
                           collations[ColumnName(i)] + "', not by code point)");
    }
  }
  // One unique index over the id and one over exactly the key columns:
  // another would let duplicate keys in or refuse records that are not
  // duplicates.
  {
    PgResult indexes = db_->Exec(
        "SELECT COALESCE((SELECT string_agg(a.attname::text, ', ' ORDER BY k.n) FROM unnest(i.indkey::int2[]) "
        "WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum), ''), "
        "i.indpred IS NULL AND i.indexprs IS NULL FROM pg_index i WHERE i.indrelid = $1::oid AND i.indisunique",
        {oid_});
    const std::string keys = KeyColumns(fields_);
    bool idSeen = false, keySeen = false;
    for (int row = 0; row < indexes.Rows(); ++row) {
      const std::string_view columns = indexes.Text(row, 0);
      const bool plain = indexes.Text(row, 1) == "t";
      if (plain && columns == "id")
        idSeen = true;
      else if (plain && !keys.empty() && columns == keys)
        keySeen = true;
      else
        throw EEngineError(notOurs + "it has a unique index over " + std::string(columns) +
                           ", which this program does not make)");
    }
    if (!idSeen) throw EEngineError(notOurs + "its ids are not kept unique by an index)");
    if (!keys.empty() && !keySeen) throw EEngineError(notOurs + "it has no unique index over the key columns " + keys + ")");
  }
  if (db_->Exec("SELECT count(*) FROM pg_trigger WHERE tgrelid = $1::oid AND tgname = 'qdb_notify' AND tgenabled <> 'D'",
                {oid_})
          .Int(0, 0) == 0)
    throw EEngineError(notOurs + "it has no trigger qdb_notify that tells other users of its changes)");
  // A table made before numbers were kept per table (its triggers keep them
  // by name), or a user who may not read them, has its records counted at
  // each open instead.
  schema_ = SchemaOf(*db_, oid_);
  countsTable_ = schema_ + "." + kCountsTable;
  counted_ = db_->Exec(
                    "SELECT COALESCE(has_table_privilege(to_regclass($2)::oid, 'SELECT'), false) AND "
                    "(SELECT count(*) FROM pg_trigger t JOIN pg_proc p ON p.oid = t.tgfoid JOIN pg_class c ON "
                    "c.oid = t.tgrelid WHERE t.tgrelid = $1::oid AND t.tgenabled <> 'D' AND p.proname = $3 AND "
                    "p.pronamespace = c.relnamespace AND t.tgname = ANY($4::text[])) = 3",
                    {oid_, countsTable_, kCountFunction,
                     std::string("{") + kCountTriggers[0] + "," + kCountTriggers[1] + "," + kCountTriggers[2] + "}"})
                 .Text(0, 0) == "t";
  // The fourth answer: the sequence that numbers the records, when this
  // user may draw from it.
  PgResult rights = db_->Exec(
      "SELECT has_table_privilege($1::oid, 'SELECT'), has_table_privilege($1::oid, 'INSERT') AND "
      "has_table_privilege($1::oid, 'UPDATE') AND has_table_privilege($1::oid, 'DELETE'), pg_is_in_recovery(), "
      "(SELECT s FROM pg_get_serial_sequence($1::oid::regclass::text, 'id') AS s "
      "WHERE has_sequence_privilege(s, 'USAGE') OR has_sequence_privilege(s, 'UPDATE'))",
      {oid_});
  if (rights.Text(0, 0) != "t") throw EEngineError("Cannot open the table '" + Shown() + "': you have no permission to read it");
  if (!readOnly_) {
    if (rights.Text(0, 2) == "t")
      whyReadOnly_ = "the table '" + Shown() + "' cannot be written: the server serves reads only (a standby)";
    else if (rights.Text(0, 1) != "t")
      whyReadOnly_ = "the table '" + Shown() + "' cannot be written: you have no permission to change it";
    readOnly_ = !whyReadOnly_.empty();
  }
  if (readOnly_) db_->Exec("SET default_transaction_read_only = on");
  // Without key fields the ids keep the order records came in: only the
  // server may hand them out, at the insert.
  if (!readOnly_ && !fields_.KeyPositions().empty() && !rights.IsNull(0, 3)) sequence_ = std::string(rights.Text(0, 3));
}

void PgTable::Prepare() {
  const std::string values = ValueColumns(fields_);
  db_->Prepare("read", "SELECT version" + values + " FROM " + quoted_ + " WHERE id = $1");
  db_->Prepare("version", "SELECT version FROM " + quoted_ + " WHERE id = $1");
  const auto& keys = fields_.KeyPositions();
  if (!keys.empty()) {
    db_->Prepare("read_key", "SELECT " + KeyColumns(fields_) + " FROM " + quoted_ + " WHERE id = $1");
    std::string where;
    for (std::size_t i = 0; i < keys.size(); ++i)
      where += (i == 0 ? "" : " AND ") + ColumnName(keys[i]) + " = $" + std::to_string(i + 1);
    db_->Prepare("find_key", "SELECT id, version" + values + " FROM " + quoted_ + " WHERE " + where);
  }
  for (const bool descending : {false, true}) {
    const std::string suffix = descending ? "_desc" : "";
    db_->Prepare("read_range" + suffix, RangeSql(quoted_, fields_, descending, "", 1));
    db_->Prepare("after_reading" + suffix, AfterReadingSql(quoted_, fields_, descending));
  }
  if (readOnly_) return;
  std::string marks, assignments;
  for (int i = 0; i < fields_.Count(); ++i) {
    marks += ", $" + std::to_string(i + 1);
    assignments += ", " + ColumnName(i) + " = $" + std::to_string(i + 1);
  }
  const std::string idMark = "$" + std::to_string(fields_.Count() + 1);
  const std::string versionMark = "$" + std::to_string(fields_.Count() + 2);
  // A taken key inserts nothing instead of failing, so that a surrounding
  // transaction goes on.
  db_->Prepare("insert", "INSERT INTO " + quoted_ + "(version" + values + ") VALUES(1" + marks +
                             ") ON CONFLICT DO NOTHING RETURNING id");
  if (!sequence_.empty()) {
    // A queued insert fails on a taken key: the transaction is then over
    // anyway, and a plain insert costs the server less.
    db_->Prepare("insert_queued", "INSERT INTO " + quoted_ + "(id, version" + values + ") OVERRIDING SYSTEM VALUE VALUES($" +
                                      std::to_string(fields_.Count() + 1) + ", 1" + marks + ")");
    db_->Prepare("draw_ids", "SELECT nextval($1::regclass) FROM generate_series(1, $2::integer)");
  }
  db_->Prepare("update", "UPDATE " + quoted_ + " SET version = version + 1" + assignments + " WHERE id = " + idMark +
                             " AND version = " + versionMark);
  db_->Prepare("remove", "DELETE FROM " + quoted_ + " WHERE id = $1 AND version = $2");
}

void PgTable::Fail(const std::string& action, const PgError& error, bool write) const {
  std::string message = action + " '" + Shown() + "': ";
  if (error.Lost()) {
    message += "the connection to the server was lost (" + error.Reason() + ")";
    if (write)
      message += inTransaction_ ? "; the transaction was rolled back, nothing of it was stored"
                                : "; the change may or may not have reached the server";
  } else {
    message += error.Reason();
  }
  throw EEngineError(message);
}

std::string PgTable::ReadOnlyMessage() const {
  if (whyReadOnly_.empty()) return "The table '" + Shown() + "' is open read-only";
  return "T" + whyReadOnly_.substr(1);
}

void PgTable::CheckWritable() const {
  if (readOnly_) throw EEngineError(ReadOnlyMessage());
  // The held transaction only reads; the walk holding it must see the table
  // as it was when it began.
  if (momentHeld_) throw EEngineError("Cannot write to the table '" + Shown() + "': a walk is reading it");
}

void PgTable::RefuseNul(const std::vector<std::string>& values, const std::string& shown) {
  for (const std::string& value : values)
    if (value.find('\0') != std::string::npos)
      throw EEngineError("Cannot store the record in the table '" + shown +
                         "': a value holds a NUL character, which the server cannot store");
}

storage::FilterSql PgTable::BuildFilter(const std::vector<FilterCondition>& conditions) const {
  storage::FilterSql filter;
  filter.where = WhereClause(conditions, filter.params);
  filter.conditions = conditions;
  return filter;
}

std::string PgTable::WhereClause(const std::vector<FilterCondition>& conditions,
                                 std::vector<std::string>& params) const {
  std::string where;
  for (const FilterCondition& condition : conditions) {
    const int position = fields_.IndexOf(condition.field);
    if (position < 0)
      throw EEngineError("Filter line '" + condition.line + "': the table has no field '" + condition.field + "'");
    // Values are stored without trailing blanks; the value compared is too.
    const std::string_view value = storage::StripTrailingBlanks(condition.value);
    params.push_back(condition.op == FilterOp::Like ? LikePattern(value) : std::string(value));
    where += (where.empty() ? "" : " AND ") + ColumnName(position) + Operator(condition.op) + "$" +
             std::to_string(params.size());
  }
  return where;
}

std::vector<std::int64_t> PgTable::ListIds(const storage::FilterSql& filter) {
  std::vector<std::string> params;
  const std::string where = WhereClause(filter.conditions, params);
  std::vector<std::int64_t> ids;
  try {
    PgResult list = db_->Exec("SELECT id FROM " + quoted_ + (where.empty() ? "" : " WHERE " + where) + OrderClause(fields_),
                              params);
    ids.reserve(static_cast<std::size_t>(list.Rows()));
    for (int row = 0; row < list.Rows(); ++row) ids.push_back(list.Int(row, 0));
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  return ids;
}

bool PgTable::Matches(std::int64_t id, const storage::FilterSql& filter) {
  std::vector<std::string> params{std::to_string(id)};
  const std::string where = WhereClause(filter.conditions, params);
  try {
    return db_->Exec("SELECT 1 FROM " + quoted_ + " WHERE id = $1" + (where.empty() ? "" : " AND " + where), params)
               .Rows() == 1;
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
}

template <typename Body>
void PgTable::InSnapshot(Body&& body) {
  if (inTransaction_ || momentHeld_) {
    body();
    return;
  }
  // The BEGIN travels with the body's first statement.
  db_->Defer("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  try {
    body();
  } catch (...) {
    try {
      if (!db_->DropDeferred()) db_->Exec("ROLLBACK");
    } catch (const PgError&) {
      // The failure that brought us here is the one to report.
    }
    throw;
  }
  if (!db_->DropDeferred()) db_->Exec("COMMIT");
}

std::vector<std::int64_t> PgTable::ListOrdered(const std::vector<FilterCondition>& conditions, bool descending,
                                               int limit) {
  std::vector<std::string> params;
  const std::string where = WhereClause(conditions, params);
  std::string sql = "SELECT id FROM " + quoted_ + (where.empty() ? "" : " WHERE " + where) + OrderClause(fields_, descending);
  if (limit >= 0) {
    params.push_back(std::to_string(limit));
    sql += " LIMIT $" + std::to_string(params.size());
  }
  PgResult list = db_->Exec(sql, params);
  std::vector<std::int64_t> ids;
  ids.reserve(static_cast<std::size_t>(list.Rows()));
  for (int row = 0; row < list.Rows(); ++row) ids.push_back(list.Int(row, 0));
  return ids;
}

std::optional<std::int64_t> PgTable::ReadKeptCount() {
  if (!counted_) return std::nullopt;
  PgResult number = db_->Exec("SELECT n FROM " + countsTable_ + " WHERE table_oid = $1::oid", {oid_});
  if (number.Rows() != 1) return std::nullopt;
  return number.Int(0, 0);
}

std::int64_t PgTable::CountWhere(const std::string& where, const std::vector<std::string>& params) {
  return db_->Exec("SELECT count(*) FROM " + quoted_ + (where.empty() ? "" : " WHERE " + where), params).Int(0, 0);
}

PgTable::ViewEnds PgTable::ListEnds(const storage::FilterSql& filter, bool descending, int ends) {
  const std::vector<FilterCondition>& conditions = filter.conditions;
  ViewEnds out;
  std::vector<std::string> params;
  const std::string where = WhereClause(conditions, params);
  std::string snapshot;
  try {
    InSnapshot([&] {
      auto listEnds = [&](std::int64_t count) {
        const bool whole = count <= 2 * static_cast<std::int64_t>(ends);
        out.head = ListOrdered(conditions, descending, whole ? -1 : ends);
        out.tail.clear();
        if (!whole) {
          out.tail = ListOrdered(conditions, !descending, ends);
          std::reverse(out.tail.begin(), out.tail.end());
        }
      };
      // The kept number saves counting, as long as the ends listed for it
      // fit it; any number that does not (another program's statement that
      // skipped the triggers, a restore, a hand edit) gives way to the
      // records, counted in this same snapshot.
      std::optional<std::int64_t> count;
      if (where.empty()) {
        if (const std::optional<std::int64_t> kept = ReadKeptCount()) {
          if (*kept >= 0 && *kept <= std::numeric_limits<int>::max()) listEnds(*kept);
          if (storage::EndsAgree(*kept, out.head, out.tail, ends))
            count = kept;
          else
            out.countWasWrong = true;
        }
      }
      if (!count) {
        count = CountWhere(where, params);
        if (*count > std::numeric_limits<int>::max())
          throw EEngineError("Cannot read the table '" + Shown() + "': it holds " + std::to_string(*count) +
                             " records, more than " + std::to_string(std::numeric_limits<int>::max()) +
                             " can be shown");
        listEnds(*count);
      }
      out.count = static_cast<int>(*count);
      snapshot = std::string(db_->Exec("SELECT pg_current_snapshot()::text").Text(0, 0));
    });
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  // Only the newest snapshot is kept: an older one can no longer be
  // compared with the server's.
  listedSnapshot_ = std::move(snapshot);
  out.snapshot = {0, ++listedSequence_};
  return out;
}

bool PgTable::ListAfter(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                        std::vector<std::int64_t>& out) {
  if (listedSequence_ == 0 || snapshot != Snapshot{0, listedSequence_}) return false;
  bool listed = false;
  try {
    InSnapshot([&] {
      if (db_->Exec("SELECT pg_current_snapshot()::text").Text(0, 0) != listedSnapshot_) return;
      std::vector<std::string> params;
      std::string from;
      const auto& keys = fields_.KeyPositions();
      if (keys.empty()) {
        params.push_back(std::to_string(afterId));
        from = descending ? "id < $1" : "id > $1";
      } else {
        std::vector<std::string> key;
        if (!ReadKey(afterId, key)) return;
        std::string marks;
        for (std::string& part : key) {
          params.push_back(std::move(part));
          marks += (marks.empty() ? "$" : ", $") + std::to_string(params.size());
        }
        from = "(" + KeyColumns(fields_) + (descending ? ") < (" : ") > (") + marks + ")";
      }
      params.push_back(std::to_string(limit));
      PgResult list = db_->Exec("SELECT id FROM " + quoted_ + " WHERE " + from + OrderClause(fields_, descending) +
                                    " LIMIT $" + std::to_string(params.size()),
                                params);
      for (int row = 0; row < list.Rows(); ++row) out.push_back(list.Int(row, 0));
      listed = true;
    });
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  return listed;
}

bool PgTable::ReadBatch(const std::vector<std::int64_t>& ids, const storage::FilterSql& filter, bool descending,
                        std::vector<StoredRecord>& records, std::vector<char>& found, bool lookUpEach) {
  // Records left from an earlier batch keep their buffers for reuse.
  if (records.size() < ids.size()) records.resize(ids.size());
  found.assign(ids.size(), 0);
  if (ids.empty()) return ChangedByOthers();
  try {
    std::size_t met = 0;
    if (!lookUpEach && ids.size() > 1) {
      // Along the key index from the first record to the last: the records
      // come in view order as long as the view is up to date, for a fraction
      // of what looking each up by id costs the server.
      std::vector<std::string> params;
      const std::string where = WhereClause(filter.conditions, params);
      params.push_back(std::to_string(ids.front()));
      params.push_back(std::to_string(ids.back()));
      params.push_back(std::to_string(ids.size()));
      PgResult rows = where.empty() ? db_->ExecPrepared(descending ? "read_range_desc" : "read_range", params)
                                    : db_->Exec(RangeSql(quoted_, fields_, descending, where, params.size() - 2), params);
      for (int row = 0; met < ids.size() && row < rows.Rows() && rows.Int(row, 0) == ids[met]; ++row) {
        TakeRow(rows, row, 1, records[met]);
        found[met++] = 1;
      }
    }
    if (met < ids.size()) {
      // The view is behind the table (or few records meet the filter): every
      // record by its id, in one statement, so that the batch is one
      // snapshot.
      found.assign(ids.size(), 0);
      PgResult rows = db_->Exec("SELECT id, version" + ValueColumns(fields_) + " FROM " + quoted_ +
                                    " WHERE id = ANY($1::bigint[])",
                                {IdArray(ids)});
      std::unordered_map<std::int64_t, int> rowOf;
      for (int row = 0; row < rows.Rows(); ++row) rowOf.emplace(rows.Int(row, 0), row);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto it = rowOf.find(ids[i]);
        if (it == rowOf.end()) continue;
        TakeRow(rows, it->second, 1, records[i]);
        found[i] = 1;
      }
    }
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  return ChangedByOthers();
}

bool PgTable::ListAfterReading(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                               const storage::FilterSql&, std::vector<std::int64_t>& out,
                               std::vector<StoredRecord>& records, std::vector<char>& found, bool& changed) {
  if (listedSequence_ == 0 || snapshot != Snapshot{0, listedSequence_}) return false;
  // Walks that read batches this long have the server read the records
  // after them ahead, several batches in one statement.
  constexpr int kAheadFrom = 128, kAheadRows = 2048;
  const char* statement = descending ? "after_reading_desc" : "after_reading";
  // Takes up to `limit` records from `rows`, from row `next` on; answers
  // how many.
  auto serve = [&](const PgResult& rows, int next) {
    std::size_t n = 0;
    for (int row = next; row < rows.Rows() && n < static_cast<std::size_t>(limit) && !rows.IsNull(row, 2); ++row) {
      // Buffers left from an earlier batch are reused.
      if (records.size() <= n) records.resize(n + 1);
      out.push_back(rows.Int(row, 2));
      TakeRow(rows, row, 3, records[n++]);
    }
    found.assign(n, 1);
    return n;
  };
  auto sendAhead = [&](std::int64_t from) {
    if (inTransaction_ || db_->DeferredCount() != 0) return;
    ahead_ = {listedSequence_, descending, from, 0};
    db_->SendAhead(statement, std::vector<std::string>{listedSnapshot_, std::to_string(from), std::to_string(kAheadRows)});
  };
  try {
    // The records read ahead answer as this statement would have, nothing
    // having been asked of the server since (any other statement drops
    // them): the ones after the record this batch starts after, as long as
    // they reach `limit` records or the end of the view.
    if (db_->Ahead() && ahead_.sequence == listedSequence_ && ahead_.descending == descending &&
        ahead_.afterId == afterId) {
      const PgResult& rows = db_->AheadResult();
      if (rows.Rows() == 0 || rows.Text(0, 0) != "t" || rows.Text(0, 1) != "t") return false;
      const bool whole = rows.Rows() < kAheadRows;  // they reach the end of the view
      const int left = rows.Rows() - ahead_.next;
      if (whole || left >= limit) {
        const std::size_t n = serve(rows, ahead_.next);
        ahead_.next += static_cast<int>(n);
        if (n > 0) ahead_.afterId = out.back();
        // The last of them: the next ones are read ahead meanwhile.
        if (!whole && rows.Rows() - ahead_.next < limit) sendAhead(ahead_.afterId);
        changed = ChangedByOthers();
        return true;
      }
    }
    // One statement runs in one snapshot of the server, the one it compares.
    PgResult rows = db_->ExecPrepared(
        statement, std::vector<std::string>{listedSnapshot_, std::to_string(afterId), std::to_string(limit)});
    if (rows.Rows() == 0 || rows.Text(0, 0) != "t" || rows.Text(0, 1) != "t") return false;
    const std::size_t n = serve(rows, 0);
    if (n == static_cast<std::size_t>(limit) && limit >= kAheadFrom) sendAhead(out.back());
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  changed = ChangedByOthers();
  return true;
}

void PgTable::TakeRow(const PgResult& result, int row, int first, StoredRecord& out) const {
  out.version = result.Int(row, first);
  out.values.resize(static_cast<std::size_t>(fields_.Count()));
  out.damage.clear();
  int tooLong = -1;
  for (int i = 0; i < fields_.Count(); ++i) {
    const std::string_view text = result.Text(row, first + 1 + i);
    const auto size = static_cast<std::size_t>(fields_[i].size);
    if (tooLong < 0 && text.size() > size && storage::CodePointCount(text) > size) tooLong = i;
    out.values[static_cast<std::size_t>(i)].assign(text);
  }
  if (tooLong < 0) return;
  std::string which;
  for (const int k : fields_.KeyPositions())
    which += (which.empty() ? "" : ", ") + fields_[k].name + " = '" + out.values[static_cast<std::size_t>(k)] + "'";
  out.damage = "The table '" + Shown() + "' is damaged (" + (which.empty() ? "a record" : "the record with " + which) +
               " holds " + std::to_string(storage::CodePointCount(out.values[static_cast<std::size_t>(tooLong)])) +
               " characters in field '" + fields_[tooLong].name + "', which holds at most " +
               std::to_string(fields_[tooLong].size) + ")";
}

bool PgTable::Read(std::int64_t id, StoredRecord& out, bool* othersChanged) {
  bool found = false;
  try {
    PgResult row = db_->ExecPrepared("read", std::vector<std::string>{std::to_string(id)});
    found = row.Rows() == 1;
    if (found) TakeRow(row, 0, 0, out);
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  if (othersChanged) *othersChanged = ChangedByOthers();
  return found;
}

std::int64_t PgTable::LargestId() {
  try {
    PgResult largest = db_->Exec("SELECT COALESCE(max(id), 0) FROM " + quoted_);
    return largest.Int(0, 0);
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
}

void PgTable::KeepOwnKey(std::int64_t id, const std::vector<std::string>& values) {
  OwnKey& own = inTransaction_ ? storing_ : stored_;
  own.id = id;
  own.key.clear();
  for (const int position : fields_.KeyPositions()) own.key.push_back(values[static_cast<std::size_t>(position)]);
  // Outside the transaction the store commits at once; inside it, the key
  // stored before stays good unless this very record was written.
  if (inTransaction_ && stored_.id == id) stored_ = {};
}

bool PgTable::ReadKey(std::int64_t id, std::vector<std::string>& out) {
  // A post placing a new record after the one posted before asks for that
  // one's key: this user stored it and nobody else's change has been noticed
  // since, so it is the key the view placed it by.
  const OwnKey& own = inTransaction_ && storing_.id == id ? storing_ : stored_;
  if (id != 0 && own.id == id) {
    out = own.key;
    return true;
  }
  if (fields_.KeyPositions().empty()) {
    out.clear();
    return Version(id).has_value();
  }
  try {
    PgResult row = db_->ExecPrepared("read_key", std::vector<std::string>{std::to_string(id)});
    if (row.Rows() != 1) return false;
    out.resize(fields_.KeyPositions().size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = row.Text(0, static_cast<int>(i));
    return true;
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
}

std::optional<std::int64_t> PgTable::Version(std::int64_t id) {
  try {
    PgResult row = db_->ExecPrepared("version", std::vector<std::string>{std::to_string(id)});
    if (row.Rows() != 1) return std::nullopt;
    return row.Int(0, 0);
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
}

bool PgTable::FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id, StoredRecord& out) {
  if (fields_.KeyPositions().empty() || keyValues.size() != fields_.KeyPositions().size()) return false;
  std::vector<std::string> params(keyValues.begin(), keyValues.end());
  for (const std::string& value : params)
    if (value.find('\0') != std::string::npos) return false;  // no stored value holds one
  try {
    PgResult row = db_->ExecPrepared("find_key", params);
    if (row.Rows() != 1) return false;
    id = row.Int(0, 0);
    TakeRow(row, 0, 1, out);
    return true;
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
}

std::string PgTable::DuplicateKeyMessage(const std::vector<std::string>& values) const {
  return storage::DuplicateKeyMessage(fields_, values);
}

std::int64_t PgTable::SpareId() {
  if (spareIds_.empty()) {
    try {
      PgResult drawn = db_->ExecPrepared("draw_ids", std::vector<std::string>{sequence_, std::to_string(nextDraw_)});
      // Handed out from the back: smallest first.
      for (int row = drawn.Rows() - 1; row >= 0; --row) spareIds_.push_back(drawn.Int(row, 0));
    } catch (const PgError& error) {
      Fail("Cannot store the record in the table", error, true);
    }
    // A user who stores one record draws one id; one who goes on storing
    // draws more at a time, and leaves fewer than that unused at the end.
    nextDraw_ = std::min(64, 2 * nextDraw_);
    if (spareIds_.empty()) return 0;
  }
  const std::int64_t id = spareIds_.back();
  spareIds_.pop_back();
  return id;
}

std::int64_t PgTable::Insert(const std::vector<std::string>& values) {
  CheckWritable();
  RefuseNul(values, Shown());
  const bool first = inTransaction_ && !wrote_;
  if (inTransaction_) wrote_ = true;
  if (first && !sequence_.empty() && !creating_) {
    if (const std::int64_t id = SpareId(); id != 0) {
      std::vector<std::string> params = values;
      params.push_back(std::to_string(id));
      queuedValues_ = values;
      // The transaction's next statement carries the insert; until then the
      // id and the key are this user's to place the record by. Any failure
      // of it leaves the transaction only to be rolled back.
      db_->DeferPrepared("insert_queued", std::move(params), [this](const PgResult& done) {
        insertQueued_ = false;
        // Any other failure is raised as the server gave it.
        if (done.SqlState() != kUniqueViolation) return;
        refused_ = DuplicateKeyMessage(queuedValues_);
        throw EEngineError(refused_);
      });
      insertQueued_ = true;
      KeepOwnKey(id, values);
      return id;
    }
  }
  try {
    PgResult row = db_->ExecPrepared("insert", values);
    if (row.Rows() == 1) {
      const std::int64_t id = row.Int(0, 0);
      KeepOwnKey(id, values);
      return id;
    }
  } catch (const PgError& error) {
    if (error.SqlState() == kUniqueViolation) throw EEngineError(DuplicateKeyMessage(values));
    Fail("Cannot store the record in the table", error, true);
  }
  throw EEngineError(DuplicateKeyMessage(values));
}

int PgTable::InsertBatchSize() const {
  // Well within the server's limit on the parameters of one statement.
  return std::max(1, std::min(64, 30000 / std::max(1, fields_.Count())));
}

bool PgTable::InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count,
                         std::vector<std::int64_t>& ids) {
  CheckWritable();
  const std::size_t batch = static_cast<std::size_t>(InsertBatchSize());
  for (std::size_t r = 0; r < count; ++r) RefuseNul(rows[r], Shown());
  const std::size_t firstId = ids.size();
  if (inTransaction_) wrote_ = true;
  bool duplicate = false;
  try {
    db_->Exec("SAVEPOINT qdb_insert_many");
    for (std::size_t next = 0; next < count && !duplicate; next += batch) {
      const std::size_t end = std::min(count, next + batch);
      std::vector<std::string> params;
      std::string tuples;
      for (std::size_t r = next; r < end; ++r) {
        tuples += r == next ? "(1" : ", (1";
        for (const std::string& value : rows[r]) {
          params.push_back(value);
          tuples += ", $" + std::to_string(params.size());
        }
        tuples += ")";
      }
      // A taken key inserts nothing for its row instead of failing; fewer
      // ids than rows tell of it.
      PgResult added = db_->Exec("INSERT INTO " + quoted_ + "(version" + ValueColumns(fields_) + ") VALUES" + tuples +
                                     " ON CONFLICT DO NOTHING RETURNING id",
                                 params);
      if (static_cast<std::size_t>(added.Rows()) != end - next) {
        duplicate = true;
        break;
      }
      // The ids are numbered in the order of the rows.
      std::vector<std::int64_t> batchIds;
      for (int row = 0; row < added.Rows(); ++row) batchIds.push_back(added.Int(row, 0));
      std::sort(batchIds.begin(), batchIds.end());
      ids.insert(ids.end(), batchIds.begin(), batchIds.end());
    }
    db_->Exec(duplicate ? "ROLLBACK TO SAVEPOINT qdb_insert_many" : "RELEASE SAVEPOINT qdb_insert_many");
  } catch (const PgError& error) {
    Fail("Cannot store the record in the table", error, true);
  }
  if (duplicate) ids.resize(firstId);
  return !duplicate;
}

PgTable::UpdateResult PgTable::Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values) {
  CheckWritable();
  RefuseNul(values, Shown());
  if (inTransaction_) wrote_ = true;
  std::vector<std::string> params = values;
  params.push_back(std::to_string(id));
  params.push_back(std::to_string(version));
  try {
    if (db_->ExecPrepared("update", params).Affected() == 1) {
      KeepOwnKey(id, values);
      return UpdateResult::Stored;
    }
  } catch (const PgError& error) {
    if (error.SqlState() == kUniqueViolation) throw EEngineError(DuplicateKeyMessage(values));
    Fail("Cannot store the record in the table", error, true);
  }
  return Version(id) ? UpdateResult::Changed : UpdateResult::Gone;
}

PgTable::UpdateResult PgTable::Remove(std::int64_t id, std::int64_t version) {
  CheckWritable();
  if (inTransaction_) wrote_ = true;
  stored_ = storing_ = {};
  try {
    if (db_->ExecPrepared("remove", std::vector<std::string>{std::to_string(id), std::to_string(version)}).Affected() == 1)
      return UpdateResult::Stored;
  } catch (const PgError& error) {
    Fail("Cannot delete the record from the table", error, true);
  }
  return Version(id) ? UpdateResult::Changed : UpdateResult::Gone;
}

bool PgTable::ChangedByOthers() {
  // The notices that arrive meanwhile are left to the first look after the
  // moment: the walk sees the table as it was.
  if (momentHeld_) return false;
  lastWalkLook_ = std::chrono::steady_clock::now();
  bool changed = false;
  try {
    changed = db_->NotifiedByOthers();
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  if (changed) {
    ++seenDataVersion_;
    stored_ = {};
  }
  return changed;
}

bool PgTable::ChangedByOthersDuringWalk() {
  if (momentHeld_) return false;
  // Reading what arrived costs a system call: a walk looks at most every few
  // milliseconds, so a notice is still seen long before a user's next move.
  if (std::chrono::steady_clock::now() - lastWalkLook_ < std::chrono::milliseconds(5)) return false;
  return ChangedByOthers();
}

void PgTable::BeginWrite() {
  CheckWritable();
  if (creating_) {
    // The transaction that makes the table goes on: it commits or rolls
    // back with this one.
    creating_ = false;
    return;
  }
  // The BEGIN travels with the transaction's first statement: a post costs
  // a round trip less. Should it fail, that statement raises.
  try {
    db_->Defer("BEGIN");
  } catch (const PgError& error) {
    Fail("Cannot write to the table", error);
  }
  inTransaction_ = true;
  wrote_ = insertQueued_ = false;
  refused_.clear();
}

void PgTable::RollbackWrite() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  storing_ = {};
  wrote_ = insertQueued_ = false;
  refused_.clear();
  try {
    if (!db_->DropDeferred()) db_->Exec("ROLLBACK");
  } catch (...) {
    // A lost connection: the server rolled the transaction back itself.
  }
}

void PgTable::CommitWrite() {
  // However COMMIT ends, the transaction is over: nothing is left to roll back.
  inTransaction_ = false;
  OwnKey written = std::move(storing_);
  storing_ = {};
  const bool queued = std::exchange(insertQueued_, false);
  const std::string refused = std::move(refused_);
  refused_.clear();
  wrote_ = false;
  const std::string cannot = "Cannot store the changes in the table '" + Shown() + "': ";
  if (!refused.empty()) {
    // The queued insert was refused when a read of the transaction sent it.
    stored_ = {};
    try {
      db_->Exec("ROLLBACK");
    } catch (const PgError&) {
      // A lost connection: the server rolled the transaction back itself.
    }
    throw EEngineError(refused);
  }
  // A transaction that sent nothing has nothing to commit.
  if (!queued && db_->DropDeferred()) return;
  try {
    if (queued && db_->DeferredCount() == 2) {
      // Nothing but the insert, queued behind the BEGIN: it goes alone and
      // the server commits it at once, as a program storing one record
      // would send it.
      db_->CommitDeferred();
      if (written.id != 0) stored_ = std::move(written);
      return;
    }
    // A transaction in which a step failed ends with ROLLBACK, not COMMIT.
    if (db_->Exec("COMMIT").Status() != "COMMIT") {
      stored_ = {};
      throw EEngineError(cannot + "a step of the transaction failed, so the server rolled it back; nothing of it was stored");
    }
    if (written.id != 0) stored_ = std::move(written);
  } catch (const PgError& error) {
    stored_ = {};
    if (error.Lost())
      throw EEngineError(cannot + "the connection to the server was lost while the changes were committed (" +
                         error.Reason() + "); they may or may not have reached the server");
    // An insert sent with the COMMIT that failed leaves the transaction
    // failed and open: the server skipped the COMMIT.
    if (queued) {
      try {
        db_->Exec("ROLLBACK");
      } catch (const PgError&) {
        // The failure that brought us here is the one to report.
      }
    }
    throw EEngineError(cannot + error.Reason());
  } catch (const EEngineError&) {
    // The queued insert was refused: nothing was stored, and a transaction
    // begun before it is failed and open.
    stored_ = {};
    if (queued) {
      try {
        db_->Exec("ROLLBACK");
      } catch (const PgError&) {
        // The refusal is the one to report.
      }
    }
    throw;
  }
}

bool PgTable::HoldMoment() {
  if (momentHeld_ || inTransaction_)
    throw EEngineError("Cannot hold the table '" + Shown() +
                       "' for a walk: " + (momentHeld_ ? "a walk holds it already" : "a write transaction is open"));
  // The BEGIN travels with the moment's first statement.
  try {
    db_->Defer("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  momentHeld_ = true;
  return true;
}

void PgTable::ReleaseMoment() noexcept {
  if (!momentHeld_) return;
  momentHeld_ = false;
  try {
    if (!db_->DropDeferred()) db_->Exec("COMMIT");
  } catch (...) {
    // A lost connection ended the transaction with it; the next operation
    // tells of the loss.
  }
}

std::optional<std::int64_t> PgTable::KeptCount() {
  try {
    return ReadKeptCount();
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
}

std::int64_t PgTable::CountRecords(const storage::FilterSql& filter) {
  std::vector<std::string> params;
  const std::string where = WhereClause(filter.conditions, params);
  std::int64_t count = 0;
  try {
    InSnapshot([&] { count = CountWhere(where, params); });
  } catch (const PgError& error) {
    Fail("Cannot read the table", error);
  }
  return count;
}

bool PgTable::RepairCount(std::string* why) noexcept {
  std::string reason;
  try {
    if (readOnly_)
      reason = whyReadOnly_.empty() ? "the table is open read-only" : whyReadOnly_;
    else if (momentHeld_)
      reason = "a walk is reading the table";
    else if (inTransaction_)
      reason = "a write transaction is open on the table";
    if (!reason.empty()) {
      if (why) *why = "Cannot repair the number of records of the table '" + Shown() + "': " + reason;
      return false;
    }
    bool begun = false;
    try {
      db_->Exec("BEGIN");
      begun = true;
      PgResult state = db_->Exec(
          "SELECT pg_has_role(c.relowner, 'USAGE'), "
          "(SELECT count(*) FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgenabled <> 'D' AND t.tgname = "
          "ANY($2::text[])), "
          "COALESCE(has_table_privilege(to_regclass($3)::oid, 'INSERT, UPDATE'), false) "
          "FROM pg_class c WHERE c.oid = $1::oid",
          {oid_, std::string("{") + kCountTriggers[0] + "," + kCountTriggers[1] + "," + kCountTriggers[2] + "}",
           countsTable_});
      const bool owner = state.Text(0, 0) == "t";
      bool triggers = state.Int(0, 1) == 3;
      if (owner || (triggers && state.Text(0, 2) == "t")) {
        // Writers wait while the records are counted, and the triggers add
        // their changes to the number counted: the number holds from the
        // commit on.
        db_->Exec("LOCK TABLE " + quoted_ + " IN SHARE MODE");
      }
      if (!triggers && owner) {
        // The triggers of an earlier version keep a number by name that
        // nothing reads any longer; whatever is left of the new ones is made
        // again.
        for (const char* trigger : kOldCountTriggers)
          db_->Exec("DROP TRIGGER IF EXISTS " + std::string(trigger) + " ON " + quoted_);
        for (const char* trigger : kCountTriggers)
          db_->Exec("DROP TRIGGER IF EXISTS " + std::string(trigger) + " ON " + quoted_);
        triggers = SetUpCounting(*db_, schema_, quoted_);
        if (!triggers) reason = "the counts table of its schema is another user's, who has not let you change it";
      } else if (!triggers) {
        reason = "its number of records is not kept by the triggers this program makes, and you do not own it";
      }
      const bool writable =
          db_->Exec("SELECT COALESCE(has_table_privilege(to_regclass($1)::oid, 'INSERT, UPDATE'), false)",
                    {countsTable_})
              .Text(0, 0) == "t";
      if (triggers && !writable) reason = "you have no permission to change " + countsTable_;
      if (!reason.empty()) {
        db_->Exec("ROLLBACK");
        if (why) *why = "Cannot repair the number of records of the table '" + Shown() + "': " + reason;
        return false;
      }
      db_->Exec("INSERT INTO " + countsTable_ + "(table_oid, n) VALUES($1::oid, (SELECT count(*) FROM " + quoted_ +
                    ")) ON CONFLICT (table_oid) DO UPDATE SET n = EXCLUDED.n",
                {oid_});
      if (db_->Exec("COMMIT").Status() != "COMMIT") throw PgError("the server rolled the repair back", "", false);
      begun = false;
      counted_ =
          db_->Exec("SELECT COALESCE(has_table_privilege(to_regclass($1)::oid, 'SELECT'), false)", {countsTable_})
              .Text(0, 0) == "t";
      return true;
    } catch (const PgError& error) {
      if (begun && !error.Lost()) {
        try {
          db_->Exec("ROLLBACK");
        } catch (const PgError&) {
          // The failure that brought us here is the one to report.
        }
      }
      reason = error.Lost() ? "the connection to the server was lost (" + error.Reason() + ")" : error.Reason();
    }
  } catch (...) {
    if (reason.empty()) reason = "the server could not be asked";
  }
  if (why) *why = "Cannot repair the number of records of the table '" + Shown() + "': " + reason;
  return false;
}

std::vector<storage::TableStore::Problem> PgTable::IntegrityProblems() {
  std::vector<Problem> problems;
  const std::string table = "The table '" + Shown() + "' ";
  try {
    InSnapshot([&] {
      // The triggers, by name, and whether each is enabled.
      PgResult triggers = db_->Exec(
          "SELECT w.name, t.tgenabled IS NOT NULL, COALESCE(t.tgenabled <> 'D', false) FROM unnest($2::text[]) AS "
          "w(name) "
          "LEFT JOIN pg_trigger t ON t.tgrelid = $1::oid AND t.tgname = w.name",
          {oid_,
           std::string("{qdb_notify,") + kCountTriggers[0] + "," + kCountTriggers[1] + "," + kCountTriggers[2] + "}"});
      bool counting = true;
      for (int row = 0; row < triggers.Rows(); ++row) {
        const std::string name(triggers.Text(row, 0));
        const bool notify = name == "qdb_notify";
        const std::string job = notify ? "tells other users of its changes" : "keeps its number of records";
        if (triggers.Text(row, 1) != "t") {
          problems.push_back({table + "has no trigger " + name + " (it " + job + ")", !notify});
        } else if (triggers.Text(row, 2) != "t") {
          problems.push_back({table + "has its trigger " + name + " disabled (it " + job + ")", !notify});
        } else {
          continue;
        }
        if (!notify) counting = false;
      }
      if (counting &&
          db_->Exec("SELECT COALESCE(has_table_privilege(to_regclass($1)::oid, 'SELECT'), false)", {countsTable_})
                  .Text(0, 0) == "t") {
        PgResult number = db_->Exec("SELECT n FROM " + countsTable_ + " WHERE table_oid = $1::oid", {oid_});
        if (number.Rows() != 1)
          problems.push_back({table + "has no row in " + countsTable_ + " (its number of records is not kept)", true});
      }
      // The server's own check of the key indexes, where it is installed.
      PgResult extension = db_->Exec(
          "SELECT quote_ident(n.nspname) FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE "
          "e.extname = 'amcheck'");
      if (extension.Rows() != 1) return;
      const std::string check = std::string(extension.Text(0, 0)) + ".bt_index_check(";
      PgResult indexes = db_->Exec(
          "SELECT i.indexrelid::text, c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a "
          "ON "
          "a.oid = c.relam WHERE i.indrelid = $1::oid AND a.amname = 'btree' ORDER BY c.relname",
          {oid_});
      for (int row = 0; row < indexes.Rows(); ++row) {
        // A refusal leaves the transaction usable for the next check.
        db_->Exec("SAVEPOINT qdb_index_check");
        try {
          db_->Exec("SELECT " + check + "$1::oid::regclass)", {std::string(indexes.Text(row, 0))});
          db_->Exec("RELEASE SAVEPOINT qdb_index_check");
        } catch (const PgError& error) {
          if (error.Lost()) throw;
          db_->Exec("ROLLBACK TO SAVEPOINT qdb_index_check");
          // Without the right to run the check there is nothing to say.
          if (error.SqlState() == "42501") continue;
          problems.push_back(
              {table + "has a damaged index " + std::string(indexes.Text(row, 1)) + " (" + error.Reason() + ")"});
        }
      }
    });
  } catch (const PgError& error) {
    Fail("Cannot check the table", error);
  }
  return problems;
}

}  // namespace qdb::server
