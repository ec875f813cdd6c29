// String lists and collections: the behaviours later layers lean on.
#include <gtest/gtest.h>

#include "core/ClassBuilder.h"
#include "core/Collection.h"
#include "core/Exceptions.h"
#include "core/StringList.h"

using namespace qdb;

namespace {

// Trace: after Insert(0), SystemID is at 1 and MenuID at 2. Lookup ignores case by default, and
// each object moves with its string. Deleting index 1 removes SystemID together with &a, so &b is
// now at 1. SetCaseSensitive switches lookup to exact matches.
TEST(StringListTest, CaseInsensitiveLookupKeepsObjectsWithStrings) {
  TStringList list;
  TStringList a, b;
  list.AddObject("SystemID", &a);
  list.AddObject("MenuID", &b);
  list.Insert(0, "First");
  EXPECT_EQ(list.IndexOf("menuid"), 2);
  EXPECT_EQ(list.Objects(2), &b);
  EXPECT_EQ(list.IndexOfObject(&a), 1);
  list.Delete(1);
  EXPECT_EQ(list.IndexOf("SYSTEMID"), -1);
  EXPECT_EQ(list.Objects(1), &b);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("menuid"), -1);
  EXPECT_EQ(list.IndexOf("MenuID"), 1);
}

TEST(StringListTest, LongListLookupFollowsChanges) {
  // Past the indexing threshold the lookup must still see every change.
  TStringList list;
  // 300 entries is meant to pass the indexing threshold. After Delete(0), index 10 holds Field11,
  // so renaming it leaves no Field11 to find.
  for (int i = 0; i < 300; ++i) list.Add("Field" + std::to_string(i));
  EXPECT_EQ(list.IndexOf("FIELD250"), 250);
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("field250"), 249);
  list.SetStrings(10, "Renamed");
  EXPECT_EQ(list.IndexOf("renamed"), 10);
  EXPECT_EQ(list.IndexOf("Field11"), -1);
  list.Add("Field1");  // a duplicate: the first stays the answer
  EXPECT_EQ(list.IndexOf("Field1"), 0);
}

// The message carries the index asked for. Insert accepts positions 0 to Count, so with one entry
// 2 is out of bounds while 1 would not be.
TEST(StringListTest, IndexErrorsNameTheIndex) {
  TStringList list;
  list.Add("a");
  try {
    list.Strings(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_THROW(list.Objects(1), EListError);
  EXPECT_THROW(list.Insert(2, "x"), EListError);
}

TEST(StringListTest, AssignTextAndUpdateNotifications) {
  TStringList source;
  // CRLF, a lone LF and a lone CR all end a line. Text rejoins the lines with LF and ends the last
  // one with LF too.
  source.SetText("one\r\ntwo\nthree\r");
  ASSERT_EQ(source.Count(), 3);
  EXPECT_EQ(source.Text(), "one\ntwo\nthree\n");
  TStringList target;
  int changes = 0;
  target.OnChange = [&](TObject*) { ++changes; };
  // Between BeginUpdate and EndUpdate no OnChange fires. EndUpdate then fires it once for both the
  // Add and the Assign, and Assign replaces "old" rather than appending.
  target.BeginUpdate();
  target.Add("old");
  target.Assign(&source);
  EXPECT_EQ(changes, 0);
  target.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target.ToVector(), (std::vector<std::string>{"one", "two", "three"}));
  TCollection unrelated(TCollectionItem::StaticClass());
  try {
    target.Assign(&unrelated);
    FAIL();
  } catch (const EAssignError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TCollection to a TStringList");
  }
}

// A small item class with one property, to exercise collections.
class TNamedItem : public TCollectionItem {
  QDB_CLASS(TNamedItem)

 public:
  explicit TNamedItem(TCollection* c) : TCollectionItem(c) {}
  std::string Label;
  // Copies only Label from another TNamedItem and passes any other source to the base Assign.
  void Assign(const TPersistent* Source) override {
    if (auto* other = dynamic_cast<const TNamedItem*>(Source)) {
      Label = other->Label;
      return;
    }
    TCollectionItem::Assign(Source);
  }
  // Falls back to the base display name when Label is empty, which for the unlabelled third item
  // is the class name.
  std::string GetDisplayName() const override { return Label.empty() ? TCollectionItem::GetDisplayName() : Label; }
};

const TClassInfo& TNamedItem::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TNamedItem>("TNamedItem", &TCollectionItem::StaticClass()).ItemCreatable().Build();
  return info;
}

TEST(CollectionTest, AddDeleteIndexAndAssign) {
  TComponent owner(nullptr);
  TOwnedCollection items(&owner, TNamedItem::StaticClass());
  EXPECT_EQ(items.GetOwner(), &owner);
  auto* first = static_cast<TNamedItem*>(items.Add());
  first->Label = "a";
  auto* second = static_cast<TNamedItem*>(items.Add());
  second->Label = "b";
  new TNamedItem(&items);  // constructing with the collection appends too
  ASSERT_EQ(items.Count(), 3);
  EXPECT_EQ(second->Index(), 1);
  EXPECT_EQ(second->Collection(), &items);
  EXPECT_EQ(items.Items(2)->GetDisplayName(), "TNamedItem");
  // Moving b to index 0 gives the order b, a, unlabelled. Delete(2) then removes the unlabelled
  // item.
  second->SetIndex(0);
  EXPECT_EQ(items.Items(0), second);
  items.Delete(2);
  EXPECT_EQ(items.Count(), 2);
  EXPECT_THROW(items.Items(2), EListError);
  EXPECT_THROW(items.Delete(5), EListError);

  TCollection copy(TNamedItem::StaticClass());
  copy.Add();
  copy.Add();
  copy.Add();
  // Assign replaces the three existing items with copies of the two source items, in order b, a.
  copy.Assign(&items);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(copy.Items(0))->Label, "b");
  EXPECT_EQ(static_cast<TNamedItem*>(copy.Items(1))->Label, "a");
  delete copy.Items(0);  // an item freed directly leaves its collection
  EXPECT_EQ(copy.Count(), 1);
}

}  // namespace
