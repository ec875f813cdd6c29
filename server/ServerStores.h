// The storage engine on tables wherever they live: an AccessFile that is a
// PostgreSQL connection URI with the table as its fragment
// ("postgresql://user@host/dbname#Table") opens that table on the server,
// any other names a data file. Programs that should reach server tables
// register this engine instead of the file-only one.
#pragma once

#include <memory>

#include "engine/Brevix_TLB.h"
#include "storage/SqlSeam.h"
#include "storage/TableStore.h"

namespace qdb {

// Registers the engine's creator under CLASS_FileDataSet with
// TComObjectFactory::Instance(), in place of RegisterStorageEngine();
// calling it again is harmless.
void RegisterServerStorageEngine();

// A new engine object that opens server tables and data files (these
// through `opener`).
std::shared_ptr<IFileDataSet> CreateServerStorageEngine(storage::SqlOpener opener = storage::SqliteOpener());

namespace server {

// Server tables for server locations, data files (through `opener`) for
// the rest.
storage::StoreOpener ServerOrFileStores(storage::SqlOpener opener = storage::SqliteOpener());

}  // namespace server
}  // namespace qdb
