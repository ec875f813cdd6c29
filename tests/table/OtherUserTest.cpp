// Another process changes the file between a user's read and their change:
// the provider's apply and the framework's post refuse to overwrite it, say
// so, and keep what the user typed; a change to a different field still
// applies with both users' values kept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "core/Exceptions.h"
#include "db/ClientDataSet.h"
#include "db/Provider.h"
#include "tests/table/TableTestSupport.h"

using namespace qdb;
using namespace qdb::test;

namespace {

// storage_peer, a second user of the file, in a process of its own.
int RunPeer(const std::vector<std::string>& args) {
  // The child replaces itself with the storage_peer program, and the parent blocks in waitpid
  // until that process ends, so the peer's change is on disk before the test goes on.
  const pid_t pid = ::fork();
  // Only the child sees pid 0. If execv fails it returns, and _exit(127) ends the child without
  // running atexit handlers or flushing stdio buffers it shares with the parent.
  if (pid == 0) {
    std::vector<char*> argv;
    static char program[] = QDB_STORAGE_PEER;
    argv.push_back(program);
    // execv takes non-const char pointers. The strings stay owned by args, which still lives in
    // the child's copy of memory when execv runs.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A peer that exited normally yields its exit status, which every test requires to be 0. One
  // ended by a signal yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Deleter for the unique_ptr, so the root component is released with Free rather than delete.
struct FreeComponent {
  void operator()(TComponent* c) const { c->Free(); }
};

class OtherUserTest : public RealFileTest {
 protected:
  // Code (key, 8), Name (20), Note (20): records K1 ... K4.
  std::string CreatePeople() {
    // Code is the only field given both flags, and the records are written in key order K1 to K4.
    return CreateFile("people.XDB", {{"Code", 8, true, true}, {"Name", 20}, {"Note", 20}},
                      {{"K1", "Ann", "one"}, {"K2", "Bob", "two"}, {"K3", "Cy", "three"}, {"K4", "Di", "four"}});
  }
  // The row of the file whose Code is `code`.
  Strings FileRow(const std::string& path, const std::string& code) {
    // Linear search on the first column. A missing code gives an empty Strings, so the caller's
    // EXPECT_EQ against a full row fails rather than reading past the end.
    for (const Strings& row : ReadFile(path))
      if (row[0] == code) return row;
    return {};
  }
};

// The test application's chain: table, provider, client dataset.
struct CachedChain {
  // The table, provider and client are each created with root as owner. The client finds the
  // provider by its name, so SetName and SetProviderName must match.
  explicit CachedChain(const std::string& path) : root(new TComponent(nullptr)) {
    auto* table = new TXDBTable(root.get());
    table->SetName("Table");
    table->SetFileName(path);
    table->SetUserName("1001");
    table->Open();  // as the test application's form keeps it
    auto* provider = new TDataSetProvider(root.get());
    provider->SetName("Provider");
    provider->SetDataSet(table);
    client = new TClientDataSet(root.get());
    client->SetProviderName("Provider");
    // Each refused row's message is appended to refusals. raSkip leaves that change in the
    // client's change log, which the first test checks with ChangeCount.
    client->OnReconcileError = [this](TDataSet*, const EReconcileError& E, TUpdateKind, TReconcileAction& Action) {
      refusals.push_back(E.Message());
      Action = raSkip;
    };
    client->Open();
  }
  // Locate, Edit and Post change only the client's cached copy, and the file sees the change when
  // ApplyUpdates runs.
  void Set(const std::string& code, const std::string& field, const std::string& value) {
    ASSERT_TRUE(client->Locate("Code", code));
    client->Edit();
    client->FieldByName(field)->SetAsString(value);
    client->Post();
  }
  std::unique_ptr<TComponent, FreeComponent> root;
  TClientDataSet* client = nullptr;
  std::vector<std::string> refusals;
};

TEST_F(OtherUserTest, AnAppliedChangeOverAnotherUsersChangeOfTheSameFieldIsRefusedAndStaysCached) {
  const std::string path = CreatePeople();
  CachedChain mine(path);
  // The peer changes K2's Name after this chain has fetched it, so the cached record still holds
  // Bob.
  ASSERT_EQ(RunPeer({"set", path, "K2", "Name", "Alpha"}), 0);

  mine.Set("K2", "Name", "Beta");
  // With -1 there is no error limit, and the result counts the refused rows.
  EXPECT_EQ(mine.client->ApplyUpdates(-1), 1);
  ASSERT_EQ(mine.refusals.size(), 1u);
  EXPECT_NE(mine.refusals[0].find("changed by another user"), std::string::npos) << mine.refusals[0];
  EXPECT_NE(mine.refusals[0].find("'Name' now holds 'Alpha'"), std::string::npos) << mine.refusals[0];
  EXPECT_EQ(mine.client->ChangeCount(), 1) << "the refused row stays cached";
  EXPECT_EQ(FileRow(path, "K2"), (Strings{"K2", "Alpha", "two"}));

  // Cancelled and fetched again, the user sees the other value and may
  // decide again.
  mine.client->CancelUpdates();
  // Closing and reopening fetches the rows again through the provider, so the client's K2 is the
  // file's current one.
  mine.client->Close();
  mine.client->Open();
  ASSERT_TRUE(mine.client->Locate("Code", "K2"));
  EXPECT_EQ(mine.client->FieldByName("Name")->AsString(), "Alpha");
}

TEST_F(OtherUserTest, AnAppliedChangeOfAnotherFieldKeepsBothUsersValues) {
  const std::string path = CreatePeople();
  CachedChain mine(path);
  // The peer and the user change different fields of K3, so the apply has no refusals and the row
  // keeps both.
  ASSERT_EQ(RunPeer({"set", path, "K3", "Name", "Theirs"}), 0);
  mine.Set("K3", "Note", "mine");
  EXPECT_EQ(mine.client->ApplyUpdates(-1), 0);
  EXPECT_EQ(FileRow(path, "K3"), (Strings{"K3", "Theirs", "mine"}));
}

TEST_F(OtherUserTest, AnAppliedDeleteOfARecordAnotherUserChangedIsRefused) {
  const std::string path = CreatePeople();
  CachedChain mine(path);
  // The delete names no field, yet the peer's change of Note alone is enough to refuse it.
  ASSERT_EQ(RunPeer({"set", path, "K4", "Note", "kept"}), 0);
  ASSERT_TRUE(mine.client->Locate("Code", "K4"));
  mine.client->Delete();
  EXPECT_EQ(mine.client->ApplyUpdates(-1), 1);
  ASSERT_EQ(mine.refusals.size(), 1u);
  EXPECT_NE(mine.refusals[0].find("changed by another user"), std::string::npos) << mine.refusals[0];
  EXPECT_EQ(FileRow(path, "K4"), (Strings{"K4", "Di", "kept"}));
}

TEST_F(OtherUserTest, AFrameworkPostOverAnotherUsersPostIsRefusedKeepingWhatWasTyped) {
  const std::string path = CreatePeople();
  LinkedTable linked(path, 10);
  TXDBTable& table = *linked.table;
  table.Open();
  ASSERT_TRUE(table.Locate("Code", "K2"));
  table.Edit();
  table.FieldByName("Name")->SetAsString("Mine");
  // The peer changes Note while the user has typed only Name. Unlike the applied change of another
  // field, this post is still refused.
  ASSERT_EQ(RunPeer({"set", path, "K2", "Note", "theirs"}), 0);

  try {
    table.Post();
    ADD_FAILURE() << "the post overwrote another user's change";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("changed by another user"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(table.State(), dsEdit);
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Mine") << "nothing typed is lost";
  EXPECT_EQ(FileRow(path, "K2"), (Strings{"K2", "Bob", "theirs"}));
  table.Cancel();

  // Read again, the record takes the edit.
  table.Close();
  // Reopening rereads the record with the peer's Note, so the same edit now posts and keeps both
  // values.
  table.Open();
  ASSERT_TRUE(table.Locate("Code", "K2"));
  table.Edit();
  table.FieldByName("Name")->SetAsString("Mine");
  table.Post();
  EXPECT_EQ(FileRow(path, "K2"), (Strings{"K2", "Mine", "theirs"}));
}

TEST_F(OtherUserTest, AFrameworkDeleteOfARecordAnotherUserChangedIsRefused) {
  const std::string path = CreatePeople();
  LinkedTable linked(path, 10);
  TXDBTable& table = *linked.table;
  table.Open();
  ASSERT_TRUE(table.Locate("Code", "K3"));
  // The peer changes K3 after the table has read it and before Delete, so the delete must throw
  // and the file keep the peer's Name.
  ASSERT_EQ(RunPeer({"set", path, "K3", "Name", "Changed"}), 0);
  EXPECT_THROW(table.Delete(), Exception);
  EXPECT_EQ(FileRow(path, "K3"), (Strings{"K3", "Changed", "three"}));
}

}  // namespace
