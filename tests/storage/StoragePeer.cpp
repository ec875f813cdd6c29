// A second user of a data file for the storage tests, run as its own
// process. Tables have one key field; records are found by its value.
//
//   storage_peer set FILE KEY FIELD VALUE   edits one field of a record
//   storage_peer delete FILE KEY            deletes a record
//   storage_peer append FILE FIRST          appends records FIRST, FIRST+1, ...
//                                           forever, printing each number once
//                                           its Post has returned true
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"

namespace {

using qdb::IFileDataSet;

int Usage() {
  std::fprintf(stderr, "usage: storage_peer set FILE KEY FIELD VALUE | delete FILE KEY | append FILE FIRST\n");
  return 2;
}

// The key text of a one-field key: the value padded to the field's size.
std::string KeyText(IFileDataSet& engine, const std::string& key) {
  std::string text = key;
  const int size = engine.GetFieldSize(engine.GetFieldName(0)).AsInteger();
  while (static_cast<int>(text.size()) < size) text += ' ';
  return text;
}

void Find(IFileDataSet& engine, const std::string& key) {
  if (!engine.FindRecord(KeyText(engine, key)).AsBoolean()) throw qdb::EEngineError("no record " + key);
}

int Run(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  qdb::RegisterStorageEngine();
  auto engine = qdb::CoFileDataSet::Create();
  engine->SetAccessUser("peer");
  engine->SetAccessFile(argv[2]);
  if (!engine->Open().AsBoolean()) {
    std::fprintf(stderr, "%s\n", engine->GetLastError().AsString().c_str());
    return 1;
  }
  if (command == "set" && argc == 6) {
    Find(*engine, argv[3]);
    engine->Edit();
    engine->SetFieldValue(argv[4], argv[5]);
    return engine->Post().AsBoolean() ? 0 : 1;
  }
  if (command == "delete" && argc == 4) {
    Find(*engine, argv[3]);
    engine->Delete();
    return 0;
  }
  if (command == "append" && argc == 4) {
    const std::string keyField = engine->GetFieldName(0).AsString();
    for (long number = std::atol(argv[3]);; ++number) {
      engine->Append();
      engine->SetFieldValue(keyField, std::to_string(number));
      if (!engine->Post().AsBoolean()) return 1;
      // One write per line, so a kill never leaves half a number printed.
      const std::string line = std::to_string(number) + "\n";
      if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "storage_peer: %s\n", error.what());
    return 1;
  }
}
