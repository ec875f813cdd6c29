// The file dataset and its field accessors: engine call orders against the
// recording fake, and real reads and writes against the storage engine.
#include <gtest/gtest.h>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"
#include "core/FormFile.h"
#include "engine/UQuorvelDataSet.h"
#include "storage/StorageEngine.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

using namespace qdb;
using qdb::test::RecordingEngine;
using qdb::test::RecordingEngineScope;
using Strings = std::vector<std::string>;

namespace {

// A dataset over a fake engine with three fields and two rows.
class DataSetCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the dataset is made, because the table is given to the engine as it is
    // created; row 2's Qty of "x" is there for the conversion test.
    scope.OnCreate([](RecordingEngine& e) {
      e.SetTable({{"ID", 3, true, true}, {"Name", 10}, {"Qty", 5}}, {{"001", "Apple", "3"}, {"002", "Pear", "x"}});
    });
    ds = new TQuorvelDataSet(nullptr);
    // Drops the constructor's registration calls so each test starts from an empty log.
    engine().ClearCalls();
  }
  void TearDown() override { ds->Free(); }
  RecordingEngine& engine() { return scope.Engine(0); }
  // Returns and clears the log, so each check sees only the calls since the previous one.
  Strings Calls() {
    Strings calls = engine().CallTexts();
    engine().ClearCalls();
    return calls;
  }

  // Records every engine created while it lives; Engine(0) is the fixture dataset's engine.
  RecordingEngineScope scope;
  TQuorvelDataSet* ds = nullptr;
};

TEST_F(DataSetCalls, ConstructorRegistersHandlersThenOptions) {
  // A second scope, so the new dataset's engine is Engine(0) of this scope and its log holds only
  // the constructor's calls.
  RecordingEngineScope own;
  auto* other = new TQuorvelDataSet(nullptr);
  EXPECT_EQ(own.Engine(0).CallTexts(),
            (Strings{"SetOnDataChange(True)", "SetOnCollectValues(True)", "SetOnStateChange(True)",
                     "SetOnPostDone(True)", "SetOptionA(False)", "SetOptionB(False)"}));
  EXPECT_EQ(other->DBMethods()->Count(), 0);
  EXPECT_EQ(other->DBMethods()->GetOwner(), other);
  other->Free();
  // Freeing the dataset released its engine.
  EXPECT_TRUE(own.Released(0));  // the dataset let go of its engine
}

TEST_F(DataSetCalls, ActivationSequences) {
  const Strings open = {"Open", "SetDBMethods(obj)", "GetActive", "GetAccessUser", "GetRecordCount"};
  // One GetFieldName per field; the accessors are built from these names.
  const Strings accessors = {"GetFieldCount", "GetFieldName(0)", "GetFieldName(1)", "GetFieldName(2)"};
  const Strings close = {"Close", "SetFiltered(False)", "ClearFilter"};

  ds->SetActive(true);
  Strings expected = open;
  expected.insert(expected.end(), accessors.begin(), accessors.end());
  EXPECT_EQ(Calls(), expected);
  EXPECT_TRUE(ds->Active());

  // Again on the open table: opened again, accessors kept, filters applied.
  ds->FilterCommand()->Add("Name = 'Apple'");
  ds->FilterCommand()->Add("Qty > 1");
  // Name lookup ignores case: "name", "NAME" and "Name" all find the same accessor.
  TWarpField* before = ds->WarpFieldByName("name");
  ds->SetActive(true);
  expected = open;
  // Filter lines are quoted with inner quotes doubled, and filtering is switched off and the old
  // filter cleared before the new lines go in.
  expected.insert(expected.end(), {"SetFiltered(False)", "ClearFilter", "AddFilterLine('Name = ''Apple''')",
                                   "AddFilterLine('Qty > 1')", "SetFiltered(True)"});
  EXPECT_EQ(Calls(), expected);
  // The same pointer as before: a second open keeps the accessors instead of building new ones.
  EXPECT_EQ(ds->WarpFieldByName("NAME"), before);
  // Of the two rows, one passes the filter lines.
  EXPECT_EQ(ds->GetRecordCount(), 1);
  engine().ClearCalls();

  ds->SetActive(false);
  EXPECT_EQ(Calls(), close);
  // Closing frees the accessors.
  EXPECT_EQ(ds->WarpFieldByName("Name"), nullptr);
  ds->SetActive(false);  // on a closed dataset: the same calls again
  EXPECT_EQ(Calls(), close);
}

