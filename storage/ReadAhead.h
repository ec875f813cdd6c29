// Records read ahead of a cursor that steps forward: the next records of
// the view, read in one read transaction, so that a forward walk costs one
// file lock per batch instead of one record read per move.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/DataFile.h"

namespace qdb::storage {

class ReadAhead {
 public:
  // One batch: the record ids of consecutive view positions, each record
  // as read, and whether it was found (false when it was gone).
  struct Batch {
    std::vector<std::int64_t> ids;
    std::vector<StoredRecord> records;
    std::vector<char> found;
  };

  // Forgets every record held (the file or the view changed).
  void Clear();

  // How many records a batch starting at view `position` should read:
  // batches grow while a walk goes on where the last one ended, and start
  // small anywhere else.
  int BatchSize(int position);

  // Starts a batch for view positions first, first + 1, ...: the caller
  // fills it (its buffers are reused from batch to batch) and then seals it
  // with the file's change marker read in the same read transaction. Until
  // then nothing is held.
  Batch& Start(int first);
  void Seal(std::int64_t dataVersion);

  // Whether the record with `id` at view `position` is held, not yet
  // handed out, and still what a read would answer: `dataVersion`, the
  // file's change marker as just read, is the one read with the batch.
  bool Holds(int position, std::int64_t id, std::int64_t dataVersion) const;
  // Hands out a held record (Holds answered true) once: a later look at the
  // same position reads the file again. Answers false when the record was
  // gone at the time of the batch.
  bool Take(int position, StoredRecord& out);

 private:
  static constexpr int kFirstBatch = 16;
  static constexpr int kLargestBatch = 512;
  static constexpr std::int64_t kTaken = 0;  // record ids start at 1

  Batch batch_;
  int first_ = 0;
  bool sealed_ = false;
  std::int64_t dataVersion_ = 0;
  int nextSize_ = kFirstBatch;
  int walkEnd_ = -1;  // the position after the last batch read
};

}  // namespace qdb::storage
