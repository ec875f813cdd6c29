// Fixtures for the bound controls' tests: a form holding a dataset over the
// recording fake engine and its data source, and a navigator's ten enabled
// flags as one string.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDBNavigator.h"
#include "controls/UQuorvelDataSource.h"
#include "tests/support/RecordingEngine.h"
#include "ui/Application.h"
#include "ui/Forms.h"

namespace qdb::testing {

using Strings = std::vector<std::string>;

// "1" for an enabled button, "0" for a disabled one, First to Cancel.
inline std::string Flags(const TQuorvelDBNavigator& nav) {
  std::string flags;
  for (int i = 0; i < kNavButtonCount; ++i) flags += nav.Button(static_cast<TNavButton>(i))->Enabled() ? '1' : '0';
  return flags;
}

// One key press carrying text, sent to the widget that has the focus inside
// a control (the edit's line edit).
inline void SendKey(TWinControl& control, int qtKey, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
  QCoreApplication::sendEvent(control.Peer(), &press);
}
inline void TypeText(TWinControl& control, const std::string& text) {
  for (QChar c : QString::fromStdString(text)) SendKey(control, 0, QString(c));
}

// A form with a dataset over the fake engine (fields ID (key), Name, Qty and
// three rows), open, and a data source linked to it. Controls are added by
// each test.
class FakeTableForm : public ::testing::Test {
 protected:
  void SetUp() override {
    scope.OnCreate([](test::RecordingEngine& e) {
      e.SetTable({{"ID", 3, true, true}, {"Name", 10}, {"Qty", 5}},
                 {{"001", "Apple", "3"}, {"002", "Pear", "7"}, {"003", "Plum", "1"}});
    });
    form = new TForm(Application);
    form->SetBounds(0, 0, 700, 300);
    ds = new TQuorvelDataSet(form);
    ds->SetName("Table1");
    source = new TQuorvelDataSource(form);
    source->SetName("Source1");
    source->SetDataSet(ds);
    ds->SetActive(true);
    engine().ClearCalls();
  }
  void TearDown() override { form->Free(); }

  test::RecordingEngine& engine() { return scope.Engine(0); }
  Strings Calls() {
    Strings calls = engine().CallTexts();
    engine().ClearCalls();
    return calls;
  }
  TQuorvelDBEdit* AddEdit(const std::string& name, const std::string& field, int top = 0) {
    auto* edit = new TQuorvelDBEdit(form);
    edit->SetName(name);
    edit->SetParent(form);
    edit->SetTop(top);
    edit->SetDataField(field);
    edit->SetDataSource(source);
    return edit;
  }
  TQuorvelDBText* AddLabel(const std::string& name, const std::string& field) {
    auto* label = new TQuorvelDBText(form);
    label->SetName(name);
    label->SetParent(form);
    label->SetDataField(field);
    label->SetDataSource(source);
    return label;
  }
  TQuorvelDBNavigator* AddNavigator(const std::string& name) {
    auto* nav = new TQuorvelDBNavigator(form);
    nav->SetName(name);
    nav->SetParent(form);
    nav->SetTop(200);
    nav->SetDataSource(source);
    return nav;
  }

  test::RecordingEngineScope scope;
  TForm* form = nullptr;
  TQuorvelDataSet* ds = nullptr;
  TQuorvelDataSource* source = nullptr;
};

}  // namespace qdb::testing
