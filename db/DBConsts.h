// The dataset framework's user messages, in one place so that callers and
// tests compare against the same text.
#pragma once

#include <string>

namespace qdb::dbconsts {

// Each helper puts the field name in single quotes inside the message, so FieldNotFound("Price")
// gives "Field 'Price' not found".
inline std::string FieldNotFound(const std::string& name) { return "Field '" + name + "' not found"; }
inline std::string FieldRequired(const std::string& name) { return "Field '" + name + "' must have a value"; }
inline std::string FieldReadOnly(const std::string& name) { return "Field '" + name + "' cannot be modified"; }
// The size is written in decimal by std::to_string, so FieldTooLong("Code", 10) gives "Value of
// field 'Code' is longer than 10 characters".
inline std::string FieldTooLong(const std::string& name, int size) {
  return "Value of field '" + name + "' is longer than " + std::to_string(size) + " characters";
}
inline std::string FieldTypeUnsupported(const std::string& name) { return "Field '" + name + "' is of an unsupported type"; }
inline std::string FieldHasNoDataSet(const std::string& name) { return "Field '" + name + "' has no dataset"; }

// The fixed messages are constant pointers to string literals. TDataSet raises DataSetReadOnly
// from CheckCanModify, DataSetClosed from CheckActive and DataSetOpen from CheckInactive.
inline const char* const DataSetReadOnly = "Cannot modify a read-only dataset";
inline const char* const NotEditing = "Dataset not in edit or insert mode";
inline const char* const DataSetClosed = "Cannot perform this operation on a closed dataset";
inline const char* const DataSetOpen = "Cannot perform this operation on an open dataset";
inline const char* const DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline const char* const RecordNotFound = "Record not found";
inline const char* const KeyValueCount = "The number of key values does not match the number of key fields";
inline const char* const TooManyValues = "More values than fields";
inline const char* const MustApplyUpdates = "Must apply updates before refreshing data";
// TClientDataSet raises this when it opens with no provider and without CreateDataSet or
// LoadPacket.
inline const char* const NoDataProvider = "Missing data provider or data packet";
inline const char* const ProviderNoDataSet = "Missing DataSet property";

}  // namespace qdb::dbconsts
