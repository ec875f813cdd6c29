// Parsing a server location and showing it without its password.
#include "server/PgLocation.h"

#include <algorithm>
#include <cctype>

#include "core/Exceptions.h"
#include "storage/Text.h"

namespace qdb::server {
namespace {

// The longest name the server keeps whole (longer ones it cuts short, which
// would name another table).
constexpr std::size_t kMaxNameBytes = 63;

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; false for a '%' not followed by two hex digits.
bool PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Letter case does not matter in a URI's scheme.
std::size_t SchemeLength(std::string_view text) {
  for (const std::string_view scheme : kSchemes) {
    if (text.size() < scheme.size()) continue;
    const bool same = std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
      return a == std::tolower(static_cast<unsigned char>(b));
    });
    if (same) return scheme.size();
  }
  return 0;
}

// The length of "scheme://" at the start of any URI (0 when there is none):
// a location with another scheme may hold a password as well.
std::size_t AnySchemeLength(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == 0 || colon == std::string_view::npos) return 0;
  for (const char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  return colon + 3;
}

}  // namespace

bool IsServerLocation(std::string_view name) { return SchemeLength(name) != 0; }

bool PgLocation::IsServerLocation(const std::string& text) { return SchemeLength(text) != 0; }

std::string ShownLocation(std::string_view location) {
  const std::size_t scheme = AnySchemeLength(location);
  if (scheme == 0) return storage::Printable(location);
  std::string shown(location.substr(0, scheme));
  std::string_view rest = location.substr(scheme);
  // The user part ends at the last '@' before the options; a password
  // follows the user name after a ':'. (A '/' in a password that was not
  // percent-encoded must not let it show.)
  const std::size_t hostEnd = std::min(rest.find_first_of("?#"), rest.size());
  const std::size_t at = rest.substr(0, hostEnd).rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    shown += user.substr(0, user.find(':'));
    shown += '@';
    rest.remove_prefix(at + 1);
  }
  const std::size_t query = rest.find('?');
  const std::size_t fragment = rest.find('#');
  if (query == std::string_view::npos || (fragment != std::string_view::npos && fragment < query)) {
    shown += rest;
    return storage::Printable(shown);
  }
  shown += rest.substr(0, query);
  const std::size_t queryEnd = fragment == std::string_view::npos ? rest.size() : fragment;
  std::string_view options = rest.substr(query + 1, queryEnd - query - 1);
  std::string kept;
  while (!options.empty()) {
    const std::size_t amp = options.find('&');
    const std::string_view option = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
    std::string key;
    if (!PercentDecode(option.substr(0, option.find('=')), key)) key = "password";  // unreadable: leave it out
    if (key == "password") continue;
    kept += kept.empty() ? "?" : "&";
    kept += option;
  }
  shown += kept;
  shown += rest.substr(queryEnd);
  return storage::Printable(shown);
}

PgLocation PgLocation::Parse(const std::string& location) {
  PgLocation parsed;
  parsed.shown_ = ShownLocation(location);
  const std::string refused = "The server location '" + parsed.shown_ + "' ";
  if (!IsServerLocation(location))
    throw EEngineError(refused + "is not a postgresql:// or postgres:// connection URI");
  const std::size_t hash = location.find('#');
  if (hash == std::string::npos)
    throw EEngineError(refused + "names no table (add it after a '#', as in postgresql://host/db#Table)");
  parsed.uri_ = location.substr(0, hash);
  const std::size_t scheme = SchemeLength(parsed.uri_);
  std::transform(parsed.uri_.begin(), parsed.uri_.begin() + static_cast<std::ptrdiff_t>(scheme), parsed.uri_.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (!PercentDecode(std::string_view(location).substr(hash + 1), parsed.table_))
    throw EEngineError(refused + "has a '%' in its table name that is not followed by two hex digits");
  const std::string& table = parsed.table_;
  if (table.find_first_not_of(' ') == std::string::npos) throw EEngineError(refused + "names no table (its name is blank)");
  if (table.find('\0') != std::string::npos) throw EEngineError(refused + "has a NUL character in its table name");
  // As field names: a name with a line break or another control character
  // would be shown as something else in every listing and message.
  for (const char c : table)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw EEngineError(refused + "has a control character in its table name");
  if (!storage::IsValidUtf8(table)) throw EEngineError(refused + "has a table name that is not UTF-8 text");
  if (table.size() > kMaxNameBytes)
    throw EEngineError(refused + "has a table name of " + std::to_string(table.size()) + " bytes; the server takes at most " +
                       std::to_string(kMaxNameBytes));
  return parsed;
}

}  // namespace qdb::server
