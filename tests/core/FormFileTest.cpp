// Form files: reading, writing back, the order of loading steps, and errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <string>
#include <vector>

#include "core/ClassBuilder.h"
#include "core/Colors.h"
#include "core/Component.h"
#include "core/Exceptions.h"
#include "core/FormFile.h"
#include "core/FormParser.h"

using namespace qdb;

namespace {

class TTestForm;

// Names are listed in value order, so the value stored for an enumeration is its position here:
// tkFancy in kFullForm reads back as Kind 1.
const TEnumInfo& KindNames() {
  static const TEnumInfo info{{"tkPlain", "tkFancy", "tkOther"}};
  return info;
}
// Each name's position is a bit number in the stored set, so [fsBold, fsUnderline] reads as bits 0
// and 2, which is 0b101.
const TEnumInfo& StyleNames() {
  static const TEnumInfo info{{"fsBold", "fsItalic", "fsUnderline"}};
  return info;
}

// A nested persistent object whose properties appear in form text as dotted names such as
// Font.Color under the owning thing.
class TTestFont : public TPersistent {
  QDB_CLASS(TTestFont)

 public:
  std::string Name = "MS Sans Serif";
  int Height = -11;
  TColor Color = clWindowText;
  std::int64_t Style = 0;
};

// Color has a default, so Thing2 in kFullForm writes no Font.Color. Height and Name have none, so
// Inner and Thing2 write them even with their initial values. The round trip in the first test
// depends on this.
const TClassInfo& TTestFont::StaticClass() {
  static const TClassInfo info = TClassBuilder<TTestFont>("TTestFont", &TPersistent::StaticClass())
                                     .Int("Color", &TTestFont::Color, &TTestFont::Color, clWindowText, &ColorIdents())
                                     .Int("Height", &TTestFont::Height, &TTestFont::Height)
                                     .Str("Name", &TTestFont::Name, &TTestFont::Name)
                                     .Set("Style", StyleNames(), &TTestFont::Style, &TTestFont::Style)
                                     .Build();
  return info;
}

// A collection item read from and written to the item ... end blocks of Columns. A property equal
// to its default is left out, as the first column omits Width 64 and the second omits the empty
// Title.
class TTestColumn : public TCollectionItem {
  QDB_CLASS(TTestColumn)

 public:
  explicit TTestColumn(TCollection* c) : TCollectionItem(c) {}
  std::string Title;
  int Width = 64;
};

const TClassInfo& TTestColumn::StaticClass() {
  static const TClassInfo info = TClassBuilder<TTestColumn>("TTestColumn", &TCollectionItem::StaticClass())
                                     .ItemCreatable()
                                     .Str("Title", &TTestColumn::Title, &TTestColumn::Title, "")
                                     .Int("Width", &TTestColumn::Width, &TTestColumn::Width, 64)
                                     .Build();
  return info;
}

// Points at the current fixture's log between SetUp and TearDown and is null otherwise, so Log
// does nothing for things made outside a fixture.
std::vector<std::string>* g_log = nullptr;  // the running test's record
void Log(const std::string& line) {
  if (g_log) g_log->push_back(line);
}

// Covers every property kind the builder offers. Only the Left and Active setters log, so the
// order test can see when the reader assigns properties.
class TTestThing : public TComponent {
  QDB_CLASS(TTestThing)

 public:
  explicit TTestThing(TComponent* owner) : TComponent(owner), Columns(this, TTestColumn::StaticClass()) {}

  int Left() const { return left_; }
  void SetLeft(int v) {
    Log(Name() + ".Left");
    left_ = v;
  }
  bool Active() const { return active_; }
  void SetActive(bool v) {
    Log(Name() + ".Active");
    active_ = v;
  }
  std::string Caption;
  int Kind = 0;
  double Ratio = 0;
  std::string Data;
  TTestFont Font;
  TStringList Items;
  TOwnedCollection Columns;
  TTestThing* Source = nullptr;
  TNotifyEvent OnClick;
  TTestThing* Parent = nullptr;

  // The reader links a nested object to the enclosing one through these: Inner gets Thing1 as
  // Parent while the form stays its Owner.
  TComponent* GetParentComponent() const override { return Parent; }
  void SetParentComponent(TComponent* p) override { Parent = dynamic_cast<TTestThing*>(p); }
  void Loaded() override {
    TComponent::Loaded();
    Log(Name() + ".Loaded");
  }

 protected:
  // An insert is logged only while this thing is still loading and only for other components. This
  // produces the "hears insert" lines of the order test. Clearing Source on removal keeps a freed
  // source from being left behind in the field.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == TOperation::opInsert && c != this && IsLoading()) Log(Name() + " hears insert");
    if (op == TOperation::opRemove && c == Source) Source = nullptr;
  }

