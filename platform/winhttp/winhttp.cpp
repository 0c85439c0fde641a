/*
 * Implements the WinHTTP calls on top of httptransfer. WinHttpOpen, WinHttpConnect and
 * WinHttpOpenRequest each build a Session, Connection or RequestState, link it to its parent by
 * shared_ptr and register it in Handles. Timeouts, options, credentials and headers sit on those
 * objects until WinHttpSendRequest copies them into one httptransfer::Request, runs it with
 * Perform and keeps the Reply on the request. The receive, data and header calls only read that
 * stored reply, and the sent and received flags enforce that order. Each failure stores its code
 * in a per-thread value that LastError returns.
 */
#include "platform/winhttp/winhttp.h"

#include <array>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/winhttp/transfer.h"

namespace winhttp {
namespace {

// Per-thread, so a failure on one thread never overwrites the code another thread is about to read
// through LastError.
thread_local DWORD lastError = 0;

// Records the code and yields FALSE, so BOOL calls can end with "return Fail(...)".
// Handle-returning calls call it and then return 0 themselves.
BOOL Fail(DWORD code) {
  lastError = code;
  return FALSE;
}

struct Session {
  std::string proxy;  // host:port, "" for none
  // Defaults in milliseconds. WinHttpSetTimeouts overwrites all four, and every request sent
  // through this session copies them at send time.
  long resolveTimeoutMs = 0;
  long connectTimeoutMs = 60000;
  long sendTimeoutMs = 30000;
  long receiveTimeoutMs = 30000;
};

struct Connection {
  // Shared ownership keeps the session's proxy and timeouts reachable from each request through
  // its connection.
  std::shared_ptr<Session> session;
  std::string host;  // UTF-8
  INTERNET_PORT port = 0;
};

struct RequestState {
  std::shared_ptr<Connection> connection;
  std::string verb;
  std::string object;  // bytes as sent, escaped
  bool secure = false;
  // These three start true and change only through WinHttpSetOption. WinHttpSendRequest copies
  // them into the transfer.
  bool verify = true;
  bool cookies = true;
  bool redirects = true;
  size_t maxBody = httptransfer::kDefaultMaxBodyBytes;
  std::string user, password, proxyUser, proxyPassword;
  std::vector<std::string> headers;
  // sent is set just before Perform and blocks further WinHttpAddRequestHeaders. received is set
  // by WinHttpReceiveResponse and gates reading data and headers.
  bool sent = false;
  bool received = false;
  httptransfer::Reply reply;
  // Position in reply.body of the next byte to hand out. ReadBody advances it, and
  // WinHttpQueryDataAvailable measures what is left from it.
  size_t readOffset = 0;
};

using Handles = httptransfer::ApiHandles<Session, Connection, RequestState, 0x00CC0004>;
using Handle = Handles::Handle;

// A length of (size_t)-1 means the text is zero-terminated. A null pointer gives an empty string
// whatever the length.
std::u16string Wide(const WCHAR* text, size_t length) {
  if (!text) return {};
  if (length == static_cast<size_t>(-1)) return std::u16string(text);
  return std::u16string(text, length);
}

std::string Utf8(const std::u16string& text) { return win32::Utf16ToMultiByte(text, CP_UTF8); }

// Folds only ASCII capitals in a, so b must already be lowercase: "HTTPS" equals "https", but
// nothing matches "Http".
bool EqualsNoCase(const std::u16string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// Header lines travel in the system code page, as WinHTTP sends them.
bool AddHeaderLines(RequestState& r, const std::u16string& block, bool replace) {
  // Every line is checked before any is stored, so a bad line rejects the whole block and leaves
  // r.headers untouched.
  std::vector<std::string> lines;
  size_t start = 0;
  // Using "<=" lets a block that ends without a newline still yield its last line. An empty block
  // yields no lines and returns true.
  while (start <= block.size()) {
    size_t end = block.find(u'\n', start);
    std::u16string line = block.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (!line.empty()) {
      // A line needs a colon that is not its first character: "X-A: 1" passes, while ": 1" and
      // "X-A" fail.
      if (line.find(u':') == std::u16string::npos || line.front() == u':') return false;
      lines.push_back(win32::Utf16ToMultiByte(line, 936));
    }
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  for (const std::string& line : lines) {
    if (replace) {
      // The name keeps its colon, so replacing with "Accept: a" removes "accept: b" but not
      // "Accept-Language: c".
      std::string name = line.substr(0, line.find(':') + 1);
      std::erase_if(r.headers, [&](const std::string& h) { return strncasecmp(h.c_str(), name.c_str(), name.size()) == 0; });
    }
    r.headers.push_back(line);
  }
  return true;
}

}  // namespace

// Reports only failures on the calling thread. Successful calls never reset it.
DWORD LastError() { return lastError; }

}  // namespace winhttp

using namespace winhttp;

BOOL WinHttpCheckPlatform() { return TRUE; }

BOOL WinHttpCrackUrl(const WCHAR* url, DWORD urlLength, DWORD, URL_COMPONENTS* c) {
  if (!url || !c) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string u = urlLength ? std::u16string(url, urlLength) : std::u16string(url);
  size_t colon = u.find(u"://");
  // The scheme runs up to the first "://", so a URL starting with "://" is refused like an unknown
  // scheme.
  if (colon == std::u16string::npos || colon == 0) return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  std::u16string scheme = u.substr(0, colon);
  int nScheme = EqualsNoCase(scheme, "http") ? INTERNET_SCHEME_HTTP : EqualsNoCase(scheme, "https") ? INTERNET_SCHEME_HTTPS : 0;
  if (!nScheme) return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);

