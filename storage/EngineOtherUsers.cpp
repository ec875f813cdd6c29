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
  int position = -1;
  if (view_.Count() > 0) {
    if (oldPos < 0) {
      position = 0;
    } else {
      position = view_.PositionOf(oldId);
      if (position < 0 && !view_.Whole()) {
        // The record is not among the ends read: where it is now needs the
        // whole list (no cursor is kept meanwhile, as it is found here).
        pos_ = -1;
        MakeViewWhole();
        position = view_.PositionOf(oldId);
      }
      if (position < 0) position = std::min(oldPos, view_.Count() - 1);
    }
  }
  MoveCursor(position);
}

bool Engine::UnnoticedChange(std::int64_t id, std::optional<std::int64_t> version) {
  if (!file_ || !file_->NoticesLag()) return false;
  const auto seen = seenVersions_.find(id);
  const bool another = seen != seenVersions_.end() && (!version || seen->second != *version);
  RememberVersion(id, version);
  // With changes pending already, the view is known to miss some: this one
  // is among them.
  return another && pendingCount_ == 0;
}

void Engine::RememberVersion(std::int64_t id, std::optional<std::int64_t> version) {
  if (!file_ || !file_->NoticesLag()) return;
  if (!version) {
    seenVersions_.erase(id);
    return;
  }
  // Only the records read lately matter (a page of a grid): the memory
  // starts afresh when it is full.
  if (seenVersions_.size() >= kSeenVersions && seenVersions_.count(id) == 0) seenVersions_.clear();
  seenVersions_[id] = *version;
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
