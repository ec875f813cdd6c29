// What a provider and a client dataset exchange: the rows of a source
// dataset with their field descriptions, and the changes to apply back with
// the outcome of each.
#pragma once

#include <string>
#include <vector>

#include "db/DataSet.h"
#include "db/FieldDefs.h"
#include "db/PackedRow.h"

namespace qdb {

struct TFieldDesc {
  std::string Name;
  TFieldType DataType = ftString;
  int Size = 0;
  bool Required = false;
};

struct TDataPacket {
  std::vector<TFieldDesc> Fields;
  std::vector<TPackedRow> Rows;
};

// One change: Before holds the values before it (empty for an insert),
// After the values after it (empty for a delete).
struct TDeltaRow {
  TUpdateKind Kind = ukModify;
  TPackedRow Before;
  TPackedRow After;
};

struct TDeltaPacket {
  std::vector<TFieldDesc> Fields;
  std::vector<TDeltaRow> Rows;
};

enum class TApplyStatus { Applied, Failed, NotAttempted };

struct TApplyResult {
  TApplyStatus Status = TApplyStatus::NotAttempted;
  std::string Message;  // why a row failed
};

}  // namespace qdb
