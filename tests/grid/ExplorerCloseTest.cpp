// Leaving a record being edited in the table explorer, by the window's close
// request or by opening another file: the user is asked to save, discard or
// cancel, and nothing typed is dropped without that answer. Driven with real
// clicks and keys on a real data file, away from the table's start.
#include <gtest/gtest.h>

#include "tests/grid/ExplorerFixture.h"

namespace qdb::testing {
namespace {

const char* const kCloseQuestion = "The record you are editing has not been saved. Save it?";

class ExplorerClose : public ExplorerOnFile {
 protected:
  // Record 20 of 25, its Name typed into through the grid or its field edit.
  void TypeIntoRecord20(bool inGrid) {
    Open(25);
    ClickButton(nbLast);
    ASSERT_EQ(PageRecNos(), Range(16, 25));
    ClickCell(0, 4);
    ASSERT_EQ(RecNo(), 20);
    if (inGrid) {
      ClickCell(1, 4);
      ASSERT_TRUE(EditorIn(1, 4));
    } else {
      ClickEdit(1);
    }
    Type("typed");
    ASSERT_EQ(State(), "Edit");
  }
  // The window manager's close request.
  void RequestClose() {
    form->Peer()->close();
    QCoreApplication::processEvents();
  }
  Strings FileRow(const std::string& key) { return ReadStockFile(path).at(key); }
};

struct CloseCase {
  const char* name;
  bool inGrid;
  TModalResult answer;
  bool closes;
  const char* storedName;  // Name of record 0020 in the file afterwards
};
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ExplorerCloseAnswers : public ExplorerClose, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ExplorerCloseAnswers, TheCloseRequestAsksAndDoesWhatWasAnswered) {
  const CloseCase& c = GetParam();
  TypeIntoRecord20(c.inGrid);
  {
    TDialogScript script;
    script.Answer(c.answer);
    RequestClose();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, kCloseQuestion);
    EXPECT_EQ(script.Shown()[0].ButtonCaptions.at(mbYes), "Save");
    EXPECT_EQ(script.Shown()[0].ButtonCaptions.at(mbNo), "Discard");
  }
  EXPECT_EQ(form->Visible(), !c.closes);
  EXPECT_EQ(FileRow("0020"), (Strings{"0020", c.storedName, "20"}));
  if (c.closes) return;
  // Cancel: the typing goes on where it was, and is stored.
  EXPECT_EQ(State(), "Edit");
  Type("!");
  ClickButton(nbSave);
  EXPECT_EQ(FileRow("0020"), (Strings{"0020", "N20typed!", "20"}));
}

INSTANTIATE_TEST_SUITE_P(
    Explorer, ExplorerCloseAnswers,
    ::testing::Values(CloseCase{"GridSave", true, mrYes, true, "N20typed"},
                      CloseCase{"GridDiscard", true, mrNo, true, "N20"},
                      CloseCase{"GridCancel", true, mrCancel, false, "N20"},
                      CloseCase{"EditSave", false, mrYes, true, "N20typed"},
                      CloseCase{"EditDiscard", false, mrNo, true, "N20"},
                      CloseCase{"EditCancel", false, mrCancel, false, "N20"}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(ExplorerClose, NothingIsAskedWithoutAnEdit) {
  Open(25);
  ClickButton(nbLast);
  ClickCell(1, 4);
  TDialogScript noDialogs;  // an unscripted dialog fails the test
  RequestClose();
  EXPECT_FALSE(form->Visible());
}

// A new record whose key another record has: the save is refused with the
// engine's reason and the window stays open with the record as typed.
TEST_F(ExplorerClose, ARefusedSaveSaysWhyAndKeepsTheWindowAndTheRecord) {
  Open(25);
  ClickButton(nbLast);
  ClickButton(nbAdd);
  ASSERT_EQ(State(), "Insert");
  auto* keyCell = dynamic_cast<TGridCell*>(grid()->CellEdit()->Parent());
  ASSERT_NE(keyCell, nullptr);
  ASSERT_TRUE(EditorIn(0, keyCell->Row()));
  Type("0007");
  Press(Qt::Key_Return);
  Type("Twin");
  {
    TDialogScript script;
    script.Answer(mrYes).Answer(mrOk);
    RequestClose();
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].Text, kCloseQuestion);
    EXPECT_NE(script.Shown()[1].Text.find("0007"), std::string::npos) << script.Shown()[1].Text;
  }
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(State(), "Insert");
  EXPECT_EQ(ReadStockFile(path).size(), 25u);
  EXPECT_EQ(FileRow("0007"), (Strings{"0007", "N7", "7"}));
  // The key mended, the record goes in.
  ClickCell(0, keyCell->Row());
  ASSERT_TRUE(EditorIn(0, keyCell->Row()));
  EXPECT_EQ(grid()->CellEdit()->GetText(), "0007");
  Press(Qt::Key_End);
  Press(Qt::Key_Backspace);
  Press(Qt::Key_Backspace);
  Type("99");
  ClickButton(nbSave);
  EXPECT_EQ(FileRow("0099"), (Strings{"0099", "Twin", ""}));
}

// Table > Open... with a record being edited: Cancel keeps the table and
// the typing; Save stores it before the other file opens.
TEST_F(ExplorerClose, OpeningAnotherFileAsksFirst) {
  TypeIntoRecord20(true);
  const std::string other = dir.File("Other.XDB");
  MakeStockFile(other, 3);
  {
    TDialogScript script;
    script.ChooseFile(other).Answer(mrCancel);
    form->RunCommand("Open...");
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].Text, kCloseQuestion);
  }
  EXPECT_EQ(form->Table1->AccessFile(), path);
  EXPECT_EQ(State(), "Edit");
  EXPECT_TRUE(EditorIn(1, 4));
  {
    TDialogScript script;
    script.ChooseFile(other).Answer(mrYes);
    form->RunCommand("Open...");
    EXPECT_EQ(script.Shown().size(), 2u);
  }
  EXPECT_EQ(FileRow("0020"), (Strings{"0020", "N20typed", "20"}));
  EXPECT_EQ(form->Table1->AccessFile(), other);
  EXPECT_EQ(engine()->GetRecordCount().AsInteger(), 3);
}

}  // namespace
}  // namespace qdb::testing