TEST_F(DataSetCalls, OpenThatDoesNotCompleteOrRaisesLeavesTheDatasetClosed) {
  // An engine that still reports the table closed after Open ends the sequence there: no user,
  // count or accessors.
  engine().AnswerOnce("GetActive", false);
  ds->SetActive(true);
  EXPECT_EQ(Calls(), (Strings{"Open", "SetDBMethods(obj)", "GetActive"}));
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->WarpFieldByName("ID"), nullptr);

  // A field name the engine cannot give ends the open half-way; the
  // accessors made so far stay (and are freed with the dataset).
  engine().FailOnce("GetFieldName", "engine gone");
  EXPECT_THROW(ds->SetActive(true), EEngineError);
  EXPECT_TRUE(ds->Active());
  ds->SetActive(false);
  engine().ClearCalls();

  engine().FailOnce("Open", "cannot open");
  EXPECT_THROW(ds->SetActive(true), EEngineError);
  EXPECT_FALSE(ds->Active());
  // Nothing follows a failing Open.
  EXPECT_EQ(Calls(), (Strings{"Open"}));
}

TEST_F(DataSetCalls, ExplorerUserWritesTheSchemaOnOpen) {
  ds->SetAccessFile("/data/menu.XDB");
  ds->SetAccessUser("Explorer");
  engine().ClearCalls();
  ds->SetActive(true);
  const Strings calls = Calls();
  ASSERT_GE(calls.size(), 5u);
  // The schema is saved to the access file's path right after the user is read.
  EXPECT_EQ(calls[3], "GetAccessUser");
  EXPECT_EQ(calls[4], "SaveSchema('/data/menu.XDB')");
}

TEST_F(DataSetCalls, SettingsGoStraightToTheEngine) {
  ds->SetAccessFile("a.XDB");
  ds->SetSchemaFileName("a.SFD");
  ds->SetAccessUser("1234");
  ds->SetOrderByDesc(true);
  // The getter reads the engine rather than a cached value, which is why GetOrderByDesc appears in
  // the log.
  EXPECT_TRUE(ds->OrderByDesc());
  ds->SetDataReadOnly(true);
  EXPECT_EQ(Calls(), (Strings{"SetAccessFile('a.XDB')", "SetSchemaFileName('a.SFD')", "SetAccessUser('1234')",
                              "SetOrderByDesc(True)", "GetOrderByDesc", "SetDataReadOnly(True)"}));
  ds->SetActive(true);
  engine().ClearCalls();
  ds->SetDataReadOnly(false);  // ignored while open
  EXPECT_TRUE(ds->DataReadOnly());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DataSetCalls, AddFieldPassesTheLinkedDatasetsEngine) {
  auto* linked = new TQuorvelDataSet(nullptr);
  // The linked dataset is passed as its engine object; a null dataset passes a null object.
  EXPECT_TRUE(ds->AddField("Extra", 8, false, true, false, linked, "", "", ""));
  ASSERT_FALSE(engine().Calls().empty());
  const auto& call = engine().Calls().back();
  EXPECT_EQ(call.Text(), "AddField('Extra', 8, False, True, False, obj, '', '', '')");
  EXPECT_EQ(call.object, linked->Engine());
  ds->AddField("Other", 8, false, true, false, nullptr, "", "", "");
  EXPECT_EQ(engine().Calls().back().object, nullptr);
  linked->Free();
}

