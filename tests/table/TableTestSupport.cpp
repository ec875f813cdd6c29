// Fixtures of the table adapter's tests.
#include "tests/table/TableTestSupport.h"

#include <cstring>
#include <stdexcept>

#include "engine/UQuorvelDataSet.h"
#include "storage/StorageEngine.h"
#include "table/RecordText.h"

namespace qdb::test {

// Only the three key fields set the two flags after the size, which CreateFile passes on as the
// key flag and, negated, as the allow-null flag. The other fields leave both to FakeField's
// defaults.
std::vector<FakeField> MenuFields() {
  return {{"SystemID", 3, true, true},  {"MenuID", 2, true, true},   {"SubMenuNo", 2, true, true},
          {"MenuDesc", 20},             {"SubMenuDesc", 50},         {"PackageClassName", 30},
          {"PackageFile", 50},          {"Version", 4},              {"CreateDate", 10},
          {"CreateUser", 5}};
}

// The sizes come in MenuFields order, so PaddedText(MenuRow(n), MenuSizes()) gives a whole
// SystemMenu record text of 176 characters.
std::vector<int> MenuSizes() {
  std::vector<int> sizes;
  for (const FakeField& f : MenuFields()) sizes.push_back(f.size);
  return sizes;
}

std::string PaddedText(const Strings& values, const std::vector<int>& sizes) {
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // A missing value is padded from empty, and values past the last size are dropped, so the text
    // always covers exactly the given sizes.
    std::string value = i < values.size() ? values[i] : std::string();
    recordtext::PadRight(value, sizes[i]);
    text += value;
  }
  return text;
}

Strings MenuRow(int n) {
  // This gives two digits only for v from 0 to 99, for example 7 gives "07".
  auto twoDigits = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
  const std::string k = std::to_string(n);
  // For n = 1234 the key is "S12", "03", "04" and the version is "1.12". The version takes at most
  // the first two characters of n, so n = 7 gives "1.7". Below 10000 the three key parts are n's
  // digits, so the keys rise with n.
  return {std::string("S").append(twoDigits(n / 100 % 100)), twoDigits(n / 10 % 10), twoDigits(n % 10), "Menu " + k, "Sub menu " + k, "TForm" + k, "pack" + k + ".pkg", std::string("1.").append(k, 0, 2),
          "2024-01-01", "u" + k};
}

// ---- Fake engine ----

FakeEngineTest::~FakeEngineTest() {
  // Scratch allocates with new[], so each buffer is released with delete[].
  for (TRecordBuffer b : scratch_) delete[] b;
}

void FakeEngineTest::Open(std::vector<FakeField> fields, Rows rows) {
  // The hook is set before the table opens, so the fake engine the open creates gets copies of
  // these fields and rows.
  scope.OnCreate([fields, rows](RecordingEngine& e) { e.SetTable(fields, rows); });
  // The table has no owner; TearDown frees it.
  table = new TestTable(nullptr);
  table->SetFileName("menu.XDB");
  table->Open();
  // Forgetting the open's calls lets Calls() report only what the test itself does.
  engine().ClearCalls();
}

// Reading also clears, so each call returns only the calls since the previous one.
Strings FakeEngineTest::Calls() {
  Strings calls = engine().CallTexts();
  engine().ClearCalls();
  return calls;
}

TRecordBuffer FakeEngineTest::Scratch() {
  // The buffer is zero-filled and stays alive until the fixture is destroyed, even after the table
  // is freed.
  auto* b = new std::uint8_t[recordtext::kBufferSize]();
  scratch_.push_back(b);
  return b;
}

TGetResult FakeEngineTest::Fetch(TGetMode mode) {
  TRecordBuffer b = Scratch();
  const TGetResult result = table->GetRecord(b, mode, false);
  // Only on grOK does the fetched record replace the active one; after any other result the active
  // record is left as it was.
  if (result == grOK) std::memcpy(table->ActiveBuffer(), b, recordtext::kBufferSize);
  return result;
}

// ---- Real files ----

void RealFileTest::SetUp() { RegisterStorageEngine(); }

std::string RealFileTest::CreateFile(const std::string& name, const std::vector<FakeField>& fields,
                                     const Rows& rows) {
  const std::string path = folder.File(name);
  auto* ds = new TQuorvelDataSet(nullptr);
  try {
    // A refused field aborts creation with its name rather than building a file with fewer fields.
    for (const FakeField& f : fields)
      if (!ds->AddField(f.name, f.size, f.key, !f.notNull, false, nullptr, "", "", ""))
        throw std::runtime_error("field refused: " + f.name);
    ds->SetAccessFile(path);
    ds->SetActive(true);
    if (!ds->Active()) throw std::runtime_error("cannot create " + path);
    for (const auto& row : rows) {
      ds->Append();
      // Cell i of a row goes to fields[i] by name.
      for (std::size_t i = 0; i < row.size(); ++i) ds->WarpFieldByName(fields[i].name)->SetAsString(row[i]);
      ds->Post();
    }
    ds->SetActive(false);
  } catch (...) {
    ds->Free();
    throw;
  }
  ds->Free();
  return path;
}

Rows ReadDataFile(const std::string& path) {
  auto engine = CoFileDataSet::Create();
  engine->SetAccessFile(path);
  engine->Open();
  // The file counts as opened only when the engine reports itself active.
  if (engine->GetActive() != Variant(true)) throw std::runtime_error("cannot open " + path);
  const int fields = engine->GetFieldCount().AsInteger();
  const int count = engine->GetRecordCount().AsInteger();
  Rows rows;
  // Record numbers run from 1 to the record count.
  for (int r = 1; r <= count; ++r) {
    engine->MoveTo(r);
    std::vector<std::string> row;
    for (int f = 0; f < fields; ++f) row.push_back(engine->GetFieldValue(engine->GetFieldName(f)).AsString());
    rows.push_back(row);
  }
  engine->Close();
  return rows;
}

// ---- A linked table ----

LinkedTable::LinkedTable(const std::string& path, int Buffers) : root(new TComponent(nullptr)) {
  // The table and source are owned by root, so freeing root in the destructor frees both.
  table = new TestTable(root);
  table->SetFileName(path);
  table->SetUserName("1001");
  source = new TDataSource(root);
  source->SetDataSet(table);
  link.SetBufferCount(Buffers);
  link.SetDataSource(source);
}

LinkedTable::~LinkedTable() {
  // The link is detached first, while the source and table it follows still exist.
  link.SetDataSource(nullptr);
  root->Free();
}

Strings RecordOf(TDataSet& ds) {
  Strings row;
  for (TField* f : ds.Fields()) row.push_back(f->AsString());
  return row;
}

Rows WalkForward(TDataSet& ds) {
  Rows rows;
  for (ds.First(); !ds.Eof(); ds.Next()) rows.push_back(RecordOf(ds));
  return rows;
}

Rows WalkBackward(TDataSet& ds) {
  Rows rows;
  // Each earlier record is put in front, so the result is in record order, like WalkForward's.
  for (ds.Last(); !ds.Bof(); ds.Prior()) rows.insert(rows.begin(), RecordOf(ds));
  return rows;
}

}  // namespace qdb::test
