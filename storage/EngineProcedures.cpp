// Triggers around Append, Edit, Delete and Post, and procedures run by
// their description.
#include "storage/Engine.h"

#include "storage/EngineSupport.h"

namespace qdb::storage {

namespace {

const char* TimingName(TCallTriggerTiming timing) {
  return TCallTriggerTimingNames().Names[static_cast<std::size_t>(timing)].c_str();
}

}  // namespace

// Calls each trigger item set for this timing, in collection order, passing the access user. If a
// before-timing trigger sets its abort flag, the action fails with that trigger's name. An abort
// flag set by an after-timing trigger is ignored.
void Engine::RunTriggers(TCallTriggerTiming timing, const char* action) {
  if (!methods_) return;
  const bool before = timing == trgBeforeInsert || timing == trgBeforeEdit || timing == trgBeforeDelete ||
                      timing == trgBeforePost;
  // Indexes are re-read each round: a trigger may change the collection.
  for (int i = 0; i < methods_->Count(); ++i) {
    TDbProcItem* item = methods_->Items(i);
    if (!item->BeATrigger() || item->TriggerTime() != timing || !item->OnExecuteProc) continue;
    bool abortNextStep = false;
    // The description names the trigger in the error text, or the display name when the
    // description is blank.
    const std::string name = item->ProcDescrip().empty() ? item->GetDisplayName() : item->ProcDescrip();
    item->OnExecuteProc(item, accessUser_, abortNextStep);
    if (abortNextStep && before)
      Fail("The trigger '" + name + "' (" + TimingName(timing) + ") stopped the " + action);
  }
}

Variant Engine::ExecuteProc(const Variant& procDescrip) {
  return Guard([&]() -> Variant {
    const std::string name = ArgText(procDescrip, "ExecuteProc");
    if (!methods_) return false;
    for (int i = 0; i < methods_->Count(); ++i) {
      TDbProcItem* item = methods_->Items(i);
      // Only the first non-trigger item whose description matches exactly is run. It yields true
      // even without a handler, and its abort flag is never read.
      if (item->BeATrigger() || item->ProcDescrip() != name) continue;
      bool abortNextStep = false;
      if (item->OnExecuteProc) item->OnExecuteProc(item, accessUser_, abortNextStep);
      return true;
    }
    return false;
  });
}

}  // namespace qdb::storage
