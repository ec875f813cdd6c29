// A form of bound controls as a user sees it: read from its form text,
// written back, and used end to end over a real data file (walking with the
// navigator, editing a field by typing, posting, inserting, deleting after
// the confirmation), then the file read again.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "controls/ControlsClasses.h"
#include "core/ClassBuilder.h"
#include "core/FormFile.h"
#include "storage/StorageEngine.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/TempDir.h"
#include "ui/UiClasses.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

// A form class whose pointer fields are filled by name when the form text is read. NavBefore
// records, in order, the name of each navigator button about to act. CityBeforeSet appends "!" to
// whatever the city edit is about to store, so the test can tell which values passed through that
// handler.
class TfBound : public TForm {
  QDB_CLASS(TfBound)

 public:
  explicit TfBound(TComponent* owner) : TForm(owner) {}
  TQuorvelDataSet* Table1 = nullptr;
  TQuorvelDataSource* Source1 = nullptr;
  TQuorvelDBEdit* IdEdit = nullptr;
  TQuorvelDBEdit* NameEdit = nullptr;
  TQuorvelDBEdit* CityEdit = nullptr;
  TQuorvelDBText* NameLabel = nullptr;
  TQuorvelDBNavigator* Nav1 = nullptr;

  Strings clicks;
  void NavBefore(TComponent*, std::string name) { clicks.push_back(name); }
  void CityBeforeSet(TComponent*, std::string, std::string& value) { value = value + "!"; }
};

}  // namespace

// Registers each field and method under the name the form text uses, for example "OnBeforeSetData
// = CityBeforeSet". Reading the text then binds a component or handler through this table. The
// function-local static is built on the first call and shared after that.
const TClassInfo& TfBound::StaticClass() {
  using T = TfBound;
  static const TClassInfo info = TClassBuilder<T>("TfBound", &TForm::StaticClass())
                                     .Field("Table1", &T::Table1)
                                     .Field("Source1", &T::Source1)
                                     .Field("IdEdit", &T::IdEdit)
                                     .Field("NameEdit", &T::NameEdit)
                                     .Field("CityEdit", &T::CityEdit)
                                     .Field("NameLabel", &T::NameLabel)
                                     .Field("Nav1", &T::Nav1)
                                     .Method("NavBefore", &T::NavBefore)
                                     .Method("CityBeforeSet", &T::CityBeforeSet)
                                     .Build();
  return info;
}

namespace {

// The form's text; $FILE$ stands for the data file.
const char* const kBoundForm = R"(object fBound: TfBound
  Left = 0
  Top = 0
  Caption = 'Bound'
  ClientHeight = 200
  ClientWidth = 640
  object Table1: TQuorvelDataSet
    Active = True
    AccessFile = '$FILE$'
    AccessUser = 'tester'
    DataReadOnly = False
  end
  object Source1: TQuorvelDataSource
    DataSet = Table1
  end
  object IdEdit: TQuorvelDBEdit
    Left = 8
    Top = 8
    Width = 121
    Height = 21
    TabOrder = 0
    DataSource = Source1
    DataField = 'ID'
  end
  object NameEdit: TQuorvelDBEdit
    Left = 8
    Top = 36
    Width = 121
    Height = 21
    TabOrder = 1
    DataSource = Source1
    DataField = 'Name'
  end
  object CityEdit: TQuorvelDBEdit
    Left = 8
    Top = 64
    Width = 121
    Height = 21
    TabOrder = 2
    DataSource = Source1
    DataField = 'City'
    OnBeforeSetData = CityBeforeSet
  end
  object NameLabel: TQuorvelDBText
    Left = 150
    Top = 8
    Width = 100
    Height = 13
    DataSource = Source1
    DataField = 'Name'
  end
  object Nav1: TQuorvelDBNavigator
    Left = 4
    Top = 120
    Width = 630
    Height = 40
    ConfirmDelete = True
    DataSource = Source1
    BtnAddCaption = 'New'
    OnBeforeNavBtnClick = NavBefore
  end
end
)";

