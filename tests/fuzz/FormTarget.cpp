// Form text read into a few registered classes that use every kind of
// published property (numbers with named constants, booleans, floats, texts,
// enumerations, sets, bytes, a nested object, a string list, a collection,
// component references, events and nested parents). A read that fails must
// leave the root with no component and no field set; a read that succeeds is
// written back, and that text must read into a fresh root that writes the
// same text again.
#include <cstdint>
#include <string>

#include "core/ClassBuilder.h"
#include "core/Colors.h"
#include "core/Component.h"
#include "core/Exceptions.h"
#include "core/FormFile.h"
#include "tests/fuzz/FuzzTargets.h"

namespace qdb::fuzz {
namespace {

// The names Kind and Style may take in form text. They are function-local statics, so the class
// info built from them refers to objects that live for the whole run.
const TEnumInfo& KindNames() {
  static const TEnumInfo info{{"pkPlain", "pkFancy", "pkOther"}};
  return info;
}
const TEnumInfo& StyleNames() {
  static const TEnumInfo info{{"psBold", "psItalic", "psUnderline", "psStrike"}};
  return info;
}

// A persistent object held by value inside TFzPart and read through Nested, so form text sets its
// properties in place rather than creating it.
class TFzFont : public TPersistent {
  QDB_CLASS(TFzFont)

 public:
  std::string Name = "Sans";
  int Size = 8;
  TColor Color = clWindowText;
};

const TClassInfo& TFzFont::StaticClass() {
  // The defaults given here equal the member initializers. Color also gets ColorIdents, so it can
  // appear as a named constant as well as a number.
  static const TClassInfo info = TClassBuilder<TFzFont>("TFzFont", &TPersistent::StaticClass())
                                     .Str("Name", &TFzFont::Name, &TFzFont::Name, "Sans")
                                     .Int("Size", &TFzFont::Size, &TFzFont::Size, 8)
                                     .Int("Color", &TFzFont::Color, &TFzFont::Color, clWindowText, &ColorIdents())
                                     .Build();
  return info;
}

class TFzItem : public TCollectionItem {
  QDB_CLASS(TFzItem)

 public:
  explicit TFzItem(TCollection* collection) : TCollectionItem(collection) {}
  std::string Text;
  int Width = 64;
};

const TClassInfo& TFzItem::StaticClass() {
  // ItemCreatable lets the reader make TFzItem entries for the Items collection.
  static const TClassInfo info = TClassBuilder<TFzItem>("TFzItem", &TCollectionItem::StaticClass())
                                     .ItemCreatable()
                                     .Str("Text", &TFzItem::Text, &TFzItem::Text, "")
                                     .Int("Width", &TFzItem::Width, &TFzItem::Width, 64)
                                     .Build();
  return info;
}

class TFzPart : public TComponent {
  QDB_CLASS(TFzPart)

 public:
  // Items is bound to this component and to TFzItem's class, so entries read into Items are
  // TFzItem objects owned by that collection.
  explicit TFzPart(TComponent* owner) : TComponent(owner), Items(this, TFzItem::StaticClass()) {}

  std::int64_t Left = 0;
  bool Active = false;
  std::string Caption;
  int Kind = 0;
  std::int64_t Style = 0;
  double Ratio = 0;
  std::string Data;
  TFzFont Font;
  TStringList Lines;
  TOwnedCollection Items;
  // A reference to another component, cleared by Notification when that component is removed.
  TFzPart* Buddy = nullptr;
  TNotifyEvent OnClick;
  // Not a published property. It is set through SetParentComponent when one part is nested inside
  // another.
  TFzPart* Parent = nullptr;

  TComponent* GetParentComponent() const override { return Parent; }
  // dynamic_cast gives nullptr for a parent that is not a TFzPart, such as the form itself.
  void SetParentComponent(TComponent* parent) override { Parent = dynamic_cast<TFzPart*>(parent); }

