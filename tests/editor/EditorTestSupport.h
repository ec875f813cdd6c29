// Fixtures for the fields editor's tests: a fresh editor form with an empty
// field table, typing a field into the property boxes, and real data and
// schema files made through the file dataset.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <string>
#include <vector>

#include "editor/UStdFdEditor.h"
#include "engine/UQuorvelDataSet.h"
#include "tests/support/TempDir.h"
#include "ui/Application.h"

namespace qdb::test {

struct FieldSpec {
  std::string name;
  int size = 10;
  bool key = false;
  bool allowNull = true;
};

// Code is a key, Name may be null, the third name is 25 characters long.
inline const std::vector<FieldSpec> kThreeFields = {
    {"Code", 8, true, false},
    {"Name", 30, false, true},
    {"AVeryLongFieldNameOf25Ch1", 12, false, false},
};

// A closed dataset of the editor's engine with these fields defined.
inline TQuorvelDataSet* DefinedDataSet(const std::vector<FieldSpec>& fields) {
  auto* dataset = new TQuorvelDataSet(nullptr);
  for (const FieldSpec& f : fields)
    if (!dataset->AddField(f.name, f.size, f.key, f.allowNull, false, nullptr, "", "", ""))
      ADD_FAILURE() << "the engine refused " << f.name << ": " << dataset->Engine()->GetLastError().AsString();
  return dataset;
}

// A data file with these fields and records (values in field order).
inline void MakeDataFile(const std::string& path, const std::vector<FieldSpec>& fields,
                         const std::vector<std::vector<std::string>>& rows = {}) {
  TQuorvelDataSet* dataset = DefinedDataSet(fields);
  dataset->SetAccessFile(path);
  dataset->SetActive(true);
  EXPECT_TRUE(dataset->Active()) << dataset->Engine()->GetLastError().AsString();
  for (const auto& row : rows) {
    dataset->Append();
    for (std::size_t i = 0; i < row.size(); ++i) dataset->Engine()->SetFieldValue(fields[i].name, row[i]);
    dataset->Post();
  }
  dataset->SetActive(false);
  dataset->Free();
}

inline void MakeSchemaFile(const std::string& path, const std::vector<FieldSpec>& fields) {
  TQuorvelDataSet* dataset = DefinedDataSet(fields);
  dataset->SaveSchema(path);
  dataset->Free();
}

// n fields named F1 .. Fn.
inline std::vector<FieldSpec> ManyFields(int n) {
  std::vector<FieldSpec> fields;
  for (int i = 1; i <= n; ++i) fields.push_back({std::string("F").append(std::to_string(i)), 4, false, true});
  return fields;
}

// What the engine reads back from a data file: its fields and records.
struct FileContents {
  std::vector<FieldSpec> fields;
  std::vector<std::vector<std::string>> rows;
};

inline FileContents ReadDataFile(const std::string& path) {
  FileContents out;
  auto* dataset = new TQuorvelDataSet(nullptr);
  dataset->SetAccessFile(path);
  dataset->SetActive(true);
  if (dataset->Active()) {
    IFileDataSet* engine = dataset->Engine();
    for (int i = 0; i < dataset->GetFieldCount(); ++i) {
      const std::string name = dataset->GetFieldName(i);
      out.fields.push_back({name, dataset->GetFieldSize(name), dataset->IsKeyField(name),
                            !engine->IsNotNullField(name).AsBoolean()});
    }
    for (int r = 1; r <= dataset->GetRecordCount(); ++r) {
      dataset->SetRecNo(r);
      std::vector<std::string> row;
      for (const FieldSpec& f : out.fields) row.push_back(engine->GetFieldValue(f.name).AsString());
      out.rows.push_back(row);
    }
  }
  dataset->SetActive(false);
  dataset->Free();
  return out;
}

// The fields a schema file defines, as the engine reads them.
inline std::vector<FieldSpec> ReadSchemaFile(const std::string& path) {
  std::vector<FieldSpec> out;
  auto* dataset = new TQuorvelDataSet(nullptr);
  IFileDataSet* engine = dataset->Engine();
  try {
    engine->LoadSchema(path);
  } catch (const Exception& e) {
    ADD_FAILURE() << e.Message();
  }
  for (int i = 0; i < dataset->GetFieldCount(); ++i) {
    const std::string name = dataset->GetFieldName(i);
    out.push_back({name, dataset->GetFieldSize(name), dataset->IsKeyField(name),
                   !engine->IsNotNullField(name).AsBoolean()});
  }
  dataset->Free();
  return out;
}

inline bool operator==(const FieldSpec& a, const FieldSpec& b) {
  return a.name == b.name && a.size == b.size && a.key == b.key && a.allowNull == b.allowNull;
}

inline void PrintTo(const FieldSpec& f, std::ostream* os) {
  *os << "{" << f.name << ", " << f.size << (f.key ? ", key" : "") << (f.allowNull ? ", null" : ", not null") << "}";
}

// The editor's field table as FieldSpec values, for the first n entries.
inline std::vector<FieldSpec> TableEntries(int n) {
  std::vector<FieldSpec> out;
  for (int i = 0; i < n; ++i) {
    const TFdFieldRec& e = FdFields[static_cast<std::size_t>(i)];
    out.push_back({e.FieldName, e.FieldSize, e.IsKey, e.AllowNull});
  }
  return out;
}

// A user's click with the mouse on line index of a shown list box, scrolled
// into view first.
inline void MouseClickLine(TCustomListBox& list, int index) {
  auto* widget = static_cast<QListWidget*>(list.Peer());
  ASSERT_LT(index, widget->count());
  widget->scrollToItem(widget->item(index));
  const QRect rect = widget->visualItemRect(widget->item(index));
  ASSERT_TRUE(widget->viewport()->rect().contains(rect.center())) << "line " << index << " is not in view";
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// A fresh editor form (not shown) over an empty field table.
class EditorFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FdFields.fill(TFdFieldRec{});
    form = NewForm<TfFdEditor>(nullptr);
  }
  void TearDown() override { form->Free(); }

  // Types a field's properties into the boxes.
  void Type(const std::string& name, const std::string& size, bool key = false, bool allowNull = true) {
    form->Edit1->SetText(name);
    form->Edit2->SetText(size);
    form->CheckBox1->SetChecked(key);
    form->RadioGroup1->SetItemIndex(allowNull ? 0 : 1);
  }
  // Types a field and clicks "<-- Add Field / Apply Change".
  void Apply(const std::string& name, const std::string& size = "10", bool key = false, bool allowNull = true) {
    Type(name, size, key, allowNull);
    form->Button2->Click();
  }
  void ClickLine(int index) {
    form->fdList->SetItemIndex(index);
    form->fdList->Click();
  }
  // Chooses a file in the built-in browser (the file list raises its click
  // as a user's click does).
  void ClickFile(const std::string& path) {
    form->FileListBox1->SetFileName(path);
    static_cast<TControl*>(form->FileListBox1)->Click();
  }
  std::vector<std::string> Lines() const { return form->fdList->Items().ToVector(); }

  TfFdEditor* form = nullptr;
  TempDir dir{"qdb-editor"};
};

}  // namespace qdb::test
