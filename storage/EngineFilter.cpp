// Filter lines: parsed when added, applied to the view when switched on.
#include "storage/Engine.h"

#include "storage/EngineSupport.h"

namespace qdb::storage {

void Engine::SetFiltered(const Variant& value) {
  Guard([&] {
    const bool on = ArgBool(value, "SetFiltered");
    if (!on && !filtered_) return;
    if (active_ && file_) {
      activeFilter_ = on ? file_->BuildFilter(filterLines_) : FilterSql{};
      filtered_ = on;
      RebuildKeepingCursor();
      pendingCount_ = 0;
      Fire(onDataChange_);
    } else {
      filtered_ = on;
    }
  });
}

void Engine::ClearFilter() {
  Guard([&] {
    filterLines_.clear();
    if (active_ && file_ && filtered_) {
      activeFilter_ = {};
      RebuildKeepingCursor();
      pendingCount_ = 0;
      Fire(onDataChange_);
    }
  });
}

Variant Engine::AddFilterLine(const Variant& line) {
  return Guard([&]() -> Variant {
    FilterCondition condition = ParseFilterLine(ArgText(line, "AddFilterLine"));
    // The field is checked against the fields known now; with none known
    // yet, it is checked when the filter is switched on.
    if (!fields_.Empty()) BuildFilterSql({condition}, fields_);
    filterLines_.push_back(std::move(condition));
    return true;
  });
}

}  // namespace qdb::storage
