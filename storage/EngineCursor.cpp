// The storage engine's view and cursor: the record ids in order, moves that
// read the record they land on, and the key search.
#include "storage/Engine.h"

#include <algorithm>
#include <limits>

#include "storage/EngineSupport.h"
#include "storage/Text.h"

namespace qdb::storage {

namespace {

// After a failed read the cursor keeps the record it names but none of its
// values, as for a record that is gone, so that nothing shown or edited there
// is another record's.
// The record's `damage` then says why it could not be read (empty: it is
// gone).
void Forget(StoredRecord& current, bool& gone, int fieldCount, std::string why = {}) {
  gone = true;
  current.version = 0;
  current.values.assign(static_cast<std::size_t>(fieldCount), std::string());
  current.damage = std::move(why);
}

const char* const kUnreadable = "the record could not be read";

// A record with a value the engine would never have stored is not served:
// the cursor stands on it without values, and the read raises.
void RefuseDamaged(StoredRecord& current, bool& gone, int fieldCount) {
  if (current.damage.empty()) return;
  const std::string why = current.damage;
  Forget(current, gone, fieldCount, why);
  throw EEngineError(why);
}

}  // namespace

void Engine::RebuildView() {
  ahead_.Clear();
  viewStale_ = false;
  // The view now holds every change so far: versions read before it are
  // no measure of what changes next.
  seenVersions_.clear();
  lookUpAhead_ = false;
  if (!activeFilter_.where.empty()) {
    // Counting under a filter costs as much as listing: the list is read
    // whole at once.
    std::vector<std::int64_t> ids = file_->ListIds(activeFilter_);
    if (orderByDesc_) std::reverse(ids.begin(), ids.end());
    // Conditions on the first key field keep the matches together in key
    // order, where a scan from one to the next meets few others.
    bool together = false;
    for (const FilterCondition& line : filterLines_)
      if (!fields_.KeyPositions().empty() && fields_.IndexOf(line.field) == fields_.KeyPositions().front()) together = true;
    lookUpAhead_ = !together && static_cast<std::int64_t>(ids.size()) * kScatteredShare < file_->LargestId();
    view_.Assign(std::move(ids));
    return;
  }
  TableStore::ViewEnds ends = file_->ListEnds(activeFilter_, orderByDesc_, kViewEnds);
  if (ends.countWasWrong) countToRepair_ = true;
  view_.AssignEnds(ends.count, std::move(ends.head), std::move(ends.tail));
  viewSnapshot_ = ends.snapshot;
}

void Engine::RecountView() {
  countToRepair_ = true;
  // A walk holds its moment, so the list is read in the same one; outside a
  // walk it is read as the table is now, as for a view read whole after
  // other users' changes.
  MakeViewWhole();
}

void Engine::PutCountRight() {
  if (!countToRepair_ || walking_ || !file_ || dataReadOnly_ || file_->ReadOnly() || Editing()) return;
  countToRepair_ = false;
  file_->RepairCount();
}

int Engine::ReadOnLimit(int from, int limit) const {
  // Ids read on are checked against the tail where they meet it: a read
  // that would end just where the tail starts reads one id more, so that
  // a count that numbers the tail wrongly cannot go unseen there.
  return from + limit == view_.TailStart() && view_.TailStart() < view_.Count() ? limit + 1 : limit;
}

void Engine::Reach(int position) {
  if (position < 0 || position >= view_.Count() || view_.Knows(position)) return;
  const int from = view_.ReadOnEnd();
  // A position before that is among the ids a walk let go: the moves are
  // not a walk, and the view is read whole once, so that every move after
  // it costs the same.
  if (activeFilter_.where.empty() && from > 0 && position >= from) {
    // Doubling what was read keeps a long walk at one read of every id in
    // all; bounded, so that one read does not hold more ids than the view
    // keeps.
    std::vector<std::int64_t> more;
    const int limit = ReadOnLimit(from, std::max(position + 1 - from, std::min(from, kReadOnIds)));
    if (file_->ListAfter(viewSnapshot_, orderByDesc_, view_.IdAt(from - 1), limit, more)) {
      if (!view_.ExtendHead(more, static_cast<int>(more.size()) < limit)) {
        RecountView();
        return;
      }
      if (view_.Knows(position)) return;
    }
  }
  MakeViewWhole();
}

bool Engine::ReachReadingAhead(int position, bool& changed) {
  const int head = view_.ReadOnEnd();
  if (!activeFilter_.where.empty() || pos_ < 0 || position != pos_ + 1 || position != head ||
      position >= view_.Count() || view_.Knows(position))
    return false;
  const int limit = ReadOnLimit(head, ahead_.BatchSize(position));
  ReadAhead::Batch& batch = ahead_.Start(position);
  batch.ids.clear();
  if (!file_->ListAfterReading(viewSnapshot_, orderByDesc_, view_.IdAt(head - 1), limit, activeFilter_, batch.ids,
                               batch.records, batch.found, changed))
    return false;
  if (!view_.ExtendHead(batch.ids, static_cast<int>(batch.ids.size()) < limit)) {
    // What was read is dropped with the view's numbering; the caller finds
    // its position in the view read whole.
    ahead_.Clear();
    RecountView();
    return false;
  }
  ahead_.Seal(file_->SeenDataVersion());
  return true;
}

void Engine::MakeViewWhole() {
  if (view_.Whole()) return;
  std::vector<std::int64_t> ids = file_->ListIds(activeFilter_);
  if (orderByDesc_) std::reverse(ids.begin(), ids.end());
  const bool cursorHeld = pos_ >= 0 && pos_ < static_cast<int>(ids.size()) && ids[static_cast<std::size_t>(pos_)] == currentId_;
  view_.Assign(std::move(ids));
  if (pos_ < 0 || cursorHeld) return;
  ahead_.Clear();
  int position = view_.PositionOf(currentId_);
  if (position < 0) {
    position = std::min(pos_, view_.Count());
    view_.Insert(position, currentId_);
  }
  pos_ = position;
}

void Engine::ReadCurrent(bool* othersChanged) {
  currentGone_ = false;
  if (pos_ < 0) {
    currentId_ = 0;
    current_ = {};
    if (othersChanged) *othersChanged = file_ && file_->ChangedByOthers();
    return;
  }
  currentId_ = view_.IdAt(pos_);
  bool found = false;
  try {
    found = file_->Read(currentId_, current_, othersChanged);
  } catch (...) {
    Forget(current_, currentGone_, fields_.Count(), kUnreadable);
    throw;
  }
  if (!found) Forget(current_, currentGone_, fields_.Count());
  const bool unnoticed = UnnoticedChange(currentId_, found ? std::optional(current_.version) : std::nullopt);
  if (othersChanged) {
    *othersChanged = *othersChanged || unnoticed;
  } else if (unnoticed) {
    ++pendingCount_;
    viewStale_ = true;
  }
  RefuseDamaged(current_, currentGone_, fields_.Count());
}

bool Engine::ReadCurrentForMove(bool forward) try {
  currentGone_ = false;
  const std::int64_t id = view_.IdAt(pos_);
  currentId_ = id;
  if (ahead_.Holds(pos_, id, file_->SeenDataVersion())) {
    // Other users' commits are looked for on every move; while the change
    // marker is the one read with the batch, nobody committed since and the
    // batch is what a read would answer now.
    const bool changed = file_->ChangedByOthersDuringWalk();
    if (!changed) return TakeAhead(id);
    ahead_.Clear();
    bool alsoSeen = false;  // answered with the change seen already
    ReadCurrent(&alsoSeen);
    return true;
  }
  if (!forward) {
    bool changed = false;
    ReadCurrent(&changed);
    return changed;
  }
  const int end = std::min(view_.KnownEnd(pos_), pos_ + ahead_.BatchSize(pos_));
  ReadAhead::Batch& batch = ahead_.Start(pos_);
  batch.ids.clear();
  for (int p = pos_; p < end; ++p) batch.ids.push_back(view_.IdAt(p));
  const bool changed = file_->ReadBatch(batch.ids, activeFilter_, orderByDesc_, batch.records, batch.found, lookUpAhead_);
  ahead_.Seal(file_->SeenDataVersion());
  const bool unnoticed = TakeAhead(id);
  return changed || unnoticed;
} catch (...) {
  if (current_.damage.empty() || !currentGone_) Forget(current_, currentGone_, fields_.Count(), kUnreadable);
  throw;
}

bool Engine::TakeAhead(std::int64_t id) {
  currentId_ = id;
  const bool taken = ahead_.Take(pos_, current_);
  if (!taken) Forget(current_, currentGone_, fields_.Count());
  const bool unnoticed = UnnoticedChange(id, taken ? std::optional(current_.version) : std::nullopt);
  RefuseDamaged(current_, currentGone_, fields_.Count());
  return unnoticed;
}

void Engine::MoveCursor(int position) {
  if (position >= 0 && position < view_.Count() && !view_.Knows(position)) {
    // No record to keep the cursor on: it moves anyway.
    pos_ = -1;
    Reach(position);
    position = std::min(position, view_.Count() - 1);
  }
  pos_ = position;
  ReadCurrent();
}

template <class Target>
void Engine::MoveApplyingChanges(Target target) {
  LeavePendingRecord();
  if (!file_) {
    MoveCursor(-1);
    return;
  }
  const int oldPos = pos_;
  const std::int64_t oldId = currentId_;
  bool changed = false, listedChanged = false;
  int destination = target();
  if (destination >= 0 && destination < view_.Count() && !view_.Knows(destination)) {
    if (!ReachReadingAhead(destination, listedChanged)) Reach(destination);
    destination = target();
  }
  if (destination != pos_ || pos_ < 0) {
    // Read the destination and look for other users' changes at once; the
    // common case (nothing changed) costs one read, or none when a forward
    // walk has the record read ahead.
    const bool forward = pos_ >= 0 && destination == pos_ + 1;
    pos_ = destination;
    if (pos_ >= 0)
      changed = ReadCurrentForMove(forward);
    else
      ReadCurrent(&changed);
  } else {
    changed = file_->ChangedByOthers();
  }
  changed = changed || listedChanged;
  if (changed || viewStale_ || pendingCount_ > 0) {
    // Bring the changes in from where the cursor was, then move in the new
    // view.
    pos_ = oldPos;
    currentId_ = oldId;
    RebuildKeepingCursor();
    pendingCount_ = 0;
    MoveCursor(target());
  }
  PutCountRight();
}

void Engine::MovePositional(int position) {
  LeavePendingRecord();
  bool listedChanged = false;
  if (!ReachReadingAhead(position, listedChanged)) Reach(position);
  bool changed = false;
  if (position >= 0 && position < view_.Count()) {
    const bool forward = pos_ >= 0 && position == pos_ + 1;
    pos_ = position;
    changed = ReadCurrentForMove(forward);
  } else {
    changed = file_ && file_->ChangedByOthers();
  }
  changed = changed || listedChanged;
  if (changed) {
    ++pendingCount_;
    viewStale_ = true;
  }
  PutCountRight();
}

void Engine::First() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return view_.Count() > 0 ? 0 : -1; });
    Fire(onDataChange_);
  });
}