// Each test gets a fresh temporary directory holding Fruit.XDB with three records, and builds its
// own form over that file.
class BoundForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // The storage engine and both class sets are registered before any data set or form is made,
    // so ReadForm can resolve every class named in kBoundForm.
    RegisterStorageEngine();
    RegisterControlsClasses(classes);
    RegisterUiClasses(classes);
    path = dir.File("Fruit.XDB");
    auto* maker = new TQuorvelDataSet(nullptr);
    maker->SetAccessFile(path);
    // The fields are declared before SetActive. The assert on Active prints the engine's last
    // error if opening the file at path fails.
    ASSERT_TRUE(maker->AddField("ID", 3, true, false, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Name", 20, false, true, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("City", 20, false, true, false, nullptr, "", "", ""));
    maker->SetActive(true);
    ASSERT_TRUE(maker->Active()) << maker->Engine()->GetLastError().AsString();
    for (const Strings& row :
         {Strings{"001", "Apple", "Paris"}, Strings{"002", "Pear", "Rome"}, Strings{"003", "Plum", "Oslo"}}) {
      // For each row, Append starts a new record and the three values are set through the engine
      // by field name, taking indices 0 to 2 as ID, Name and City. Post stores the record, so the
      // file holds 001, 002 and 003 in that order.
      maker->Append();
      for (int i = 0; i < 3; ++i) maker->Engine()->SetFieldValue(maker->GetFieldName(i), row[i]);
      ASSERT_TRUE(maker->Post());
    }
    maker->Free();
  }
  void TearDown() override {
    // A test that frees the form itself sets form to null, and this check keeps the form from
    // being freed twice.
    if (form) form->Free();
  }
  void ReadForm(const std::string& text) {
    // The form is owned by Application, and ReadForm fills its fields through the registry built
    // in SetUp.
    form = new TfBound(Application);
    form->ReadForm(text, classes);
  }
  std::string FormText() const {
    std::string text = kBoundForm;
    // "$FILE$" is six characters long and appears once in kBoundForm, so one replacement puts the
    // real path into AccessFile.
    text.replace(text.find("$FILE$"), 6, path);
    return text;
  }
  // What the three edits and the label show.
  Strings Shown() const {
    return {form->IdEdit->Text(), form->NameEdit->Text(), form->CityEdit->Text(), form->NameLabel->Caption()};
  }
  // Clicks the button's widget with the mouse, so each press takes the same path as a user's,
  // including the OnBeforeNavBtnClick handler.
  void Press(TNavButton which) { QTest::mouseClick(form->Nav1->Button(which)->Peer(), Qt::LeftButton); }
  // Opens a second data set on the same file and reads records 1 to GetRecordCount() through
  // SetRecNo. If the file cannot be opened, the result is empty.
  std::vector<Strings> FileRows() const {
    auto* reader = new TQuorvelDataSet(nullptr);
    reader->SetAccessFile(path);
    reader->SetActive(true);
    std::vector<Strings> rows;
    if (reader->Active()) {
      IFileDataSet* e = reader->Engine();
      for (int recNo = 1; recNo <= reader->GetRecordCount(); ++recNo) {
        reader->SetRecNo(recNo);
        rows.push_back({e->GetFieldValue("ID").AsString(), e->GetFieldValue("Name").AsString(),
                        e->GetFieldValue("City").AsString()});
      }
    }
    reader->Free();
    return rows;
  }

  test::TempDir dir;
  std::string path;
  TClassRegistry classes;
  TfBound* form = nullptr;
};

TEST_F(BoundForm, ReadsItsControlsAndWritesThemBackInOrder) {
  ReadForm(FormText());
  ASSERT_NE(form->Nav1, nullptr);
  EXPECT_TRUE(form->Table1->Active());
  EXPECT_EQ(form->Source1->DataSet(), form->Table1);
  EXPECT_EQ(form->Table1->DataSource(), form->Source1);
  EXPECT_EQ(form->Source1->Controls().ToVector(), (Strings{"IdEdit", "NameEdit", "CityEdit", "NameLabel", "Nav1"}));
  EXPECT_EQ(form->CityEdit->DataField(), "City");
  EXPECT_EQ(form->CityEdit->OnBeforeSetData.MethodName(), "CityBeforeSet");
  EXPECT_EQ(form->Nav1->Height(), 31);  // the stored 40 snaps back
  EXPECT_EQ(form->Nav1->BtnAdd()->Caption(), "New");
  EXPECT_EQ(form->Nav1->OnBeforeNavBtnClick.MethodName(), "NavBefore");
  EXPECT_EQ(Flags(*form->Nav1), "0111111100");  // bound at the first record

  // Written back: the buttons are stored through the navigator, never as
  // components, and the text reads back into the same text.
  const std::string written = WriteForm(*form);
  // Counts every "object " in the written text. Eight means the form plus its seven components,
  // with no separate objects for the navigator's buttons.
  std::size_t objects = 0;
  for (std::size_t at = written.find("object "); at != std::string::npos; at = written.find("object ", at + 1))
    ++objects;
  EXPECT_EQ(objects, 8u);
  const char* inOrder[] = {"    ConfirmDelete = True",        "    DataSource = Source1",
                           "    BtnFirstPic.Data = {",        "    BtnCancelPic.Data = {",
                           "    BtnFirstCaption = 'First'",   "    BtnAddCaption = 'New'",
                           "    BtnCancelCaption = 'Cancel'", "    OnBeforeNavBtnClick = NavBefore"};
  // Each search starts where the previous line was found, beginning at Nav1. The lines must
  // therefore appear in this order inside the navigator's block.
  std::size_t at = written.find("object Nav1");
  for (const char* line : inOrder) {
    at = written.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << written;
  }
  form->Free();
  form = nullptr;
  // Reads the written text into a new form and writes it again. Equal text shows that a second
  // write changes nothing.
  ReadForm(written);
  EXPECT_EQ(WriteForm(*form), written);
}