 private:
  int left_ = 0;
  bool active_ = false;
};

// kFullForm lists Thing1's properties in the order of these calls, and the round trip expects
// WriteForm to reproduce that text exactly. Reordering the calls therefore changes the written
// form.
const TClassInfo& TTestThing::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TTestThing>("TTestThing", &TComponent::StaticClass())
          .Creatable()
          .Int("Left", &TTestThing::Left, &TTestThing::SetLeft, 0)
          .Bool("Active", &TTestThing::Active, &TTestThing::SetActive, false)
          .Str("Caption", &TTestThing::Caption, &TTestThing::Caption)
          .Enum("Kind", KindNames(), &TTestThing::Kind, &TTestThing::Kind, 0)
          .Float("Ratio", &TTestThing::Ratio, &TTestThing::Ratio, 0.0)
          .Binary("Data", &TTestThing::Data, &TTestThing::Data)
          .Nested("Font", &TTestThing::Font)
          .Strings("Items", &TTestThing::Items)
          .Collection("Columns", &TTestThing::Columns)
          .Ref("Source", &TTestThing::Source, &TTestThing::Source)
          .Event("OnClick", &TTestThing::OnClick)
          .Build();
  return info;
}

class TTestForm : public TComponent {
  QDB_CLASS(TTestForm)

 public:
  explicit TTestForm(TComponent* owner) : TComponent(owner) {}
  TTestThing* Thing1 = nullptr;
  int clicks = 0;
  void ThingClick(TObject*) { ++clicks; }
  void Loaded() override {
    TComponent::Loaded();
    Log(Name() + ".Loaded");
  }
};

// Field lets the reader store the component named Thing1 in the member of that name. Method lets
// the text OnClick = ThingClick resolve to a handler on this form.
const TClassInfo& TTestForm::StaticClass() {
  static const TClassInfo info = TClassBuilder<TTestForm>("TTestForm", &TComponent::StaticClass())
                                     .Creatable()
                                     .Field("Thing1", &TTestForm::Thing1)
                                     .Method("ThingClick", &TTestForm::ThingClick)
                                     .Build();
  return info;
}

// Registers both test classes for each test so the reader can create objects by class name, and
// routes Log into this test's vector.
class FormFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.Register(TTestForm::StaticClass());
    registry.Register(TTestThing::StaticClass());
    g_log = &log;
  }
  void TearDown() override { g_log = nullptr; }
  TClassRegistry registry;
  std::vector<std::string> log;
};

// Written exactly as WriteForm emits it, so the round trip compares character for character.
// Thing1's Source names Thing2 before Thing2 has been read, so references must be resolved after
// all objects exist.
const char* kFullForm =
    "object Form1: TTestForm\n"
    "  Tag = 7\n"
    "  object Thing1: TTestThing\n"
    "    Left = 192\n"
    "    Active = True\n"
    "    Caption = 'It''s '#13#10'two lines and 中文'\n"
    "    Kind = tkFancy\n"
    "    Ratio = 1.5\n"
    "    Data = {\n"
    "      00FF10}\n"
    "    Font.Color = clRed\n"
    "    Font.Height = -13\n"
    "    Font.Name = 'Arial'\n"
    "    Font.Style = [fsBold, fsUnderline]\n"
    "    Items.Strings = (\n"
    "      'one'\n"
    "      'two')\n"
    "    Columns = <\n"
    "      item\n"
    "        Title = 'A'\n"
    "      end\n"
    "      item\n"
    "        Width = 10\n"
    "      end>\n"
    "    Source = Thing2\n"
    "    OnClick = ThingClick\n"
    "    object Inner: TTestThing\n"
    "      Caption = ''\n"
    "      Font.Color = 15310221\n"
    "      Font.Height = -11\n"
    "      Font.Name = 'MS Sans Serif'\n"
    "    end\n"
    "  end\n"
    "  object Thing2: TTestThing\n"
    "    Caption = 'x'\n"
    "    Font.Height = -11\n"
    "    Font.Name = 'MS Sans Serif'\n"
    "    Source = Thing1\n"
    "  end\n"
    "end\n";

