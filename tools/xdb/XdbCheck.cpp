// xdb check: the store's own checks, every record read in one moment, and
// the kept record count against the records.
#include "tools/xdb/XdbCheck.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/Exceptions.h"
#include "server/ServerStores.h"
#include "storage/SqlSeam.h"
#include "storage/TableStore.h"
#include "tools/xdb/TextTable.h"
#include "tools/xdb/XdbSupport.h"

namespace qdb::xdb {

namespace {

// Records read at once while the moment is held.
constexpr std::size_t kBatch = 512;
// Problems of single records listed before only their number is given.
constexpr std::size_t kListedRecordProblems = 20;

// SQLite's integrity check of a data file that the store refused to open,
// read as the file lies on disk: it may say what the refusal could not.
std::vector<std::string> RawIntegrityCheck(const std::string& path) {
  std::vector<std::string> lines;
  try {
    // The store refused this file, so SQLite opens it directly.
    std::unique_ptr<storage::ISqlConnection> db = storage::SqliteOpener()(path, storage::SqlOpenMode::Snapshot);
    auto check = db->Prepare("PRAGMA integrity_check");
    while (check->Step()) {
      const std::string line(check->ColumnText(0));
      // A healthy database answers a single "ok" row, so an empty result means SQLite found
      // nothing wrong.
      if (line != "ok") lines.push_back("SQLite's integrity check: " + line);
    }
  } catch (const storage::SqlError& error) {
    // A failure to run is reported as one more line, not thrown, so the caller can still report
    // the refusal.
    lines.push_back(std::string("SQLite's integrity check could not run: ") + error.what());
  }
  return lines;
}

// What is wrong with one record as the engine would serve it; empty when
// nothing is.
std::string RecordProblem(const storage::FieldList& fields, std::int64_t id, const storage::StoredRecord& record) {
  // Damage the store found takes precedence, and only the first problem per record is returned.
  if (!record.damage.empty()) return record.damage;
  for (int i = 0; i < fields.Count(); ++i) {
    if (!record.values[static_cast<std::size_t>(i)].empty()) continue;
    // The key test comes first, so a blank field that is both key and NOT NULL is reported as a
    // key.
    if (fields[i].isKey)
      return "the record with id " + std::to_string(id) + " has a blank key field '" + fields[i].name + "'";
    if (fields[i].notNull)
      return "the record with id " + std::to_string(id) + " has a blank NOT NULL field '" + fields[i].name + "'";
  }
  return {};
}

struct Findings {
  // Kept apart from countProblems so that the exit status can tell mendable findings from the
  // others.
  std::vector<std::string> problems;  // what --repair cannot mend
  std::size_t recordProblems = 0;
  std::int64_t listed = 0;   // ids the key order lists
  std::int64_t counted = 0;  // records the table holds, counted
  std::optional<std::int64_t> kept;
  std::vector<std::string> countProblems;  // what --repair mends
};

Findings ReadWhole(storage::TableStore& store) {
  Findings found;
  for (storage::TableStore::Problem& problem : store.IntegrityProblems()) {
    // Count problems are the only kind --repair can mend, so they are sorted out here.
    if (problem.ofTheCount)
      found.countProblems.push_back(std::move(problem.text));
    else
      found.problems.push_back(std::move(problem.text));
  }
  // The moment is held before listing ids, so the list, the reads and the count all see the same
  // table; every path out releases it.
  store.HoldMoment();
  try {
    const std::vector<std::int64_t> ids = store.ListIds(storage::FilterSql{});
    found.listed = static_cast<std::int64_t>(ids.size());
    std::vector<std::int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // Sorting a copy brings duplicates together. For example, ids {5,3,5} sort to {3,5,5}, and
    // adjacent_find finds the 5s.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      found.problems.push_back("the key order lists a record more than once");
    std::vector<storage::StoredRecord> records;
    std::vector<char> present;
    auto note = [&](std::string problem) {
      // Every problem is counted, but only the first 20 are listed. With 25, the output lists 20
      // and adds "and 5 more records like those".
      if (found.recordProblems++ < kListedRecordProblems) found.problems.push_back(std::move(problem));
    };
    // 1300 ids are read as 0..511, 512..1023 and 1024..1299.
    for (std::size_t start = 0; start < ids.size(); start += kBatch) {
      const std::vector<std::int64_t> batch(
          ids.begin() + static_cast<std::ptrdiff_t>(start),
          ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kBatch)));
      store.ReadBatch(batch, storage::FilterSql{}, false, records, present);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        // present and records run parallel to batch, index for index.
        if (!present[i]) {
          note("the record with id " + std::to_string(batch[i]) + " is listed in key order but cannot be read");
          continue;
        }
        std::string problem = RecordProblem(store.Fields(), batch[i], records[i]);
        if (!problem.empty()) note(std::move(problem));
      }
    }
    if (found.recordProblems > kListedRecordProblems)
      found.problems.push_back("and " + std::to_string(found.recordProblems - kListedRecordProblems) +
                               " more records like those");
    found.counted = store.CountRecords(storage::FilterSql{});
    // A mismatch means the key order and the table disagree about which records exist.
    if (found.counted != found.listed)
      found.problems.push_back("the key order lists " + std::to_string(found.listed) + " records; the table holds " +
                               std::to_string(found.counted));
    // Empty when the store keeps no count, and then no count comparison is made.
    found.kept = store.KeptCount();
  } catch (...) {
    try {
      // Release is still attempted so the moment is not left held. An engine error from it is
      // dropped, and the original exception is rethrown.
      store.ReleaseMoment();
    } catch (const EEngineError&) {
      // The failure that stopped the check is the one to report.
    }
    throw;
  }
  store.ReleaseMoment();
  return found;
}

