// Record view bookkeeping.
#include "storage/RecordView.h"

#include <algorithm>

namespace qdb::storage {
namespace {

bool IdLess(const std::pair<std::int64_t, int>& entry, std::int64_t id) { return entry.first < id; }

}  // namespace

void RecordView::Assign(std::vector<std::int64_t> ids) {
  count_ = static_cast<int>(ids.size());
  ids_ = std::move(ids);
  tail_.clear();
  tail_.shrink_to_fit();
  byId_.clear();
  byId_.shrink_to_fit();
  byIdBuilt_ = false;
}

void RecordView::AssignEnds(int count, std::vector<std::int64_t> head, std::vector<std::int64_t> tail) {
  if (static_cast<int>(head.size() + tail.size()) >= count) {
    // The ends meet: every id is held, once.
    const int fromTail = count - static_cast<int>(std::min<std::size_t>(head.size(), count));
    head.resize(static_cast<std::size_t>(count - fromTail));
    head.insert(head.end(), tail.end() - fromTail, tail.end());
    Assign(std::move(head));
    return;
  }
  Assign(std::move(head));
  tail_ = std::move(tail);
  count_ = count;
}

bool RecordView::ExtendHead(const std::vector<std::int64_t>& more, bool toEnd) {
  const std::size_t tailStart = static_cast<std::size_t>(count_) - tail_.size();
  const std::size_t end = ids_.size() + more.size();
  if (end > static_cast<std::size_t>(count_) || (toEnd && end != static_cast<std::size_t>(count_))) return false;
  for (std::size_t p = std::max(ids_.size(), tailStart); p < end; ++p)
    if (more[p - ids_.size()] != tail_[p - tailStart]) return false;
  ids_.insert(ids_.end(), more.begin(), more.end());
  if (ids_.size() + tail_.size() >= static_cast<std::size_t>(count_)) {
    std::vector<std::int64_t> head = std::move(ids_), tail = std::move(tail_);
    AssignEnds(count_, std::move(head), std::move(tail));
  }
  return true;
}

int RecordView::PositionOf(std::int64_t id) const {
  if (!Whole()) {
    const auto inHead = std::find(ids_.begin(), ids_.end(), id);
    if (inHead != ids_.end()) return static_cast<int>(inHead - ids_.begin());
    const auto inTail = std::find(tail_.begin(), tail_.end(), id);
    if (inTail != tail_.end()) return count_ - static_cast<int>(tail_.end() - inTail);
    return -1;
  }
  if (!byIdBuilt_) {
    byId_.resize(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) byId_[i] = {ids_[i], static_cast<int>(i)};
    std::sort(byId_.begin(), byId_.end());
    byIdBuilt_ = true;
  }
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id, IdLess);
  return it != byId_.end() && it->first == id ? it->second : -1;
}

void RecordView::Insert(int position, std::int64_t id) {
  if (!Whole()) {
    // Next to the head or inside it, else inside the tail or after it.
    if (position <= static_cast<int>(ids_.size()))
      ids_.insert(ids_.begin() + position, id);
    else
      tail_.insert(tail_.begin() + (position - (count_ - static_cast<int>(tail_.size()))), id);
    ++count_;
    return;
  }
  ids_.insert(ids_.begin() + position, id);
  ++count_;
  if (!byIdBuilt_) return;
  for (auto& entry : byId_)
    if (entry.second >= position) ++entry.second;
  byId_.insert(std::lower_bound(byId_.begin(), byId_.end(), id, IdLess), {id, position});
}

void RecordView::Erase(int position) {
  if (!Whole()) {
    if (position < static_cast<int>(ids_.size()))
      ids_.erase(ids_.begin() + position);
    else
      tail_.erase(tail_.begin() + (position - (count_ - static_cast<int>(tail_.size()))));
    --count_;
    return;
  }
  const std::int64_t id = IdAt(position);
  ids_.erase(ids_.begin() + position);
  --count_;
  if (!byIdBuilt_) return;
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id, IdLess);
  if (it != byId_.end() && it->first == id) byId_.erase(it);
  for (auto& entry : byId_)
    if (entry.second > position) --entry.second;
}

}  // namespace qdb::storage
