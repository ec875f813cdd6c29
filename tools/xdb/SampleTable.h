// The sample table "SystemMenu.XDB" that the test application shows: the
// menu entries of a small business system, one record per sub-menu.
#pragma once

#include <string>
#include <vector>

namespace qdb::xdb {

struct SampleField {
  const char* name;
  int size;
  bool key;
};

// The ten fields in table order; the first three are the key.
const std::vector<SampleField>& SampleFields();
// A dozen records, values in field order.
const std::vector<std::vector<std::string>>& SampleRows();

}  // namespace qdb::xdb
