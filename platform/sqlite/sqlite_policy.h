// Every SQLite connection of the program is opened here, with one policy:
// statements are built from workbook texts, so a connection is walled in
// (no ATTACH or DETACH, and with them no VACUUM, which attaches its target;
// no PRAGMA that writes; defensive mode; no attached database at all),
// bounded (lengths, columns, expression depth, compound selects) and timed
// (a statement that runs longer than a few seconds ends with an error).
// Writing to the tables of a connection stays allowed.
#pragma once
#include <string>
#include <string_view>

struct sqlite3;

namespace sqlite_policy {

// Opens path (":memory:" or a file) with the sqlite3_open_v2 flags and
// applies the policy. nullptr on failure, with SQLite's message in error.
sqlite3* OpenConnection(const std::string& path, int flags, std::string* error = nullptr);

// The identifier between open and close, every close inside doubled:
// "name" for SQLite, [name] for the ADO provider's SQL. The one way a name
// from a file (a sheet, a column) enters a statement.
std::string QuoteIdentifier(std::string_view name, char open = '"', char close = '"');

// How long one statement may run (milliseconds); tests shorten it.
constexpr int kStatementMilliseconds = 5000;
void SetStatementTimeLimitForTesting(int milliseconds);

// The message of a statement the time limit ended.
constexpr const char kTimeLimitMessage[] = "statement ended: it ran longer than the time limit";
// The text of a failure with result code rc and SQLite's message (may be
// null): the time limit's own text when that ended the statement.
std::string ErrorText(int rc, const char* message);

}  // namespace sqlite_policy