TEST_F(DataSetCalls, AccessorReadsAndWritesInEachState) {
  ds->SetActive(true);
  TWarpField* qty = ds->WarpFieldByName("qty");
  ASSERT_NE(qty, nullptr);
  engine().ClearCalls();

  EXPECT_EQ(qty->AsInteger(), 3);
  // Each read first checks the field exists, then fetches the value once.
  EXPECT_EQ(Calls(), (Strings{"FieldExists('Qty')", "GetFieldValue('Qty')"}));
  EXPECT_DOUBLE_EQ(qty->AsFloat(), 3.0);
  // A value of "3" reads as true.
  EXPECT_TRUE(qty->AsBoolean());
  EXPECT_EQ(qty->AsVariant(), Variant("3"));
  engine().ClearCalls();

  // Browse: asked twice, nothing written, nothing raised.
  qty->SetAsString("9");
  // The state is asked twice and neither answer allows the write, so no value is sent.
  EXPECT_EQ(Calls(), (Strings{"GetActive", "GetState", "GetState"}));

  ds->Edit();
  engine().ClearCalls();
  qty->SetAsFloat(1.5);
  qty->SetAsInteger(2);
  qty->SetAsString("2");
  qty->SetAsBoolean(true);
  qty->SetAsVariant(Variant::Null());
  const Strings edit = {"GetActive", "GetState", "GetState", "FieldExists('Qty')"};
  Strings expected;
  // Strings go quoted, numbers and booleans bare, and a null variant as Null.
  for (const char* value : {"1.5", "2", "'2'", "True", "Null"}) {
    expected.insert(expected.end(), edit.begin(), edit.end());
    expected.push_back(std::string("SetFieldValue('Qty', ") + value + ")");
  }
  EXPECT_EQ(Calls(), expected);
  engine().Cancel();

  ds->Append();
  engine().ClearCalls();
  qty->SetAsString("7");  // "Insert" is accepted at the first question
  EXPECT_EQ(Calls(), (Strings{"GetActive", "GetState", "FieldExists('Qty')", "SetFieldValue('Qty', '7')"}));
  engine().Cancel();

  // A value that cannot be converted raises the conversion error.
  ds->SetRecNo(2);
  EXPECT_THROW(qty->AsInteger(), EConvertError);
  EXPECT_EQ(qty->AsString(), "x");
}

TEST_F(DataSetCalls, AccessorGuardsAnswerEmptyValues) {
  ds->SetActive(true);
  TWarpField unknown(nullptr);
  unknown.SetDataSet(ds);
  unknown.SetFieldName("Nope");
  engine().ClearCalls();
  // An unknown field answers empty, false, zero and an empty-string variant, and the log shows
  // only existence checks.
  EXPECT_EQ(unknown.AsString(), "");
  EXPECT_FALSE(unknown.AsBoolean());
  EXPECT_EQ(unknown.AsInteger(), 0);
  EXPECT_EQ(unknown.AsFloat(), 0.0);
  EXPECT_EQ(unknown.AsVariant(), Variant(std::string()));
  for (const auto& call : engine().CallNames()) EXPECT_EQ(call, "FieldExists");

  // A closed table refuses writes even in a state reported as "Insert".
  engine().Answer("GetActive", false);
  engine().Answer("GetState", "Insert");
  engine().ClearCalls();
  ds->WarpFieldByName("Name")->SetAsString("x");
  // GetActive answered false, so the state is never asked.
  EXPECT_EQ(Calls(), (Strings{"GetActive"}));
  engine().Unscript("GetActive");
  engine().Unscript("GetState");

  // An unlinked accessor makes no call at all.
  TWarpField* name = ds->WarpFieldByName("Name");
  name->SetDataSet(nullptr);
  EXPECT_EQ(name->AsString(), "");
  EXPECT_EQ(name->AsInteger(), 0);
  EXPECT_FALSE(name->AsBoolean());
  name->SetAsString("x");
  EXPECT_TRUE(Calls().empty());
}

// ---- form files ----

class TTestRoot : public TComponent {
  // Supplies the class record used by StaticClass below.
  QDB_CLASS(TTestRoot)

 public:
  explicit TTestRoot(TComponent* owner) : TComponent(owner) {}
};

