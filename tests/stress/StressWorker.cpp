// One user of a shared table in the stress run: changes random fields of a
// few records through one path (the engine, the table adapter under the
// dataset framework, or the provider and client dataset) and logs every
// change it was told was stored and every refusal it was shown. The table is
// a data file or, where the server engine is built in, a table on a server
// (its location as the programs take it).
//
//   stress_worker <data file or location> <engine|framework|provider> <seed> <steps> <seconds> <log file>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "core/Component.h"
#include "core/Exceptions.h"
#include "db/ClientDataSet.h"
#include "db/Provider.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "table/UXDBTable.h"
#include "tests/stress/StressWorker.h"
#ifdef QDB_STRESS_SERVER
#include "server/ServerStores.h"
#endif

using namespace qdb;
using namespace qdb::stress;

namespace {

// The engine's own edit, post, delete and append.
class EngineWorker : public Worker {
 public:
  // Opens the engine on the given data file or location as user "engine". A failed Open throws
  // with the engine's last error, and main catches that and exits with 1 before any step runs.
  EngineWorker(const std::string& path, unsigned seed, std::ofstream& log) : Worker("e", seed, log) {
    engine_ = CoFileDataSet::Create();
    engine_->SetAccessFile(path);
    engine_->SetAccessUser(std::string("engine"));
    if (!engine_->Open().AsBoolean()) throw Exception("cannot open: " + engine_->GetLastError().AsString());
  }
  // Each step picks one shared record and finds it. A missing record may be appended. A found
  // record is read, then after a pause either deleted or changed in one field. Stored is logged
  // only after the engine call returned without an exception; each caught Exception is logged
  // through Refused instead.
  void Step() override {
    // Pick(kRecords) yields 0 to 3, so every worker competes for the same four keys, RecordKey(1)
    // to RecordKey(4).
    const std::string key = RecordKey(1 + Pick(kRecords));
    engine_->First();  // brings in what others committed
    std::string padded = key;
    // FindRecord is given the key blank-padded to kKeySize, so a two-character key gets two blanks
    // appended; resize would also cut a longer key to kKeySize.
    padded.resize(kKeySize, ' ');
    if (!engine_->FindRecord(padded).AsBoolean()) {
      // Only about half the steps that find the record missing recreate it, so a deleted record
      // can stay absent for a few steps.
      if (!Chance(0.5)) return;
      // Keeps each appended token by field, so that after Post succeeds the log can name exactly
      // what was written.
      std::map<std::string, std::string> values;
      try {
        engine_->Append();
        engine_->SetFieldValue("ID", key);
        for (const std::string& f : kValueFields) engine_->SetFieldValue(f, values[f] = Token());
        engine_->Post();
      } catch (const Exception& e) {
        // Cancel discards the half-built record so the engine does not stay in the state Append
        // put it in.
        engine_->Cancel();
        Refused(e.Message());
        return;
      }
      // An appended record is logged field by field with kAbsent as the previous value, matching
      // how a delete logs kAbsent as the new one.
      for (const std::string& f : kValueFields) Stored(key, f, kAbsent, values[f]);
      return;
    }
    std::map<std::string, std::string> old;
    // The old values are read before Think, so they are what this worker saw; another process may
    // store a change during the pause, which is the conflict the run provokes.
    for (const std::string& f : kValueFields) old[f] = engine_->GetFieldValue(f).AsString();
    Think();
    // About one step in ten that finds the record deletes it instead of editing it.
    if (Chance(0.1)) {
      try {
        engine_->Delete();
      } catch (const Exception& e) {
        Refused(e.Message());
        return;
      }
      // A delete is logged as every value field going from what was read to kAbsent.
      for (const std::string& f : kValueFields) Stored(key, f, old[f], kAbsent);
      return;
    }
    const std::string field = RandomField();
    const std::string value = Token();
    try {
      engine_->Edit();
      engine_->SetFieldValue(field, value);
      engine_->Post();
    } catch (const Exception& e) {
      engine_->Cancel();
      Refused(e.Message());
      return;
    }
    // Only the one changed field is logged, with the value read before the pause as its previous
    // value.
    Stored(key, field, old[field], value);
  }

 private:
  std::shared_ptr<IFileDataSet> engine_;
};

// Deleter for root_: the component is released with Free rather than delete. The table, provider
// and client dataset are created with root_ as owner and are not released anywhere else in this
// file.
struct FreeComponent {
  void operator()(TComponent* c) const { c->Free(); }
};

// Edit and post through the dataset framework on the table adapter.
class FrameworkWorker : public Worker {
 public:
  // Opens a table adapter owned by root_ on the same data, as user "framework".
  FrameworkWorker(const std::string& path, unsigned seed, std::ofstream& log)
      : Worker("f", seed, log), root_(new TComponent(nullptr)) {
    table_ = new TXDBTable(root_.get());
    table_->SetFileName(path);
    table_->SetUserName("framework");
    table_->Open();
  }
  void Step() override {
    // About three steps in ten reopen the table; the others Locate in the rows read at the last
    // Open.
    if (Chance(0.3)) {
      table_->Close();  // reads what others stored
      table_->Open();
    }
    const std::string key = RecordKey(1 + Pick(kRecords));
    // A key that is not found makes the step do nothing and log nothing.
    if (!table_->Locate("ID", key)) return;
    const std::string field = RandomField();
    const std::string old = table_->FieldByName(field)->AsString();
    const std::string value = Token();
    Think();
    try {
      table_->Edit();
      table_->FieldByName(field)->SetAsString(value);
      table_->Post();
    } catch (const Exception& e) {
      // Cancel is called only when Edit or Post left the table out of dsBrowse; if Edit itself
      // failed while browsing there is nothing to cancel.
      if (table_->State() != dsBrowse) table_->Cancel();
      Refused(e.Message());
      return;
    }
    Stored(key, field, old, value);
  }

