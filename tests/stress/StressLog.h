// What the processes of the shared-table stress run report, and the check of
// their reports against the table they shared.
//
// Every value a worker writes is a token used once, so the stored changes of
// one field of one record must form a single chain: each starts from the
// value the one before it left, the first from the value the table started
// with, and the last leaves the value the table holds now. Two stored changes
// that started from the same value mean one overwrote the other unseen (a
// lost update); a chain that does not end at the table's value means the
// table holds a change nobody was told was stored, or lost one that was.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qdb::stress {

// A record that does not exist (before an insert, after a delete).
inline const std::string kAbsent = "<absent>";

// The table every run starts from: key ID ("R1" ... "Rn"), fields A, B, C.
inline const std::vector<std::string> kValueFields = {"A", "B", "C"};
std::string RecordKey(int n);
std::string InitialValue(int record, const std::string& field);

// One line of a worker's log.
struct Entry {
  enum Kind { Stored, Refused, Retried } kind = Stored;
  std::string record, field, oldValue, newValue;  // Stored
  std::string message;                            // Refused, Retried
  std::string worker;
};

std::string FormatStored(const std::string& record, const std::string& field, const std::string& oldValue,
                         const std::string& newValue);
std::string FormatMessage(Entry::Kind kind, const std::string& message);
// Parses a log's lines; a line that is not one of the three kinds is an error
// named in `errors`.
std::vector<Entry> ParseLog(const std::string& text, const std::string& worker, std::vector<std::string>& errors);

struct CheckResult {
  int stored = 0, refused = 0, retried = 0;
  std::vector<std::string> problems;  // empty when every rule held
};

// `finalValues` maps record key -> field -> value for every record the file
// holds now. `records` is the number of records the table started with.
CheckResult Check(const std::vector<Entry>& entries,
                  const std::map<std::string, std::map<std::string, std::string>>& finalValues, int records);

// Whether a refusal's message says clearly why and what to do: another
// user's change, a record not found, or a lock to try again; never the raw
// text of the storage library.
bool IsClearRefusal(const std::string& message);

}  // namespace qdb::stress
