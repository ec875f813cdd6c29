// Other users' changes: noticed through the file's change marker, queued
// as pending, and brought in by rebuilding the view around the cursor.
#include "storage/Engine.h"

#include <algorithm>

#include "storage/EngineSupport.h"

namespace qdb::storage {

void Engine::RebuildKeepingCursor() {
  const int oldPos = pos_;
  const std::int64_t oldId = currentId_;
  // Sync the change marker first, so that what the rebuild reads is not
  // counted again as a later change.
  file_->ChangedByOthers();
  RebuildView();
  const int count = view_.Count();
  int position = -1;
  if (count > 0) {
    if (oldPos < 0) {
      position = 0;
    } else {
      const auto& ids = view_.Ids();
      const auto it = std::find(ids.begin(), ids.end(), oldId);
      position = it != ids.end() ? static_cast<int>(it - ids.begin()) : std::min(oldPos, count - 1);
    }
  }
  pos_ = position;
  ReadCurrent();
}

void Engine::NoticeExternalChanges() {
  if (file_ && file_->ChangedByOthers()) {
    ++pendingCount_;
    viewStale_ = true;
  }
}

Variant Engine::GetRecordChanged() {
  return Guard([&]() -> Variant {
    if (!active_ || !file_ || pos_ < 0) return false;
    if (state_ == kInsert && onPendingRecord_) return false;
    if (currentGone_) return true;
    const std::int64_t readVersion = state_ == kEdit && currentId_ == editId_ ? editVersion_ : current_.version;
    const std::optional<std::int64_t> stored = file_->Version(currentId_);
    return !stored || *stored != readVersion;
  });
}

Variant Engine::GetPendingCount() {
  return Guard([&]() -> Variant {
    if (active_) NoticeExternalChanges();
    return pendingCount_;
  });
}

void Engine::ReleasePending() {
  Guard([&] {
    if (!active_ || pendingCount_ == 0) return;
    --pendingCount_;
    if (viewStale_ || file_->ChangedByOthers()) RebuildKeepingCursor();
    Fire(onDataChange_);
  });
}

}  // namespace qdb::storage
