#include "platform/sqlite/sqlite_policy.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>

namespace sqlite_policy {
namespace {

std::atomic<int> g_statementMilliseconds{kStatementMilliseconds};

// PRAGMAs that only read, also when given an argument (table_info(t)).
bool IsReadingPragma(const char* name) {
  static const char* const kReading[] = {"table_info",   "table_xinfo",      "table_list",   "index_info",
                                         "index_xinfo",  "index_list",       "foreign_key_list",
                                         "foreign_key_check", "integrity_check", "quick_check", "database_list",
                                         "collation_list", "function_list", "module_list", "pragma_list",
                                         "compile_options"};
  for (const char* r : kReading)
    if (sqlite3_stricmp(name, r) == 0) return true;
  return false;
}

int Authorize(void*, int action, const char* a, const char* b, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA: {
      if (!a) return SQLITE_DENY;
      // These write without a value; every other PRAGMA writes only when given one.
      for (const char* w : {"optimize", "shrink_memory", "wal_checkpoint", "incremental_vacuum"})
        if (sqlite3_stricmp(a, w) == 0) return SQLITE_DENY;
      return b && !IsReadingPragma(a) ? SQLITE_DENY : SQLITE_OK;
    }
    default:
      return SQLITE_OK;
  }
}

// When the running statement of a connection began.
struct Clock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

int Trace(unsigned event, void* context, void*, void* x) {
  auto* clock = static_cast<Clock*>(context);
  if (event == SQLITE_TRACE_CLOSE) {
    delete clock;
  } else if (event == SQLITE_TRACE_STMT) {
    // A trigger's subprogram reports itself as "-- TRIGGER name": it runs
    // within the statement's time, not a new one.
    const char* text = static_cast<const char*>(x);
    if (!(text && text[0] == '-' && text[1] == '-')) clock->start = std::chrono::steady_clock::now();
  }
  return 0;
}

int Progress(void* context) {
  auto* clock = static_cast<Clock*>(context);
  auto ran = std::chrono::steady_clock::now() - clock->start;
  return ran > std::chrono::milliseconds(g_statementMilliseconds.load()) ? 1 : 0;
}

void ApplyPolicy(sqlite3* db) {
  sqlite3_set_authorizer(db, Authorize, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // Double quotes always name something: a missing column is an error,
  // never a text that happens to read like its name.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Far above what the program's own statements need (a sheet's CSV text
  // travels inside its CREATE statement).
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 256 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 256 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 2000);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 200);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 50);
  sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 32);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 10);
  sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
  auto* clock = new Clock();
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_CLOSE, Trace, clock);
  sqlite3_progress_handler(db, 10000, Progress, clock);
}

}  // namespace

sqlite3* OpenConnection(const std::string& path, int flags, std::string* error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  ApplyPolicy(db);
  return db;
}

std::string QuoteIdentifier(std::string_view name, char open, char close) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back(open);
  for (char c : name) {
    out.push_back(c);
    if (c == close) out.push_back(close);
  }
  out.push_back(close);
  return out;
}

void SetStatementTimeLimitForTesting(int milliseconds) { g_statementMilliseconds = milliseconds; }

std::string ErrorText(int rc, const char* message) {
  if ((rc & 0xFF) == SQLITE_INTERRUPT) return kTimeLimitMessage;
  return message ? message : sqlite3_errstr(rc);
}

}  // namespace sqlite_policy
