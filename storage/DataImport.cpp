// Checked bulk storing of records in one write transaction.
#include "storage/DataImport.h"

#include <algorithm>
#include <string_view>

#include "core/Exceptions.h"
#include "storage/Text.h"

namespace qdb::storage {

// Opens the file at `path` through the data file store opener and continues in the constructor
// below.
DataImport::DataImport(const std::string& path, const SqlOpener& opener) : DataImport(path, FileStores(opener)) {}

DataImport::DataImport(const std::string& location, const StoreOpener& stores)
    : file_(stores(location, /*readOnly=*/false, [] { return FieldList(); })) {
  // An import only ever writes, so a file that could only be opened for reading ends it here, with
  // the store's reason.
  if (file_->ReadOnly()) throw EEngineError("Cannot import into '" + file_->Path() + "': " + file_->WhyReadOnly());
}

DataImport::~DataImport() {
  // The transaction rolls back before the file closes.
  transaction_.reset();
}

// Strips trailing blanks from `values` in place and returns an empty string when the record
// passes. The blank checks run only after every field passed the text checks, so a bad value in a
// later field is reported before a blank key in an earlier one.
std::string DataImport::Check(std::vector<std::string>& values) const {
  const FieldList& fields = file_->Fields();
  // The same checks, in the same order and words, as setting a field value
  // and then posting the record.
  for (int i = 0; i < fields.Count(); ++i) {
    std::string& value = values[static_cast<std::size_t>(i)];
    const FieldDef& field = fields[i];
    if (!IsValidUtf8(value)) return "The value for field '" + field.name + "' is not valid UTF-8 text";
    if (value.find('\0') != std::string::npos)
      return "The value for field '" + field.name + "' holds a NUL character, which no value can hold";
    value.resize(StripTrailingBlanks(value).size());
    const std::size_t length = CodePointCount(value);
    // The length is counted in code points after stripping, so "ab  " fits a field of size 2.
    if (length > static_cast<std::size_t>(field.size))
      return "The value for field '" + field.name + "' is " + std::to_string(length) +
             " characters long; the field holds at most " + std::to_string(field.size);
  }
  for (int i = 0; i < fields.Count(); ++i) {
    if (!values[static_cast<std::size_t>(i)].empty()) continue;
    const FieldDef& field = fields[i];
    if (field.isKey) return "Field '" + field.name + "' is a key field and must not be blank";
    if (field.notNull) return "Field '" + field.name + "' must not be blank";
  }
  return {};
}

// Returns the caller's tag of the record in this import that already holds these key values, or -1
// when no stored record has them or that record was not added by this import.
std::int64_t DataImport::TagOfKey(const std::vector<std::string>& values) {
  std::vector<std::string_view> key;
  for (const int position : file_->Fields().KeyPositions()) key.push_back(values[static_cast<std::size_t>(position)]);
  std::int64_t id = 0;
  StoredRecord stored;
  if (!file_->FindByKey(key, id, stored)) return -1;
  // The binary search assumes `added_` ascends by id.
  auto at =
      std::lower_bound(added_.begin(), added_.end(), id,
                       [](const std::pair<std::int64_t, std::int64_t>& a, std::int64_t b) { return a.first < b; });
  return at != added_.end() && at->first == id ? at->second : -1;
}

// The accepted record is swapped into a reused slot, so `values` comes back holding that slot's
// old contents. Duplicate keys show up only when the batch is stored, in `late_`, not in the
// refusal returned here.
DataImport::Refusal DataImport::Add(std::vector<std::string>& values, std::int64_t tag) {
  const std::size_t fieldCount = static_cast<std::size_t>(file_->Fields().Count());
  if (values.size() != fieldCount) throw EEngineError("DataImport::Add: a record needs one value per field");
  Refusal refusal;
  refusal.reason = Check(values);
  if (refusal.Refused()) return refusal;
  // Slots are made once and reused after each flush.
  if (taken_.size() <= takenCount_) {
    taken_.emplace_back(fieldCount);
    takenTags_.push_back(0);
  }
  taken_[takenCount_].swap(values);
  takenTags_[takenCount_++] = tag;
  if (takenCount_ == static_cast<std::size_t>(file_->InsertBatchSize())) Flush();
  return refusal;
}

void DataImport::Flush() {
  if (takenCount_ == 0) return;
  // The write transaction opens with the first batch and stays open across later batches until
  // Commit.
  if (!transaction_) transaction_ = std::make_unique<TableStore::WriteTransaction>(*file_);
  ids_.clear();
  // A false answer means a key was taken. The savepoint left the transaction as it was, so the
  // rows can be retried.
  if (file_->InsertMany(taken_, takenCount_, ids_)) {
    for (std::size_t i = 0; i < takenCount_; ++i) added_.emplace_back(ids_[i], takenTags_[i]);
  } else {
    // A key in the batch is taken: one by one, to learn which records.
    for (std::size_t i = 0; i < takenCount_; ++i) {
      try {
        added_.emplace_back(file_->Insert(taken_[i]), takenTags_[i]);
      } catch (const EEngineError& error) {
        // Only a duplicate key is a refusal of the record: any other
        // failure (busy, a full disk) ends the import.
        if (file_->Fields().KeyPositions().empty() || error.Message().rfind("Duplicate key:", 0) != 0) throw;
        Refusal refusal;
        refusal.reason = error.Message();
        refusal.duplicateKey = true;
        refusal.sameKeyAs = TagOfKey(taken_[i]);
        late_.emplace_back(takenTags_[i], std::move(refusal));
      }
    }
  }
  takenCount_ = 0;
}

void DataImport::Commit() {
  Flush();
  // When no record was ever taken, no transaction exists and nothing is committed.
  if (!transaction_) return;
  transaction_->Commit();
  transaction_.reset();
}

}  // namespace qdb::storage