  size_t authority = colon + 3;
  // The authority ends at the first "/", "?" or "#" after the scheme, or at the end of the URL.
  size_t authorityEnd = u.find_first_of(u"/?#", authority);
  if (authorityEnd == std::u16string::npos) authorityEnd = u.size();
  size_t hostStart = authority;
  size_t userStart = 0, userLen = 0, passStart = 0, passLen = 0;
  // The last "@" inside the authority separates the user info, so a user name may itself contain
  // "@".
  size_t at = u.rfind(u'@', authorityEnd - 1);
  if (at != std::u16string::npos && at >= authority && authorityEnd > authority) {
    // Only a colon before that "@" splits user from password. Without one, the whole user info is
    // the user name and the password is empty.
    size_t sep = u.find(u':', authority);
    userStart = authority;
    if (sep != std::u16string::npos && sep < at) {
      userLen = sep - authority;
      passStart = sep + 1;
      passLen = at - sep - 1;
    } else {
      userLen = at - authority;
    }
    hostStart = at + 1;
  }
  size_t portSep = u.find(u':', hostStart);
  size_t hostEnd = portSep != std::u16string::npos && portSep < authorityEnd ? portSep : authorityEnd;
  unsigned port = nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  // A port separator followed by nothing, as in "h:/", is invalid. Otherwise every character up to
  // the authority's end must be a digit.
  if (hostEnd < authorityEnd) {
    if (hostEnd + 1 == authorityEnd) return Fail(ERROR_WINHTTP_INVALID_URL);
    port = 0;
    for (size_t i = hostEnd + 1; i < authorityEnd; ++i) {
      if (u[i] < u'0' || u[i] > u'9') return Fail(ERROR_WINHTTP_INVALID_URL);
      port = port * 10 + (u[i] - u'0');
      // Checked after each digit, so "h:65536" fails on its last digit before the value can wrap.
      if (port > 65535) return Fail(ERROR_WINHTTP_INVALID_URL);
    }
  }
  // The path runs from the end of the authority to the first "?" or "#" and may be empty. Extra
  // info is the rest, up to the URL's end.
  size_t extra = u.find_first_of(u"?#", authorityEnd);
  if (extra == std::u16string::npos) extra = u.size();

