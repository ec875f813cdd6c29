// Record view bookkeeping.
#include "storage/RecordView.h"

#include <algorithm>

namespace qdb::storage {
namespace {

bool IdLess(const std::pair<std::int64_t, int>& entry, std::int64_t id) { return entry.first < id; }

}  // namespace

void RecordView::Assign(std::vector<std::int64_t> ids) {
  ids_ = std::move(ids);
  byId_.clear();
  byId_.shrink_to_fit();
  byIdBuilt_ = false;
}

int RecordView::PositionOf(std::int64_t id) const {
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
  ids_.insert(ids_.begin() + position, id);
  if (!byIdBuilt_) return;
  for (auto& entry : byId_)
    if (entry.second >= position) ++entry.second;
  byId_.insert(std::lower_bound(byId_.begin(), byId_.end(), id, IdLess), {id, position});
}

void RecordView::Erase(int position) {
  const std::int64_t id = IdAt(position);
  ids_.erase(ids_.begin() + position);
  if (!byIdBuilt_) return;
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id, IdLess);
  if (it != byId_.end() && it->first == id) byId_.erase(it);
  for (auto& entry : byId_)
    if (entry.second > position) --entry.second;
}

}  // namespace qdb::storage
