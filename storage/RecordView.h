// The records of an open table in view order (key order, filter applied):
// an array of record ids, so that a record number is an index and every
// positional move costs the same on a million records as on ten.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace qdb::storage {

class RecordView {
 public:
  void Assign(std::vector<std::int64_t> ids);
  void Clear() { Assign({}); }

  int Count() const { return static_cast<int>(ids_.size()); }
  std::int64_t IdAt(int position) const { return ids_[static_cast<std::size_t>(position)]; }
  const std::vector<std::int64_t>& Ids() const { return ids_; }

  // The position of a record id, or -1. The first call after a rebuild
  // sorts an id index (n log n); later calls are binary searches.
  int PositionOf(std::int64_t id) const;

  void Insert(int position, std::int64_t id);
  void Erase(int position);

 private:
  std::vector<std::int64_t> ids_;
  // (id, position) sorted by id; built on demand and kept up to date by
  // Insert and Erase once built.
  mutable std::vector<std::pair<std::int64_t, int>> byId_;
  mutable bool byIdBuilt_ = false;
};

}  // namespace qdb::storage
