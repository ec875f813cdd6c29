// The connection: statements with bound parameters, the server's reasons
// and the notices of other connections.
#include "server/PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "core/Exceptions.h"

namespace qdb::server {
namespace {

std::string Trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A message of the client library as one line: its indented hint lines
// left out, the rest joined, without the severity words ("FATAL:  ").
std::string OneLine(const char* text) {
  std::string out;
  std::string_view rest = text ? text : "";
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty() || line[0] == '\t' || line[0] == ' ') continue;
    std::string piece(line);
    for (const std::string_view severity : {"FATAL:  ", "ERROR:  "})
      for (std::size_t at; (at = piece.find(severity)) != std::string::npos;) piece.erase(at, severity.size());
    out += (out.empty() ? "" : "; ") + piece;
  }
  return out;
}

// Notices (a name cut short, an object that already exists) are for a person
// at a prompt; the store reports what matters through its errors.
void IgnoreNotice(void*, const char*) {}

}  // namespace

PgResult::~PgResult() {
  if (result_) PQclear(result_);
}

int PgResult::Rows() const { return PQntuples(result_); }

bool PgResult::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string_view PgResult::Text(int row, int column) const {
  return {PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

long long PgResult::Int(int row, int column) const {
  const char* text = PQgetvalue(result_, row, column);
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0') throw PgError("the server answered '" + std::string(text) + "' for a number", "", false);
  return value;
}

long long PgResult::Affected() const {
  const char* tuples = PQcmdTuples(result_);
  return tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
}

std::string PgResult::Status() const { return PQcmdStatus(result_); }

bool PgResult::Ok() const {
  const ExecStatusType status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string PgResult::SqlState() const {
  const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

std::unique_ptr<PgConnection> PgConnection::Connect(const PgLocation& location) {
  // The URI is expanded first; the keywords after it win over what it says,
  // so that values travel as UTF-8 whatever the environment asks for.
  const char* keywords[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  const char* values[] = {location.ConnectionUri().c_str(), "UTF8", "quorveldb", nullptr};
  pg_conn* conn = PQconnectdbParams(keywords, values, 1);
  if (!conn) throw EEngineError("Cannot connect to the server of '" + location.Shown() + "': out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string reason = OneLine(PQerrorMessage(conn));
    PQfinish(conn);
    throw EEngineError("Cannot connect to the server of '" + location.Shown() + "': " + reason);
  }
  // Text in another encoding would sort, compare and match patterns
  // otherwise than in a data file (or not hold every character at all).
  // The server names its encoding as the session starts: no round trip.
  const char* encoding = PQparameterStatus(conn, "server_encoding");
  if (!encoding || std::string(encoding) != "UTF8") {
    const std::string named = encoding ? encoding : "an encoding it does not name";
    PQfinish(conn);
    throw EEngineError("Cannot use the server table '" + location.Shown() + "': its database stores text as " + named +
                       ", and server tables need a UTF8 database (so that keys sort and compare as in a data file). "
                       "Make one with: createdb -E UTF8 -T template0 NAME");
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(conn));
}

PgConnection::~PgConnection() { PQfinish(conn_); }

PgResult PgConnection::Check(pg_result* raw) { return Check(PgResult(raw)); }

PgResult PgConnection::Check(PgResult result) {
  pg_result* raw = result.result_;
  const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const bool lost = PQstatus(conn_) == CONNECTION_BAD;
  std::string reason, state;
  if (raw) {
    reason = Trimmed(PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY));
    state = Trimmed(PQresultErrorField(raw, PG_DIAG_SQLSTATE));
  }
  if (reason.empty()) reason = OneLine(PQerrorMessage(conn_));
  if (reason.empty()) reason = "the server gave no reason";
  throw PgError(reason, state, lost);
}

PgResult PgConnection::Exec(const std::string& sql, const std::vector<std::string>& params) {
  Settle();
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& param : params) values.push_back(param.c_str());
  const int count = static_cast<int>(values.size());
  if (!deferred_.empty())
    return AfterDeferred(
        [&] { return PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0); });
  // Without values the plain query message does: the server then skips the
  // steps of preparing and binding (a COMMIT costs less).
  if (count == 0) return Check(PQexec(conn_, sql.c_str()));
  return Check(PQexecParams(conn_, sql.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0));
}

void PgConnection::Defer(std::string sql) {
  // A connection known to be gone says so at once, as sending would.
  if (Lost()) FailConnection();
  Deferred statement;
  statement.sql = std::move(sql);
  deferred_.push_back(std::move(statement));
}

void PgConnection::DeferPrepared(std::string name, std::vector<std::string> params,
                                 std::function<void(const PgResult&)> check) {
  if (Lost()) FailConnection();
  deferred_.push_back({std::move(name), true, std::move(params), std::move(check)});
}

bool PgConnection::DropDeferred() {
  const bool waiting =
      std::any_of(deferred_.begin(), deferred_.end(), [](const Deferred& statement) { return !statement.prepared; });
  deferred_.clear();
  return waiting;
}

template <typename Send>
PgResult PgConnection::AfterDeferred(Send&& send) {
  std::vector<Deferred> first = std::move(deferred_);
  deferred_.clear();
  return *RunPipeline(first, send);
}

void PgConnection::CommitDeferred() {
  Settle();
  std::vector<Deferred> statements;
  for (Deferred& statement : deferred_)
    if (statement.prepared) statements.push_back(std::move(statement));
  deferred_.clear();
  RunPipeline(statements, nullptr);
}

std::optional<PgResult> PgConnection::RunPipeline(const std::vector<Deferred>& first, const std::function<int()>& send) {
  auto sendDeferred = [&](const Deferred& statement) {
    std::vector<const char*> values;
    for (const std::string& param : statement.params) values.push_back(param.c_str());
    const int count = static_cast<int>(values.size());
    return statement.prepared
               ? PQsendQueryPrepared(conn_, statement.sql.c_str(), count, values.data(), nullptr, nullptr, 0)
               : PQsendQueryParams(conn_, statement.sql.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
  };
  auto lastResult = [&] {
    pg_result* last = nullptr;
    while (pg_result* result = PQgetResult(conn_)) {
      if (last) PQclear(last);
      last = result;
    }
    return last;
  };
  if (PQenterPipelineMode(conn_) != 1) {
    // A connection that cannot pipeline runs them one after the other, in
    // a transaction when they are to be one.
    if (!send) Check(PQexec(conn_, "BEGIN"));
    for (const Deferred& statement : first) {
      if (sendDeferred(statement) != 1) throw PgError(OneLine(PQerrorMessage(conn_)), "", Lost());
      PgResult done(lastResult());
      if (statement.check) statement.check(done);
      Check(std::move(done));
    }
    if (!send) {
      if (Check(PQexec(conn_, "COMMIT")).Status() != "COMMIT") throw PgError("the server rolled the changes back", "", false);
      return std::nullopt;
    }
    if (send() != 1) throw PgError(OneLine(PQerrorMessage(conn_)), "", Lost());
    return Check(lastResult());
  }
  // Every statement and the sync point leave in one write; each statement's
  // result ends with a null, the sync point's result ends the pipeline.
  // After a failure the server skips the rest: their results say so. With
  // no statement of the caller's after them, the statements are one
  // transaction that the server commits at the sync point, and a failure
  // of that commit comes as one more result.
  const std::size_t statements = first.size() + (send ? 1 : 0);
  std::vector<pg_result*> results;
  // Whatever is not handed on is cleared, however this ends.
  struct Clear {
    std::vector<pg_result*>& results;
    ~Clear() {
      for (pg_result* result : results)
        if (result) PQclear(result);
    }
  } clear{results};
  bool sent = true, synced = false;
  for (const Deferred& statement : first) sent = sent && sendDeferred(statement) == 1;
  if (sent && (!send || send() == 1) && PQpipelineSync(conn_) == 1) {
    for (std::size_t ends = 0; ends <= statements + 1;) {
      pg_result* result = PQgetResult(conn_);
      if (!result) {
        if (Lost()) break;
        ++ends;
        continue;
      }
      if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
        PQclear(result);
        synced = true;
        break;
      }
      results.push_back(result);
    }
  }
  PQexitPipelineMode(conn_);
  auto take = [&](std::size_t i) { return std::exchange(results[i], nullptr); };
  // The first failure is the one to report; the statements after it were
  // skipped.
  for (std::size_t i = 0; i < first.size() && i < results.size(); ++i) {
    PgResult done(take(i));
    if (first[i].check) first[i].check(done);
    Check(std::move(done));
  }
  for (std::size_t i = statements; i < results.size(); ++i) Check(take(i));
  // Without the sync point's answer a commit at it may or may not have
  // been made.
  if (results.size() < statements || (!send && !synced)) {
    if (Lost()) FailConnection();
    const std::string reason = OneLine(PQerrorMessage(conn_));
    throw PgError(reason.empty() ? "the server answered only part of the statements" : reason, "", false);
  }
  if (!send) return std::nullopt;
  return Check(take(first.size()));
}

void PgConnection::SendAhead(const std::string& name, const std::vector<std::string>& params) {
  Settle();
  if (!deferred_.empty()) return;
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& param : params) values.push_back(param.c_str());
  ahead_ = PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                               0) == 1;
}

