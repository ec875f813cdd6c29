// A grid and bound edits posting one record together over a real data file:
// each control contributes only what the user changed in it, whichever
// registered first with the data source and whichever way the record is
// posted.
#include <gtest/gtest.h>

#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDBNavigator.h"
#include "tests/grid/ExplorerFixture.h"

namespace qdb::testing {
namespace {

enum class PostBy { LastColumnEnter, NavigatorPost, SaveQuestion };

struct Case {
  bool gridFirst;
  bool typeInGrid;  // Name, in the grid
  bool typeInEdit;  // Qty, in its bound edit
  PostBy post;
};

std::string Describe(const Case& c) {
  static const char* const posts[] = {"Enter", "Post button", "save question"};
  return std::string(c.gridFirst ? "grid first" : "edits first") + ", changed in " +
         (c.typeInGrid && c.typeInEdit ? "both" : c.typeInGrid ? "grid" : "edit") + ", posted by " +
         posts[static_cast<int>(c.post)];
}

class GridWithEdits : public ExplorerOnFile {
 protected:
  void Build(bool gridFirst) {
    RegisterStorageEngine();
    path = dir.File("Stock" + std::to_string(++built) + ".XDB");
    MakeStockFile(path, 12);
    plain = new TForm(Application);
    plain->SetBounds(0, 0, 700, 480);
    ds = new TQuorvelDataSet(plain);
    ds->SetAccessUser("tester");
    ds->SetAccessFile(path);
    source = new TQuorvelDataSource(plain);
    source->SetDataSet(ds);
    auto addGrid = [&] {
      g = new TQuorvelDBGrid(plain);
      g->SetParent(plain);
      g->SetBounds(0, 0, 680, 310);
      g->SetDataSource(source);
    };
    auto addEdits = [&] {
      for (int i = 0; i < 2; ++i) {
        auto* edit = new TQuorvelDBEdit(plain);
        edit->SetParent(plain);
        edit->SetBounds(10 + 130 * i, 360, 120, 24);
        edit->SetDataField(i == 0 ? "Name" : "Qty");
        edit->SetDataSource(source);
        edits.push_back(edit);
      }
    };
    if (gridFirst) {
      addGrid();
      addEdits();
    } else {
      addEdits();
      addGrid();
    }
    nav = new TQuorvelDBNavigator(plain);
    nav->SetParent(plain);
    nav->SetTop(320);
    nav->SetDataSource(source);
    ds->SetActive(true);
    ASSERT_TRUE(ds->Active());
    plain->Show();
    QApplication::setActiveWindow(plain->Peer());
  }
  void TearDown() override {
    if (plain) plain->Free();
    plain = nullptr;
    edits.clear();
  }
  void ClickGrid(int col, int row) {
    TGridCell* cell = g->Columns()->CellAt(col, row);
    ClickAt(cell->Peer(), QPoint(cell->Width() - 4, cell->Height() / 2));
  }

