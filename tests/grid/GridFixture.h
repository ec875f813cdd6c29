// Fixtures for the grid tests: a form with a grid bound through a data
// source to a dataset over the recording fake engine, and helpers that read
// what the page shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/UQuorvelDataSource.h"
#include "grid/UQuorvelDBGrid.h"
#include "tests/support/RecordingEngine.h"
#include "ui/Application.h"
#include "ui/Forms.h"

namespace qdb::testing {

using Strings = std::vector<std::string>;

// Rows "001".."nnn" with names "N1".."Nn" and quantities "1".."n".
inline std::vector<Strings> NumberedRows(int n) {
  std::vector<Strings> rows;
  for (int i = 1; i <= n; ++i) {
    std::string id = std::to_string(i);
    id.insert(0, 3 - id.size(), '0');
    rows.push_back({id, std::string("N").append(std::to_string(i)), std::to_string(i)});
  }
  return rows;
}

// A form (not shown) holding a dataset over the fake engine with the fields
// ID (key, 3), Name (10) and Qty (5), a data source, and a grid bound to it
// once the table is open.
class FakeGridTest : public ::testing::Test {
 protected:
  void Open(int records) {
    scope.OnCreate([records](test::RecordingEngine& e) {
      e.SetTable({{"ID", 3, true, true}, {"Name", 10}, {"Qty", 5}}, NumberedRows(records));
    });
    form = new TForm(Application);
    form->SetBounds(0, 0, 700, 400);
    ds = new TQuorvelDataSet(form);
    ds->SetAccessUser("tester");
    ds->SetAccessFile("fake.XDB");
    source = new TQuorvelDataSource(form);
    source->SetDataSet(ds);
    ds->SetActive(true);
    grid = new TQuorvelDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(0, 0, 680, 380);
    grid->SetDataSource(source);
  }
  void TearDown() override {
    if (form) form->Free();
  }

  test::RecordingEngine& engine() { return scope.Last(); }
  TGridCell* Cell(int col, int row) const { return grid->Columns()->CellAt(col, row); }
  // The record numbers of the page's rows (column 0).
  std::vector<int> PageRecNos() const {
    std::vector<int> recNos;
    for (int r = 0; r < grid->PageRowCount(); ++r) recNos.push_back(Cell(0, r)->RecNo);
    return recNos;
  }
  // The page's texts of one column.
  Strings ColumnTexts(int col) const {
    Strings texts;
    for (int r = 0; r < grid->PageRowCount(); ++r) texts.push_back(Cell(col, r)->CellText);
    return texts;
  }
  // Lays the page out anew around record recNo, as a data change does.
  void ShowAround(int recNo) {
    engine().MoveTo(recNo);
    source->ResetGridTops();
    source->RefreshControls();
  }
  int Count(const std::string& op) {
    int n = 0;
    for (const auto& call : engine().Calls()) n += call.name == op;
    return n;
  }

  test::RecordingEngineScope scope;
  TForm* form = nullptr;
  TQuorvelDataSet* ds = nullptr;
  TQuorvelDataSource* source = nullptr;
  TQuorvelDBGrid* grid = nullptr;
};

inline std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace qdb::testing