 protected:
  // When the component Buddy or Parent points to is removed, that pointer is cleared, so it is not
  // left pointing at a destroyed part.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == Buddy) Buddy = nullptr;
    if (component == Parent) Parent = nullptr;
  }
};

const TClassInfo& TFzPart::StaticClass() {
  static const TClassInfo info = TClassBuilder<TFzPart>("TFzPart", &TComponent::StaticClass())
                                     .Creatable()
                                     .Int("Left", &TFzPart::Left, &TFzPart::Left, 0)
                                     .Bool("Active", &TFzPart::Active, &TFzPart::Active, false)
                                     .Str("Caption", &TFzPart::Caption, &TFzPart::Caption)
                                     .Enum("Kind", KindNames(), &TFzPart::Kind, &TFzPart::Kind, 0)
                                     .Set("Style", StyleNames(), &TFzPart::Style, &TFzPart::Style)
                                     .Float("Ratio", &TFzPart::Ratio, &TFzPart::Ratio, 0.0)
                                     .Binary("Data", &TFzPart::Data, &TFzPart::Data)
                                     .Nested("Font", &TFzPart::Font)
                                     .Strings("Lines", &TFzPart::Lines)
                                     .Collection("Items", &TFzPart::Items)
                                     .Ref("Buddy", &TFzPart::Buddy, &TFzPart::Buddy)
                                     .Event("OnClick", &TFzPart::OnClick)
                                     .Build();
  return info;
}

class TFzForm : public TComponent {
  QDB_CLASS(TFzForm)

 public:
  explicit TFzForm(TComponent* owner) : TComponent(owner) {}
  // Registered with Field below, so a part named Part1 or Part2 in the text is stored here.
  // FormText checks that both stay null after a failed read.
  TFzPart* Part1 = nullptr;
  TFzPart* Part2 = nullptr;
  // Empty handlers registered by name as methods, so OnClick in the text can name PartClick or
  // OtherClick.
  void PartClick(TObject*) {}
  void OtherClick(TObject*) {}
};

const TClassInfo& TFzForm::StaticClass() {
  static const TClassInfo info = TClassBuilder<TFzForm>("TFzForm", &TComponent::StaticClass())
                                     .Creatable()
                                     .Field("Part1", &TFzForm::Part1)
                                     .Field("Part2", &TFzForm::Part2)
                                     .Method("PartClick", &TFzForm::PartClick)
                                     .Method("OtherClick", &TFzForm::OtherClick)
                                     .Build();
  return info;
}

const TClassRegistry& Registry() {
  // Only the form and part classes are registered. Fonts and items are reached only through the
  // properties that hold them.
  static const TClassRegistry registry = [] {
    TClassRegistry made;
    made.Register(TFzForm::StaticClass());
    made.Register(TFzPart::StaticClass());
    return made;
  }();
  return registry;
}

}  // namespace

void FormText(std::string_view input) {
  const TFormReader reader(Registry());
  const std::string text(input);
  std::string written;
  {
    // The block ends root's life before the second read, so the re-read starts from a fresh root
    // and shares no components with it.
    TFzForm root(nullptr);
    try {
      reader.ReadInto(root, text, "input");
    } catch (const Exception& error) {
      // Every failure must be an EReadError whose message names a line.
      if (!dynamic_cast<const EReadError*>(&error))
        Fail("a malformed form raised " + Show(error.Message()) + ", which is not a read error");
      if (error.Message().find("line ") == std::string::npos)
        Fail("the read error " + Show(error.Message()) + " names no line");
      // A failed read must leave nothing behind: no owned components and neither field set.
      if (root.ComponentCount() != 0) Fail("a failed read left components behind");
      if (root.Part1 || root.Part2) Fail("a failed read left a field of the root set");
      return;
    }
    written = WriteForm(root);
  }
  TFzForm again(nullptr);
  try {
    reader.ReadInto(again, written, "written");
  } catch (const Exception& error) {
    Fail("the written form " + Show(written) + " does not read back: " + Show(error.Message()));
  }
  const std::string rewritten = WriteForm(again);
  // The second write is compared with the first, not with the input, because the input may be laid
  // out differently and still read the same.
  if (rewritten != written) Fail("the form written " + Show(written) + " reads back as " + Show(rewritten));
}

}  // namespace qdb::fuzz
