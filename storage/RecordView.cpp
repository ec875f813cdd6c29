// Record view bookkeeping.
#include "storage/RecordView.h"

#include <algorithm>

namespace qdb::storage {
namespace {

// Lets lower_bound compare an entry of byId_ with a bare id.
bool IdLess(const std::pair<std::int64_t, int>& entry, std::int64_t id) { return entry.first < id; }

}  // namespace

// Makes the view whole: the count is the number of ids, the tail and walk go, and the id index is
// rebuilt at the next PositionOf.
void RecordView::Assign(std::vector<std::int64_t> ids) {
  count_ = static_cast<int>(ids.size());
  ids_ = std::move(ids);
  tail_.clear();
  tail_.shrink_to_fit();
  DropWalk();
  byId_.clear();
  byId_.shrink_to_fit();
  byIdBuilt_ = false;
}

void RecordView::AssignEnds(int count, std::vector<std::int64_t> head, std::vector<std::int64_t> tail) {
  // Example: count 5, head [1,2,3,4], tail [3,4,5]. fromTail is 5 - 4 = 1, the head keeps its 4
  // ids and gains the last tail id, giving the whole view [1,2,3,4,5].
  if (static_cast<int>(head.size() + tail.size()) >= count) {
    // The ends meet: every id is held, once.
    const int fromTail = count - static_cast<int>(std::min<std::size_t>(head.size(), count));
    head.resize(static_cast<std::size_t>(count - fromTail));
    head.insert(head.end(), tail.end() - fromTail, tail.end());
    Assign(std::move(head));
    return;
  }
  // Assign sets the count to the head's size and clears the tail, so both are set only after it.
  Assign(std::move(head));
  tail_ = std::move(tail);
  count_ = count;
}

bool RecordView::ExtendHead(const std::vector<std::int64_t>& more, bool toEnd) {
  const auto from = static_cast<std::size_t>(ReadOnEnd());
  const std::size_t tailStart = static_cast<std::size_t>(count_) - tail_.size();
  const std::size_t end = from + more.size();
  // Refused when the new ids run past the count, or when toEnd says they reach the last record but
  // they stop short.
  if (end > static_cast<std::size_t>(count_) || (toEnd && end != static_cast<std::size_t>(count_))) return false;
  // Where the new ids reach into the tail they must equal its ids; any mismatch means the count
  // was wrong, and nothing has been changed yet.
  for (std::size_t p = std::max(from, tailStart); p < end; ++p)
    if (more[p - from] != tail_[p - tailStart]) return false;
  // Without a walk, ids go to the head while it stays within kHeadIds; once head and tail cover
  // the count, AssignEnds joins them into a whole view.
  if (walk_.empty() && end <= kHeadIds) {
    ids_.insert(ids_.end(), more.begin(), more.end());
    if (ids_.size() + tail_.size() >= static_cast<std::size_t>(count_)) {
      std::vector<std::int64_t> head = std::move(ids_), tail = std::move(tail_);
      AssignEnds(count_, std::move(head), std::move(tail));
    }
    return true;
  }
  // The ids the tail holds already are not taken twice.
  const std::size_t taken = std::min(end, tailStart) - std::min(from, tailStart);
  if (taken == 0) return true;
  // A new walk starts where the read-on begins; later calls append, as ReadOnEnd is then the
  // walk's end.
  if (walk_.empty()) walkStart_ = static_cast<int>(from);
  walk_.insert(walk_.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(taken));
  if (walk_.size() > 2 * kWalkIds) {
    // Let the oldest go, a large piece at a time, so that each id is moved
    // about once.
    const std::size_t dropped = walk_.size() - kWalkIds;
    // The walk is cut back only once it exceeds twice kWalkIds, and then down to kWalkIds, so the
    // erase runs once per kWalkIds ids read.
    walk_.erase(walk_.begin(), walk_.begin() + static_cast<std::ptrdiff_t>(dropped));
    walkStart_ += static_cast<int>(dropped);
  }
  return true;
}

void RecordView::DropWalk() {
  walk_.clear();
  walk_.shrink_to_fit();
  walkStart_ = 0;
}

int RecordView::PositionOf(std::int64_t id) const {
  if (!Whole()) {
    // A partial view holds a bounded number of ids, so head, walk and tail are searched one after
    // the other from the start.
    const auto inHead = std::find(ids_.begin(), ids_.end(), id);
    if (inHead != ids_.end()) return static_cast<int>(inHead - ids_.begin());
    const auto inWalk = std::find(walk_.begin(), walk_.end(), id);
    if (inWalk != walk_.end()) return walkStart_ + static_cast<int>(inWalk - walk_.begin());
    const auto inTail = std::find(tail_.begin(), tail_.end(), id);
    // Tail positions count back from the end: the last tail id is at count_ - 1.
    if (inTail != tail_.end()) return count_ - static_cast<int>(tail_.end() - inTail);
    return -1;
  }
  if (!byIdBuilt_) {
    byId_.resize(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) byId_[i] = {ids_[i], static_cast<int>(i)};
    // Pairs sort by id first, so lower_bound on the id finds an entry in log n steps.
    std::sort(byId_.begin(), byId_.end());
    byIdBuilt_ = true;
  }
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id, IdLess);
  return it != byId_.end() && it->first == id ? it->second : -1;
}

void RecordView::Insert(int position, std::int64_t id) {
  if (!Whole()) {
    // Next to the head or inside it (the walk moves down one), else next to
    // the walk or inside it, else inside the tail or after it.
    if (position <= HeadSize()) {
      ids_.insert(ids_.begin() + position, id);
      // An id put into the head moves every walk position down the view by one.
      if (!walk_.empty()) ++walkStart_;
    } else if (!walk_.empty() && position >= walkStart_ && position <= WalkEnd()) {
      walk_.insert(walk_.begin() + (position - walkStart_), id);
    } else {
      // The index into the tail is the position minus TailStart().
      tail_.insert(tail_.begin() + (position - (count_ - static_cast<int>(tail_.size()))), id);
    }
    ++count_;
    return;
  }
  ids_.insert(ids_.begin() + position, id);
  ++count_;
  if (!byIdBuilt_) return;
  // Every indexed position at or after the new one moves up by one before the new pair goes in at
  // its place in id order.
  for (auto& entry : byId_)
    if (entry.second >= position) ++entry.second;
  byId_.insert(std::lower_bound(byId_.begin(), byId_.end(), id, IdLess), {id, position});
}

void RecordView::Erase(int position) {
  if (!Whole()) {
    if (position < HeadSize()) {
      ids_.erase(ids_.begin() + position);
      if (!walk_.empty()) --walkStart_;
    } else if (position < WalkEnd()) {
      walk_.erase(walk_.begin() + (position - walkStart_));
      // An emptied walk sets walkStart_ back to 0, so ReadOnEnd falls back to the head's end.
      if (walk_.empty()) walkStart_ = 0;
    } else {
      tail_.erase(tail_.begin() + (position - (count_ - static_cast<int>(tail_.size()))));
    }
    --count_;
    return;
  }
  // The id is read before the erase, so that its entry in the index can still be found.
  const std::int64_t id = IdAt(position);
  ids_.erase(ids_.begin() + position);
  --count_;
  if (!byIdBuilt_) return;
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id, IdLess);
  if (it != byId_.end() && it->first == id) byId_.erase(it);
  // Positions after the erased one move down by one to match the shortened ids_.
  for (auto& entry : byId_)
    if (entry.second > position) --entry.second;
}

}  // namespace qdb::storage
