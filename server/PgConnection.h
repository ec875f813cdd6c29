// One connection to a database server through its C client library: the
// statements a table store runs (every value a bound parameter), the
// server's reasons when they fail, and the change notices other connections
// send.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/PgLocation.h"

struct pg_conn;
struct pg_result;

namespace qdb::server {

// A statement the server refused or could not run. `reason` is the server's
// own text; `lost` is set when the connection is gone (a lost connection
// stays lost: every later statement fails too).
class PgError : public std::runtime_error {
 public:
  PgError(std::string reason, std::string sqlState, bool lost)
      : std::runtime_error(reason), reason_(std::move(reason)), sqlState_(std::move(sqlState)), lost_(lost) {}
  const std::string& Reason() const { return reason_; }
  // The five-character SQLSTATE ("23505" for a unique violation); empty when
  // the server sent none.
  const std::string& SqlState() const { return sqlState_; }
  bool Lost() const { return lost_; }

 private:
  std::string reason_, sqlState_;
  bool lost_;
};

// The rows of a statement that ran.
class PgResult {
 public:
  explicit PgResult(pg_result* result) : result_(result) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  PgResult& operator=(PgResult&&) = delete;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int Rows() const;
  bool IsNull(int row, int column) const;
  // A value as text (empty for NULL); valid while the result lives.
  std::string_view Text(int row, int column) const;
  // A value as a whole number; raises PgError when it is not one.
  long long Int(int row, int column) const;
  // How many rows an INSERT, UPDATE or DELETE changed.
  long long Affected() const;
  // The command tag ("COMMIT", "ROLLBACK", "UPDATE 1", ...).
  std::string Status() const;

 private:
  pg_result* result_;
};

class PgConnection {
 public:
  // Connects to the server of a location. Raises EEngineError with the
  // server's reason and the location shown without its password.
  static std::unique_ptr<PgConnection> Connect(const PgLocation& location);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement with its values bound as parameters $1, $2, ...
  // Raises PgError when it fails.
  PgResult Exec(const std::string& sql, const std::vector<std::string>& params = {});
  // Prepares a statement under a name for ExecPrepared.
  void Prepare(const std::string& name, const std::string& sql);
  PgResult ExecPrepared(const std::string& name, const std::vector<std::string>& params);
  // As ExecPrepared, for callers that hold their values elsewhere.
  PgResult ExecPrepared(const std::string& name, const std::vector<const char*>& params);

  // Sends `sql` (a statement without parameters, "BEGIN" say) ahead of the
  // next statement, in the same round trip, instead of on its own; when it
  // fails, that next statement raises its PgError. Forgotten by DropDeferred.
  // Raises PgError at once when the connection is known to be lost.
  void Defer(std::string sql);
  // Forgets the deferred statement; answers whether one was waiting (it was
  // then never sent).
  bool DropDeferred();

  // A name quoted as an identifier (every character kept as it is).
  std::string QuoteIdentifier(std::string_view name);
  // Whether the connection is gone.
  bool Lost() const;
  int BackendPid() const;
  // Whether another connection sent a notice on a channel this connection
  // listens to since the last call. Reads only what has already arrived
  // (no round trip to the server, no waiting); notices this connection sent
  // itself do not count. Raises PgError when the connection is lost.
  bool NotifiedByOthers();

 private:
  explicit PgConnection(pg_conn* conn) : conn_(conn) {}
  PgResult Check(pg_result* result);
  [[noreturn]] void FailConnection();
  // Sends the deferred statement and then, through `send`, the next one, in
  // one pipeline; answers the next one's result.
  template <typename Send>
  PgResult AfterDeferred(Send&& send);

  pg_conn* conn_;
  std::string deferred_;
};

}  // namespace qdb::server
