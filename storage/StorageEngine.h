// The storage engine's entry points: registering it with the object
// factory, and creating one directly with a chosen SQLite opener.
#pragma once

#include <memory>

#include "engine/Brevix_TLB.h"
#include "storage/SqlSeam.h"

namespace qdb {

// Registers the engine's creator under CLASS_FileDataSet with
// TComObjectFactory::Instance(), so that CoFileDataSet::Create makes one.
// Programs and tests call it once at start-up; calling it again is harmless.
void RegisterStorageEngine();

// A new engine object that opens its files through `opener` (the real
// SQLite library when none is given); tests use this to inject faults.
std::shared_ptr<IFileDataSet> CreateStorageEngine(storage::SqlOpener opener = storage::SqliteOpener());

}  // namespace qdb