TEST_F(BoundForm, WalkEditInsertAndDeleteReachTheFile) {
  ReadForm(FormText());
  form->Show();
  TfBound& f = *form;

  Press(nbNext);
  EXPECT_EQ(Shown(), (Strings{"002", "Pear", "Rome", "Pear"}));
  EXPECT_EQ(Flags(*f.Nav1), "1111111100");
  Press(nbLast);
  EXPECT_EQ(Shown(), (Strings{"003", "Plum", "Oslo", "Plum"}));
  EXPECT_EQ(Flags(*f.Nav1), "1110111100");
  Press(nbPrior);
  EXPECT_EQ(Shown(), (Strings{"002", "Pear", "Rome", "Pear"}));

  // Typing over the name starts the edit; Post stores it.
  f.NameEdit->SetFocus();
  f.NameEdit->SelectAll();
  TypeText(*f.NameEdit, "Peach");
  // Typing alone, before any navigator press, puts the data set into the Edit state.
  EXPECT_EQ(f.Table1->Engine()->GetState().AsString(), "Edit");
  EXPECT_EQ(Flags(*f.Nav1), "0000000011");
  EXPECT_EQ(f.NameEdit->Text(), "Peach");
  Press(nbSave);
  // Only the edit the user changed is written: the city, left alone, keeps
  // its value and its handler (which marks what it writes) is not raised.
  EXPECT_EQ(Shown(), (Strings{"002", "Peach", "Rome", "Peach"}));
  EXPECT_EQ(Flags(*f.Nav1), "1111111100");

  // A new record typed field by field, Enter moving along.
  Press(nbAdd);
  EXPECT_EQ(Shown(), (Strings{"", "", "", ""}));
  f.IdEdit->SetFocus();
  TypeText(*f.IdEdit, "004");
  SendKey(*f.IdEdit, Qt::Key_Return, "\r");
  TypeText(*f.NameEdit, "Kiwi");
  SendKey(*f.NameEdit, Qt::Key_Return, "\r");
  TypeText(*f.CityEdit, "Lima");
  Press(nbSave);
  // The city shows "Lima!" because CityBeforeSet appended "!" to the typed "Lima" before it was
  // stored.
  EXPECT_EQ(Shown(), (Strings{"004", "Kiwi", "Lima!", "Kiwi"}));

  // The first record goes after a Yes.
  Press(nbFirst);
  {
    // ConfirmDelete = True in the form text makes Delete ask first. The script answers that one
    // dialog with Yes and records what was shown.
    TDialogScript script;
    script.Answer(mrYes);
    Press(nbDelete);
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  // After the first record is deleted, the data set moves to the next one, which is 002 with the
  // name saved earlier.
  EXPECT_EQ(Shown(), (Strings{"002", "Peach", "Rome", "Peach"}));
  // One name for each press, in order. The save button is reported as "Post", and its button count
  // matches the two saves.
  EXPECT_EQ(f.clicks, (Strings{"Next", "Last", "Prior", "Post", "Add", "Post", "First", "Delete"}));

  // The form and its data set are freed first, so FileRows reads the file through its own data set
  // alone.
  form->Free();
  form = nullptr;
  EXPECT_EQ(FileRows(),
            (std::vector<Strings>{{"002", "Peach", "Rome"}, {"003", "Plum", "Oslo"}, {"004", "Kiwi", "Lima!"}}));
}

}  // namespace
