// A shown form holding a client dataset of numbered rows (fields Code,
// three characters and required, and Name, twenty), its data source, and
// helpers that type into whatever widget has the focus, as a keyboard does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "db/ClientDataSet.h"
#include "db/DataSource.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/Forms.h"

namespace qdb::testing {

// The code of row n (from 1): "001", "002", ...
inline std::string RowCode(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}
inline std::string RowName(int n) { return "Name " + std::to_string(n); }

class DbControlsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    form->SetBounds(0, 0, 640, 420);
    data = new TClientDataSet(form);
    source = new TDataSource(form);
    source->SetDataSet(data);
  }
  void TearDown() override { form->Free(); }

  // Opens the dataset over rows 1 .. count (Code of up to six digits for
  // large counts), with no changes logged.
  void Fill(int count) {
    TDataPacket packet;
    packet.Fields = {{"Code", ftString, count > 999 ? 6 : 3, true}, {"Name", ftString, 20, false}};
    TPackedRowBuilder row;
    for (int n = 1; n <= count; ++n) {
      row.Add(count > 999 ? std::to_string(n) : RowCode(n));
      row.Add(RowName(n));
      packet.Rows.push_back(row.Finish());
    }
    data->LoadPacket(std::move(packet));
  }

  // The Code values of every record, in order (moves the dataset).
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (data->First(); !data->Eof(); data->Next()) codes.push_back(data->FieldByName("Code")->AsString());
    return codes;
  }

  static QWidget* Focus() { return QApplication::focusWidget(); }
  // Each character as one key event with its text, sent to the focused
  // widget (which may change after the first character).
  static void Type(const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(Focus(), &press);
    }
  }
  static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Focus(), key, mods); }

  TForm* form = nullptr;
  TClientDataSet* data = nullptr;
  TDataSource* source = nullptr;
};

}  // namespace qdb::testing
