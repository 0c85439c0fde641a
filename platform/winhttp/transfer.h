// One HTTP exchange on libcurl, shared by the WinHTTP and WinINet stand-ins:
// both hand a whole request over and read the stored reply afterwards.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httptransfer {

// The open handles of one API: 32-bit values (from `first`, in steps of 4)
// to what they stand for; an unknown handle finds an empty value.
template <typename Value>
class HandleTable {
 public:
  explicit HandleTable(uint32_t first) : next_(first) {}
  uint32_t Add(Value value) {
    std::lock_guard<std::mutex> guard(lock_);
    uint32_t id = next_;
    next_ += 4;
    table_.emplace(id, std::move(value));
    return id;
  }
  Value Find(uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = table_.find(id);
    return found == table_.end() ? Value{} : found->second;
  }
  bool Remove(uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    return table_.erase(id) > 0;
  }

 private:
  std::mutex lock_;
  std::map<uint32_t, Value> table_;
  uint32_t next_;
};

// The handles one API hands out, numbered from `first`: each stands for a
// session, a connection to one server or a request on it, whichever is set.
template <typename Session, typename Connection, typename RequestState, uint32_t first>
struct ApiHandles {
  struct Handle {
    std::shared_ptr<Session> session;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<RequestState> request;
  };
  static uint32_t Add(Handle h) { return Table().Add(std::move(h)); }
  static Handle Find(uint32_t id) { return Table().Find(id); }
  static bool Remove(uint32_t id) { return Table().Remove(id); }

 private:
  static HandleTable<Handle>& Table() {
    static HandleTable<Handle> table(first);
    return table;
  }
};

// Bodies above this fail unless the caller sets its own limit.
constexpr size_t kDefaultMaxBodyBytes = 16u << 20;
// A reply header block above this fails the exchange.
constexpr size_t kMaxHeaderBytes = 256u << 10;

struct Request {
  std::string url;     // absolute, scheme and host included; path already escaped
  std::string method;  // "GET", "POST", "HEAD", ...
  std::vector<std::string> headers;  // "Name: value" lines as bytes
  std::string body;
  bool sendBody = false;          // also with an empty body (Content-Length: 0)
  bool verifyCertificates = true;
  bool followRedirects = true;
  bool cookieEngine = true;        // remembers cookies between the hops of one request
  std::string proxy;               // host:port; empty: direct, whatever the environment says
  std::string user, password;      // basic authentication when the user is not empty
  std::string proxyUser, proxyPassword;
  // Phase limits in milliseconds, 0: none. Resolving and connecting (TLS
  // handshake included) share one limit, their sum; send and receive are
  // the longest silence while the body goes out and while the reply comes
  // in. When connect, send and receive are set, the sum of all four is the
  // deadline of the whole exchange.
  long resolveTimeoutMs = 0;
  long connectTimeoutMs = 0;
  long sendTimeoutMs = 0;
  long receiveTimeoutMs = 0;
  // Longest reply body kept; a longer one ends the exchange (TooLarge).
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // When set, the body goes here piece by piece as it arrives, in place of
  // Reply::body (maxBodyBytes still bounds it); false ends the exchange.
  std::function<bool(const char* data, size_t size)> bodyWriter;
  // When set, called about every 50 ms while the exchange runs with the body
  // bytes received so far and the length the reply declares (0: unknown);
  // false ends the exchange at once, as NoResponse or Truncated.
  std::function<bool(uint64_t received, uint64_t declared)> progress;
};

enum class Outcome {
  Complete,
  NameNotResolved,  // nothing sent
  CannotConnect,    // nothing sent
  SecureFailure,    // nothing sent
  ConnectTimeout,   // nothing sent
  NoResponse,       // sent, but no reply header arrived (closed, timed out, garbled)
  Truncated,        // the reply header arrived, the body was cut short (closed or timed out)
  TooLarge,         // the body or the header block passed its limit; the body is dropped
  BadRequest,       // the request could not be formed (bad URL)
};

struct Reply {
  Outcome outcome = Outcome::BadRequest;
  // The final reply's status line and header lines, each ending in CR LF,
  // then one empty line; the blocks of earlier hops and the trailers of a
  // chunked body are dropped.
  std::string headerBlock;
  std::string body;
};

// The three digits of the final reply's status line ("" when it has none).
std::string StatusCode(const Reply& reply);

// The body did not arrive whole: cut short, or over its limit.
inline bool BodyCutShort(const Reply& reply) {
  return reply.outcome == Outcome::Truncated || reply.outcome == Outcome::TooLarge;
}

// The proxy address in a proxy list: "http=host:port" names it for plain
// requests, and the stand-ins take it whichever scheme it is listed for; the
// first entry of a list separated by ';' or blanks counts. "" when the list
// names none.
std::string ProxyAddress(std::string list);

// Copies up to `size` bytes of the stored body from `offset` on into
// `buffer`, moves `offset` on and sets `copied`. False, with nothing copied,
// when bytes are asked for but none are left because the body was cut short.
bool ReadBody(const Reply& reply, size_t& offset, void* buffer, size_t size, size_t& copied);

// Runs the exchange on the calling thread. Certificates and host names are
// checked against the system's store (plus the test authority below) unless
// the request switches checking off.
Reply Perform(const Request& request);

// Tests only: a PEM certificate authority trusted in place of the system's
// store by every later exchange ("" goes back to the system's store).
void TrustCertificateAuthorityForTesting(const std::string& pem);

// The path a request asks for, as it goes into the URL: "/" when the caller
// names none, a leading "/" added, and escaped as EscapeUrlBytes does.
std::string RequestPath(const char* object);

// The URL of a request: scheme, host as it stands in a URL, the port (0: the
// scheme's default) and the path from RequestPath.
std::string RequestUrl(bool secure, const std::string& host, uint16_t port, const std::string& path);

// Escapes bytes a URL may not carry as they are (blanks, controls, bytes
// above 0x7F) as %XX; everything else is kept.
std::string EscapeUrlBytes(const std::string& text);

}  // namespace httptransfer