std::string Records(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

}  // namespace

int CheckTable(const std::string& table, const CheckOptions& options, std::ostream& out) {
  RequireFile(table);
  const std::string shown = Quoted(table);
  std::unique_ptr<storage::TableStore> store;
  try {
    // The second argument is set only when --repair is not asked for. The field-list callback
    // returns an empty list.
    store = server::ServerOrFileStores()(table, !options.repair, [] { return storage::FieldList(); });
  } catch (const EEngineError& error) {
    out << "Checked " << shown << ": it cannot be opened\n  " << Printable(error.Message()) << "\n";
    // The raw SQLite check applies only to a data file, not to a server table.
    if (!OnServer(table))
      for (const std::string& line : RawIntegrityCheck(table)) out << "  " << Printable(line) << "\n";
    return 1;
  }
  const Findings found = ReadWhole(*store);
  // The count is wrong either when the store itself says so or when the kept count differs from
  // the records counted.
  const bool countWrong = !found.countProblems.empty() || (found.kept && *found.kept != found.counted);
  out << "Checked " << shown << ": " << Records(found.counted) << "\n";
  for (const std::string& problem : found.problems) out << "  " << Printable(problem) << "\n";
  for (const std::string& problem : found.countProblems) out << "  " << Printable(problem) << "\n";
  if (found.kept && *found.kept != found.counted)
    out << "  the kept record count says " << *found.kept << "; the table holds " << Records(found.counted) << "\n";
  if (found.problems.empty() && !countWrong) {
    out << "No problems found.\n";
    return 0;
  }
  bool repaired = false;
  if (countWrong) {
    if (options.repair) {
      std::string why;
      // RepairCount fills why only when it fails, and why is printed then.
      repaired = store->RepairCount(&why);
      if (repaired)
        out << "Repaired: the kept record count is now " << found.counted << "\n";
      else
        out << "Cannot repair the record count: " << Printable(why) << "\n";
    } else {
      out << "The records are shown as they are whatever the count says; 'xdb check " << Shown(table)
          << " --repair' puts the count right.\n";
    }
  }
  // Status 0 needs no unmendable problems and a count that is right or was repaired. For example,
  // a kept count of 9 against 10 records gives 1 without --repair and 0 after a successful repair.
  return found.problems.empty() && (!countWrong || repaired) ? 0 : 1;
}

}  // namespace qdb::xdb
