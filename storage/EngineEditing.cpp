// Editing: appending, editing and deleting records, the checks a post
// makes, and where a stored record takes its place in the view.
#include "storage/Engine.h"

#include <algorithm>

#include "storage/EngineSupport.h"

namespace qdb::storage {

void Engine::Append() {
  Guard([&] {
    RequireChangeable("append a record");
    RunTriggers(trgBeforeInsert, "Append");
    pending_.assign(static_cast<std::size_t>(fields_.Count()), std::string());
    onPendingRecord_ = true;
    SetState(kInsert);
    RunTriggers(trgAfterInsert, "Append");
    Fire(onDataChange_);
  });
}

void Engine::Edit() {
  Guard([&] {
    if (state_ == kEdit) return;
    RequireChangeable("edit the record");
    if (pos_ < 0) Fail("Cannot edit: there is no record");
    if (currentGone_)
      Fail(current_.damage.empty() ? std::string("Cannot edit: the record was deleted by another user")
                                   : "Cannot edit: " + current_.damage);
    RunTriggers(trgBeforeEdit, "Edit");
    pending_ = current_.values;
    editId_ = currentId_;
    editVersion_ = current_.version;
    editKey_ = KeyValues(current_.values);
    SetState(kEdit);
    RunTriggers(trgAfterEdit, "Edit");
  });
}

void Engine::Delete() {
  Guard([&] {
    RequireChangeable("delete the record");
    if (pos_ < 0) Fail("Cannot delete: there is no record");
    RunTriggers(trgBeforeDelete, "Delete");
    ahead_.Clear();
    {
      TableStore::WriteTransaction transaction(*file_);
      NoticeExternalChanges();
      // Only the record as this user read it is deleted: a change another
      // user stored since would otherwise vanish unseen.
      switch (file_->Remove(currentId_, currentGone_ ? 0 : current_.version)) {
        case TableStore::UpdateResult::Stored: break;
        case TableStore::UpdateResult::Changed:
          Fail("The record was changed by another user after you read it; it was not deleted. "
               "Look at the record again, then delete it if you still want to.");
        case TableStore::UpdateResult::Gone:
          // Said, not passed over: another user may have stored a record of
          // the same key since, which this user has not seen.
          Fail("The record was deleted by another user after you read it.");
      }
      transaction.Commit();
    }
    RememberVersion(currentId_, std::nullopt);
    view_.Erase(pos_);
    MoveCursor(std::min(pos_, view_.Count() - 1));
    RunTriggers(trgAfterDelete, "Delete");
    Fire(onDataChange_);
  });
}

std::vector<std::string> Engine::KeyValues(const std::vector<std::string>& values) const {
  std::vector<std::string> key;
  for (const int position : fields_.KeyPositions()) key.push_back(values[static_cast<std::size_t>(position)]);
  return key;
}

void Engine::Validate() const {
  for (int i = 0; i < fields_.Count(); ++i) {
    if (!pending_[static_cast<std::size_t>(i)].empty()) continue;
    const FieldDef& field = fields_[i];
    if (field.isKey) throw EEngineError("Field '" + field.name + "' is a key field and must not be blank");
    if (field.notNull) throw EEngineError("Field '" + field.name + "' must not be blank");
  }
}

Variant Engine::Post() {
  return Guard([&]() -> Variant {
    if (!active_ || !Editing()) return false;
    Fire(onCollectValues_);
    if (!Editing()) return false;  // the handler cancelled
    RunTriggers(trgBeforePost, "Post");
    Validate();
    const bool inserting = state_ == kInsert;
    std::int64_t id = editId_;
    std::int64_t version = editVersion_ + 1;
    Placement placement;
    ahead_.Clear();
    // A record that moves in the view is placed among every id; they are read
    // before the write, so that the list does not hold the record already.
    if (!view_.Whole() && !PostKeepsPlace(inserting)) MakeViewWhole();
    {
      TableStore::WriteTransaction transaction(*file_);
      NoticeExternalChanges();
      if (inserting) {
        id = file_->Insert(pending_);
        version = 1;
      } else {
        switch (file_->Update(editId_, editVersion_, pending_)) {
          case TableStore::UpdateResult::Stored: break;
          case TableStore::UpdateResult::Changed:
            Fail("The record was changed by another user after you began editing it; your changes were not stored. "
                 "Cancel, then edit the record again.");
          case TableStore::UpdateResult::Gone:
            Fail("The record was deleted by another user after you began editing it; your changes were not stored.");
        }
      }
      placement = PlanPlacement(id, inserting);
      transaction.Commit();
    }
    ApplyPlacement(placement, id, version);
    pending_.clear();
    onPendingRecord_ = false;
    editId_ = editVersion_ = 0;
    SetState(kBrowse);
    RunTriggers(trgAfterPost, "Post");
    Fire(onPostDone_);
    Fire(onDataChange_);
    return true;
  });
}

int Engine::SortedPosition(std::int64_t id, const std::vector<std::string>& values, int skip) {
  const auto& ids = view_.Ids();
  const int count = view_.Count() - (skip >= 0 ? 1 : 0);
  const std::vector<std::string> key = KeyValues(values);
  std::vector<std::string> probe;
  // Whether the record comes before the one at logical position p.
  auto before = [&](int p) {
    const std::int64_t other = ids[static_cast<std::size_t>(skip >= 0 && p >= skip ? p + 1 : p)];
    bool less;
    if (key.empty()) {
      less = id < other;
    } else if (!file_->ReadKey(other, probe)) {
      less = false;  // a record another user removed: place the new one after it
    } else {
      less = key != probe ? key < probe : id < other;
    }
    return orderByDesc_ ? !less : less;
  };
  // Records mostly arrive at the end: one look settles that case.
  if (count == 0 || !before(count - 1)) return count;
  int lo = 0, hi = count - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (before(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

bool Engine::PostKeepsPlace(bool inserting) const {
  return !inserting && activeFilter_.where.empty() && pos_ >= 0 && currentId_ == editId_ &&
         KeyValues(pending_) == editKey_;
}

Engine::Placement Engine::PlanPlacement(std::int64_t id, bool inserted) {
  Placement placement;
  const bool filtering = !activeFilter_.where.empty();
  if (!inserted) placement.erase = pos_ >= 0 && currentId_ == id ? pos_ : view_.PositionOf(id);
  const bool keyChanged = !inserted && KeyValues(pending_) != editKey_;
  if (placement.erase >= 0 && !keyChanged && !filtering) {
    // An edit that keeps its key keeps its place.
    placement.insert = placement.erase;
    placement.erase = -1;
    placement.stays = true;
    return placement;
  }
  if (filtering && !file_->Matches(id, activeFilter_)) {
    placement.anchor = placement.erase >= 0 ? placement.erase : pos_;
    return placement;
  }
  placement.insert = SortedPosition(id, pending_, placement.erase);
  return placement;
}

void Engine::ApplyPlacement(const Placement& placement, std::int64_t id, std::int64_t version) {
  ahead_.Clear();
  // This user's own change: the version it left is the one a later read
  // should find.
  RememberVersion(id, version);
  if (placement.erase >= 0) view_.Erase(placement.erase);
  if (placement.insert < 0) {
    // The stored record no longer meets the filter: stand where it was.
    MoveCursor(view_.Count() == 0 ? -1 : std::clamp(placement.anchor, 0, view_.Count() - 1));
    return;
  }
  if (!placement.stays) view_.Insert(placement.insert, id);
  // The stored values are the pending ones: no need to read them back.
  pos_ = placement.insert;
  currentId_ = id;
  current_.version = version;
  current_.values = pending_;
  currentGone_ = false;
}

void Engine::Cancel() {
  Guard([&] {
    if (!Editing()) return;
    SetState(kCancel);
    pending_.clear();
    onPendingRecord_ = false;
    editId_ = editVersion_ = 0;
    SetState(kBrowse);
    Fire(onDataChange_);
  });
}

void Engine::ResumeInsert() {
  if (state_ == kInsert) onPendingRecord_ = true;
}

}  // namespace qdb::storage
