// The data source's dealings with grids: the grid row of RefreshControls,
// the grid broadcasts, the grid part of collecting a post's values, and the
// grids' registration.
//
// NOT YET WRITTEN: these need the grid class (TQuorvelDBGrid, grid/), which
// does not exist yet. Until it does, no control in a data source's list can
// be a grid, so every function below has nothing to act on and does nothing;
// RegisterGrid and UnregisterGrid are left undefined, so that code calling
// them cannot link before they are written. The grid unit completes this
// file: each function walks the list (length taken once), picks the entries
// whose class is exactly TQuorvelDBGrid and does what its declaration in
// UQuorvelDataSource.h says.
#include "controls/UQuorvelDataSource.h"

namespace qdb {

void TQuorvelDataSource::RefreshGridEntry(TObject*) {}

void TQuorvelDataSource::UpdateGridsForState() {}

void TQuorvelDataSource::PrepareGridsForFirst() {}
void TQuorvelDataSource::PrepareGridsForLast() {}
void TQuorvelDataSource::PrepareGridsForNext() {}
void TQuorvelDataSource::PrepareGridsForPrior() {}
void TQuorvelDataSource::PrepareGridsForPost() {}

void TQuorvelDataSource::ResetGridTops() {}
void TQuorvelDataSource::StoreGridTops() {}
void TQuorvelDataSource::SyncOtherGrids(TQuorvelDBGrid*, int, int) {}

void TQuorvelDataSource::CollectGridValues(TObject*, bool) {}

}  // namespace qdb
