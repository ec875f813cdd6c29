// The records of an open table in view order (key order, filter applied):
// record ids, so that a record number is an index and every positional move
// costs the same on a million records as on ten.
//
// A view is whole (every id held) or partial: it knows how many records
// there are and the ids of the first and the last few, read together in one
// snapshot. Opening a large table then costs the same as opening a small one;
// the owner reads on after the head as the cursor goes down the table, and
// makes the view whole (ListIds) when it needs an id it cannot read on to.
//
// A partial view holds a bounded number of ids whatever the table's size:
// the head grows to kHeadIds, then the ids read on after it go to a walk
// window that keeps about the last kWalkIds of them (ids before it are let
// go, leaving a gap between the head and the walk). A walk through ten
// million records then holds as much as one through a hundred thousand.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace qdb::storage {

class RecordView {
 public:
  void Assign(std::vector<std::int64_t> ids);
  // A partial view of `count` records whose first ids are `head` and whose
  // last ids are `tail`, both in view order. When they cover every record
  // the view is whole.
  void AssignEnds(int count, std::vector<std::int64_t> head, std::vector<std::int64_t> tail);
  void Clear() { Assign({}); }
  // Adds the ids that follow ReadOnEnd() in a partial view, read in the
  // same snapshot as the view (or with no other user's commit since);
  // `toEnd` says they run to the last record. Answers false, changing
  // nothing, when they do not fit the count and the tail (where they reach
  // it, they must be its ids): the count was not the number of records.
  bool ExtendHead(const std::vector<std::int64_t>& more, bool toEnd);
  bool Whole() const { return tail_.empty() && walk_.empty() && Count() == static_cast<int>(ids_.size()); }
  int Count() const { return count_; }
  // Whether the id at `position` (0 <= position < Count()) is held.
  bool Knows(int position) const {
    return position < HeadSize() || (position >= walkStart_ && position < WalkEnd()) ||
           position >= count_ - static_cast<int>(tail_.size());
  }
  int HeadSize() const { return static_cast<int>(ids_.size()); }
  // The position of the first id of a partial view's tail (Count() when
  // there is none).
  int TailStart() const { return count_ - static_cast<int>(tail_.size()); }
  // The position after the last id read on from the start of a partial
  // view: the end of the walk window, or of the head when there is none.
  int ReadOnEnd() const { return walk_.empty() ? HeadSize() : WalkEnd(); }
  // The end of the run of held ids that holds `position` (Knows(position)).
  int KnownEnd(int position) const {
    int end = position < HeadSize() ? HeadSize() : position < WalkEnd() ? WalkEnd() : count_;
    if (!walk_.empty() && end == walkStart_) end = WalkEnd();
    return end == count_ - static_cast<int>(tail_.size()) ? count_ : end;
  }
  // Requires Knows(position).
  std::int64_t IdAt(int position) const {
    if (position < HeadSize()) return ids_[static_cast<std::size_t>(position)];
    if (position < WalkEnd()) return walk_[static_cast<std::size_t>(position - walkStart_)];
    return tail_[static_cast<std::size_t>(position - (count_ - static_cast<int>(tail_.size())))];
  }
  // Every id in view order; requires Whole().
  const std::vector<std::int64_t>& Ids() const { return ids_; }

  // The position of a record id, or -1 when it is not in a whole view or
  // not among the held ids of a partial one. In a whole view the first call
  // after a rebuild sorts an id index (n log n); later calls are binary
  // searches.
  int PositionOf(std::int64_t id) const;

  // Both require the position to be held (for Insert: Knows(position - 1)
  // or Knows(position), or an empty view).
  void Insert(int position, std::int64_t id);
  void Erase(int position);

 private:
  // A quarter of a megabyte of ids each.
  static constexpr std::size_t kHeadIds = std::size_t{1} << 15;
  static constexpr std::size_t kWalkIds = std::size_t{1} << 15;

  std::vector<std::int64_t> ids_;   // every id, or the first ones of a partial view
  std::vector<std::int64_t> tail_;  // the last ids of a partial view
  int count_ = 0;
  // The ids of positions walkStart_, walkStart_ + 1, ... of a partial view,
  // read on after a full head; they never reach into the tail.
  std::vector<std::int64_t> walk_;
  int walkStart_ = 0;
  int WalkEnd() const { return walkStart_ + static_cast<int>(walk_.size()); }
  void DropWalk();
  // (id, position) sorted by id, for a whole view; built on demand and kept
  // up to date by Insert and Erase once built.
  mutable std::vector<std::pair<std::int64_t, int>> byId_;
  mutable bool byIdBuilt_ = false;
};

}  // namespace qdb::storage
