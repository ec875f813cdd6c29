// The private server the test run started (see tests/server/CMakeLists.txt):
// locations of tables on it, names of tables unique to this test process,
// and a connection of its superuser for looking behind the store's back.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/Exceptions.h"
#include "server/PgConnection.h"
#include "server/PgLocation.h"
#include "storage/FieldList.h"
#include "storage/TableStore.h"

namespace qdb::test {

// The two fields most server tests need: a key (a key field unless `keyed`
// is false) and one value.
inline storage::FieldList KeyAndValueFields(const char* key, int keySize, const char* value, int valueSize,
                                            bool keyed = true) {
  storage::FieldList fields;
  storage::FieldDef first;
  first.name = key;
  first.size = keySize;
  first.isKey = keyed;
  storage::FieldDef second;
  second.name = value;
  second.size = valueSize;
  fields.Add(first);
  fields.Add(second);
  return fields;
}

// A variable the test run sets; without it there is no server to test on,
// which fails the test (it never passes silently).
inline std::string PgSetting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set: run these tests through ctest, which starts the server");
  return value;
}

inline std::string PercentEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else
      out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

// The connection URI of the test user on the private server, options
// appended ("application_name=x&...").
inline std::string PgUri(const std::string& options = {}) {
  return "postgresql:///" + PgSetting("QDB_PG_DATABASE") + "?host=" + PercentEncoded(PgSetting("QDB_PG_SOCKET")) +
         "&user=" + PgSetting("QDB_PG_USER") + (options.empty() ? "" : "&" + options);
}

// The message of the engine error `action` raises; a fixed text when it
// raises none.
inline std::string ThrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const EEngineError& error) {
    return error.Message();
  }
  return "(nothing was raised)";
}

// A table name no other test process uses: the stem and this process's id.
inline std::string PgTableName(const std::string& stem) { return stem + "_" + std::to_string(::getpid()); }

// The location of a table on the private server.
inline std::string PgLocationOf(const std::string& table, const std::string& options = {}) {
  return PgUri(options) + "#" + PercentEncoded(table);
}

// A key text "c0000", "c0001", ... that sorts as its number.
inline std::string FourDigitCode(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "c%04d", n);
  return text;
}

// Waits until another user's change shows (notices travel apart from the
// statements); false when none came within a few seconds.
inline bool SeesChangeSoon(storage::TableStore& table) {
  for (int i = 0; i < 500; ++i) {
    if (table.ChangedByOthers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A connection of the test user (the server's superuser).
inline std::unique_ptr<server::PgConnection> PgAdmin() {
  return server::PgConnection::Connect(server::PgLocation::Parse(PgUri() + "#admin"));
}

}  // namespace qdb::test
