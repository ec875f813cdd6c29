// A form with one of each control: read from its form file, written back
// unchanged, and rendered to a PNG that shows the controls.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <set>

#include "core/FormFile.h"
#include "tests/ui/AllControlsForm.h"
#include "ui/Application.h"
#include "ui/Render.h"

using namespace qdb;
using qdb::testing::kAllControlsForm;
using qdb::testing::TfAllControls;

namespace {

class AllControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TfAllControls(Application);
    form->ReadForm(kAllControlsForm, Application->Classes(), "AllControls");
  }
  void TearDown() override { form->Free(); }
  template <class T>
  T* Get(const char* name) {
    auto* c = dynamic_cast<T*>(form->FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  TfAllControls* form = nullptr;
};

TEST_F(AllControlsTest, ReadsEveryControlAndWritesTheSameTextBack) {
  EXPECT_EQ(WriteForm(*form), kAllControlsForm);

  // What reading did, beyond storing values.
  EXPECT_EQ(form->ClientWidth(), 620);
  EXPECT_EQ(form->Width(), 620 + form->FrameWidth());
  EXPECT_EQ(form->Caption(), "Every control");
  EXPECT_EQ(form->Panel1, Get<TPanel>("Panel1"));
  EXPECT_EQ(form->Edit1->PopupMenu(), Get<TPopupMenu>("PopupMenu1"));
  EXPECT_EQ(Get<TSpeedButton>("SpeedButton1")->Parent(), form->Panel1);
  EXPECT_EQ(Get<TEdit>("Edit2")->Text(), "5");
  EXPECT_EQ(form->UpDown1->Associate(), Get<TEdit>("Edit2"));
  EXPECT_EQ(Get<TComboBox>("ComboBox1")->Text(), "VARCHAR");
  EXPECT_EQ(Get<TRadioGroup>("RadioGroup1")->ItemIndex(), 0);
  EXPECT_TRUE(Get<TCheckBox>("CheckBox1")->Checked());
  EXPECT_TRUE(Get<TLabel>("Label1")->Font().HasStyle(fsBold));
  EXPECT_EQ(Get<TFileListBox>("FileListBox1")->Directory(), Get<TDirectoryListBox>("DirectoryListBox1")->Directory());
  TMenuItem* more = Get<TMenuItem>("More1");
  ASSERT_EQ(more->Count(), 1);
  EXPECT_EQ(more->Items(0), Get<TMenuItem>("Deeper1"));
  EXPECT_EQ(Get<TPopupMenu>("PopupMenu1")->Items()->Count(), 3);
  EXPECT_TRUE(Get<TScrollBox>("ScrollBox1")->HorzScrollBar().IsShown());  // Panel2 reaches past it

  // Events are bound to the form's methods.
  form->Button1->Click();
  Get<TMenuItem>("Copy1")->Click();
  EXPECT_EQ(form->button1Clicks, 1);
  EXPECT_EQ(form->copyClicks, 1);

  // A changed property is written; the rest stays as it was.
  form->Edit1->SetText("Changed");
  const std::string text = WriteForm(*form);
  EXPECT_NE(text.find("    Text = 'Changed'\n"), std::string::npos);
  EXPECT_EQ(text.size(), std::string(kAllControlsForm).size() + 2);
}

TEST_F(AllControlsTest, RendersToAPngThatShowsTheControls) {
  QTemporaryDir dir;
  const QString path = dir.filePath("all-controls.png");
  RenderToPng(*form, path.toStdString());
  if (const QByteArray keep = qgetenv("QDB_KEEP_RENDERS"); !keep.isEmpty())
    QFile::copy(path, QDir(QString::fromLocal8Bit(keep)).filePath("all-controls.png"));
  QImage image(path);
  ASSERT_EQ(image.size(), QSize(620, 300));
  EXPECT_EQ(image, RenderControl(*form));  // the same form renders the same pixels

  EXPECT_EQ(image.pixelColor(615, 295), QColor(212, 208, 200));   // the form in button face
  EXPECT_EQ(image.pixelColor(18, 18), QColor(0xCC, 0xD9, 0xF7));  // Panel1's own colour
  EXPECT_EQ(image.pixelColor(8, 8), QColor(255, 255, 255));       // its raised outer bevel
  EXPECT_EQ(image.pixelColor(9, 9), QColor(128, 128, 128));       // and lowered inner one
  EXPECT_EQ(image.pixelColor(180, 66), QColor(255, 255, 255));    // inside Edit1
  EXPECT_EQ(image.pixelColor(60, 275), QColor(255, 255, 255));    // below ListBox1's items
  EXPECT_EQ(image.pixelColor(200, 145), QColor(128, 128, 128));   // Bevel1's top line
  EXPECT_EQ(image.pixelColor(200, 146), QColor(255, 255, 255));

  // Text shows: the maroon label, the dark captions of the buttons and of
  // the radio group.
  auto count = [&](QRect r, auto&& test) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (test(image.pixelColor(x, y))) ++n;
    return n;
  };
  auto maroon = [](QColor c) { return c.red() > 90 && c.green() < 60 && c.blue() < 60; };
  auto dark = [](QColor c) { return c.lightness() < 80; };
  EXPECT_GT(count(QRect(8, 60, 60, 13), maroon), 15);
  EXPECT_GT(count(QRect(10, 90, 71, 21), dark), 15);     // "OK"
  EXPECT_GT(count(QRect(230, 85, 180, 25), dark), 30);   // "NULL", "NOT NULL"
  EXPECT_GT(count(QRect(10, 176, 90, 30), dark), 20);    // "Alpha", "Beta"
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 40u);
}

}  // namespace
