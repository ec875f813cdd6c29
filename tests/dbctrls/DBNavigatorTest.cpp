// The navigator over a client dataset: which buttons are enabled in each
// state, what a click on each does, the delete question, hints and layout.
#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "tests/dbctrls/DbControlsFixture.h"
#include "dbctrls/DBNavigator.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

class DBNavigatorTest : public DbControlsFixture {
 protected:
  void SetUp() override {
    DbControlsFixture::SetUp();
    nav = new TDBNavigator(form);
    nav->SetParent(form);
    nav->SetBounds(10, 300, 400, 30);
    nav->SetDataSource(source);
  }
  // The enabled buttons as a string of ten 0/1 flags, first to refresh.
  std::string Enabled() const {
    std::string flags;
    for (int i = 0; i < NavButtonCount; ++i) flags += nav->Button(static_cast<TNavigateBtn>(i))->Enabled() ? '1' : '0';
    return flags;
  }
  void Click(TNavigateBtn b) { QTest::mouseClick(nav->Button(b)->Peer(), Qt::LeftButton); }

  TDBNavigator* nav = nullptr;
};

TEST_F(DBNavigatorTest, ButtonsFollowTheDatasetsState) {
  //                   F P N L I D E P C R
  EXPECT_EQ(Enabled(), "0000000000");  // closed
  Fill(3);
  EXPECT_EQ(Enabled(), "0011111001");  // on the first record
  data->Next();
  EXPECT_EQ(Enabled(), "1111111001");
  data->Next();
  EXPECT_EQ(Enabled(), "1100111001");  // on the last record
  // Back on the first record by moving, not by First: still by position.
  data->Prior();
  data->Prior();
  EXPECT_EQ(Enabled(), "0011111001");
  data->Edit();
  EXPECT_EQ(Enabled(), "0011110110");  // post and cancel while editing
  data->Cancel();
  data->Insert();
  EXPECT_EQ(Enabled().substr(4), "110110");
  data->Cancel();

  data->SetReadOnly(true);
  nav->UpdateButtons();
  EXPECT_EQ(Enabled(), "0011000001");  // nothing that changes the data
  data->SetReadOnly(false);

  Fill(0);
  EXPECT_EQ(Enabled(), "0000100001");  // empty: insert and refresh only
  nav->SetEnabled(false);
  Fill(3);
  EXPECT_EQ(Enabled(), "0000000000");
}

// Next from a new row inserted before the third record, with nothing typed
// into it, drops it and shows the third record; Prior from a row appended
// after the last shows the last.
TEST_F(DBNavigatorTest, NextAndPriorFromAnUntouchedNewRowGoToItsNeighbours) {
  Fill(5);
  form->Show();
  data->MoveBy(2);
  Click(nbInsert);
  Click(nbNext);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->FieldByName("Code")->AsString(), RowCode(3));
  data->Last();
  data->Append();
  Click(nbPrior);
  EXPECT_EQ(data->FieldByName("Code")->AsString(), RowCode(5));
  EXPECT_EQ(data->RecordCount(), 5);
}

TEST_F(DBNavigatorTest, EachButtonCarriesOutItsAction) {
  Fill(5);
  form->Show();
  std::vector<TNavigateBtn> clicked;
  nav->OnNavClick = TNavClickEvent([&](TObject*, TNavigateBtn b) { clicked.push_back(b); });

  Click(nbLast);
  EXPECT_EQ(data->RecNo(), 5);
  Click(nbPrior);
  EXPECT_EQ(data->RecNo(), 4);
  Click(nbFirst);
  EXPECT_EQ(data->RecNo(), 1);
  Click(nbNext);
  EXPECT_EQ(data->RecNo(), 2);

  Click(nbEdit);
  EXPECT_EQ(data->State(), dsEdit);
  data->FieldByName("Name")->SetAsString("Edited");
  Click(nbPost);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->FieldByName("Name")->AsString(), "Edited");

  Click(nbInsert);
  EXPECT_EQ(data->State(), dsInsert);
  Click(nbCancel);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecordCount(), 5);

  {
    TDialogScript script;
    script.Answer(mrNo).Answer(mrYes);
    Click(nbDelete);
    EXPECT_EQ(data->RecordCount(), 5);
    Click(nbDelete);
    EXPECT_EQ(data->RecordCount(), 4);
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].Text, "Delete record?");
    EXPECT_EQ(script.Shown()[1].Buttons, mbYesNo);
  }
  EXPECT_EQ(Codes(), (std::vector<std::string>{"001", "003", "004", "005"}));

  // Without ConfirmDelete nothing is asked (a question would fail the test).
  nav->SetConfirmDelete(false);
  data->First();
  Click(nbDelete);
  EXPECT_EQ(data->RecordCount(), 3);

  // BeforeAction can stop an action.
  nav->BeforeAction = TNavClickEvent([](TObject*, TNavigateBtn b) {
    if (b == nbLast) throw EAbort("stopped");
  });
  data->First();
  EXPECT_THROW(nav->BtnClick(nbLast), EAbort);
  EXPECT_EQ(data->RecNo(), 1);
  // The declined delete raised no OnClick; the rest did, in order.
  EXPECT_EQ(clicked, (std::vector<TNavigateBtn>{nbLast, nbPrior, nbFirst, nbNext, nbEdit, nbPost, nbInsert, nbCancel,
                                                 nbDelete, nbDelete}));
}

TEST_F(DBNavigatorTest, ButtonsShareTheWidthAndCarryHints) {
  std::set<std::string> hints;
  int x = 0;
  for (int i = 0; i < NavButtonCount; ++i) {
    TNavButton* b = nav->Button(static_cast<TNavigateBtn>(i));
    EXPECT_EQ(b->Left(), x);
    EXPECT_EQ(b->Height(), 30);
    EXPECT_NEAR(b->Width(), 40, 1);
    x += b->Width();
    EXPECT_FALSE(b->Hint().empty());
    hints.insert(b->Hint());
  }
  EXPECT_EQ(x, 400);
  EXPECT_EQ(hints.size(), 10u);
  EXPECT_EQ(nav->Button(nbFirst)->Hint(), "First record");
  EXPECT_TRUE(nav->Button(nbFirst)->ShowHint());

  nav->Hints().SetText("\nBack one\n");
  EXPECT_EQ(nav->Button(nbPrior)->Hint(), "Back one");
  EXPECT_EQ(nav->Button(nbFirst)->Hint(), "First record");  // an empty line keeps the default

  nav->SetVisibleButtons(NavButton(nbPrior) | NavButton(nbNext));
  EXPECT_FALSE(nav->Button(nbFirst)->Visible());
  EXPECT_EQ(nav->Button(nbPrior)->Left(), 0);
  EXPECT_EQ(nav->Button(nbPrior)->Width(), 200);
  EXPECT_EQ(nav->Button(nbNext)->Left(), 200);
}

}  // namespace
