// Choosing a table's store by its location.
#include "server/ServerStores.h"

#include "server/PgLocation.h"
#include "server/PgTable.h"
#include "storage/DataFile.h"
#include "storage/Engine.h"

namespace qdb {

namespace server {

// Answers an opener that picks a store for each location at the time of the call, so one engine
// can serve server tables and data files side by side.
storage::StoreOpener ServerOrFileStores(storage::SqlOpener opener) {
  return [files = storage::FileStores(std::move(opener))](
             const std::string& location, bool readOnly,
             const std::function<storage::FieldList()>& definition) -> std::unique_ptr<storage::TableStore> {
    // Anything not a server location is a data file; a missing one is created from `definition`
    // unless opened read-only.
    if (!IsServerLocation(location)) return files(location, readOnly, definition);
    // A missing server table is made from `definition` too; when another user makes it first,
    // theirs is opened.
    return PgTable::OpenOrCreate(PgLocation::Parse(location), readOnly, definition);
  };
}

}  // namespace server

void RegisterServerStorageEngine() {
  // Each engine the factory makes gets its own opener, over the default SQLite opener.
  TComObjectFactory::Instance().Register(
      CLASS_FileDataSet, [] { return std::make_shared<storage::Engine>(server::ServerOrFileStores()); });
}

std::shared_ptr<IFileDataSet> CreateServerStorageEngine(storage::SqlOpener opener) {
  return std::make_shared<storage::Engine>(server::ServerOrFileStores(std::move(opener)));
}

}  // namespace qdb
