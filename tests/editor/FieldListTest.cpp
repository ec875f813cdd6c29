// The editor's field list: adding and changing fields through the property
// boxes, showing a clicked field (also clicked with a user's mouse on the
// shown form), removing and moving fields, and the limit of the field table.
#include <QScrollBar>

#include "tests/editor/EditorTestSupport.h"

namespace qdb::test {
namespace {

using FieldList = EditorFormTest;
using ::testing::ElementsAre;

TEST(FieldNames, CutToTwentyCharactersNeverInsideOne) {
  struct Case {
    std::string text;
    std::string first20;
  };
  const Case cases[] = {
      {"", ""},
      {"Short", "Short"},
      {"AVeryLongFieldNameOf25Ch1", "AVeryLongFieldNameOf"},
      // 22 characters of three bytes each: the cut falls after the 20th.
      {"欄位名稱欄位名稱欄位名稱欄位名稱欄位名稱欄位", "欄位名稱欄位名稱欄位名稱欄位名稱欄位名稱"},
      {"ab\xC3\xA9", "ab\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstChars(c.text, kFdNameChars), c.first20) << c.text;
}

TEST_F(FieldList, BlankNameAddsNothing) {
  for (const std::string blank : {"", "    "}) {
    Apply(blank);
    EXPECT_TRUE(Lines().empty()) << "'" << blank << "'";
    EXPECT_EQ(form->Panel2->Caption(), " Field Count : 0");
  }
}

TEST_F(FieldList, AddingStoresTheBoxesAndResetsKeyAndNullOption) {
  Apply("Code", "8", true, false);
  EXPECT_THAT(Lines(), ElementsAre("Code"));
  EXPECT_THAT(TableEntries(1), ElementsAre(FieldSpec{"Code", 8, true, false}));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 1");
  // Key and null option go back to their defaults; name and size stay.
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(form->Edit1->Text(), "Code");
  EXPECT_EQ(form->Edit2->Text(), "8");
  EXPECT_EQ(form->Edit1->Hint(), "");
}

TEST_F(FieldList, SizeIsTakenAsTyped) {
  struct Case {
    std::string typed;
    int stored;
  };
  const Case cases[] = {{"abc", 5}, {"9999", 9999}, {"1", 1}, {"", 5}, {" 12 ", 12}, {"12x", 5}, {"99999999999", 5}};
  int line = 0;
  for (const Case& c : cases) {
    Apply(std::string("F").append(std::to_string(line)), c.typed);
    EXPECT_EQ(FdFields[static_cast<std::size_t>(line)].FieldSize, c.stored) << "'" << c.typed << "'";
    ++line;
  }
}

TEST_F(FieldList, ClickingALineShowsItsFieldAndRemembersItsName) {
  Apply("Code", "8", true, false);
  Apply("Name", "30", false, true);
  form->Button5->SetEnabled(false);

  ClickLine(0);
  EXPECT_EQ(form->Edit1->Text(), "Code");
  EXPECT_EQ(form->Edit1->Hint(), "Code");
  EXPECT_EQ(form->Edit2->Text(), "8");
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 1);  // NOT NULL
  EXPECT_TRUE(form->Button5->Enabled());

  // With no line selected a click changes nothing.
  form->Edit1->SetText("typed");
  form->fdList->SetItemIndex(-1);
  form->fdList->Click();
  EXPECT_EQ(form->Edit1->Text(), "typed");
  EXPECT_EQ(form->Edit1->Hint(), "Code");
}

// A user's mouse on the shown form: lines of the real list widget, the size
// box typed into, the apply button pressed.
class FieldListByMouse : public EditorFormTest {
 protected:
  void SetUp() override {
    EditorFormTest::SetUp();
    form->Show();
  }
  QListWidget* ListWidget() const { return static_cast<QListWidget*>(form->fdList->Peer()); }
  void MouseClickLine(int index) { test::MouseClickLine(*form->fdList, index); }
  void TypeSize(const std::string& size) {
    QWidget* edit = form->Edit2->Peer();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(size));
  }
  void MouseClickApply() { QTest::mouseClick(form->Button2->Peer(), Qt::LeftButton); }
};

// The click loads the field as the arrow keys do, so that applying changes
// the clicked field instead of adding another one of its name.
TEST_F(FieldListByMouse, AClickLoadsTheFieldThenApplyChangesIt) {
  Apply("Code", "8", true, false);
  Apply("Name", "30", false, false);
  Apply("Qty", "6");

  MouseClickLine(1);
  EXPECT_EQ(form->fdList->ItemIndex(), 1);
  EXPECT_EQ(form->Edit1->Text(), "Name");
  EXPECT_EQ(form->Edit1->Hint(), "Name");
  EXPECT_EQ(form->Edit2->Text(), "30");
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 1);  // NOT NULL
  TypeSize("40");
  MouseClickApply();
  EXPECT_THAT(Lines(), ElementsAre("Code", "Name", "Qty"));
  EXPECT_THAT(TableEntries(3), ElementsAre(FieldSpec{"Code", 8, true, false}, FieldSpec{"Name", 40, false, false},
                                           FieldSpec{"Qty", 6, false, true}));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 3");

