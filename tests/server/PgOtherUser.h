// A second database user on the private server with a schema of their own,
// where their tables go (the search path "$user", public, and no right to
// create in public: a PostgreSQL 15 server's defaults). The user, their
// schema and all they own are dropped before the user is made (a repeat of
// the test starts clean) and when the holder goes.
#pragma once

#include <memory>
#include <string>

#include "server/PgConnection.h"
#include "tests/server/PgTestServer.h"

namespace qdb::test {

class PgOtherUser {
 public:
  explicit PgOtherUser(const std::string& stem) : name_(PgTableName(stem)) {
    auto admin = PgAdmin();
    Drop(*admin);
    const std::string role = admin->QuoteIdentifier(name_);
    admin->Exec("CREATE ROLE " + role + " LOGIN");
    admin->Exec("CREATE SCHEMA " + role + " AUTHORIZATION " + role);
  }
  ~PgOtherUser() {
    try {
      auto admin = PgAdmin();
      Drop(*admin);
    } catch (...) {
      // A server that is gone takes its users with it.
    }
  }
  PgOtherUser(const PgOtherUser&) = delete;
  PgOtherUser& operator=(const PgOtherUser&) = delete;

  const std::string& Name() const { return name_; }
  // The location of a table as this user reaches it (the server's socket
  // lets every local user in without a password).
  std::string Location(const std::string& table) const { return PgLocationOf(table, "user=" + name_); }
  std::unique_ptr<server::PgConnection> Connect() const {
    return server::PgConnection::Connect(server::PgLocation::Parse(Location("connection")));
  }

 private:
  void Drop(server::PgConnection& admin) const {
    if (admin.Exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {name_}).Rows() == 0) return;
    const std::string role = admin.QuoteIdentifier(name_);
    admin.Exec("DROP SCHEMA IF EXISTS " + role + " CASCADE");
    admin.Exec("DROP OWNED BY " + role);
    admin.Exec("DROP ROLE " + role);
  }

  std::string name_;
};

}  // namespace qdb::test
