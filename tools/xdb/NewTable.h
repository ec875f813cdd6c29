// A table that xdb makes and fills, and that nobody sees before it is
// complete: what `copy` and `import --create` store into.
#pragma once

#include <memory>
#include <string>

#include "engine/Brevix_TLB.h"
#include "storage/DataImport.h"
#include "storage/FieldList.h"
#include "storage/TableStore.h"

namespace qdb::xdb {

// The field definitions of an engine's table (open, or only defined), in
// field order. Raises Exception for a definition a table cannot take.
storage::FieldList DefinitionOf(IFileDataSet& engine);

// A new, empty table at `to` with the fields given, that takes records in
// one write transaction and appears at its location only when Finish
// succeeds. A data file is built under a temporary name beside `to` and
// renamed into place (never over a file made meanwhile); a server table is
// made inside the server transaction that stores the records. Destroyed
// unfinished, it leaves nothing behind. Raises Exception when the table
// cannot be made.
class NewTable {
 public:
  NewTable(const std::string& to, const storage::FieldList& fields);
  ~NewTable() { Discard(); }
  NewTable(const NewTable&) = delete;
  NewTable& operator=(const NewTable&) = delete;

  storage::DataImport& Import() { return *import_; }

  // Commits what Import() stored and makes the table visible at its
  // location.
  void Finish();

  // Drops what was made: the open transaction rolls back, the store closes,
  // a temporary data file goes.
  void Discard() noexcept;

  // A message that names the temporary file, naming the table it stands
  // for instead.
  std::string InTargetWords(std::string message) const;

 private:
  void PutFileInPlace();

  std::string to_;
  std::string temporary_;                 // a data file's name while it is built
  storage::TableStore* store_ = nullptr;  // owned by import_
  std::unique_ptr<storage::DataImport> import_;
};

}  // namespace qdb::xdb