TEST_F(FormFileTest, ReadsEveryKindAndWritesItBackUnchanged) {
  TTestForm form(nullptr);
  TFormReader(registry).ReadInto(form, kFullForm);
  ASSERT_NE(form.Thing1, nullptr);
  TTestThing& t = *form.Thing1;
  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(form.Tag(), 7);
  // A doubled quote inside a string gives one quote, #13#10 inserts CR and LF, and the multibyte
  // text passes through unchanged.
  EXPECT_EQ(t.Caption, "It's \r\ntwo lines and 中文");
  EXPECT_EQ(t.Kind, 1);
  // The braces hold hex pairs 00 FF 10, which give three bytes. The leading zero byte is why the
  // expected value is built with an explicit length.
  EXPECT_EQ(t.Data, std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(t.Font.Color, clRed);
  EXPECT_EQ(t.Font.Style, 0b101);
  EXPECT_EQ(t.Items.Count(), 2);
  ASSERT_EQ(t.Columns.Count(), 2);
  // The first column wrote only its Title, so its Width stays at 64. The second column wrote Width
  // 10.
  EXPECT_EQ(static_cast<TTestColumn*>(t.Columns.Items(1))->Width, 10);
  auto* thing2 = dynamic_cast<TTestThing*>(form.FindComponent("Thing2"));
  EXPECT_EQ(t.Source, thing2);
  EXPECT_EQ(thing2->Source, &t);
  auto* inner = dynamic_cast<TTestThing*>(form.FindComponent("Inner"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Owner(), &form);
  EXPECT_EQ(inner->Parent, &t);
  ASSERT_TRUE(t.OnClick.Assigned());
  t.OnClick(&t);
  EXPECT_EQ(form.clicks, 1);
  EXPECT_FALSE(form.IsLoading());
  EXPECT_FALSE(t.IsLoading());

  // WriteForm must reproduce the exact input text, including defaults left out and property order.
  EXPECT_EQ(WriteForm(form), kFullForm);
}

TEST_F(FormFileTest, PropertiesThenInsertAnnouncementsThenLoadedInOrder) {
  const char* text =
      "object Form1: TTestForm\n"
      "  object A: TTestThing\n"
      "    Left = 1\n"
      "    Active = True\n"
      "  end\n"
      "  object B: TTestThing\n"
      "    Active = True\n"
      "    Caption = 'joined ' +\n"
      "      'across lines'\n"
      "  end\n"
      "  object C: TTestThing\n"
      "  end\n"
      "end\n";
  TTestForm form(nullptr);
  TFormReader(registry).ReadInto(form, text);
  // A string followed by + continues on the next line and the pieces are joined.
  EXPECT_EQ(static_cast<TTestThing*>(form.FindComponent("B"))->Caption, "joined across lines");
  // Trace: each component is inserted before its properties are read. So A hears B before
  // B.Active, and C, which has no properties, reaches both A and B. Loaded runs only after all
  // reading, on the root first and then on the children in reading order.
  const std::vector<std::string> expected = {
      "A.Left",           "A.Active",   //
      "A hears insert",   "B.Active",   // B is announced to A once A is read
      "A hears insert",   "B hears insert",  //
      "Form1.Loaded",     "A.Loaded",   "B.Loaded", "C.Loaded"};
  EXPECT_EQ(log, expected);
}

TEST_F(FormFileTest, MalformedFormsNameTheLineAndLeaveNothingBehind) {
  struct Bad {
    const char* text;
    const char* expected;  // part of the message
  };
  // Each case checks the file name, the line where the problem is found, and the message. The
  // Form.1 case checks only the line prefix, because the name is not a valid identifier. The last
  // case is one past the lowest 64-bit value.
  const Bad cases[] = {
      {"object Form1: TTestForm\n  object A: TTestThing\n    Left = 1\n", "line 2: object A is not closed with 'end'"},
      {"object Form1: TTestForm\n  object A: TNoSuchThing\n  end\nend\n", "line 2: class TNoSuchThing is not registered"},
      {"object Form1: TTestForm\n  object A: TTestThing\n    Colour = 1\n  end\nend\n",
       "line 3: property Colour does not exist in TTestThing"},
      {"object Form1: TTestForm\n  object A: TTestThing\n    Left = 'wide'\n  end\nend\n",
       "line 3: invalid value for Left: an integer expected, found a string"},
      {"object Form1: TTestForm\n  object A: TTestThing\n    Kind = tkNone\n  end\nend\n",
       "line 3: invalid value for Kind: unknown name tkNone"},
      {"object Form1: TTestForm\n  object A: TTestThing\n    Caption = 'open\n  end\nend\n", "line 3: string is not closed"},
      {"object Form1: TTestForm\n  object A: TTestThing\n    Source = Nobody\n  end\nend\n",
       "line 3: component Nobody for Source does not exist"},
      {"object Form1: TTestForm\n  object A: TTestThing\n    OnClick = NoMethod\n  end\nend\n",
       "line 3: Method NoMethod for OnClick does not exist"},
      {"object Form1: TTestForm\n  object A: TTestThing\n  end\n  object A: TTestThing\n  end\nend\n",
       "line 4: a component named A already exists"},
      {"object Form1: TTestForm\nend\nend\n", "line 3: text after the final 'end'"},
      // A field set before the failure must not keep the freed component.
      {"object Form1: TTestForm\n  object Thing1: TTestThing\n  end\n  object B: TNoSuchThing\n  end\nend\n",
       "line 4: class TNoSuchThing is not registered"},
      {"object Form.1: TTestForm\nend\n", "line 1: "},
      {"object Form1: TTestForm\n  Tag = -$8000000000000001\nend\n", "line 2: hexadecimal number '-$8000000000000001' is out of range"},
  };
  for (const Bad& bad : cases) {
    TTestForm form(nullptr);
    try {
      TFormReader(registry).ReadInto(form, bad.text, "Test.dfm");
      ADD_FAILURE() << "no error for: " << bad.text;
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(std::string("Test.dfm, ") + bad.expected), std::string::npos)
          << "message: " << e.Message();
    }
    // Whatever failed, the form is left empty, not loading, and with Thing1 null. The reader must
    // free what it created and clear fields it had already set.
    EXPECT_EQ(form.ComponentCount(), 0) << bad.text;
    EXPECT_EQ(form.Thing1, nullptr);
    EXPECT_FALSE(form.IsLoading());
  }
}

TEST_F(FormFileTest, DeepNestingIsRefusedWithItsLineInsteadOfOverflowingTheStack) {
  // Two shapes that would recurse without limit: 20000 nested unnamed objects, and 20000 nested
  // parentheses in one value. Both must end in an EReadError naming a line and saying "nested more
  // than".
  const int depth = 20000;
  std::string objects;
  for (int i = 0; i < depth; ++i) objects += "object : TTestThing\n";
  for (int i = 0; i < depth; ++i) objects += "end\n";
  std::string lists = "object Form1: TTestForm\n  Tag = " + std::string(depth, '(') + std::string(depth, ')') + "\nend\n";
  for (const std::string& text : {objects, lists}) {
    TTestForm form(nullptr);
    try {
      TFormReader(registry).ReadInto(form, text, "Deep.dfm");
      ADD_FAILURE() << "a form nested " << depth << " deep was read";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find("Deep.dfm, line "), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("nested more than"), std::string::npos) << e.Message();
    }
  }
}

