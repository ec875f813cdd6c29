// Storing many records into a data file at once, all or nothing: every
// record is checked as a post checks it, and all of them go into the file in
// one write transaction, so a refused import leaves the file as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/DataFile.h"
#include "storage/FieldList.h"
#include "storage/SqlSeam.h"

namespace qdb::storage {

class DataImport {
 public:
  // Opens an existing data file for writing. Raises EEngineError with the
  // engine's reason when it cannot be opened, or can only be read.
  explicit DataImport(const std::string& path, const SqlOpener& opener = SqliteOpener());
  // The same for the table at `location`, wherever `stores` finds it.
  DataImport(const std::string& location, const StoreOpener& stores);
  // Without Commit, nothing added reaches the file.
  ~DataImport();
  DataImport(const DataImport&) = delete;
  DataImport& operator=(const DataImport&) = delete;

  const FieldList& Fields() const { return file_->Fields(); }

  // Why a record was not stored.
  struct Refusal {
    std::string reason;  // in the engine's words; empty when it was stored
    bool duplicateKey = false;
    // For a duplicate key: the tag of the record added before with that
    // key, or -1 when the record with that key was in the file already.
    std::int64_t sameKeyAs = -1;
    bool Refused() const { return !reason.empty(); }
  };

  // Checks one record (its values in field order) as a post does and, when
  // it passes, takes it for storing inside the import's write transaction,
  // begun with the first record. Records are stored a batch at a time, so a
  // duplicate key shows later, among LateRefusals(). The values lose their
  // trailing blanks, as the engine stores them; `values` is left holding
  // the right number of values of no meaning, for the caller to fill again.
  // `tag` names the record for a later duplicate of its key. Raises
  // EEngineError when the file itself fails (busy, disk full).
  Refusal Add(std::vector<std::string>& values, std::int64_t tag);
  // Stores the records taken and not yet stored.
  void Flush();
  // The records refused for a duplicate key since the last call, with their
  // tags, in the order taken.
  std::vector<std::pair<std::int64_t, Refusal>> TakeLateRefusals() { return std::exchange(late_, {}); }

  // Stores what is left (Flush) and makes every stored record durable at
  // once; raises EEngineError when that fails (nothing is then stored).
  // Refused records found by that last Flush are not stored: call Flush
  // and look at TakeLateRefusals() first.
  void Commit();

  // The number of records stored so far.
  std::int64_t Stored() const { return static_cast<std::int64_t>(added_.size()); }

 private:
  // Why the values cannot be stored (empty when they can), without looking
  // at the file.
  std::string Check(std::vector<std::string>& values) const;
  // The tag of the added record holding the key of these values; -1 when
  // the record holding it was in the file before.
  std::int64_t TagOfKey(const std::vector<std::string>& values);

  std::unique_ptr<TableStore> file_;
  std::unique_ptr<TableStore::WriteTransaction> transaction_;
  // The id and tag of every stored record, in the order stored; ids grow,
  // so the record behind a duplicate key is found by a binary search.
  std::vector<std::pair<std::int64_t, std::int64_t>> added_;
  // Records taken and not yet stored (the first takenCount_ of taken_, whose
  // buffers are reused batch after batch), with their tags.
  std::vector<std::vector<std::string>> taken_;
  std::vector<std::int64_t> takenTags_;
  std::size_t takenCount_ = 0;
  std::vector<std::int64_t> ids_;
  std::vector<std::pair<std::int64_t, Refusal>> late_;
};

}  // namespace qdb::storage
