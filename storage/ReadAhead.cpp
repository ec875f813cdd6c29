// Read-ahead bookkeeping.
#include "storage/ReadAhead.h"

#include <algorithm>
#include <utility>

namespace qdb::storage {

void ReadAhead::Clear() {
  sealed_ = false;
  batch_.ids.clear();
  walkEnd_ = -1;
  nextSize_ = kFirstBatch;
}

int ReadAhead::BatchSize(int position) {
  nextSize_ = position == walkEnd_ ? std::min(nextSize_ * 2, kLargestBatch) : kFirstBatch;
  return nextSize_;
}

ReadAhead::Batch& ReadAhead::Start(int first) {
  sealed_ = false;
  first_ = first;
  batch_.ids.clear();
  return batch_;
}

void ReadAhead::Seal(std::int64_t dataVersion) {
  dataVersion_ = dataVersion;
  sealed_ = true;
  walkEnd_ = first_ + static_cast<int>(batch_.ids.size());
}

bool ReadAhead::Holds(int position, std::int64_t id, std::int64_t dataVersion) const {
  if (!sealed_ || dataVersion != dataVersion_) return false;
  const int index = position - first_;
  return index >= 0 && index < static_cast<int>(batch_.ids.size()) &&
         batch_.ids[static_cast<std::size_t>(index)] == id;
}

bool ReadAhead::Take(int position, StoredRecord& out) {
  const auto index = static_cast<std::size_t>(position - first_);
  // Swapped, not copied: the caller's old buffers come back into a slot
  // that is never read again, and the next batch reuses them.
  std::swap(out, batch_.records[index]);
  batch_.ids[index] = kTaken;
  return batch_.found[index] != 0;
}

}  // namespace qdb::storage