void Engine::Last() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return view_.Count() - 1; });
    Fire(onDataChange_);
  });
}

void Engine::Next() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return pos_ < view_.Count() - 1 ? pos_ + 1 : pos_; });
    Fire(onDataChange_);
  });
}

void Engine::Prior() {
  Guard([&] {
    if (!active_) return;
    MoveApplyingChanges([&] { return pos_ > 0 ? pos_ - 1 : view_.Count() > 0 ? 0 : -1; });
    Fire(onDataChange_);
  });
}

void Engine::SetRecNo(const Variant& recNo) {
  Guard([&] {
    const int number = ArgInt(recNo, "SetRecNo");
    if (!active_) return;
    MovePositional(number - 1);
    Fire(onDataChange_);
  });
}

void Engine::MoveTo(const Variant& recNo) {
  Guard([&] {
    const int number = ArgInt(recNo, "MoveTo");
    if (!active_) return;
    MovePositional(number - 1);
  });
}

void Engine::StepNext() {
  Guard([&] {
    if (!active_) return;
    MovePositional(pos_ < view_.Count() - 1 ? pos_ + 1 : -1);
  });
}

void Engine::StepPrior() {
  Guard([&] {
    if (!active_) return;
    MovePositional(pos_ > 0 ? pos_ - 1 : -1);
  });
}

