/*
 * Implements the WinINet calls the program uses on the same httptransfer layer as the WinHTTP
 * calls. InternetOpenA, InternetConnectA and HttpOpenRequestA build a Session, Connection and
 * RequestState chained by shared_ptr and registered in Handles. HttpSendRequestA turns the
 * request, its flags and the caller's header block into one httptransfer::Request, adding
 * User-Agent and Referer lines unless the block already has them, and keeps the Reply.
 * InternetReadFile and HttpQueryInfoA then read only that stored reply. Timeouts and certificate
 * checking are set per request, credentials per connection.
 */
#include "platform/wininet/wininet.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winhttp/transfer.h"

namespace wininet {
namespace {

// Kept apart from the WinHTTP error value, so each interface reports only its own failures.
thread_local DWORD lastError = 0;

BOOL Fail(DWORD code) {
  lastError = code;
  return FALSE;
}

struct Session {
  std::string agent;
  std::string proxy;
};

struct Connection {
  std::shared_ptr<Session> session;
  std::string host;
  INTERNET_PORT port = 0;
  // Given when connecting and used as the server credentials of every request on this connection.
  std::string user, password;
};

struct RequestState {
  std::shared_ptr<Connection> connection;
  std::string verb;
  std::string object;
  std::string referrer;
  // Kept raw and read only at send time for the secure, no-redirect and no-cookie bits.
  DWORD flags = 0;
  bool verify = true;
  // WinINet's own limits: a minute for each phase.
  long connectTimeoutMs = 60000, sendTimeoutMs = 60000, receiveTimeoutMs = 60000;
  size_t maxBody = httptransfer::kDefaultMaxBodyBytes;
  bool sent = false;
  httptransfer::Reply reply;
  size_t readOffset = 0;
};

using Handles = httptransfer::ApiHandles<Session, Connection, RequestState, 0x00CD0004>;
using Handle = Handles::Handle;

std::string Text(const char* p) { return p ? p : ""; }

// Unlike the WinHTTP side, a line without a colon is dropped silently instead of failing the call.
std::vector<std::string> HeaderLines(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    std::string line = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(':') != std::string::npos) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Matches "Name:" at the start of a line without regard to case: "user-agent: x" counts as a
// User-Agent header.
bool HasHeader(const std::vector<std::string>& lines, const char* name) {
  size_t n = std::strlen(name);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() > n && l[n] == ':' && strncasecmp(l.c_str(), name, n) == 0;
  });
}

}  // namespace

DWORD LastError() { return lastError; }

}  // namespace wininet

using namespace wininet;

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char*, DWORD) {
  auto s = std::make_shared<Session>();
  s->agent = Text(agent);
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    std::string p = httptransfer::ProxyAddress(Text(proxy));
    if (p.empty()) {
      Fail(87);
      return 0;
    }
    s->proxy = p;
  }
  return Handles::Add(Handle{s, nullptr, nullptr});
}

HINTERNET InternetConnectA(HINTERNET session, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, DWORD service, DWORD, uintptr_t) {
  Handle h = Handles::Find(session);
  // Only the HTTP service is accepted. Any other service fails as a wrong handle type.
  if (!h.session || service != INTERNET_SERVICE_HTTP) {
    Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return 0;
  }
  std::string host = Text(serverName);
  if (host.empty() || host.find_first_of("/ ?#") != std::string::npos) {
    Fail(ERROR_INTERNET_INVALID_URL);
    return 0;
  }
  auto c = std::make_shared<Connection>();
  c->session = h.session;
  c->host = host;
  c->port = port;
  c->user = Text(userName);
  c->password = Text(password);
  return Handles::Add(Handle{nullptr, c, nullptr});
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName, const char*,
                           const char* referrer, const char**, DWORD flags, uintptr_t) {
  Handle h = Handles::Find(connection);
  if (!h.connection) {
    Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return 0;
  }
  auto r = std::make_shared<RequestState>();
  r->connection = h.connection;
  // A null or empty verb becomes "GET".
  r->verb = verb && *verb ? verb : "GET";
  r->object = httptransfer::RequestPath(objectName);
  r->referrer = Text(referrer);
  r->flags = flags;
  return Handles::Add(Handle{nullptr, nullptr, r});
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength) {
  Handle h = Handles::Find(handle);
  if (!h.request) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // Every option is read as one DWORD from the caller's buffer.
  if (!buffer || bufferLength < sizeof(DWORD)) return Fail(122);
  DWORD value;
  std::memcpy(&value, buffer, sizeof value);
  RequestState& r = *h.request;
  switch (option) {
    case INTERNET_OPTION_SECURITY_FLAGS:
      r.verify = (value & (SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_WRONG_USAGE |
                           SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID)) == 0;
      return TRUE;
    // Timeouts are per request here and keep the one-minute defaults until changed.
    case INTERNET_OPTION_CONNECT_TIMEOUT: r.connectTimeoutMs = static_cast<long>(value); return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT: r.sendTimeoutMs = static_cast<long>(value); return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: r.receiveTimeoutMs = static_cast<long>(value); return TRUE;
    case INTERNET_OPTION_MAX_REPLY_BODY_SIZE: r.maxBody = value; return TRUE;
    default: return Fail(ERROR_INTERNET_INVALID_OPTION);
  }
}

BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  RequestState& r = *h.request;
  const Connection& c = *r.connection;
  std::string block;
  // A length of (DWORD)-1 means a zero-terminated block. A null block adds no caller headers.
  if (headers) block = headersLength == static_cast<DWORD>(-1) ? std::string(headers) : std::string(headers, headersLength);

  httptransfer::Request t;
  bool secure = (r.flags & INTERNET_FLAG_SECURE) != 0;
  t.url = httptransfer::RequestUrl(secure, c.host, c.port, r.object);
  t.method = r.verb;
  t.headers = HeaderLines(block);
  if (!HasHeader(t.headers, "User-Agent") && !c.session->agent.empty())
    t.headers.push_back("User-Agent: " + c.session->agent);
  if (!HasHeader(t.headers, "Referer") && !r.referrer.empty()) t.headers.push_back("Referer: " + r.referrer);
  if (optional && optionalLength) t.body.assign(static_cast<const char*>(optional), optionalLength);
  // With no body, only POST and PUT still announce a length.
  t.sendBody = !t.body.empty() || r.verb == "POST" || r.verb == "PUT";
  t.verifyCertificates = r.verify;
  t.followRedirects = (r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  t.cookieEngine = (r.flags & INTERNET_FLAG_NO_COOKIES) == 0;
  t.proxy = c.session->proxy;
  t.user = c.user;
  t.password = c.password;
  // Name resolution counts as part of connecting.
  t.connectTimeoutMs = r.connectTimeoutMs;
  t.sendTimeoutMs = r.sendTimeoutMs;
  t.receiveTimeoutMs = r.receiveTimeoutMs;
  t.maxBodyBytes = r.maxBody;

  // Set before Perform, so InternetReadFile and HttpQueryInfoA accept the handle even after a
  // failed transfer.
  r.sent = true;
  r.reply = httptransfer::Perform(t);
  using httptransfer::Outcome;
  switch (r.reply.outcome) {
    case Outcome::Complete:
    case Outcome::Truncated:
    // Replies cut short still succeed here. What arrived is read first, and the shortfall shows up
    // in InternetReadFile.
    case Outcome::TooLarge: return TRUE;
    case Outcome::NameNotResolved: return Fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    case Outcome::CannotConnect: return Fail(ERROR_INTERNET_CANNOT_CONNECT);
    case Outcome::SecureFailure: return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    case Outcome::ConnectTimeout: return Fail(ERROR_INTERNET_TIMEOUT);
    case Outcome::BadRequest: return Fail(ERROR_INTERNET_INVALID_URL);
    // Other outcomes become a connection-aborted failure.
    default: return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
  }
}

BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  Handle h = Handles::Find(file);
  if (!h.request) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  RequestState& r = *h.request;
  // Cleared first, so a failed call never leaves an earlier count in *bytesRead.
  if (bytesRead) *bytesRead = 0;
  // There is no separate receive step: a sent request can be read at once.
  if (!r.sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (!buffer && bytesToRead) return Fail(87);
  size_t n;
  if (!httptransfer::ReadBody(r.reply, r.readOffset, buffer, bytesToRead, n)) return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
  if (bytesRead) *bytesRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (!bufferLength) return Fail(87);
  RequestState& r = *h.request;
  // A request whose transfer got no header block has no headers to query.
  if (!r.sent || r.reply.headerBlock.empty()) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  if (index && *index > 0) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  const std::string& block = r.reply.headerBlock;
  std::string text;
  switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      text = block;
      break;
    case HTTP_QUERY_STATUS_CODE:
      text = httptransfer::StatusCode(r.reply);
      break;
    default:
      return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  // Counted in bytes with the terminator. Example: "200" needs 4 and reports 3 on success.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *bufferLength < needed) {
    *bufferLength = needed;
    return Fail(122);
  }
  std::memcpy(buffer, text.c_str(), needed);
  *bufferLength = needed - 1;
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  return Handles::Remove(handle) ? TRUE : Fail(6);
}
