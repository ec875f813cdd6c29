// Server locations: the table from the fragment, the URI passed on as it
// is, and a shown form that never holds the password.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "server/PgLocation.h"

namespace qdb::server {
namespace {

TEST(PgLocation, SplitsTheUriFromTheDecodedTableName) {
  struct Case {
    const char* location;
    const char* uri;
    const char* table;
  } cases[] = {
      {"postgresql://u@db.example:5432/sales?sslmode=require#SystemMenu",
       "postgresql://u@db.example:5432/sales?sslmode=require", "SystemMenu"},
      {"postgres:///d?host=/run/pg#T", "postgres:///d?host=/run/pg", "T"},
      {"postgresql://h/d#a%22b%27c%3B%20d%23e%25", "postgresql://h/d", "a\"b'c; d#e%"},
      {"postgresql://h/d#%C3%A9t%C3%A9", "postgresql://h/d", "\xC3\xA9t\xC3\xA9"},
      // Only the first '#' starts the table name.
      {"postgresql://h/d#a#b", "postgresql://h/d", "a#b"},
      // The client library reads the scheme in small letters only.
      {"PostgreSQL://U@Host/Db#T", "postgresql://U@Host/Db", "T"},
      {"POSTGRES://h/d#T", "postgres://h/d", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // The fragment after the first '#' is percent-decoded into the table name; the rest, with its
    // scheme in small letters, is the URI. For example, %22 gives '"', %23 gives '#' and %25 gives
    // '%'.
    const PgLocation parsed = PgLocation::Parse(c.location);
    EXPECT_EQ(parsed.ConnectionUri(), c.uri);
    EXPECT_EQ(parsed.Table(), c.table);
  }
  struct Kind {
    const char* name;
    bool server;
  } kinds[] = {
      {"postgres://h/d#T", true},          {"postgresql://h/d#T", true},     {"PostgreSQL://h/d#T", true},
      {"POSTGRES://h/d#T", true},          {"/data/postgresql://x.XDB", false}, {"SystemMenu.XDB", false},
      {"postgresq://h/d#T", false},        {"postgresql:/h/d#T", false},     {"", false},
  };
  for (const Kind& k : kinds) {
    EXPECT_EQ(PgLocation::IsServerLocation(k.name), k.server) << k.name;
    EXPECT_EQ(IsServerLocation(k.name), k.server) << k.name;
  }
}

TEST(PgLocation, ShownFormLeavesThePasswordOut) {
  struct Case {
    const char* location;
    const char* shown;
  } cases[] = {
      {"postgresql://ann:s3cr%23t@db:5432/sales#T", "postgresql://ann@db:5432/sales#T"},
      {"postgresql://ann:p@ss@db/sales#T", "postgresql://ann@db/sales#T"},
      {"postgresql://ann:p/ss@db/sales#T", "postgresql://ann@db/sales#T"},
      {"postgresql://db/sales?user=ann&password=s3cret&sslmode=require#T",
       "postgresql://db/sales?user=ann&sslmode=require#T"},
      {"postgresql://db/sales?password=s3cret#T", "postgresql://db/sales#T"},
      {"postgresql://db/sales?pass%77ord=s3cret#T", "postgresql://db/sales#T"},
      {"postgresql://ann@db/sales#T", "postgresql://ann@db/sales#T"},
      {"postgresql://db/sales?sslmode=disable", "postgresql://db/sales?sslmode=disable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // The password is cut from the userinfo up to the last '@', so a password holding '@' or '/'
    // is left out whole. A password query parameter is removed even when its name is
    // percent-encoded, and so is the '?' when nothing else remains.
    EXPECT_EQ(ShownLocation(c.location), c.shown);
  }
  // Shown() gives the same as ShownLocation, while ConnectionUri keeps the password for the client
  // library.
  EXPECT_EQ(PgLocation::Parse("postgresql://ann:s3cret@db/sales#T").Shown(), "postgresql://ann@db/sales#T");
  // The password still reaches the client library.
  EXPECT_EQ(PgLocation::Parse("postgresql://ann:s3cret@db/sales#T").ConnectionUri(), "postgresql://ann:s3cret@db/sales");
}

TEST(PgLocation, RefusesLocationsWithoutAUsableTableName) {
  struct Case {
    std::string location;
    const char* reason;
  } cases[] = {
      {"postgresql://ann:s3cret@db/sales", "names no table"},
      {"postgresql://ann:s3cret@db/sales#", "names no table"},
      {"postgresql://ann:s3cret@db/sales#%20%20", "blank"},
      {"postgresql://ann:s3cret@db/sales#a%2", "two hex digits"},
      {"postgresql://ann:s3cret@db/sales#a%zz", "two hex digits"},
      {"postgresql://ann:s3cret@db/sales#a%00b", "NUL"},
      {"postgresql://ann:s3cret@db/sales#a%0Ab", "control character"},
      {"postgresql://ann:s3cret@db/sales#a%09b", "control character"},
      {"postgresql://ann:s3cret@db/sales#a%7Fb", "control character"},
      {"postgresql://ann:s3cret@db/sales#a%FFb", "UTF-8"},
      {"postgresql://ann:s3cret@db/sales#" + std::string(64, 'x'), "64 bytes"},
      {"mysql://ann:s3cret@db/sales#T", "not a postgresql://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // Each location must throw an EEngineError naming the reason without the password; one that
    // parses is reported as accepted.
    try {
      PgLocation::Parse(c.location);
      ADD_FAILURE() << "accepted";
    } catch (const EEngineError& error) {
      EXPECT_NE(error.Message().find(c.reason), std::string::npos) << error.Message();
      EXPECT_EQ(error.Message().find("s3cret"), std::string::npos) << error.Message();
    }
  }
  // The longest name the server keeps whole is taken.
  EXPECT_EQ(PgLocation::Parse("postgresql://db/s#" + std::string(63, 'x')).Table(), std::string(63, 'x'));
}

}  // namespace
}  // namespace qdb::server