Variant Engine::FindRecord(const Variant& keyText) {
  return Guard([&]() -> Variant {
    std::string text = ArgText(keyText, "FindRecord");
    if (!active_ || !file_ || fields_.KeyPositions().empty()) return false;
    NoticeExternalChanges();
    // The key text holds the key fields in field order, each padded to
    // its size; each part is compared without its trailing blanks.
    std::string_view rest = text;
    std::vector<std::string_view> keyTexts;
    for (const int position : fields_.KeyPositions()) {
      const std::string_view part = StripTrailingBlanks(TakeCodePoints(rest, static_cast<std::size_t>(fields_[position].size)));
      if (part.empty()) return false;
      keyTexts.push_back(part);
    }
    if (!StripTrailingBlanks(rest).empty()) return false;
    std::int64_t id = 0;
    StoredRecord record;
    if (!file_->FindByKey(keyTexts, id, record)) return false;
    if (!record.damage.empty()) throw EEngineError(record.damage);
    if (UnnoticedChange(id, record.version)) {
      ++pendingCount_;
      viewStale_ = true;
    }
    int position = view_.PositionOf(id);
    if (position < 0 && !view_.Whole()) {
      MakeViewWhole();
      position = view_.PositionOf(id);
    }
    if (position < 0) return false;
    LeavePendingRecord();
    pos_ = position;
    currentId_ = id;
    current_ = std::move(record);
    currentGone_ = false;
    return true;
  });
}