// Builds the class record once, as a creatable subclass of TComponent.
const TClassInfo& TTestRoot::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TTestRoot>("TTestRoot", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

// A stored Active = True does not open the dataset while its own properties are read; it opens
// when the reader announces the next component, so the last dataset in the file stays closed.
TEST(DataSetForm, StoredActiveOpensWhenTheNextComponentIsAnnounced) {
  RecordingEngineScope scope;
  scope.OnCreate([](RecordingEngine& e) { e.SetTable({{"ID", 3, true, true}}, {{"001"}}); });
  const std::string text =
      "object Root: TTestRoot\n"
      "  object First: TQuorvelDataSet\n"
      "    Active = True\n"
      "    AccessFile = 'menu.XDB'\n"
      "    AccessUser = '1234'\n"
      "    DataReadOnly = False\n"
      "    FilterCommand.Strings = (\n"
      "      'ID = ''001''')\n"
      "    DBMethods = <\n"
      "      item\n"
      "        TriggerTime = trgBeforePost\n"
      "        BeATrigger = True\n"
      "        ProcDescrip = 'Check'\n"
      "        ProcParams = <\n"
      "          item\n"
      "            Descrip = 'Qty'\n"
      "            Value = '1'\n"
      "          end>\n"
      "      end>\n"
      "    OrderByDesc = False\n"
      "    DefineFields = False\n"
      "  end\n"
      "  object Last: TQuorvelDataSet\n"
      "    Active = True\n"
      "    DataReadOnly = False\n"
      "    OrderByDesc = False\n"
      "    DefineFields = False\n"
      "  end\n"
      "end\n";
  TClassRegistry registry;
  registry.Register(TQuorvelDataSet::StaticClass());
  TTestRoot root(nullptr);
  TFormReader(registry).ReadInto(root, text);
  auto* first = static_cast<TQuorvelDataSet*>(root.FindComponent("First"));
  auto* last = static_cast<TQuorvelDataSet*>(root.FindComponent("Last"));

  const Strings calls = scope.Engine(0).CallTexts();
  // The first six calls are the constructor's handler and option registration; the next four are
  // the stored settings.
  const Strings settings(calls.begin() + 6, calls.begin() + 10);
  EXPECT_EQ(settings, (Strings{"SetAccessFile('menu.XDB')", "SetAccessUser('1234')", "SetDataReadOnly(False)",
                               "SetOrderByDesc(False)"}));
  const Strings opened(calls.begin() + 10, calls.end());
  // The stored path checks GetActive before opening, applies the filter before reading the user,
  // and asks for no field names.
  EXPECT_EQ(opened, (Strings{"GetActive", "Open", "SetDBMethods(obj)", "GetActive", "SetFiltered(False)",
                             "ClearFilter", "AddFilterLine('ID = ''001''')", "SetFiltered(True)", "GetAccessUser",
                             "GetRecordCount"}));
  EXPECT_TRUE(first->Active());
  EXPECT_EQ(first->WarpFieldByName("ID"), nullptr);  // this path builds no accessors
  EXPECT_EQ(first->DBMethods()->Items(0)->GetDisplayName(), "DB Trigger - [ BeforePost   ] : Check( )");
  EXPECT_FALSE(last->Active());  // no component follows it
  // Engine(1) belongs to Last, the second dataset created.
  EXPECT_FALSE(scope.Engine(1).Active());
  // Written back as it stands: the dataset that never opened is not active.
  std::string expectedText = text;
  const std::string pendingActive = "  object Last: TQuorvelDataSet\n    Active = True\n";
  expectedText.replace(expectedText.find(pendingActive), pendingActive.size(), "  object Last: TQuorvelDataSet\n");
  EXPECT_EQ(WriteForm(root), expectedText);

  // An ordinary open afterwards does build the accessors.
  first->SetActive(true);
  EXPECT_NE(first->WarpFieldByName("id"), nullptr);
}

// ---- against the storage engine ----

class DataSetOnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before any dataset is made, so the datasets here write real files.
    RegisterStorageEngine();
    path = dir.File("Menu.XDB");
    auto* maker = new TQuorvelDataSet(nullptr);
    maker->SetAccessFile(path);
    // Fields added before activation define the new file's layout.
    ASSERT_TRUE(maker->AddField("SystemID", 3, true, false, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Qty", 5, false, true, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Price", 8, false, true, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Flag", 5, false, true, false, nullptr, "", "", ""));
    maker->SetActive(true);
    ASSERT_TRUE(maker->Active()) << maker->Engine()->GetLastError().AsString();
    const std::vector<Strings> rows = {{"A01", "3", "1.25", "True"}, {"A02", "-4", "0.5", "false"}};
    for (const auto& row : rows) {
      maker->Append();
      // GetFieldName(i) gives the fields in layout order, so row[i] lands in the matching field.
      for (int i = 0; i < 4; ++i) maker->WarpFieldByName(maker->GetFieldName(i))->SetAsString(row[i]);
      ASSERT_TRUE(maker->Post());
    }
    // Freeing the maker closes the file so the tests open what was posted.
    maker->Free();
  }
  test::TempDir dir;
  std::string path;
};

TEST_F(DataSetOnFile, WalksReadsWritesAndKeepsWhatWasPosted) {
  auto* ds = new TQuorvelDataSet(nullptr);
  ds->SetAccessFile(path);
  ds->SetActive(true);
  ASSERT_TRUE(ds->Active());
  ASSERT_EQ(ds->GetRecordCount(), 2);
  ds->First();
  EXPECT_EQ(ds->WarpFieldByName("systemid")->AsString(), "A01");
  EXPECT_EQ(ds->WarpFieldByName("Qty")->AsInteger(), 3);
  EXPECT_DOUBLE_EQ(ds->WarpFieldByName("Price")->AsFloat(), 1.25);
  EXPECT_TRUE(ds->WarpFieldByName("Flag")->AsBoolean());
  EXPECT_EQ(ds->WarpFieldByName("Qty")->AsVariant(), Variant("3"));
  // "A01" has no integer reading.
  EXPECT_THROW(ds->WarpFieldByName("SystemID")->AsInteger(), EConvertError);
  // Moving through the engine directly is reflected in the dataset's record number.
  ds->Engine()->Next();
  EXPECT_EQ(ds->GetRecNo(), 2);
  EXPECT_EQ(ds->WarpFieldByName("Qty")->AsInteger(), -4);
  EXPECT_FALSE(ds->WarpFieldByName("Flag")->AsBoolean());

  ds->Edit();
  ds->WarpFieldByName("Qty")->SetAsInteger(12);
  ds->WarpFieldByName("Price")->SetAsFloat(2.5);
  ds->WarpFieldByName("Flag")->SetAsBoolean(true);
  EXPECT_TRUE(ds->Post());
  ds->Append();
  ds->WarpFieldByName("SystemID")->SetAsString("B01");
  ds->WarpFieldByName("Qty")->SetAsVariant(Variant(std::int32_t{7}));
  EXPECT_TRUE(ds->Post());
  ds->SetActive(false);
  // Closing frees the accessors even on a real file.
  EXPECT_EQ(ds->WarpFieldByName("Qty"), nullptr);
  ds->Free();

  auto* again = new TQuorvelDataSet(nullptr);
  again->SetAccessFile(path);
  again->SetActive(true);
  ASSERT_EQ(again->GetRecordCount(), 3);
  again->SetRecNo(2);
  // Values written as numbers and booleans read back as the strings "12", "2.5" and "True".
  EXPECT_EQ(again->WarpFieldByName("Qty")->AsString(), "12");
  EXPECT_EQ(again->WarpFieldByName("Price")->AsString(), "2.5");
  EXPECT_EQ(again->WarpFieldByName("Flag")->AsString(), "True");
  again->Last();
  // The appended row comes last.
  EXPECT_EQ(again->WarpFieldByName("SystemID")->AsString(), "B01");
  EXPECT_EQ(again->WarpFieldByName("Qty")->AsInteger(), 7);
  again->Free();
}

}  // namespace
