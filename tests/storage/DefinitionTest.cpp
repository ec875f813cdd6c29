// Field definitions, schema files and the rules for opening a table: the
// rules that involve a table on every store; those of definitions and
// schema files alone once.
#include <filesystem>

#include "tests/storage/StoreTestSupport.h"

namespace qdb::test {
namespace {

using DefinitionTest = StoreTest;

// A missing data file is created from the fields added before Open, and the table opens in Browse.
// AddField is refused on an open table. After Close the table is InActive. A second engine then
// reads key, not-null and size back from the file itself, with no AddField calls of its own.
TEST_P(DefinitionTest, OpeningAMissingFileCreatesItFromTheAddedFieldsAndItReopens) {
  const std::string path = OpenNewMenu(*engine);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(engine->GetState().AsString(), "Browse");
  // AddField on an open table answers false rather than raising, and leaves its reason, which
  // mentions "open", in GetLastError.
  EXPECT_FALSE(engine->AddField("Late", 1, false, true, false, nullptr, "", "", "").AsBoolean());
  EXPECT_NE(engine->GetLastError().AsString().find("open"), std::string::npos);
  AddMenuRecords(*engine, {{"1", "1", "First"}});
  engine->Close();
  // Close keeps the definition.
  EXPECT_EQ(engine->GetFieldCount().AsInteger(), 4);
  EXPECT_EQ(engine->GetState().AsString(), "InActive");

  // The fresh engine has no definition of its own, so every field property checked below must come
  // from the file written by the first engine.
  auto other = NewEngine();
  other->SetAccessFile(path);
  ASSERT_TRUE(other->Open().AsBoolean()) << other->GetLastError().AsString();
  EXPECT_EQ(other->GetFieldCount().AsInteger(), 4);
  EXPECT_EQ(other->GetFieldName(3).AsString(), "Note");
  EXPECT_TRUE(other->IsKeyField("Sub").AsBoolean());
  EXPECT_TRUE(other->IsNotNullField("Name").AsBoolean());
  EXPECT_FALSE(other->IsNotNullField("Note").AsBoolean());
  EXPECT_EQ(other->GetFieldSize("Code").AsInteger(), 3);
  EXPECT_EQ(other->GetFieldSize("Note").AsInteger(), 20);
  EXPECT_EQ(other->GetRecordCount().AsInteger(), 1);
  EXPECT_EQ(other->GetFieldValue("Name").AsString(), "First");
  // Open on an open table reopens it.
  EXPECT_TRUE(other->Open().AsBoolean());
  // Reopening neither loses nor repeats the one stored record.
  EXPECT_EQ(other->GetRecordCount().AsInteger(), 1);
}

// SaveSchema writes one text line per field after a header line, and LoadSchema and SchemaFileName
// both read that text back.
TEST_P(DefinitionTest, SchemaFileRoundTripsAndCreatesADataFile) {
  ASSERT_TRUE(engine->AddField("Code", 3, true, false, false, nullptr, "", "", "").AsBoolean());
  ASSERT_TRUE(engine->AddField("It's; \"x\"", 7, false, false, false, nullptr, "", "", "").AsBoolean());
  ASSERT_TRUE(engine->AddField("備註", 40, false, true, false, nullptr, "", "", "").AsBoolean());
  const std::string schema = dir.File("menu.SFD");
  engine->SaveSchema(schema);
  // The expected text shows the format: a "QuorvelDB schema 1" header, then per field the name,
  // size, "key" or "-", and "notnull" or "null", separated by tabs. A quote, a semicolon or a
  // non-ASCII name is written as it stands. The fourth AddField argument decides the last column:
  // false gives "notnull" and true gives "null".
  EXPECT_EQ(dir.Read("menu.SFD"),
            "QuorvelDB schema 1\nCode\t3\tkey\tnotnull\nIt's; \"x\"\t7\t-\tnotnull\n備註\t40\t-\tnull\n");

  // LoadSchema on an inactive engine gives the same definition.
  auto loaded = NewEngine();
  loaded->LoadSchema(schema);
  ASSERT_EQ(loaded->GetFieldCount().AsInteger(), 3);
  EXPECT_EQ(loaded->GetFieldName(1).AsString(), "It's; \"x\"");
  EXPECT_EQ(loaded->GetFieldSize("備註").AsInteger(), 40);
  // The lookup name differs in case from the stored one ("it's" and "X"), so field names match
  // without regard to case.
  EXPECT_TRUE(loaded->IsNotNullField("it's; \"X\"").AsBoolean());

  // A missing data file is created from SchemaFileName.
  auto creator = NewEngine();
  // Only a schema file is given, and the access file does not exist yet, so Open must build the
  // data file from the schema's fields.
  creator->SetSchemaFileName(schema);
  const std::string location = Location("fromschema.XDB");
  creator->SetAccessFile(location);
  ASSERT_TRUE(creator->Open().AsBoolean()) << creator->GetLastError().AsString();
  EXPECT_TRUE(Exists(location));
  EXPECT_EQ(creator->GetFieldCount().AsInteger(), 3);
  EXPECT_TRUE(creator->IsKeyField("Code").AsBoolean());
}

// Each case must leave the table InActive with its reason in GetLastError and no file created. The
// first case has no fields to create from; the second has fields but is read-only, and a read-only
// table is not created even when it could be.
TEST_P(DefinitionTest, TablesThatCannotOpenStayInactiveWithTheReason) {
  const struct {
    const char* label;
    bool defineFields;
    bool readOnly;
    const char* reason;
  } cases[] = {
      {"no fields to create from", false, false, "no fields are defined"},
      {"read-only tables are not created", true, true, "read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = NewEngine();
    if (c.defineFields) DefineMenu(*e);
    e->SetDataReadOnly(c.readOnly);
    e->SetAccessFile(Location("missing.XDB"));
    EXPECT_FALSE(e->Open().AsBoolean());
    EXPECT_FALSE(e->GetActive().AsBoolean());
    EXPECT_EQ(e->GetState().AsString(), "InActive");
    EXPECT_NE(e->GetLastError().AsString().find(c.reason), std::string::npos) << e->GetLastError().AsString();
    // Neither refusal creates the data file, not even partly.
    EXPECT_FALSE(Exists(Location("missing.XDB")));
  }
  // With neither an access file nor a schema file set, Open has nothing to start from and names
  // both.
  auto none = NewEngine();
  EXPECT_FALSE(none->Open().AsBoolean());
  EXPECT_NE(none->GetLastError().AsString().find("neither a data file nor a schema file"), std::string::npos);
}

// A read-only table still opens and can be read, but refuses every change. The flag itself can
// only change while the table is closed.
TEST_P(DefinitionTest, ReadOnlyTablesRefuseEveryChange) {
  const std::string path = OpenNewMenu(*engine);
  AddMenuRecords(*engine, {{"1", "1", "One"}});
  // SetDataReadOnly raises rather than answering false, and its message mentions "closed".
  EXPECT_NE(EngineErrorOf([&] { engine->SetDataReadOnly(true); }).find("closed"), std::string::npos);
  engine->Close();

  auto reader = NewEngine();
  reader->SetDataReadOnly(true);
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  EXPECT_TRUE(reader->GetDataReadOnly().AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "One");
  // Each change method is called through a member pointer on IFileDataSet, so the same check
  // covers Append, Edit and Delete.
  for (auto change : {&IFileDataSet::Append, &IFileDataSet::Edit, &IFileDataSet::Delete})
    EXPECT_NE(EngineErrorOf([&] { ((*reader).*change)(); }).find("read-only"), std::string::npos);
  // The refused changes leave the state and the stored records as they were.
  EXPECT_EQ(reader->GetState().AsString(), "Browse");
  EXPECT_EQ(reader->GetRecordCount().AsInteger(), 1);
}

QDB_STORE_SUITE(DefinitionTest);

// Definitions and schema files with no table: once, with the data file tests.
#ifndef QDB_STORE_SERVER
using SchemaDefinitionTest = StorageTest;

// Code is added first so that the "CODE" case tests duplicate names without regard to case. Sizes
// must lie from 1 to 65535. A size given as text ("ten") is refused with a message about the size.
TEST_F(SchemaDefinitionTest, AddFieldRefusesInvalidDefinitionsWithAReason) {
  ASSERT_TRUE(engine->AddField("Code", 3, true, false, false, nullptr, "", "", "").AsBoolean());
  const struct {
    Variant name;
    Variant size;
    const char* reason;
  } cases[] = {
      {"", 5, "blank"},
      {"   ", 5, "blank"},
      {"Tab\there", 5, "control character"},
      {std::string(65, 'n'), 5, "longer than 64"},
      {"CODE", 5, "already defined"},
      {std::string("bad\xff"), 5, "UTF-8"},
      {"Zero", 0, "from 1 to 65535"},
      {"Huge", 65536, "from 1 to 65535"},
      {"Negative", -1, "from 1 to 65535"},
      {"Wordy", "ten", "size"},
  };
  for (const auto& c : cases) {
    // The case's name labels any failure, so one failing row can be told from the others.
    SCOPED_TRACE(c.name.AsString());
    EXPECT_FALSE(engine->AddField(c.name, c.size, false, true, false, nullptr, "", "", "").AsBoolean());
    EXPECT_NE(engine->GetLastError().AsString().find(c.reason), std::string::npos) << engine->GetLastError().AsString();
  }
  // A refused AddField defines nothing, so only Code remains.
  EXPECT_EQ(engine->GetFieldCount().AsInteger(), 1);
  // The limits themselves are allowed.
  EXPECT_TRUE(engine->AddField(std::string(64, 'n'), 65535, false, true, false, nullptr, "", "", "").AsBoolean());
  // The 64-character name and size 65535 above are accepted. A size of 1 is the lower limit.
  // Together these bring the count from 1 to 3.
  EXPECT_TRUE(engine->AddField("名稱", 1, false, true, false, nullptr, "", "", "").AsBoolean());
  EXPECT_EQ(engine->GetFieldCount().AsInteger(), 3);
}

// Every field query works from the definition alone, before any Open.
TEST_F(SchemaDefinitionTest, FieldQueriesAnswerTheDefinitionWhileInactive) {
  DefineMenu(*engine);
  EXPECT_EQ(engine->GetFieldCount().AsInteger(), 4);
  EXPECT_EQ(engine->GetFieldName(2).AsString(), "Name");
  // "sub" and "CODE" are looked up without regard to case.
  EXPECT_EQ(engine->GetFieldSize("sub").AsInteger(), 2);
  EXPECT_TRUE(engine->IsKeyField("CODE").AsBoolean());
  EXPECT_FALSE(engine->IsKeyField("Name").AsBoolean());
  // Not-null exactly when added with AllowNull false.
  EXPECT_TRUE(engine->IsNotNullField("Name").AsBoolean());
  // Note was added allowing nulls, so it is not a not-null field.
  EXPECT_FALSE(engine->IsNotNullField("Note").AsBoolean());
  EXPECT_TRUE(engine->FieldExists("note").AsBoolean());
  // Unknown names answer neutral values; value access raises.
  EXPECT_FALSE(engine->FieldExists("Missing").AsBoolean());
  // The Boolean and size queries answer false or 0 for an unknown name, but value and index access
  // raise.
  EXPECT_FALSE(engine->IsKeyField("Missing").AsBoolean());
  EXPECT_FALSE(engine->IsNotNullField("Missing").AsBoolean());
  EXPECT_EQ(engine->GetFieldSize("Missing").AsInteger(), 0);
  EXPECT_NE(EngineErrorOf([&] { engine->GetFieldValue("Missing"); }).find("'Missing'"), std::string::npos);
  // With four fields the valid indexes run from 0 to 3, so index 4 is out of range.
  EXPECT_NE(EngineErrorOf([&] { engine->GetFieldName(4); }).find("out of range"), std::string::npos);
  // None of these queries opens the table.
  EXPECT_EQ(engine->GetState().AsString(), "InActive");
}

// Opened from a schema file alone, the table is active and has the fields but holds no records. It
// reports read-only, its RecNo is -1, and Append raises "definition only". No data file is made
// beside the schema.
TEST_F(SchemaDefinitionTest, ASchemaFileAloneOpensAsAReadOnlyDefinition) {
  DefineMenu(*engine);
  const std::string schema = dir.File("only.SFD");
  engine->SaveSchema(schema);

  auto viewer = NewEngine();
  viewer->SetSchemaFileName(schema);
  ASSERT_TRUE(viewer->Open().AsBoolean()) << viewer->GetLastError().AsString();
  EXPECT_TRUE(viewer->GetActive().AsBoolean());
  EXPECT_EQ(viewer->GetFieldCount().AsInteger(), 4);
  EXPECT_EQ(viewer->GetRecordCount().AsInteger(), 0);
  EXPECT_TRUE(viewer->GetDataReadOnly().AsBoolean());
  EXPECT_EQ(viewer->GetRecNo().AsInteger(), -1);
  EXPECT_NE(EngineErrorOf([&] { viewer->Append(); }).find("definition only"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("only.XDB")));
}

TEST_F(SchemaDefinitionTest, SchemaErrorsNameTheFileTheLineAndTheReason) {
  const struct {
    const char* text;
    const char* where;
    const char* reason;
  } cases[] = {
      {"", "line 0", "empty"},
      {"Fields\nA\t1\t-\tnull\n", "line 1", "not a schema file"},
      {"QuorvelDB schema 2\nA\t1\t-\tnull\n", "line 1", "version 2"},
      {"QuorvelDB schema 1\nA\t1\t-\n", "line 2", "4 tab-separated columns"},
      {"QuorvelDB schema 1\nA\t1\t-\tnull\nB\tten\t-\tnull\n", "line 3", "'ten' is not a whole number"},
      {"QuorvelDB schema 1\nA\t65536\t-\tnull\n", "line 2", "from 1 to 65535"},
      {"QuorvelDB schema 1\nA\t1\tyes\tnull\n", "line 2", "key column"},
      {"QuorvelDB schema 1\nA\t1\t-\tmaybe\n", "line 2", "null column"},
      {"QuorvelDB schema 1\nA\t1\t-\tnull\na\t1\t-\tnull\n", "line 3", "already defined"},
      {"QuorvelDB schema 1\n\n", "line 2", "no fields"},
  };
  // The menu is defined first so that each failed load can be shown to leave this four-field
  // definition in place.
  DefineMenu(*engine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case writes over the same bad.SFD, so each message must name that path.
    const std::string path = dir.Write("bad.SFD", c.text);
    const std::string message = EngineErrorOf([&] { engine->LoadSchema(path); });
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(c.where), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(engine->GetFieldCount().AsInteger(), 4) << "a failed load keeps the definition";
  }
  // A file that does not exist fails before any line is read, with "Cannot read".
  EXPECT_NE(EngineErrorOf([&] { engine->LoadSchema(dir.File("absent.SFD")); }).find("Cannot read"), std::string::npos);
}

// Given a data file's path, SaveSchema writes a .SFD file beside it and leaves the data file byte
// for byte as it was.
TEST_F(SchemaDefinitionTest, SaveSchemaWritesBesideADataFileAndNeverOverwritesOne) {
  const std::string data = OpenNewMenu(*engine, "table.XDB");
  const std::string before = dir.Read("table.XDB");
  engine->SaveSchema(data);
  EXPECT_EQ(dir.Read("table.XDB"), before);
  // rfind with position 0 checks for a prefix: the schema starts with the header and the key field
  // Code.
  EXPECT_EQ(dir.Read("table.SFD").rfind("QuorvelDB schema 1\nCode\t3\tkey\tnotnull\n", 0), 0u);

  // A data file that carries the schema extension is refused as a target.
  auto other = NewEngine();
  // This is a real data file despite its schema extension, so SaveSchema must refuse to overwrite
  // it rather than treat it as a schema target.
  const std::string odd = OpenNewMenu(*other, "odd.SFD");
  other->Close();
  const std::string oddBefore = dir.Read("odd.SFD");
  EXPECT_NE(EngineErrorOf([&] { engine->SaveSchema(odd); }).find("is a data file"), std::string::npos);
  EXPECT_EQ(dir.Read("odd.SFD"), oddBefore);

  auto empty = NewEngine();
  // An engine with no fields has nothing to save, and raises "no fields".
  EXPECT_NE(EngineErrorOf([&] { empty->SaveSchema(dir.File("none.SFD")); }).find("no fields"), std::string::npos);
}
#endif

}  // namespace
}  // namespace qdb::test
