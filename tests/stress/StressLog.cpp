// Worker log lines and the check of a stress run.
#include "tests/stress/StressLog.h"

#include <set>
#include <sstream>

namespace qdb::stress {
namespace {

// Messages may hold line breaks; a log line may not.
std::string Escape(const std::string& text) {
  // Escaping tabs as well as line breaks keeps a message one field: FormatMessage joins it to its
  // kind with a tab, and ParseLog accepts a message line only when SplitTabs finds exactly two
  // parts. ParseLog does not undo the escape, so "a\tb" is kept as the backslash form.
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Always returns at least one part, so parts[0] exists even for a line with no tab. Adjacent or
// trailing tabs yield empty parts: "a\tb\t" gives {"a", "b", ""}.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// RecordKey(3) gives "R3", the ID that CreateTable writes for the third record.
std::string RecordKey(int n) { return std::string("R").append(std::to_string(n)); }

std::string InitialValue(int record, const std::string& field) {
  return "init-" + std::to_string(record) + "-" + field;
}

// The values are joined unescaped, so ParseLog keeps this line only while none of the four values
// holds a tab (five parts exactly).
std::string FormatStored(const std::string& record, const std::string& field, const std::string& oldValue,
                         const std::string& newValue) {
  return "stored\t" + record + "\t" + field + "\t" + oldValue + "\t" + newValue;
}

// Every kind other than Refused is written as "retried".
std::string FormatMessage(Entry::Kind kind, const std::string& message) {
  return std::string(kind == Entry::Refused ? "refused\t" : "retried\t") + Escape(message);
}

std::vector<Entry> ParseLog(const std::string& text, const std::string& worker, std::vector<std::string>& errors) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Skipping blank lines means the final newline after the last entry adds no error.
    if (line.empty()) continue;
    const std::vector<std::string> parts = SplitTabs(line);
    Entry entry;
    entry.worker = worker;
    // Exact part counts are checked so that a line with extra or missing tabs is reported in
    // `errors` rather than half parsed.
    if (parts[0] == "stored" && parts.size() == 5) {
      entry.kind = Entry::Stored;
      entry.record = parts[1];
      entry.field = parts[2];
      entry.oldValue = parts[3];
      entry.newValue = parts[4];
    } else if ((parts[0] == "refused" || parts[0] == "retried") && parts.size() == 2) {
      entry.kind = parts[0] == "refused" ? Entry::Refused : Entry::Retried;
      entry.message = parts[1];
    } else {
      errors.push_back(worker + ": a log line that is none of the kinds: " + line);
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The raw storage texts are tested first and win: "database is locked; try again" is unclear even
// though it contains "try again".
bool IsClearRefusal(const std::string& message) {
  if (Contains(message, "database is locked") || Contains(message, "SQLITE")) return false;
  // The grid's conflict message: the record was changed by another user.
  return Contains(message, "已經被其他使用者修改過了") || Contains(message, "changed by another user") ||
         Contains(message, "deleted by another user") || Contains(message, "Record not found") ||
         Contains(message, "try again") || Contains(message, "already exists");
}

CheckResult Check(const std::vector<Entry>& entries,
                  const std::map<std::string, std::map<std::string, std::string>>& finalValues, int records) {
  CheckResult result;
  // record -> field -> (the value a change started from -> the change);
  // changes from kAbsent (inserts) are kept apart, as a record may be
  // inserted again after each delete.
  std::map<std::string, std::map<std::string, std::map<std::string, const Entry*>>> changes;
  std::map<std::string, std::map<std::string, std::vector<const Entry*>>> inserts;
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case Entry::Stored: {
        ++result.stored;
        // Inserts all start from kAbsent and a record may be inserted again after each delete, so
        // keying them by old value would wrongly report a second insert as a lost update.
        if (entry.oldValue == kAbsent) {
          inserts[entry.record][entry.field].push_back(&entry);
          break;
        }
        auto& from = changes[entry.record][entry.field];
        // emplace keeps the first entry for an old value. Since each token is written once, a
        // second change from the same value means both writers began from one version.
        auto [it, fresh] = from.emplace(entry.oldValue, &entry);
        if (!fresh)
          result.problems.push_back("lost update: " + it->second->worker + " and " + entry.worker + " both stored " +
                                    entry.record + "." + entry.field + " starting from '" + entry.oldValue +
                                    "' ('" + it->second->newValue + "', '" + entry.newValue + "')");
        break;
      }
      case Entry::Refused:
        ++result.refused;
        if (!IsClearRefusal(entry.message))
          result.problems.push_back(entry.worker + " was refused with an unclear message: " + entry.message);
        break;
      case Entry::Retried:
        ++result.retried;
        if (!IsClearRefusal(entry.message))
          result.problems.push_back(entry.worker + " retried after an unclear message: " + entry.message);
        break;
    }
  }
  // Records checked are the starting ones, those the file holds now, and those ever inserted, so a
  // record only inserted and then deleted is still walked.
  std::set<std::string> keys;
  for (int n = 1; n <= records; ++n) keys.insert(RecordKey(n));
  for (const auto& [record, fields] : finalValues) keys.insert(record);
  for (const auto& [record, fields] : inserts) keys.insert(record);
  for (const std::string& record : keys) {
    for (const std::string& field : kValueFields) {
      // Each life of the record starts from its initial value or from an
      // insert, and follows the changes until a delete ends it or it is the
      // life the file holds now.
      std::vector<std::string> starts;
      for (int n = 1; n <= records; ++n)
        if (RecordKey(n) == record) starts.push_back(InitialValue(n, field));
      for (const Entry* insert : inserts[record][field]) starts.push_back(insert->newValue);
      // The walk erases each change it follows, so whatever is left afterwards started from a
      // value no chain reached.
      auto from = changes[record][field];
      std::vector<std::string> living;  // where the lives that were never deleted end
      for (std::string value : starts) {
        // `seen` stops a chain that loops back (x1 to x2, x2 to x1). A delete ends a chain at
        // kAbsent, which never appears as a key here.
        for (std::set<std::string> seen{value};;) {
          auto it = from.find(value);
          if (it == from.end()) break;
          value = it->second->newValue;
          from.erase(it);
          if (!seen.insert(value).second) break;
        }
        if (value != kAbsent) living.push_back(value);
      }
      for (const auto& [oldValue, entry] : from)
        result.problems.push_back(entry->worker + " stored " + record + "." + field + " = '" + entry->newValue +
                                  "' starting from '" + oldValue + "', which the field never held");
      // A record missing from the file counts as kAbsent. A record present without this field
      // counts as an empty string.
      std::string now = kAbsent;
      if (auto r = finalValues.find(record); r != finalValues.end()) {
        auto f = r->second.find(field);
        now = f != r->second.end() ? f->second : std::string();
      }
      const bool holds = now != kAbsent;
      // With the record absent, no life may survive; with it present, exactly one must, ending at
      // the file's value. Example: init to x1 to x2 with A = "x2" gives living {x2} and passes;
      // reporting only init to x1 gives living {x1} against "x2", a problem.
      if (living.size() > (holds ? 1u : 0u) || (holds && (living.empty() || living.front() != now))) {
        std::string ends;
        for (const std::string& v : living) ends += " '" + v + "'";
        result.problems.push_back(record + "." + field + " holds '" + now +
                                  "' but the changes reported stored leave" + (ends.empty() ? " nothing" : ends));
      }
    }
  }
  return result;
}

}  // namespace qdb::stress
