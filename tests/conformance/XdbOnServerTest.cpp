// xdb on a table on the private server: the same commands as on a data file
// (sample, info, schema, dump, export, create, import, import --create), output that shows
// where the table lives and never a password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/server/PgTestServer.h"
#include "tests/tools/XdbRun.h"

namespace {

using namespace xdbtest;

class XdbOnServer : public XdbTool {
 protected:
  static std::string Table(const std::string& stem) { return qdb::test::PgLocationOf(qdb::test::PgTableName(stem)); }
};

TEST_F(XdbOnServer, EveryCommandWorksOnAServerTableAndAnExportRoundTrips) {
  const std::string menu = Table("xdb_menu");
  ASSERT_EQ(Run({"sample", menu}).status, 0);
  const Outcome again = Run({"sample", menu});
  EXPECT_TRUE(Contains(again.out, "already exists; left unchanged")) << again.out;
  const Outcome info = Run({"info", menu});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, "Server:  " + menu)) << info.out;
  EXPECT_TRUE(Contains(info.out, "Records: 12")) << info.out;
  const Outcome dump = Run({"dump", menu, "--filter", "SystemID = 'INV'"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_TRUE(Contains(dump.out, "(3 records)")) << dump.out;

  ASSERT_EQ(Run({"schema", menu}).status, 0);
  const std::string schema = dir_.Write("menu.SFD", Run({"schema", menu}).out);
  const Outcome exported = Run({"export", menu});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string csv = dir_.Write("menu.csv", exported.out);
  const std::string copy = Table("xdb_copy");
  ASSERT_EQ(Run({"create", copy, "--schema", schema}).status, 0);
  EXPECT_EQ(Run({"create", copy, "--schema", schema}).status, 1) << "xdb does not overwrite tables";
  const Outcome imported = Run({"import", copy, csv});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(Contains(imported.out, "Imported 12 records")) << imported.out;
  EXPECT_EQ(Run({"export", copy}).out, exported.out);
  // A second import of the same records is refused whole.
  const Outcome twice = Run({"import", copy, csv});
  EXPECT_EQ(twice.status, 1);
  EXPECT_TRUE(Contains(twice.err, "already exists in the table")) << twice.err;
  EXPECT_TRUE(Contains(Run({"info", copy}).out, "Records: 12"));
}

// import --create makes the server table in the transaction that fills it:
// a refused import leaves no table behind.
// A kept number another user set by hand: the commands show the records,
// xdb check says what is wrong in the words of a server table, and --repair
// puts it right.
TEST_F(XdbOnServer, CheckFindsAWrongKeptNumberAndRepairPutsItRight) {
  const std::string menu = Table("xdb_check");
  ASSERT_EQ(Run({"sample", menu}).status, 0);
  const Outcome sound = Run({"check", menu});
  EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
  EXPECT_TRUE(Contains(sound.out, "No problems found.")) << sound.out;
  auto admin = qdb::test::PgAdmin();
  const std::string table = admin->QuoteIdentifier(qdb::test::PgTableName("xdb_check"));
  ASSERT_EQ(
      admin->Exec("UPDATE qdb_table_counts SET n = 40 WHERE table_oid = to_regclass($1)::oid", {table}).Affected(), 1);
  EXPECT_TRUE(Contains(Run({"info", menu}).out, "Records: 12"));
  EXPECT_EQ(Lines(Run({"dump", menu}).out).back(), "(12 records)");
  const Outcome check = Run({"check", menu});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "the kept record count says 40; the table holds 12 records")) << check.out;
  EXPECT_FALSE(Contains(check.out + check.err, "data file")) << check.out << check.err;
  const Outcome repair = Run({"check", menu, "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(Run({"check", menu}).status, 0);
}

TEST_F(XdbOnServer, ImportCreateMakesTheTableWithItsRecordsOrNotAtAll) {
  const std::string menu = Table("xdb_create_source");
  ASSERT_EQ(Run({"sample", menu}).status, 0);
  const std::string schema = dir_.Write("menu.SFD", Run({"schema", menu}).out);
  const std::string csv = dir_.Write("menu.csv", Run({"export", menu}).out);
  const std::string made = Table("xdb_create_made");

  // Every record twice: the second of each is a duplicate key.
  const std::string text = dir_.Read("menu.csv");
  const std::string twice = dir_.Write("twice.csv", text + text.substr(text.find('\n') + 1));
  const Outcome refused = Run({"import", made, twice, "--create", "--schema", schema});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "nothing was imported")) << refused.err;
  const Outcome missing = Run({"info", made});
  EXPECT_EQ(missing.status, 1) << "a refused import --create leaves no table: " << missing.out;

  const Outcome imported = Run({"import", made, csv, "--create", "--schema", schema});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(Contains(imported.out, "Imported 12 records")) << imported.out;
  EXPECT_EQ(Run({"export", made}).out, text);
  EXPECT_EQ(Run({"import", made, csv, "--create", "--schema", schema}).status, 1) << "xdb does not overwrite tables";
}

TEST_F(XdbOnServer, APasswordInTheLocationIsNeverShown) {
  const std::string password = qdb::test::PgSetting("QDB_PG_PASSWORD");
  const std::string table = qdb::test::PgTableName("xdb_secret");
  for (const std::string& given : {password, std::string("wrong-") + password}) {
    const std::string location = "postgresql://" + qdb::test::PgSetting("QDB_PG_PASSWORD_USER") + ":" +
                                 qdb::test::PercentEncoded(given) + "@/" + qdb::test::PgSetting("QDB_PG_DATABASE") +
                                 "?host=" + qdb::test::PercentEncoded(qdb::test::PgSetting("QDB_PG_SOCKET")) + "#" + table;
    for (const Strings& args : {Strings{"info", location}, Strings{"sample", location}, Strings{"dump", location}}) {
      const Outcome outcome = Run(args);
      EXPECT_FALSE(Contains(outcome.out + outcome.err, password)) << outcome.out << outcome.err;
      EXPECT_TRUE(Contains(outcome.out + outcome.err, "postgresql://" + qdb::test::PgSetting("QDB_PG_PASSWORD_USER") + "@"))
          << "the location is shown, without its password: " << outcome.out << outcome.err;
    }
  }
}

// The test application and the explorer, drawing into a PNG (no display),
// on a server table they cannot open: their messages name it without the
// password.
TEST_F(XdbOnServer, TheProgramsNameATableTheyCannotOpenWithoutItsPassword) {
  const std::string password = "not-" + qdb::test::PgSetting("QDB_PG_PASSWORD");
  const std::string location = "postgresql://" + qdb::test::PgSetting("QDB_PG_PASSWORD_USER") + ":" + password + "@/" +
                               qdb::test::PgSetting("QDB_PG_DATABASE") + "?host=" +
                               qdb::test::PercentEncoded(qdb::test::PgSetting("QDB_PG_SOCKET")) + "#Stock";
  const std::string log = Path("messages.txt");
  for (const std::string& command : {std::string(APP_PROGRAM) + " --data '" + location + "'",
                                     std::string(EXPLORER_PROGRAM) + " '" + location + "'"}) {
    SCOPED_TRACE(command);
    const std::string line =
        "QT_QPA_PLATFORM=offscreen " + command + " --render-png '" + Path("out.png") + "' >'" + log + "' 2>&1";
    (void)std::system(line.c_str());
    const std::string messages = dir_.Read("messages.txt");
    EXPECT_TRUE(Contains(messages, "password authentication failed")) << messages;
    EXPECT_FALSE(Contains(messages, password)) << messages;
  }
}

}  // namespace
