// Where a server table lives: a connection URI with the table named by its
// fragment ("postgresql://user@host:5432/dbname?sslmode=require#Table").
#pragma once

#include <string>
#include <string_view>

namespace qdb::server {

// Whether a table name is a server location (a "postgresql://" or
// "postgres://" URI, the scheme in any letter case) rather than a file name.
bool IsServerLocation(std::string_view name);

class PgLocation {
 public:
  // Splits a location. Everything before the first '#' goes to the client
  // library unchanged, so every option it knows passes through; the fragment,
  // percent-decoded, is the table name. Raises EEngineError (the location
  // shown without its password) when the text is no server location, names
  // no table, or the name cannot be a table name on the server.
  static PgLocation Parse(const std::string& location);
  // As the free IsServerLocation, for choosing a table's store.
  static bool IsServerLocation(const std::string& text);

  // The connection URI, password included when it had one: for the client
  // library only, never for a message. Its scheme is in small letters, the
  // only form the client library reads.
  const std::string& ConnectionUri() const { return uri_; }
  // The table name as the server knows it (before quoting).
  const std::string& Table() const { return table_; }
  // The location for messages: the password is left out of the user part
  // and of the options.
  const std::string& Shown() const { return shown_; }

 private:
  std::string uri_, table_, shown_;
};

// A location for messages: `location` with any password left out.
std::string ShownLocation(std::string_view location);

}  // namespace qdb::server
