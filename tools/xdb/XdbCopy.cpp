// xdb copy: reads the source through the engine, as every other command
// does, and stores into a table made for the copy that nobody sees before it
// is complete.
#include "tools/xdb/XdbCopy.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "storage/DataImport.h"
#include "tools/xdb/NewTable.h"
#include "tools/xdb/XdbSupport.h"

namespace qdb::xdb {

namespace {

// Why the copy stops at a record the new table refuses.
[[noreturn]] void RefuseRecord(const std::string& from, std::int64_t record,
                               const storage::DataImport::Refusal& refusal) {
  std::string reason =
      "record " + std::to_string(record) + " of " + Quoted(from) + " cannot be stored: " + refusal.reason;
  if (refusal.sameKeyAs >= 0) reason += " (record " + std::to_string(refusal.sameKeyAs) + " has that key)";
  throw Exception(reason);
}

void TakeLateRefusals(storage::DataImport& import, const std::string& from) {
  for (const auto& [record, refusal] : import.TakeLateRefusals()) RefuseRecord(from, record, refusal);
}

}  // namespace

void CopyTable(const std::string& from, const std::string& to, std::ostream& out, const CopyOptions& options) {
  std::shared_ptr<IFileDataSet> source = OpenExisting(from);
  const storage::FieldList fields = DefinitionOf(*source);
  RequireMissing(to);
  const std::vector<std::string> names = FieldNames(*source);
  std::int64_t copied = 0;
  NewTable receiver(to, fields);
  // Whether the server may have committed: a lost answer to the commit
  // leaves that open, and the store's message says so.
  bool committing = false;
  try {
    std::vector<std::string> values(names.size());
    ForEachRecord(*source, [&](const std::vector<std::string_view>& cells) {
      for (std::size_t i = 0; i < cells.size(); ++i) values[i].assign(cells[i]);
      const storage::DataImport::Refusal refusal = receiver.Import().Add(values, ++copied);
      if (refusal.Refused()) RefuseRecord(from, copied, refusal);
      TakeLateRefusals(receiver.Import(), from);
      if (options.progress) options.progress(copied);
    });
    receiver.Import().Flush();
    TakeLateRefusals(receiver.Import(), from);
    source->Close();
    committing = OnServer(to);
    receiver.Finish();
  } catch (const std::exception& error) {
    std::string message = receiver.InTargetWords(error.what());
    receiver.Discard();
    if (!committing) message += "; nothing was copied to " + Quoted(to);
    throw Exception(message);
  }
  out << "Copied " << copied << (copied == 1 ? " record" : " records") << " from " << Shown(from) << " to " << Shown(to)
      << "\n";
}

}  // namespace qdb::xdb
