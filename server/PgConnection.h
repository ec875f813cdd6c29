// One connection to a database server through its C client library: the
// statements a table store runs (every value a bound parameter), the
// server's reasons when they fail, and the change notices other connections
// send.
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
  // Whether the statement ran.
  bool Ok() const;
  // The SQLSTATE of a statement that failed ("23505" for a unique
  // violation); empty for one that ran.
  std::string SqlState() const;

 private:
  friend class PgConnection;
  pg_result* result_;
};

class PgConnection {
 public:
  // Connects to the server of a location. Raises EEngineError with the
  // server's reason and the location shown without its password, and for a
  // database whose encoding is not UTF8.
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
  // As Defer, for a prepared statement with values, queued after the ones
  // deferred before. `check` is given its result when it has run, before
  // the next statement's result is answered; what it raises is raised by
  // the call that sent them.
  void DeferPrepared(std::string name, std::vector<std::string> params,
                     std::function<void(const PgResult&)> check);
  // How many statements wait to be sent.
  std::size_t DeferredCount() const { return deferred_.size(); }
  // Sends the statements deferred with DeferPrepared (those deferred with
  // Defer, a BEGIN, are left out) as one transaction of their own, which
  // the server commits when the last has run: one round trip. Raises
  // PgError, with nothing of them stored, when one fails or the commit
  // does, and a PgError that is Lost() when the connection was lost before
  // the server confirmed the commit.
  void CommitDeferred();
  // Forgets the deferred statements; answers whether one deferred with
  // Defer was among them (the transaction it begins never reached the
  // server).
  bool DropDeferred();

  // Sends a prepared statement and answers at once, so that the server runs
  // it while the caller does other work; AheadResult collects its result.
  // Any other statement first drops it and its result. Only with nothing
  // deferred.
  void SendAhead(const std::string& name, const std::vector<std::string>& params);
  // Whether a statement was sent ahead and nothing else since.
  bool Ahead() const { return ahead_; }
  // The result of the statement sent ahead, kept until another statement
  // is sent; raises its PgError (and drops it).
  const PgResult& AheadResult();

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
  PgResult Check(PgResult result);
  [[noreturn]] void FailConnection();
  // Sends the deferred statements and then, through `send`, the next one, in
  // one pipeline; answers the next one's result.
  template <typename Send>
  PgResult AfterDeferred(Send&& send);
  struct Deferred;
  // Sends `first`, then the statement `send` sends (when given), and a sync
  // point in one pipeline; answers the last one's result (none without
  // `send`). See CommitDeferred for what happens without it.
  std::optional<PgResult> RunPipeline(const std::vector<Deferred>& first, const std::function<int()>& send);
  // Drops a statement sent ahead: its result is read (unless it was) and
  // thrown away, so that the connection is free for the next one.
  void Settle();

  struct Deferred {
    std::string sql;  // the statement, or the prepared statement's name
    bool prepared = false;
    std::vector<std::string> params;
    std::function<void(const PgResult&)> check;
  };
  pg_conn* conn_;
  std::vector<Deferred> deferred_;
  bool ahead_ = false;
  std::optional<PgResult> aheadResult_;
};

}  // namespace qdb::server