Variant Engine::BeginWalk() {
  return Guard([&]() -> Variant {
    if (!active_ || !file_) return false;
    if (walking_) return true;
    if (Editing())
      Fail(std::string("Cannot read the table through: post or cancel the record being ") +
           (state_ == kInsert ? "inserted" : "edited") + " first");
    LeavePendingRecord();
    const bool changed = file_->HoldMoment();
    walking_ = true;
    try {
      // Everything committed before the moment is brought in (the view is
      // read again unless nothing changed since it was read); nothing
      // committed after it can be read until EndWalk.
      if (changed || viewStale_ || pendingCount_ > 0) RebuildKeepingCursor();
      pendingCount_ = 0;
    } catch (...) {
      walking_ = false;
      try {
        file_->ReleaseMoment();
      } catch (const EEngineError&) {
        // The failure that brought us here is the one to report.
      }
      throw;
    }
    return true;
  });
}

void Engine::EndWalk() {
  Guard([&] {
    if (!walking_) return;
    walking_ = false;
    if (!file_) return;
    file_->ReleaseMoment();
    PutCountRight();
  });
}

Variant Engine::CountRecords() {
  return Guard([&]() -> Variant {
    if (!active_ || !file_) return 0;
    std::optional<std::int64_t> trusted;
    if (activeFilter_.where.empty()) trusted = file_->TrustedCount();
    const std::int64_t counted = trusted ? *trusted : file_->CountRecords(activeFilter_);
    // Inside a walk the count and the view are of one moment: a view that
    // numbers otherwise was numbered by a wrong kept count.
    if (walking_ && counted != view_.Count()) RecountView();
    if (counted > std::numeric_limits<int>::max())
      Fail("The table '" + file_->Path() + "' holds " + std::to_string(counted) +
           " records, more than this program can number");
    return static_cast<int>(counted);
  });
}

}  // namespace qdb::storage