  // A click on the line already chosen loads it again over what was typed.
  form->Edit1->SetText("typed");
  MouseClickLine(1);
  EXPECT_EQ(form->Edit1->Text(), "Name");
  EXPECT_EQ(form->Edit2->Text(), "40");

  // The keys and the mouse take turns on one list.
  QTest::keyClick(ListWidget(), Qt::Key_Down);
  EXPECT_EQ(form->Edit1->Text(), "Qty");
  MouseClickLine(0);
  EXPECT_EQ(form->Edit1->Text(), "Code");
  EXPECT_TRUE(form->CheckBox1->Checked());
}

// Far down a list longer than its window, after scrolling.
TEST_F(FieldListByMouse, AClickAfterScrollingLoadsThatField) {
  for (int i = 1; i <= 30; ++i) Apply(std::string("F").append(std::to_string(i)), std::to_string(i));
  MouseClickLine(24);
  ASSERT_GT(ListWidget()->verticalScrollBar()->value(), 0);
  EXPECT_EQ(form->Edit1->Text(), "F25");
  EXPECT_EQ(form->Edit2->Text(), "25");
  TypeSize("250");
  MouseClickApply();
  EXPECT_EQ(form->fdList->Items().Count(), 30);
  EXPECT_EQ(FdFields[24].FieldSize, 250);
  MouseClickLine(12);
  EXPECT_EQ(form->Edit1->Text(), "F13");
  EXPECT_TRUE(form->Button5->Enabled());
}

TEST_F(FieldList, RenameThenApplyTwiceChangesOnceThenAdds) {
  Apply("A", "10");
  ClickLine(0);
  Type("B", "12", true, false);
  form->Button2->Click();
  EXPECT_THAT(Lines(), ElementsAre("B"));
  EXPECT_THAT(TableEntries(1), ElementsAre(FieldSpec{"B", 12, true, false}));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 1");
  // A change leaves the key box and the remembered name as they were.
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_EQ(form->Edit1->Hint(), "A");

  form->Button2->Click();  // "A" is no longer listed: this adds
  EXPECT_THAT(Lines(), ElementsAre("B", "B"));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 2");
}

TEST_F(FieldList, ApplyingWithoutAListedRememberedNameAddsEachTime) {
  Apply("Same");
  form->Button2->Click();
  EXPECT_THAT(Lines(), ElementsAre("Same", "Same"));
  // The remembered name is matched exactly: another letter case adds.
  ClickLine(0);
  Type("SAME", "10");
  form->Edit1->SetHint("same");
  form->Button2->Click();
  EXPECT_THAT(Lines(), ElementsAre("Same", "Same", "SAME"));
}

TEST_F(FieldList, ChangingAFieldKeepsItsDataType) {
  FdFields[0].DataType = "VARCHAR";
  Apply("A");
  ClickLine(0);
  Type("A2", "7");
  form->Button2->Click();
  EXPECT_EQ(FdFields[0].DataType, "VARCHAR");
  EXPECT_EQ(FdFields[0].FieldName, "A2");
}

TEST_F(FieldList, RemoveLastAndMiddle) {
  Apply("A", "1");
  Apply("B", "2", true, false);
  Apply("C", "3");
  Apply("D", "4", true, false);

  ClickLine(3);
  form->Button5->Click();
  EXPECT_THAT(Lines(), ElementsAre("A", "B", "C"));
  EXPECT_THAT(TableEntries(4), ElementsAre(FieldSpec{"A", 1, false, true}, FieldSpec{"B", 2, true, false},
                                           FieldSpec{"C", 3, false, true}, FieldSpec{"", 0, false, true}));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 3");
  EXPECT_FALSE(form->Button5->Enabled());

  ClickLine(1);
  form->Button5->Click();
  EXPECT_THAT(Lines(), ElementsAre("A", "C"));
  // The following fields moved up; the entry past the end is not cleared.
  EXPECT_THAT(TableEntries(3), ElementsAre(FieldSpec{"A", 1, false, true}, FieldSpec{"C", 3, false, true},
                                           FieldSpec{"C", 3, false, true}));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 2");
  EXPECT_FALSE(form->Button5->Enabled());
  // The property boxes keep what they showed.
  EXPECT_EQ(form->Edit1->Text(), "B");

  form->fdList->SetItemIndex(-1);
  form->Button5->Click();
  EXPECT_THAT(Lines(), ElementsAre("A", "C"));
}

TEST_F(FieldList, MovesSwapNeighboursAndFollowTheField) {
  Apply("A", "1");
  Apply("B", "2", true, false);
  Apply("C", "3");
  FdFields[0].DataType = "first";
  FdFields[1].DataType = "second";

  ClickLine(1);
  form->SpeedButton1->Click();
  EXPECT_THAT(Lines(), ElementsAre("B", "A", "C"));
  EXPECT_THAT(TableEntries(2), ElementsAre(FieldSpec{"B", 2, true, false}, FieldSpec{"A", 1, false, true}));
  EXPECT_EQ(FdFields[0].DataType, "first");  // the type stays in place
  EXPECT_EQ(form->fdList->ItemIndex(), 0);

  form->SpeedButton1->Click();  // already first
  EXPECT_THAT(Lines(), ElementsAre("B", "A", "C"));
  EXPECT_EQ(form->fdList->ItemIndex(), 0);

  form->SpeedButton2->Click();
  form->SpeedButton2->Click();
  EXPECT_THAT(Lines(), ElementsAre("A", "C", "B"));
  EXPECT_THAT(TableEntries(3), ElementsAre(FieldSpec{"A", 1, false, true}, FieldSpec{"C", 3, false, true},
                                           FieldSpec{"B", 2, true, false}));
  EXPECT_EQ(form->fdList->ItemIndex(), 2);

  form->SpeedButton2->Click();  // already last
  EXPECT_THAT(Lines(), ElementsAre("A", "C", "B"));

  form->fdList->SetItemIndex(-1);
  form->SpeedButton1->Click();
  form->SpeedButton2->Click();
  EXPECT_THAT(Lines(), ElementsAre("A", "C", "B"));
}

TEST_F(FieldList, TheTwoHundredAndFirstFieldIsRefused) {
  for (int i = 1; i <= kFdMaxFields; ++i) Apply(std::string("F").append(std::to_string(i)), "4");
  ASSERT_EQ(form->fdList->Items().Count(), kFdMaxFields);

  Type("One too many", "4");
  try {
    form->Button2->Click();
    ADD_FAILURE() << "a 201st field was accepted";
  } catch (const EFieldsEditorError& e) {
    EXPECT_NE(e.Message().find("at most 200"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("'One too many'"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(form->fdList->Items().Count(), kFdMaxFields);
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 200");

  // A full list still takes changes to its fields.
  ClickLine(199);
  Type("Last", "9");
  form->Button2->Click();
  EXPECT_EQ(form->fdList->Items().Strings(199), "Last");
  EXPECT_EQ(FdFields[199].FieldSize, 9);
}

}  // namespace
}  // namespace qdb::test
