// Where a new data file's fields come from: only definitions given for it
// (AddField, LoadSchema, a schema file), never the fields an engine object
// read from a data file it opened before.
#include <filesystem>

#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

class FieldOriginTest : public StorageTest {
 protected:
  // A menu table with one record, created by its own engine object.
  std::string MakeMenuFile(const std::string& name) {
    auto maker = NewEngine();
    const std::string path = OpenNewMenu(*maker, name);
    AddMenuRecords(*maker, {{"1", "1", "First"}});
    maker->Close();
    return path;
  }
  static std::vector<std::string> FieldNames(IFileDataSet& e) {
    std::vector<std::string> names;
    for (int i = 0; i < e.GetFieldCount().AsInteger(); ++i) names.push_back(e.GetFieldName(i).AsString());
    return names;
  }
};

// Whether the fields were read from a file this object opened or created,
// a missing file is not made from them; a damaged file is not described by
// them either.
TEST_F(FieldOriginTest, FieldsReadFromAnotherFileCreateNothing) {
  const std::string a = MakeMenuFile("a.XDB");
  const std::string damaged = dir.Write("c.XDB", dir.Read("a.XDB").substr(0, 100));
  const struct {
    const char* label;
    bool createdHere;  // A was created by this object from AddField
  } cases[] = {{"opened an existing file", false}, {"created the file itself", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = NewEngine();
    if (c.createdHere) {
      OpenNewMenu(*e, "own.XDB");
    } else {
      e->SetAccessFile(a);
      ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    }
    e->Close();
    EXPECT_EQ(e->GetFieldCount().AsInteger(), 4) << "Close keeps the definitions for the field operations";

    const std::string missing = dir.File(std::string("b-") + (c.createdHere ? "own" : "a") + ".XDB");
    e->SetAccessFile(missing);
    EXPECT_FALSE(e->Open().AsBoolean());
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_NE(e->GetLastError().AsString().find("no fields are defined"), std::string::npos)
        << e->GetLastError().AsString();
    EXPECT_EQ(e->GetFieldCount().AsInteger(), 0) << "the failed open does not describe B with A's fields";

    // The same after a damaged file.
    e->SetAccessFile(c.createdHere ? dir.File("own.XDB") : a);
    ASSERT_TRUE(e->Open().AsBoolean());
    e->SetAccessFile(damaged);
    EXPECT_FALSE(e->Open().AsBoolean());
    EXPECT_FALSE(e->GetActive().AsBoolean());
    EXPECT_NE(e->GetLastError().AsString().find("damaged"), std::string::npos) << e->GetLastError().AsString();
    EXPECT_EQ(e->GetFieldCount().AsInteger(), 0);
  }
}

// Definitions given after a file was read start a definition of their own;
// definitions given for a file that could not be created stay for the next
// try.
TEST_F(FieldOriginTest, GivenDefinitionsCreateExactlyTheirFields) {
  const std::string a = MakeMenuFile("a.XDB");
  engine->SetAccessFile(a);
  ASSERT_TRUE(engine->Open().AsBoolean());
  engine->Close();
  ASSERT_TRUE(engine->AddField("Only", 5, true, false, false, nullptr, "", "", "").AsBoolean());
  EXPECT_EQ(FieldNames(*engine), std::vector<std::string>{"Only"});

  engine->SetAccessFile(dir.File("no-such-folder/b.XDB"));
  EXPECT_FALSE(engine->Open().AsBoolean());
  EXPECT_EQ(FieldNames(*engine), std::vector<std::string>{"Only"}) << "given definitions survive a failed create";

  const std::string b = dir.File("b.XDB");
  engine->SetAccessFile(b);
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  engine->Close();
  auto reader = NewEngine();
  reader->SetAccessFile(b);
  ASSERT_TRUE(reader->Open().AsBoolean());
  EXPECT_EQ(FieldNames(*reader), std::vector<std::string>{"Only"});

  // A schema loaded after a file was read creates the next file.
  const std::string schema = dir.File("two.SFD");
  auto writer = NewEngine();
  ASSERT_TRUE(writer->AddField("K", 2, true, false, false, nullptr, "", "", "").AsBoolean());
  ASSERT_TRUE(writer->AddField("名稱", 8, false, true, false, nullptr, "", "", "").AsBoolean());
  writer->SaveSchema(schema);
  reader->Close();
  reader->LoadSchema(schema);
  const std::string c = dir.File("c.XDB");
  reader->SetAccessFile(c);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  EXPECT_EQ(FieldNames(*reader), (std::vector<std::string>{"K", "名稱"}));
}

}  // namespace
}  // namespace qdb::test
