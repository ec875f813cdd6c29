// The ids a partial view holds while a cursor walks down a large table: a
// bounded number, with the positions after each walk step, the ends, and
// deletes and inserts inside what is held still naming the right ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "storage/RecordView.h"

namespace qdb::storage {
namespace {

// Record ids that differ from positions: position p holds id 10 * p + 7.
std::int64_t IdOf(int position) { return 10 * static_cast<std::int64_t>(position) + 7; }

std::vector<std::int64_t> Ids(int from, int end) {
  std::vector<std::int64_t> ids;
  for (int p = from; p < end; ++p) ids.push_back(IdOf(p));
  return ids;
}

// A partial view of `count` records with 512 ids at each end, read on in
// batches of 512 to `to` (short of the tail).
RecordView WalkedTo(int count, int to) {
  RecordView view;
  view.AssignEnds(count, Ids(0, 512), Ids(count - 512, count));
  while (view.ReadOnEnd() < to) {
    const int from = view.ReadOnEnd();
    EXPECT_TRUE(view.ExtendHead(Ids(from, from + 512), false));
  }
  return view;
}

TEST(RecordView, AWalkDownAMillionRecordsHoldsABoundedNumberOfIdsAndNamesEachPosition) {
  constexpr int kCount = 1000000;
  RecordView view;
  view.AssignEnds(kCount, Ids(0, 512), Ids(kCount - 512, kCount));
  for (int from = 512; from < kCount - 512; from += 512) {
    ASSERT_EQ(view.ReadOnEnd(), from);
    const int end = std::min(from + 512, kCount);
    ASSERT_TRUE(view.ExtendHead(Ids(from, end), end == kCount));
    // What was just read is held, with the run it is in.
    ASSERT_TRUE(view.Knows(from) && view.Knows(end - 1));
    ASSERT_EQ(view.IdAt(from), IdOf(from));
    ASSERT_EQ(view.IdAt(end - 1), IdOf(end - 1));
    ASSERT_GE(view.KnownEnd(from), end);
  }
  int held = 0;
  for (int p = 0; p < kCount; ++p) {
    if (!view.Knows(p)) continue;
    ++held;
    ASSERT_EQ(view.IdAt(p), IdOf(p)) << p;
  }
  EXPECT_LT(held, 200000) << "ids held after walking a million records";
  EXPECT_TRUE(view.Knows(0) && view.Knows(511)) << "the head stays";
  EXPECT_EQ(view.KnownEnd(kCount - 600), kCount) << "the walk runs on into the tail";
  EXPECT_FALSE(view.Whole());
  EXPECT_EQ(view.PositionOf(IdOf(kCount - 600)), kCount - 600);
  EXPECT_EQ(view.PositionOf(IdOf(5)), 5);
  EXPECT_EQ(view.PositionOf(IdOf(kCount / 2)), -1) << "an id let go";
}

TEST(RecordView, DeletesAndInsertsInsideTheHeldIdsShiftThePositionsAfterThem) {
  constexpr int kCount = 400000;
  RecordView view = WalkedTo(kCount, 300000);
  const int walkEnd = view.ReadOnEnd();
  const int inWalk = walkEnd - 100;
  ASSERT_TRUE(view.Knows(inWalk));

  view.Erase(10);  // in the head: everything after moves up one
  EXPECT_EQ(view.Count(), kCount - 1);
  EXPECT_EQ(view.IdAt(10), IdOf(11));
  EXPECT_EQ(view.IdAt(inWalk - 1), IdOf(inWalk));
  EXPECT_EQ(view.IdAt(kCount - 2), IdOf(kCount - 1));
  EXPECT_EQ(view.ReadOnEnd(), walkEnd - 1);

  view.Insert(inWalk, 5);  // in the walk, where IdOf(inWalk + 1) stood
  EXPECT_EQ(view.IdAt(inWalk), 5);
  EXPECT_EQ(view.IdAt(inWalk + 1), IdOf(inWalk + 1));
  EXPECT_EQ(view.IdAt(inWalk - 1), IdOf(inWalk));
  EXPECT_EQ(view.IdAt(kCount - 1), IdOf(kCount - 1)) << "the tail moves down";
  EXPECT_EQ(view.PositionOf(5), inWalk);

  view.Erase(inWalk);
  EXPECT_EQ(view.IdAt(inWalk), IdOf(inWalk + 1));
  EXPECT_EQ(view.Count(), kCount - 1);
}

TEST(RecordView, IdsReadOnThatDoNotMatchTheTailAreRefusedWithNothingChanged) {
  RecordView view = WalkedTo(100000, 99000);
  const int from = view.ReadOnEnd();
  std::vector<std::int64_t> wrong = Ids(from, 100000);
  wrong.back() = 1;
  EXPECT_FALSE(view.ExtendHead(wrong, true));
  EXPECT_EQ(view.ReadOnEnd(), from);
  EXPECT_FALSE(view.ExtendHead(Ids(from, 100001), true)) << "more than the count";
  EXPECT_TRUE(view.ExtendHead(Ids(from, 100000), true));
  EXPECT_EQ(view.KnownEnd(from), 100000);
}

}  // namespace
}  // namespace qdb::storage
