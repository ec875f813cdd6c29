// Damaged data files. The input is the bytes of a data file. It is opened
// read-only and then read-write; a file the engine accepts is walked by
// record number and by Next with every field read, and what is served must
// hold together: the same record both ways, no value longer than its field,
// and a read-only open leaves the file's bytes as they were. A file that
// SQLite itself finds sound (integrity_check) but whose contents break the
// engine's rules must not serve two records with one key either; inside a
// broken SQLite structure only SQLite's own checks can see, it need not.
// Read-write, the first record is edited and a record appended; a post that
// answers true must answer the values posted. Refusing the file, at open or
// when a record is read, is always allowed.
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "tests/fuzz/FuzzTargets.h"

namespace qdb::fuzz {
namespace {

struct FieldInfo {
  std::string name;
  int size = 0;
  bool key = false;
  bool notNull = false;
};

using Values = std::vector<std::string>;

std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The first `count` characters of text.
std::string Prefix(const std::string& text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size() && count > 0; --count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveDataFile(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

Values ReadRecord(IFileDataSet& e, const std::vector<FieldInfo>& fields, int recNo) {
  Values values;
  for (const FieldInfo& f : fields) {
    values.push_back(e.GetFieldValue(f.name).AsString());
    if (Characters(values.back()) > static_cast<std::size_t>(f.size))
      Fail("record " + std::to_string(recNo) + " serves " + Show(values.back()) + " for field " + Show(f.name) +
           ", which holds at most " + std::to_string(f.size) + " characters");
  }
  return values;
}

// Whether SQLite finds the database sound, read without writing anything.
bool SoundDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  bool sound = false;
  if (sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      sound = answer && std::string(answer) == "ok" && sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return sound;
}

// Walks the open table both ways; answers the records in view order.
std::vector<Values> Walk(IFileDataSet& e, const std::vector<FieldInfo>& fields, bool sound) {
  std::vector<Values> records;
  const int count = e.GetRecordCount().AsInteger();
  for (int n = 1; n <= count; ++n) {
    e.MoveTo(n);
    if (e.GetRecNo().AsInteger() != n) Fail("MoveTo(" + std::to_string(n) + ") stands elsewhere");
    records.push_back(ReadRecord(e, fields, n));
  }
  e.First();
  for (int n = 1; n <= count; ++n) {
    if (ReadRecord(e, fields, n) != records[static_cast<std::size_t>(n - 1)])
      Fail("record " + std::to_string(n) + " reads differently by Next than by MoveTo");
    if (n < count) e.Next();
  }
  if (count > 0 && !e.GetEof().AsBoolean()) Fail("the last record is not at the end");
  if (!sound) return records;
  std::set<Values> keys;
  for (const Values& record : records) {
    Values key;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].key) key.push_back(record[i]);
    if (!key.empty() && !keys.insert(key).second) Fail("two records are served with the key " + Show(key.front()));
  }
  return records;
}

std::vector<FieldInfo> Fields(IFileDataSet& e) {
  std::vector<FieldInfo> fields;
  const int count = e.GetFieldCount().AsInteger();
  for (int i = 0; i < count; ++i) {
    FieldInfo f;
    f.name = e.GetFieldName(i).AsString();
    f.size = e.GetFieldSize(f.name).AsInteger();
    f.key = e.IsKeyField(f.name).AsBoolean();
    f.notNull = e.IsNotNullField(f.name).AsBoolean();
    if (f.size < 1) Fail("field " + Show(f.name) + " has size " + std::to_string(f.size));
    fields.push_back(f);
  }
  return fields;
}

// Posts the pending record; a refusal must say why and keep the record
// pending. Answers whether it was stored.
bool TryPost(IFileDataSet& e, const std::vector<FieldInfo>& fields, const Values& typed, const char* what) {
  try {
    if (!e.Post().AsBoolean()) Fail(std::string(what) + ": Post answered false in state " + e.GetState().AsString());
  } catch (const EEngineError& error) {
    if (error.Message().empty()) Fail(std::string(what) + ": refused without a reason");
    const std::string state = e.GetState().AsString();
    if (state != "Insert" && state != "Edit") Fail(std::string(what) + ": a refused post left state " + state);
    e.Cancel();
    return false;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (e.GetFieldValue(fields[i].name).AsString() != typed[i])
      Fail(std::string(what) + ": field " + Show(fields[i].name) + " does not answer the value posted");
  return true;
}

void EditAndAppend(IFileDataSet& e, const std::vector<FieldInfo>& fields, std::vector<Values> records) {
  if (!records.empty()) {
    e.MoveTo(1);
    e.Edit();
    std::size_t target = 0;
    while (target + 1 < fields.size() && fields[target].key) ++target;
    Values typed = records.front();
    typed[target].assign(1, 'x');
    e.SetFieldValue(fields[target].name, typed[target]);
    TryPost(e, fields, typed, "an edit");
  }
  e.Append();
  Values typed;
  for (const FieldInfo& f : fields) {
    // A key no intact record of the seed files has: a snowman and a digit.
    std::string value = f.key ? "\xE2\x98\x83" "7" : f.notNull ? "v" : "";
    typed.push_back(Prefix(value, static_cast<std::size_t>(f.size)));
    e.SetFieldValue(f.name, typed.back());
  }
  const int before = e.GetRecordCount().AsInteger();
  if (TryPost(e, fields, typed, "an append") && e.GetRecordCount().AsInteger() != before + 1)
    Fail("an append was stored, but the record count went from " + std::to_string(before) + " to " +
         std::to_string(e.GetRecordCount().AsInteger()));
}

void OpenAndWalk(const std::string& path, bool readOnly, bool sound) {
  auto engine = CreateStorageEngine();
  IFileDataSet& e = *engine;
  e.SetAccessFile(path);
  e.SetDataReadOnly(readOnly);
  if (!e.Open().AsBoolean()) {
    if (e.GetLastError().AsString().empty()) Fail("the file was refused without a reason");
    return;
  }
  try {
    const std::vector<FieldInfo> fields = Fields(e);
    if (fields.empty()) Fail("an open table has no fields");
    std::vector<Values> records = Walk(e, fields, sound);
    if (!readOnly) EditAndAppend(e, fields, std::move(records));
  } catch (const EEngineError& error) {
    if (error.Message().empty()) Fail("a read failed without a reason");
  }
}

}  // namespace

void DamagedDataFile(std::string_view input) {
  const std::string path = ScratchFolder() + "/damaged.XDB";
  RemoveDataFile(path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!out) Fail("cannot write " + path);
  }
  const bool sound = SoundDatabase(path);
  OpenAndWalk(path, true, sound);
  if (ReadFile(path) != input) Fail("a read-only open changed the file");
  OpenAndWalk(path, false, sound);
  RemoveDataFile(path);
}

}  // namespace qdb::fuzz
