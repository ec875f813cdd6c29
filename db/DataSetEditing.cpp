// TDataSet: insert, append, edit, post, cancel, delete and refresh.
#include "db/DBConsts.h"
#include "db/DataSet.h"

namespace qdb {

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  // The bfInserted flag makes PositionCursor use InternalSetToRecord and makes GetBookmark return
  // nothing for this buffer.
  InternalInitRecord(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

// The base post only checks required fields.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::InternalDelete() { throw EDatabaseError(dbconsts::DataSetReadOnly); }

void TDataSet::InternalAddRecord(TRecordBuffer, bool) { throw EDatabaseError(dbconsts::DataSetReadOnly); }

// The cursor is repositioned before each attempt because the error handler may have moved it.
// daFail rethrows the original error, daAbort turns it into a silent EAbort, and any other action
// retries.
void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      Operation();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

// --- Insert and append ------------------------------------------------------------

void TDataSet::BeginInsertAppend() {
  // Pending edits are posted or cancelled first. A dataset without buffers is closed.
  CheckBrowseMode();
  CheckCanModify();
  if (buffers_.empty()) throw EDatabaseError(dbconsts::DataSetClosed);
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    Fire(OnNewRecord);
  } catch (...) {
    try {
      InternalCancel();
      SetState(dsBrowse);
      UpdateCursorPos();
      Resync(0);
    } catch (...) {
      // The handler's own failure is the one to report.
    }
    throw;
  }
  // Cleared after OnNewRecord, so defaults set by the handler do not mark the record modified.
  // CheckBrowseMode and MoveBy therefore still drop it if the user writes nothing.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

namespace {
// Runs Step; when it raises, re-reads the buffers (ignoring a second
// failure) and passes the first failure on.
template <class F, class R>
void OrResync(F step, R resync) {
  try {
    step();
  } catch (...) {
    try {
      resync();
    } catch (...) {
    }
    throw;
  }
}
}  // namespace

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, so it names the record the new one goes in front of.
  const TBookmark oldCurrent = GetBookmark();
  // The spare moves into the active index: [A,B,C,S] with active 1 becomes [A,S,B,C]. In a full
  // ring C falls into the spare slot.
  MoveBuffer(recordCount_, activeRecord_);
  // The buffers moved under the cursor; the next positioning must not trust
  // the old buffer index.
  CursorPosChanged();
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  // In an empty dataset the new buffer stands for the start. Otherwise it carries the bookmark of
  // the record it precedes.
  if (recordCount_ == 0)
    SetBookmarkFlag(b, bfBOF);
  else
    SetBookmarkData(b, oldCurrent.empty() ? nullptr : oldCurrent.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  OrResync([this] { InternalInsert(); }, [this] { Resync(0); });
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The new row is alone at buffer 0 with an end flag. GetPriorRecords then positions on the last
  // record and fills the window before it, so the row shows after the last record.
  ClearBuffers();
  TRecordBuffer b = buffers_[0];
  InitRecord(b);
  SetBookmarkFlag(b, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  OrResync(
      [this] {
        GetPriorRecords();
        InternalInsert();
      },
      [this] { Resync(0); });
  EndInsertAppend();
}

void TDataSet::AddRecord(const std::vector<Variant>& Values, bool Append) {
  // Fewer values than fields is allowed; the missing and unassigned ones are skipped.
  if (static_cast<int>(Values.size()) > fields_.Count()) throw EDatabaseError(dbconsts::TooManyValues);
  BeginInsertAppend();
  if (Append) {
    ClearBuffers();
    InitRecord(buffers_[0]);
    SetBookmarkFlag(buffers_[0], bfEOF);
    recordCount_ = 1;
    bof_ = false;
  } else {
    const TBookmark oldCurrent = GetBookmark();
    MoveBuffer(recordCount_, activeRecord_);
    CursorPosChanged();
    TRecordBuffer b = ActiveBuffer();
    InitRecord(b);
    if (recordCount_ == 0)
      SetBookmarkFlag(b, bfBOF);
    else
      SetBookmarkData(b, oldCurrent.empty() ? nullptr : oldCurrent.data());
    if (recordCount_ < bufferCount_) ++recordCount_;
  }
  OrResync([this] { InternalInsert(); }, [this] { Resync(0); });
  SetState(dsInsert);
  try {
    for (std::size_t i = 0; i < Values.size(); ++i)
      if (!Values[i].IsUnassigned()) fields_[static_cast<int>(i)]->SetValue(Values[i]);
    Fire(BeforePost);
    // InternalAddRecord stores the row directly, and Resync reloads the window around it
    // afterwards.
    CheckOperation([this, Append] { InternalAddRecord(ActiveBuffer(), Append); }, OnPostError);
  } catch (...) {
    try {
      InternalCancel();
      SetState(dsBrowse);
      Resync(0);
    } catch (...) {
    }
    throw;
  }
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
  DoAfterScroll();
}

// --- Edit, post, cancel ---------------------------------------------------------------

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing an empty dataset starts an insert instead.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert) throw EDatabaseError(dbconsts::NotEditing);
  // Links receiving this event write their pending control values into the fields, and their
  // updating_ flag hides the field changes this causes.
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Cancelling an insert removes a row from the window, so it counts as a scroll.
  const bool scrolls = state_ == dsInsert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (scrolls) DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  if (state_ == dsEdit || state_ == dsInsert) {
    UpdateRecord();
    // A modified record is posted and an untouched one is cancelled.
    if (modified_)
      Post();
    else
      Cancel();
  }
}

// --- Delete and refresh -----------------------------------------------------------------

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unsaved insert just cancels it.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  CheckCanModify();
  if (IsEmpty()) throw EDatabaseError(dbconsts::DataSetEmpty);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

}  // namespace qdb
