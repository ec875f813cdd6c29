// The editor form as stored with the program: its window settings, where
// each control ends up once aligned, the controls' settings, and how it
// renders.
#include <QImage>

#include "editor/HandGlyphs.h"
#include "tests/editor/EditorTestSupport.h"
#include "ui/Render.h"

namespace qdb::test {
namespace {

using StoredForm = EditorFormTest;

TEST_F(StoredForm, WindowSettings) {
  EXPECT_EQ(form->Caption(), "Fields Editor ( QuorvelDB Suit  V.1.2.1 )");
  EXPECT_EQ(form->ClientWidth(), 715);
  EXPECT_EQ(form->ClientHeight(), 355);
  EXPECT_EQ(form->BorderStyle(), bsDialog);
  EXPECT_EQ(form->BorderIcons(), 0u);
  EXPECT_EQ(form->Position(), poDesktopCenter);
  EXPECT_EQ(form->Font().Name(), "MS Sans Serif");
  EXPECT_EQ(form->Font().Size(), 8);
  EXPECT_EQ(form->Color(), clBtnFace);
}

// Aligned controls are placed by the layout, so this checks the layout as
// much as the stored text.
TEST_F(StoredForm, ControlsStandWhereTheLayoutPutsThem) {
  struct Place {
    TControl* control;
    TControl* parent;
    int left, top, width, height;
  };
  TfFdEditor& f = *form;
  const Place places[] = {
      {f.GroupBox1, &f, 0, 0, 177, 355},          {f.DriveComboBox1, f.GroupBox1, 5, 15, 145, 19},
      {f.DirectoryListBox1, f.GroupBox1, 4, 37, 168, 117}, {f.GroupBox2, f.GroupBox1, 2, 156, 173, 197},
      {f.RadioGroup2, f.GroupBox2, 2, 15, 169, 30}, {f.FileListBox1, f.GroupBox2, 2, 45, 169, 124},
      {f.Button8, f.GroupBox2, 6, 170, 160, 25},    {f.Splitter1, &f, 177, 0, 3, 355},
      {f.Panel1, &f, 180, 0, 535, 355},             {f.GroupBox3, f.Panel1, 0, 0, 221, 355},
      {f.Panel2, f.GroupBox3, 2, 15, 217, 34},      {f.SpeedButton1, f.Panel2, 127, 2, 37, 30},
      {f.SpeedButton2, f.Panel2, 178, 2, 37, 30},   {f.fdList, f.GroupBox3, 2, 49, 217, 180},
      {f.Button1, f.GroupBox3, 4, 232, 95, 25},     {f.Button5, f.GroupBox3, 141, 231, 76, 25},
      {f.Button4, f.GroupBox3, 4, 271, 95, 25},     {f.Button7, f.GroupBox3, 141, 271, 76, 25},
      {f.Button6, f.GroupBox3, 50, 312, 133, 33},   {f.Bevel1, f.Panel1, 238, 48, 282, 9},
      {f.Edit1, f.Panel1, 283, 72, 161, 21},        {f.ComboBox1, f.Panel1, 310, 108, 89, 21},
      {f.Edit2, f.Panel1, 271, 146, 55, 21},        {f.UpDown1, f.Panel1, 326, 146, 15, 21},
      {f.CheckBox1, f.Panel1, 309, 185, 24, 17},    {f.RadioGroup1, f.Panel1, 360, 146, 158, 55},
      {f.Button2, f.Panel1, 288, 221, 180, 52},     {f.Button3, f.Panel1, 345, 311, 71, 36},
  };
  for (const Place& p : places) {
    ASSERT_NE(p.control, nullptr);
    EXPECT_EQ(p.control->Parent(), p.parent) << p.control->Name();
    EXPECT_EQ((std::vector<int>{p.control->Left(), p.control->Top(), p.control->Width(), p.control->Height()}),
              (std::vector<int>{p.left, p.top, p.width, p.height}))
        << p.control->Name();
  }
}

TEST_F(StoredForm, ControlSettings) {
  TfFdEditor& f = *form;
  EXPECT_EQ(f.Edit1->MaxLength(), 20);
  EXPECT_EQ(f.Edit2->Text(), "5");
  EXPECT_EQ(f.UpDown1->Associate(), f.Edit2);
  EXPECT_EQ(f.UpDown1->Min(), 5);
  EXPECT_EQ(f.UpDown1->Max(), 2048);
  EXPECT_EQ(f.UpDown1->Position(), 5);
  EXPECT_EQ(f.ComboBox1->Items().ToVector(), std::vector<std::string>{"VARCHAR"});
  EXPECT_EQ(f.ComboBox1->Text(), "VARCHAR");
  EXPECT_EQ(f.RadioGroup1->Items().ToVector(), (std::vector<std::string>{"NULL", "NOT NULL"}));
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(f.RadioGroup2->Items().ToVector(), (std::vector<std::string>{"Data File", "Schema File"}));
  EXPECT_EQ(f.RadioGroup2->ItemIndex(), 0);
  EXPECT_EQ(f.FileListBox1->Mask(), "*.XDB");
  EXPECT_EQ(f.DriveComboBox1->DirList(), f.DirectoryListBox1);
  EXPECT_EQ(f.DirectoryListBox1->FileList(), f.FileListBox1);
  EXPECT_EQ(f.Panel2->Color(), TColor(15310221));
  EXPECT_EQ(f.Panel2->Alignment(), taLeftJustify);
  EXPECT_EQ(f.Panel2->BevelOuter(), bvLowered);
  EXPECT_EQ(f.Panel1->BevelOuter(), bvNone);
  EXPECT_EQ(f.fdList->ItemHeight(), 16);
  EXPECT_EQ(f.Button6->Caption(), "Create *.XDB / Data File ");
  EXPECT_EQ(f.Label1->Font().Color(), clMaroon);
  EXPECT_EQ(f.SpeedButton1->NumGlyphs(), 2);
  // Both hands are drawn, each as an enabled and a disabled image on a
  // transparent ground; the second button's hand is the first one upside
  // down.
  for (const TSpeedButton* b : {f.SpeedButton1, f.SpeedButton2}) {
    EXPECT_EQ(b->Glyph().Width(), 2 * kHandGlyphWidth) << b->Name();
    EXPECT_EQ(b->Glyph().Height(), kHandGlyphHeight) << b->Name();
    EXPECT_EQ(b->Glyph().TransparentColor(), TColor(0xFF00FF)) << b->Name();
  }
  const QImage up = f.SpeedButton1->Glyph().Image().copy(0, 0, kHandGlyphWidth, kHandGlyphHeight);
  const QImage down = f.SpeedButton2->Glyph().Image().copy(0, 0, kHandGlyphWidth, kHandGlyphHeight);
  EXPECT_NE(up, down);
  EXPECT_EQ(down, up.mirrored(false, true));
}

// The form renders at its size, with the field count bar in its colour;
// the picture is left beside the test program for a person to look at.
TEST_F(StoredForm, Renders) {
  form->fdList->Items().Add("Code");
  form->Panel2->SetCaption(" Field Count : 1");
  const QImage image = RenderControl(*form);
  EXPECT_EQ(image.width(), 715);
  EXPECT_EQ(image.height(), 355);
  // A point of the count bar between its caption and the move buttons.
  const QPoint bar(180 + 2 + 100, 15 + 17);
  EXPECT_EQ(image.pixelColor(bar), QColor(141, 157, 233));
  RenderToPng(*form, "TfFdEditor.png");
}

}  // namespace
}  // namespace qdb::test