  int built = 0;
  TForm* plain = nullptr;
  TQuorvelDataSet* ds = nullptr;
  TQuorvelDataSource* source = nullptr;
  TQuorvelDBGrid* g = nullptr;
  TQuorvelDBNavigator* nav = nullptr;
  std::vector<TQuorvelDBEdit*> edits;
};

TEST_F(GridWithEdits, EachControlWritesOnlyWhatWasChangedInIt) {
  std::vector<Case> cases;
  for (bool gridFirst : {true, false})
    for (auto [inGrid, inEdit] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
      for (PostBy post : {PostBy::LastColumnEnter, PostBy::NavigatorPost, PostBy::SaveQuestion})
        cases.push_back({gridFirst, inGrid, inEdit, post});
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    Build(c.gridFirst);
    ClickGrid(1, 3);  // Name of record 4: the edits show record 4
    ASSERT_EQ(edits[1]->Text(), "4");
    if (c.typeInGrid) Type("X");
    if (c.typeInEdit) {
      ClickAt(edits[1]->Peer(), QPoint(edits[1]->Width() - 4, edits[1]->Height() / 2));
      Type("7");
    }
    ASSERT_EQ(ds->Engine()->GetState().AsString(), "Edit");
    TDialogScript script;
    switch (c.post) {
      case PostBy::LastColumnEnter:
        ClickGrid(2, 3);
        Press(Qt::Key_Return);
        break;
      case PostBy::NavigatorPost:
        ClickAt(nav->Button(nbSave)->Peer(), QPoint(10, 10));
        break;
      case PostBy::SaveQuestion:
        ClickGrid(2, 3);
        script.Answer(mrYes);
        Press(Qt::Key_Up);
        break;
    }
    EXPECT_EQ(ds->Engine()->GetState().AsString(), "Browse");
    EXPECT_EQ(ReadStockFile(path)["0004"], (Strings{"0004", c.typeInGrid ? "N4X" : "N4", c.typeInEdit ? "47" : "4"}));
    TearDown();
  }
}


// Text typed for one field into a grid cell and into an edit, in either
// order: each control shows what was typed in the other as it is typed, so
// typing goes on from it, and all of it reaches the file whichever control
// writes first at the post.
TEST_F(GridWithEdits, TypingForOneFieldInTheGridAndInAnEditGoesOnFromEachOther) {
  for (bool gridFirst : {true, false})
    for (bool typeInGridFirst : {true, false})
      for (bool leaveCell : {true, false}) {
        SCOPED_TRACE(std::string(gridFirst ? "grid first" : "edits first") +
                     (typeInGridFirst ? ", typed in the grid first" : ", typed in the edit first") +
                     (leaveCell ? ", Enter in the grid" : ", the grid's editor left in the cell"));
        Build(gridFirst);
        ClickGrid(1, 3);  // Name of record 4
        auto typeInEdit = [&](const std::string& text) {
          ClickAt(edits[0]->Peer(), QPoint(edits[0]->Width() - 4, edits[0]->Height() / 2));
          Press(Qt::Key_End);
          Type(text);
        };
        if (typeInGridFirst) {
          Type("X");
          EXPECT_EQ(edits[0]->Text(), "N4X") << "while typing in the grid";
          if (leaveCell) Press(Qt::Key_Return);  // the editor goes on to Qty
          typeInEdit("7");
          EXPECT_EQ(g->Columns()->CellAt(1, 3)->GetCellText(), "N4X7");
        } else {
          typeInEdit("7");
          EXPECT_EQ(g->Columns()->CellAt(1, 3)->GetCellText(), "N47") << "while typing in the edit";
          ClickGrid(1, 3);
          Press(Qt::Key_End);
          Type("X");
          EXPECT_EQ(edits[0]->Text(), "N47X");
          if (leaveCell) Press(Qt::Key_Return);
        }
        ClickAt(nav->Button(nbSave)->Peer(), QPoint(10, 10));
        EXPECT_EQ(ds->Engine()->GetState().AsString(), "Browse");
        EXPECT_EQ(ReadStockFile(path)["0004"], (Strings{"0004", typeInGridFirst ? "N4X7" : "N47X", "4"}));
        TearDown();
      }
}

// A read-only grid writes nothing and has no row for a new record: what is
// typed into an edit leaves its rows as they are.
TEST_F(GridWithEdits, ARecordsTypedTextLeavesAReadOnlyGridsRowsAlone) {
  Build(true);
  g->SetIsReadOnly(true);
  ClickAt(nav->Button(nbAdd)->Peer(), QPoint(10, 10));
  ASSERT_EQ(ds->Engine()->GetState().AsString(), "Insert");
  const std::string firstRow = g->Columns()->CellAt(1, 0)->GetCellText();
  ClickAt(edits[0]->Peer(), QPoint(edits[0]->Width() - 4, edits[0]->Height() / 2));
  Type("Zed");
  EXPECT_EQ(edits[0]->Text(), "Zed");
  EXPECT_EQ(g->Columns()->CellAt(1, 0)->GetCellText(), firstRow);
}

}  // namespace
}  // namespace qdb::testing