TEST_F(FormFileTest, TheSmallestNumberReadsExactlyAndUnnamedComponentsReadBack) {
  // -$8000000000000000 is exactly the lowest 64-bit value, so it reads, whereas the case one below
  // fails. $FFFFFFFFFFFFFFFF is taken as the 64-bit pattern of -1. form::Parse builds only the
  // syntax tree, so the unknown Left on a TTestForm raises nothing here.
  const form::Object tree = form::Parse("object F: TTestForm\n  Tag = -$8000000000000000\n  Left = $FFFFFFFFFFFFFFFF\nend\n", "N.dfm");
  EXPECT_EQ(tree.props[0].value.integer, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(tree.props[1].value.integer, -1);

  TTestForm form(nullptr);
  form.SetName("Form1");
  // An unnamed component must be written in a form the reader accepts, and read back with an empty
  // name and its Caption.
  auto* unnamed = new TTestThing(&form);
  unnamed->Caption = "no name";
  const std::string text = WriteForm(form);
  TTestForm again(nullptr);
  TFormReader(registry).ReadInto(again, text);
  ASSERT_EQ(again.ComponentCount(), 1);
  auto* read = dynamic_cast<TTestThing*>(again.Components(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name(), "");
  EXPECT_EQ(read->Caption, "no name");
  EXPECT_EQ(WriteForm(again), text);
}

TEST_F(FormFileTest, ReadCreatesTheRootByClassAndRefusesAnotherClass) {
  // Read creates the root from the class named in the text. With a null owner the caller must Free
  // it. ReadInto refuses text whose root class differs from the object given.
  TComponent* root = TFormReader(registry).Read("object F: TTestForm\n  object Thing1: TTestThing\n  end\nend\n", nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ClassName(), "TTestForm");
  EXPECT_NE(static_cast<TTestForm*>(root)->Thing1, nullptr);
  root->Free();
  TTestThing notAForm(nullptr);
  EXPECT_THROW(TFormReader(registry).ReadInto(notAForm, "object F: TTestForm\nend\n"), EReadError);
}

}  // namespace
