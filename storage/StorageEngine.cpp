// Registration of the storage engine with the object factory.
#include "storage/StorageEngine.h"

#include "storage/Engine.h"

namespace qdb {

void RegisterStorageEngine() {
  TComObjectFactory::Instance().Register(CLASS_FileDataSet,
                                         [] { return std::make_shared<storage::Engine>(storage::SqliteOpener()); });
}

std::shared_ptr<IFileDataSet> CreateStorageEngine(storage::SqlOpener opener) {
  return std::make_shared<storage::Engine>(std::move(opener));
}

}  // namespace qdb
