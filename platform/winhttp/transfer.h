// One HTTP exchange on libcurl, shared by the WinHTTP and WinINet stand-ins:
// both hand a whole request over and read the stored reply afterwards.
#pragma once
#include <cstdint>
#include <map>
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
  long connectTimeoutMs = 0;       // 0: no limit
  long receiveTimeoutMs = 0;       // longest wait for data; 0: no limit
};

enum class Outcome {
  Complete,
  NameNotResolved,  // nothing sent
  CannotConnect,    // nothing sent
  SecureFailure,    // nothing sent
  ConnectTimeout,   // nothing sent
  NoResponse,       // sent, but no reply header arrived (closed, timed out, garbled)
  Truncated,        // the reply header arrived, the body was cut short
  BadRequest,       // the request could not be formed (bad URL)
};

struct Reply {
  Outcome outcome = Outcome::BadRequest;
  // The final reply's status line and header lines, each ending in CR LF,
  // then one empty line; the blocks of earlier hops are dropped.
  std::string headerBlock;
  std::string body;
};

Reply Perform(const Request& request);

// Escapes bytes a URL may not carry as they are (blanks, controls, bytes
// above 0x7F) as %XX; everything else is kept.
std::string EscapeUrlBytes(const std::string& text);

}  // namespace httptransfer