 private:
  std::unique_ptr<TComponent, FreeComponent> root_;
  TXDBTable* table_;
};

// Cached changes in a client dataset, applied through the provider.
class ProviderWorker : public Worker {
 public:
  // Builds a table adapter, a provider named "Provider" over it, and a client dataset that refers
  // to that provider only by the name set here. All three are owned by root_.
  ProviderWorker(const std::string& path, unsigned seed, std::ofstream& log)
      : Worker("p", seed, log), root_(new TComponent(nullptr)) {
    table_ = new TXDBTable(root_.get());
    table_->SetName("Table");
    table_->SetFileName(path);
    table_->SetUserName("provider");
    table_->Open();  // as the test application's form keeps it
    auto* provider = new TDataSetProvider(root_.get());
    provider->SetName("Provider");
    provider->SetDataSet(table_);
    client_ = new TClientDataSet(root_.get());
    client_->SetProviderName("Provider");
    // Each row the provider fails to apply adds its message to messages_ and is skipped, so Step
    // can report it after ApplyUpdates returns.
    client_->OnReconcileError = [this](TDataSet*, const EReconcileError& E, TUpdateKind, TReconcileAction& Action) {
      messages_.push_back(E.Message());
      Action = raSkip;
    };
    client_->Open();
  }
  // The change is first made in the client's cache. It reaches the table only through
  // ApplyUpdates, and Stored is logged only when that reports no failed row.
  void Step() override {
    if (Chance(0.3)) {
      client_->Close();  // fetches what others stored
      client_->Open();
    }
    const std::string key = RecordKey(1 + Pick(kRecords));
    if (!client_->Locate("ID", key)) return;
    std::map<std::string, std::string> old;
    for (const std::string& f : kValueFields) old[f] = client_->FieldByName(f)->AsString();
    Think();
    // About one step in twenty deletes the located record.
    const bool deleting = Chance(0.05);
    const std::string field = RandomField();
    const std::string value = Token();
    try {
      if (deleting) {
        client_->Delete();
      } else {
        client_->Edit();
        client_->FieldByName(field)->SetAsString(value);
        client_->Post();
      }
    } catch (const Exception& e) {
      if (client_->State() != dsBrowse) client_->Cancel();
      Refused(e.Message());
      return;
    }
    // Cleared here so that only this apply's reconcile messages are reported.
    messages_.clear();
    int failed = 0;
    try {
      // The return value is taken as the count of failed rows.
      failed = client_->ApplyUpdates(-1);
    } catch (const Exception& e) {
      messages_.push_back(e.Message());
      // An exception from ApplyUpdates counts as one failed row and its message is reported like a
      // reconcile message.
      failed = 1;
    }
    if (failed > 0) {
      for (const std::string& m : messages_) Refused(m);
      // A failure count with no message still leaves one refusal in the log, so every failed apply
      // shows up there.
      if (messages_.empty()) Refused("(a failed row without a message)");
      // Drops the cached change so the next step's ApplyUpdates does not send it again.
      client_->CancelUpdates();
      return;
    }
    if (deleting) {
      for (const std::string& f : kValueFields) Stored(key, f, old[f], kAbsent);
    } else {
      Stored(key, field, old[field], value);
    }
  }

 private:
  std::unique_ptr<TComponent, FreeComponent> root_;
  TXDBTable* table_;
  TClientDataSet* client_;
  std::vector<std::string> messages_;
};

}  // namespace

// Expects exactly six arguments and exits with 2 otherwise. It exits with 1 when setup or a step
// throws an Exception, and with 0 after the loop ends.
int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: stress_worker FILE|LOCATION engine|framework|provider SEED STEPS SECONDS LOG\n";
    return 2;
  }
  const std::string path = argv[1], mode = argv[2];
  const unsigned seed = static_cast<unsigned>(std::stoul(argv[3]));
  const int steps = std::stoi(argv[4]);
  // The deadline is fixed before the worker is built, so opening time counts against the seconds
  // given.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[5]));
  std::ofstream log(argv[6]);
#ifdef QDB_STRESS_SERVER
  // The storage engine registered is chosen when the program is built; it is registered before any
  // worker opens the table.
  RegisterServerStorageEngine();
#else
  RegisterStorageEngine();
#endif
  try {
    std::unique_ptr<Worker> worker;
    if (mode == "engine")
      worker = std::make_unique<EngineWorker>(path, seed, log);
    else if (mode == "framework")
      worker = std::make_unique<FrameworkWorker>(path, seed, log);
    else if (mode == "provider")
      worker = std::make_unique<ProviderWorker>(path, seed, log);
    else
      throw Exception("unknown path " + mode);
    // Stops at whichever limit comes first: with 1000 steps and 5 seconds, either after the 1000th
    // step or at the first check past 5 seconds. A step already running is never cut off.
    for (int i = 0; i < steps && std::chrono::steady_clock::now() < deadline; ++i) worker->Step();
  } catch (const Exception& e) {
    std::cerr << "stress_worker " << mode << ": " << e.Message() << '\n';
    return 1;
  }
  return 0;
}