const PgResult& PgConnection::AheadResult() {
  if (!aheadResult_) {
    pg_result* last = nullptr;
    while (pg_result* result = PQgetResult(conn_)) {
      if (last) PQclear(last);
      last = result;
    }
    PgResult done(last);
    if (done.Ok()) {
      aheadResult_.emplace(std::move(done));
    } else {
      ahead_ = false;
      Check(std::move(done));
    }
  }
  return *aheadResult_;
}

void PgConnection::Settle() {
  if (!ahead_) return;
  ahead_ = false;
  if (aheadResult_) {
    aheadResult_.reset();
    return;
  }
  // A failure, a lost connection say, shows at the statement that follows.
  while (pg_result* result = PQgetResult(conn_)) PQclear(result);
}

void PgConnection::Prepare(const std::string& name, const std::string& sql) {
  Settle();
  Check(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
}

PgResult PgConnection::ExecPrepared(const std::string& name, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& param : params) values.push_back(param.c_str());
  return ExecPrepared(name, values);
}

PgResult PgConnection::ExecPrepared(const std::string& name, const std::vector<const char*>& params) {
  Settle();
  const int count = static_cast<int>(params.size());
  if (!deferred_.empty())
    return AfterDeferred(
        [&] { return PQsendQueryPrepared(conn_, name.c_str(), count, params.data(), nullptr, nullptr, 0); });
  return Check(PQexecPrepared(conn_, name.c_str(), count, params.data(), nullptr, nullptr, 0));
}

std::string PgConnection::QuoteIdentifier(std::string_view name) {
  char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
  if (!quoted) throw PgError(OneLine(PQerrorMessage(conn_)), "", Lost());
  std::string out(quoted);
  PQfreemem(quoted);
  return out;
}

bool PgConnection::Lost() const { return PQstatus(conn_) == CONNECTION_BAD; }

int PgConnection::BackendPid() const { return PQbackendPID(conn_); }

void PgConnection::FailConnection() {
  std::string reason = OneLine(PQerrorMessage(conn_));
  if (reason.empty()) reason = "the connection to the server was lost";
  throw PgError(reason, "", true);
}

bool PgConnection::NotifiedByOthers() {
  if (Lost() || PQconsumeInput(conn_) == 0) FailConnection();
  const int own = PQbackendPID(conn_);
  bool others = false;
  while (PGnotify* notice = PQnotifies(conn_)) {
    if (notice->be_pid != own) others = true;
    PQfreemem(notice);
  }
  // A server that ended the session sends its reason and closes: that shows
  // only once the input is read.
  if (Lost()) FailConnection();
  return others;
}

}  // namespace qdb::server