  // Each part is pointed to (length -1 asked with no buffer) or copied into
  // the caller's buffer with a terminator.
  bool ok = true;
  auto put = [&](WCHAR*& ptr, DWORD& len, size_t from, size_t count) {
    // Length 0 with no buffer means the caller did not ask for this part.
    if (len == 0 && !ptr) return;
    if (!ptr) {
      // Offsets in u match offsets in url because u was copied from it, so the pointer lands
      // inside the caller's own string.
      ptr = const_cast<WCHAR*>(url) + from;
      len = static_cast<DWORD>(count);
      return;
    }
    // A short buffer reports the size needed, terminator included, and clears ok. The other parts
    // are still filled, and the call fails only at the end.
    if (len <= count) {
      len = static_cast<DWORD>(count + 1);
      ok = false;
      return;
    }
    std::memcpy(ptr, u.data() + from, count * sizeof(WCHAR));
    ptr[count] = 0;
    len = static_cast<DWORD>(count);
  };
  put(c->lpszScheme, c->dwSchemeLength, 0, colon);
  put(c->lpszHostName, c->dwHostNameLength, hostStart, hostEnd - hostStart);
  put(c->lpszUserName, c->dwUserNameLength, userStart, userLen);
  put(c->lpszPassword, c->dwPasswordLength, passStart, passLen);
  put(c->lpszUrlPath, c->dwUrlPathLength, authorityEnd, extra - authorityEnd);
  put(c->lpszExtraInfo, c->dwExtraInfoLength, extra, u.size() - extra);
  // Scheme and port are set even when a buffer was too small.
  c->nScheme = nScheme;
  c->nPort = static_cast<INTERNET_PORT>(port);
  return ok ? TRUE : Fail(ERROR_INSUFFICIENT_BUFFER);
}

HINTERNET WinHttpOpen(const WCHAR*, DWORD accessType, const WCHAR* proxyName, const WCHAR*, DWORD) {
  auto session = std::make_shared<Session>();
  // Only a named proxy reads proxyName; every other access type leaves the session without a
  // proxy. A name ProxyAddress cannot turn into an address fails the open.
  if (accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    std::string proxy = httptransfer::ProxyAddress(Utf8(Wide(proxyName, static_cast<size_t>(-1))));
    if (proxy.empty()) {
      Fail(ERROR_INVALID_PARAMETER);
      return 0;
    }
    session->proxy = proxy;
  }
  return Handles::Add(Handle{session, nullptr, nullptr});
}

namespace winhttp {
// Function-local thread_local storage, so each thread sees only its own last call.
std::array<int, 4>& LastTimeouts() {
  thread_local std::array<int, 4> last{};
  return last;
}
std::array<int, 4> LastTimeoutsForTesting() { return LastTimeouts(); }
}  // namespace winhttp

BOOL WinHttpSetTimeouts(HINTERNET session, int resolveTimeout, int connectTimeout, int sendTimeout, int receiveTimeout) {
  // Recorded before any check, so even a call that fails on a bad handle or value is visible to
  // LastTimeoutsForTesting.
  winhttp::LastTimeouts() = {resolveTimeout, connectTimeout, sendTimeout, receiveTimeout};
  Handle h = Handles::Find(session);
  // Takes a session or a request handle. Through a request it changes the request's session, and
  // so every request on that session.
  if (!h.session && !h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  for (int t : {resolveTimeout, connectTimeout, sendTimeout, receiveTimeout})
    if (t < -1) return Fail(ERROR_INVALID_PARAMETER);
  Session& s = h.session ? *h.session : *h.request->connection->session;
  // Both 0 and -1 are stored as 0. Positive values are kept as milliseconds.
  s.resolveTimeoutMs = resolveTimeout <= 0 ? 0 : resolveTimeout;
  s.connectTimeoutMs = connectTimeout <= 0 ? 0 : connectTimeout;
  s.sendTimeoutMs = sendTimeout <= 0 ? 0 : sendTimeout;
  s.receiveTimeoutMs = receiveTimeout <= 0 ? 0 : receiveTimeout;
  return TRUE;
}

HINTERNET WinHttpConnect(HINTERNET session, const WCHAR* serverName, INTERNET_PORT port, DWORD) {
  Handle h = Handles::Find(session);
  if (!h.session) {
    Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return 0;
  }
  std::string host = Utf8(Wide(serverName, static_cast<size_t>(-1)));
  // Refuses an empty name or one with "/" or a space. The port is stored as given, and
  // WinHttpSendRequest passes it on to RequestUrl.
  if (host.empty() || host.find_first_of("/ ") != std::string::npos) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto c = std::make_shared<Connection>();
  c->session = h.session;
  c->host = host;
  c->port = port;
  return Handles::Add(Handle{nullptr, c, nullptr});
}

HINTERNET WinHttpOpenRequest(HINTERNET connection, const WCHAR* verb, const WCHAR* objectName, const WCHAR*,
                             const WCHAR*, const WCHAR**, DWORD flags) {
  Handle h = Handles::Find(connection);
  if (!h.connection) {
    Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return 0;
  }
  auto r = std::make_shared<RequestState>();
  r->connection = h.connection;
  // A null or empty verb becomes "GET". The object is escaped once here by RequestPath and later
  // sent as stored.
  r->verb = verb && *verb ? Utf8(verb) : "GET";
  r->object = httptransfer::RequestPath(objectName ? Utf8(objectName).c_str() : nullptr);
  r->secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  return Handles::Add(Handle{nullptr, nullptr, r});
}

BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme, const WCHAR* userName,
                           const WCHAR* password, void*) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  // Only basic authentication is accepted. The target must be exactly server or proxy, and a null
  // password is stored as empty.
  if (authScheme != WINHTTP_AUTH_SCHEME_BASIC || !userName) return Fail(ERROR_INVALID_PARAMETER);
  std::string user = Utf8(userName);
  std::string pass = password ? Utf8(password) : "";
  if (authTargets == WINHTTP_AUTH_TARGET_SERVER) {
    h.request->user = user;
    h.request->password = pass;
  } else if (authTargets == WINHTTP_AUTH_TARGET_PROXY) {
    h.request->proxyUser = user;
    h.request->proxyPassword = pass;
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength) {
  Handle h = Handles::Find(handle);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  // Every option is read as one DWORD, copied out with memcpy so the caller's buffer needs no
  // particular alignment.
  if (!buffer || bufferLength < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  DWORD value;
  std::memcpy(&value, buffer, sizeof value);
  switch (option) {
    case WINHTTP_OPTION_SECURITY_FLAGS:
      // Any of the ignore flags switches certificate checking off.
      h.request->verify = (value & (SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID)) == 0;
      return TRUE;
    case WINHTTP_OPTION_DISABLE_FEATURE:
      // Only clears cookies or redirects. No option here sets either back to true.
      if (value & WINHTTP_DISABLE_COOKIES) h.request->cookies = false;
      if (value & WINHTTP_DISABLE_REDIRECTS) h.request->redirects = false;
      return TRUE;
    case WINHTTP_OPTION_MAX_REPLY_BODY_SIZE:
      h.request->maxBody = value;
      return TRUE;
    case WINHTTP_OPTION_ENABLE_FEATURE:
      // Revocation checks have no counterpart here.
      return TRUE;
    default:
      return Fail(ERROR_WINHTTP_INVALID_OPTION);
  }
}

BOOL WinHttpAddRequestHeaders(HINTERNET request, const WCHAR* headers, DWORD headersLength, DWORD modifiers) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  if (h.request->sent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (!headers) return headersLength == 0 ? TRUE : Fail(ERROR_INVALID_PARAMETER);
  // A length of (DWORD)-1 selects the zero-terminated form of Wide. Any other value is taken as a
  // count of characters.
  std::u16string block = Wide(headers, headersLength == static_cast<DWORD>(-1) ? static_cast<size_t>(-1) : headersLength);
  if (!AddHeaderLines(*h.request, block, (modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) != 0)) return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

BOOL WinHttpSendRequest(HINTERNET request, const WCHAR* headers, DWORD headersLength, const void* optional,
                        DWORD optionalLength, DWORD, uintptr_t) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  RequestState& r = *h.request;
  // Headers given here are added without replacing, and a bad line fails before anything is sent.
  if (headers && headersLength && !AddHeaderLines(r, Wide(headers, headersLength == static_cast<DWORD>(-1) ? static_cast<size_t>(-1) : headersLength), false))
    return Fail(ERROR_INVALID_PARAMETER);

  const Connection& c = *r.connection;
  httptransfer::Request t;
  // A host holding a colon is taken as an IPv6 literal and bracketed, so "::1" becomes "[::1]"
  // before RequestUrl adds the port.
  std::string host = c.host.find(':') != std::string::npos ? "[" + c.host + "]" : c.host;
  t.url = httptransfer::RequestUrl(r.secure, host, c.port, r.object);
  t.method = r.verb;
  t.headers = r.headers;
  if (optional && optionalLength) t.body.assign(static_cast<const char*>(optional), optionalLength);
  // WinHTTP announces the length of every body, an empty one included,
  // except for the verbs that carry none.
  t.sendBody = !t.body.empty() || (r.verb != "GET" && r.verb != "HEAD" && r.verb != "OPTIONS" &&
                                   r.verb != "DELETE" && r.verb != "TRACE" && r.verb != "CONNECT");
  t.verifyCertificates = r.verify;
  t.followRedirects = r.redirects;
  t.cookieEngine = r.cookies;
  t.proxy = c.session->proxy;
  t.user = r.user;
  t.password = r.password;
  t.proxyUser = r.proxyUser;
  t.proxyPassword = r.proxyPassword;
  t.resolveTimeoutMs = c.session->resolveTimeoutMs;
  t.connectTimeoutMs = c.session->connectTimeoutMs;
  t.sendTimeoutMs = c.session->sendTimeoutMs;
  t.receiveTimeoutMs = c.session->receiveTimeoutMs;
  t.maxBodyBytes = r.maxBody;

  // Set before Perform, so a request whose transfer failed still counts as sent and
  // WinHttpReceiveResponse reports a bad server reply instead of a wrong state.
  r.sent = true;
  r.reply = httptransfer::Perform(t);
  using httptransfer::Outcome;
  // Outcomes not listed, such as Complete, Truncated and TooLarge, succeed here and are judged
  // later by WinHttpReceiveResponse and the read calls.
  switch (r.reply.outcome) {
    case Outcome::NameNotResolved: return Fail(ERROR_WINHTTP_NAME_NOT_RESOLVED);
    case Outcome::CannotConnect: return Fail(ERROR_WINHTTP_CANNOT_CONNECT);
    case Outcome::SecureFailure: return Fail(ERROR_WINHTTP_SECURE_FAILURE);
    case Outcome::ConnectTimeout: return Fail(ERROR_WINHTTP_TIMEOUT);
    case Outcome::BadRequest: return Fail(ERROR_WINHTTP_INVALID_URL);
    default: return TRUE;
  }
}

BOOL WinHttpReceiveResponse(HINTERNET request, void*) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  RequestState& r = *h.request;
  using httptransfer::Outcome;
  // A TooLarge reply counts as answered only when its header block arrived before the body limit
  // was hit.
  bool headersArrived = r.reply.outcome == Outcome::Complete || r.reply.outcome == Outcome::Truncated ||
                        (r.reply.outcome == Outcome::TooLarge && !r.reply.headerBlock.empty());
  if (!r.sent || !headersArrived)
    return Fail(r.sent ? ERROR_WINHTTP_INVALID_SERVER_RESPONSE : ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  r.received = true;
  return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  if (!h.request->received) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // Handed out in pieces, as a network reader sees them.
  size_t left = h.request->reply.body.size() - h.request->readOffset;
  // Once every received byte has been handed out, a body that was cut short fails here instead of
  // reporting 0.
  if (left == 0 && httptransfer::BodyCutShort(h.request->reply)) return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
  if (bytesAvailable) *bytesAvailable = static_cast<DWORD>(std::min<size_t>(left, 16384));
  return TRUE;
}

BOOL WinHttpReadData(HINTERNET request, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  RequestState& r = *h.request;
  if (!r.received) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (!buffer && bytesToRead) return Fail(ERROR_INVALID_PARAMETER);
  size_t n;
  // ReadBody copies from readOffset, advances it and sets n. It returns false for a cut-short
  // body, the case the header comment describes.
  if (!httptransfer::ReadBody(r.reply, r.readOffset, buffer, bytesToRead, n)) return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
  if (bytesRead) *bytesRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const WCHAR*, void* buffer, DWORD* bufferLength,
                         DWORD* index) {
  Handle h = Handles::Find(request);
  if (!h.request) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
  RequestState& r = *h.request;
  if (!r.received) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // Each level has a single value, so any index above 0 finds nothing.
  if (index && *index > 0) return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
  const std::string& block = r.reply.headerBlock;
  std::string statusLine = block.substr(0, block.find("\r\n"));
  std::string text;
  // The low 16 bits choose the level, and higher modifier bits are ignored.
  switch (infoLevel & 0xFFFF) {
    case WINHTTP_QUERY_RAW_HEADERS_CRLF:
      text = block;
      break;
    case WINHTTP_QUERY_STATUS_CODE:
      text = httptransfer::StatusCode(r.reply);
      break;
    case WINHTTP_QUERY_STATUS_TEXT: {
      size_t sp = statusLine.find(' ');
      // sp + 5 skips the space, a three-digit code and the next space: "HTTP/1.1 200 OK" gives
      // "OK". A shorter line gives "".
      text = sp == std::string::npos || sp + 5 > statusLine.size() ? "" : statusLine.substr(sp + 5);
      break;
    }
    default:
      return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
  }
  std::u16string wide = win32::MultiByteToUtf16(text, 936);
  // Counted in bytes with the terminator. Example: status code "200" needs 8 bytes and reports 6
  // on success.
  DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
  if (!buffer || *bufferLength < needed) {
    *bufferLength = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, wide.c_str(), needed);
  *bufferLength = needed - sizeof(WCHAR);
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  return Handles::Remove(handle) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}
