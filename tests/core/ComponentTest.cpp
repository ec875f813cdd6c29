// Ownership, names and removal notifications of components.
#include <gtest/gtest.h>

#include <vector>

#include "core/ClassBuilder.h"
#include "core/Component.h"
#include "core/Exceptions.h"

using namespace qdb;

namespace {

// Holds a reference to another component and clears it when told that the
// other is removed; counts its own destruction.
class TWatcher : public TComponent {
 public:
  explicit TWatcher(TComponent* owner, int* destroyed = nullptr) : TComponent(owner), destroyed_(destroyed) {}
  ~TWatcher() override {
    if (destroyed_) ++*destroyed_;
  }
  TComponent* Target = nullptr;
  std::vector<std::pair<TComponent*, TOperation>> Heard;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    Heard.emplace_back(c, op);
    if (op == TOperation::opRemove && c == Target) Target = nullptr;
  }

 private:
  int* destroyed_;
};

TEST(ComponentTest, OwnerFreesWhatItOwns) {
  int destroyed = 0;
  auto* owner = new TComponent(nullptr);
  auto* a = new TWatcher(owner, &destroyed);
  new TWatcher(a, &destroyed);  // owned by a, so freed with it
  new TWatcher(owner, &destroyed);
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(a->ComponentCount(), 1);
  owner->Free();
  EXPECT_EQ(destroyed, 3);
}

TEST(ComponentTest, RemovalReachesSiblingsThatReferToTheFreedOne) {
  TComponent owner(nullptr);
  auto* watcher = new TWatcher(&owner);
  auto* target = new TComponent(&owner);
  EXPECT_EQ(watcher->Heard.back(), std::make_pair(target, TOperation::opInsert));
  watcher->Target = target;
  target->Free();
  EXPECT_EQ(watcher->Target, nullptr);
  EXPECT_EQ(watcher->Heard.back().second, TOperation::opRemove);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(ComponentTest, FreeNotificationAcrossOwners) {
  TComponent formA(nullptr);
  TComponent formB(nullptr);
  auto* watcher = new TWatcher(&formA);
  auto* target = new TComponent(&formB);
  watcher->Target = target;
  target->FreeNotification(watcher);
  target->Free();
  EXPECT_EQ(watcher->Target, nullptr);

  // The request is mutual: freeing the watcher first leaves nothing dangling
  // behind in the other component.
  auto* target2 = new TComponent(&formB);
  auto* watcher2 = new TWatcher(&formA);
  target2->FreeNotification(watcher2);
  watcher2->Free();
  target2->Free();  // would touch freed memory under the sanitizer if not
}

TEST(ComponentTest, NamesAreIdentifiersUniqueWithinTheOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Table1");
  EXPECT_THROW(b->SetName("TABLE1"), EComponentError);
  EXPECT_THROW(b->SetName("1Table"), EComponentError);
  EXPECT_THROW(b->SetName("Table 2"), EComponentError);
  b->SetName("Table2");
  EXPECT_EQ(owner.FindComponent("table2"), b);
  EXPECT_EQ(owner.FindComponent("nothing"), nullptr);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_THROW(owner.Components(2), EListError);
  TComponent other(nullptr);
  auto* c = new TComponent(&other);
  c->SetName("Table1");  // another owner may use the name
  EXPECT_THROW(owner.InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), &other);
}

TEST(ComponentTest, DestroyingStateIsSetBeforeDerivedDestructorsRun) {
  struct TProbe : TComponent {
    explicit TProbe(bool* seen) : TComponent(nullptr), seen_(seen) {}
    ~TProbe() override { *seen_ = IsDestroying(); }
    bool* seen_;
  };
  bool seen = false;
  (new TProbe(&seen))->Free();
  EXPECT_TRUE(seen);
}

}  // namespace
