// Closing the test application's window with changes not yet applied: the
// user is asked to apply, discard or cancel; a refused apply says why and
// keeps the window and the changes. Driven with real clicks and keys on a
// copy of the sample table, in its middle rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/app/AppTestEnvironment.h"
#include "tools/xdb/SampleTable.h"
#include "ui/Application.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

const char* const kApplyQuestion =
    "Some changes have not been applied to the data file yet. Apply them before closing?";
constexpr int kMenuDesc = 3;

class AppClose : public SampleFileTest {
 protected:
  void ShowForm() {
    Application->CreateForm(fMain);
    fMain->Show();
    QApplication::setActiveWindow(fMain->Peer());
  }
  // A click on the MenuDesc cell of grid row `row`, then the text typed
  // (which replaces the cell's text).
  void TypeInRow(int row, const std::string& text) {
    TDBGrid* grid = fMain->DBGrid1;
    const TRect cell = grid->CellRect(kMenuDesc, row);
    QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.Left + 3, cell.Top + 3));
    for (QChar ch : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
    }
  }
  void PressEnter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
  void RequestClose() {
    fMain->Peer()->close();
    QCoreApplication::processEvents();
  }
  Rows Changed(int record, const std::string& menuDesc) {
    Rows rows = xdb::SampleRows();
    rows[static_cast<std::size_t>(record)][kMenuDesc] = menuDesc;
    return rows;
  }
};

struct CloseCase {
  const char* name;
  bool posted;  // Enter pressed: the change is in the cache, not only typed
  TModalResult answer;
  bool closes;
  bool stored;
};
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class AppCloseAnswers : public AppClose, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AppCloseAnswers, TheCloseRequestAsksAndDoesWhatWasAnswered) {
  const CloseCase& c = GetParam();
  ShowForm();
  TypeInRow(6, "Closing");
  if (c.posted) PressEnter();
  ASSERT_EQ(fMain->ClientDataSet1->RecNo(), 7);
  {
    TDialogScript script;
    script.Answer(c.answer);
    RequestClose();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, kApplyQuestion);
    EXPECT_EQ(script.Shown()[0].ButtonCaptions.at(mbYes), "Apply");
    EXPECT_EQ(script.Shown()[0].ButtonCaptions.at(mbNo), "Discard");
  }
  EXPECT_EQ(fMain->Visible(), !c.closes);
  EXPECT_EQ(ReadDataFile(path), c.stored ? Changed(6, "Closing") : xdb::SampleRows());
  if (c.closes) return;
  // Cancel: nothing was lost, and the apply button stores it.
  QTest::mouseClick(fMain->Button1->Peer(), Qt::LeftButton);
  EXPECT_EQ(ReadDataFile(path), Changed(6, "Closing"));
}

INSTANTIATE_TEST_SUITE_P(
    App, AppCloseAnswers,
    ::testing::Values(CloseCase{"CachedApply", true, mrYes, true, true},
                      CloseCase{"CachedDiscard", true, mrNo, true, false},
                      CloseCase{"CachedCancel", true, mrCancel, false, false},
                      CloseCase{"TypedApply", false, mrYes, true, true},
                      CloseCase{"TypedDiscard", false, mrNo, true, false},
                      CloseCase{"TypedCancel", false, mrCancel, false, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(AppClose, NothingIsAskedWithoutChanges) {
  ShowForm();
  fMain->ClientDataSet1->SetRecNo(8);
  TDialogScript noDialogs;  // an unscripted dialog fails the test
  RequestClose();
  EXPECT_FALSE(fMain->Visible());
}

// Another user changed the record meanwhile: the apply is refused, listed
// with the reason, and the window stays open with the change cached.
TEST_F(AppClose, ARefusedApplySaysWhyAndKeepsTheWindowAndTheChange) {
  ShowForm();
  TypeInRow(6, "Mine");
  PressEnter();
  {
    auto other = OpenDataFile(path);
    ASSERT_TRUE(other->GetActive().AsBoolean());
    other->MoveTo(7);
    other->Edit();
    other->SetFieldValue("MenuDesc", "Theirs");
    ASSERT_TRUE(other->Post().AsBoolean());
  }
  {
    TDialogScript script;
    script.Answer(mrYes).Answer(mrOk);
    RequestClose();
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].Type, mtError);
    EXPECT_NE(script.Shown()[1].Text.find("1 change could not be applied and stays cached:"), std::string::npos)
        << script.Shown()[1].Text;
    EXPECT_NE(script.Shown()[1].Text.find("Theirs"), std::string::npos) << script.Shown()[1].Text;
  }
  EXPECT_TRUE(fMain->Visible());
  EXPECT_EQ(fMain->ClientDataSet1->ChangeCount(), 1);
  EXPECT_EQ(ReadDataFile(path), Changed(6, "Theirs"));
}

}  // namespace
