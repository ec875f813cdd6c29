// The connection: statements with bound parameters, the server's reasons
// and the notices of other connections.
#include "server/PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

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
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(conn));
}

PgConnection::~PgConnection() { PQfinish(conn_); }

PgResult PgConnection::Check(pg_result* raw) {
  PgResult result(raw);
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
  deferred_ = std::move(sql);
}

bool PgConnection::DropDeferred() {
  const bool waiting = !deferred_.empty();
  deferred_.clear();
  return waiting;
}

template <typename Send>
PgResult PgConnection::AfterDeferred(Send&& send) {
  const std::string first = std::move(deferred_);
  deferred_.clear();
  if (PQenterPipelineMode(conn_) != 1) {
    // A connection that cannot pipeline runs the two one after the other.
    Check(PQexec(conn_, first.c_str()));
    if (send() != 1) throw PgError(OneLine(PQerrorMessage(conn_)), "", Lost());
    pg_result* last = nullptr;
    while (pg_result* result = PQgetResult(conn_)) {
      if (last) PQclear(last);
      last = result;
    }
    return Check(last);
  }
  // Both statements and the sync point leave in one write; each statement's
  // result ends with a null, the sync point's result ends the pipeline.
  std::vector<pg_result*> results;
  if (PQsendQueryParams(conn_, first.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 && send() == 1 &&
      PQpipelineSync(conn_) == 1) {
    for (int ends = 0; ends <= 2;) {
      pg_result* result = PQgetResult(conn_);
      if (!result) {
        if (Lost()) break;
        ++ends;
        continue;
      }
      if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
        PQclear(result);
        break;
      }
      results.push_back(result);
    }
  }
  PQexitPipelineMode(conn_);
  for (std::size_t i = 2; i < results.size(); ++i) PQclear(results[i]);
  std::unique_ptr<pg_result, void (*)(pg_result*)> next(results.size() > 1 ? results[1] : nullptr, PQclear);
  // A failing deferred statement is the failure to report; the next one
  // was then skipped.
  if (!results.empty()) Check(results[0]);
  if (!next) {
    if (Lost()) FailConnection();
    const std::string reason = OneLine(PQerrorMessage(conn_));
    throw PgError(reason.empty() ? "the server answered only part of the statements" : reason, "", false);
  }
  return Check(next.release());
}

void PgConnection::Prepare(const std::string& name, const std::string& sql) {
  Check(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
}

PgResult PgConnection::ExecPrepared(const std::string& name, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& param : params) values.push_back(param.c_str());
  return ExecPrepared(name, values);
}

PgResult PgConnection::ExecPrepared(const std::string& name, const std::vector<const char*>& params) {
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
