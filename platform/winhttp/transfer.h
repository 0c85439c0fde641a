// One HTTP exchange on libcurl, shared by the WinHTTP and WinINet stand-ins:
// both hand a whole request over and read the stored reply afterwards.
#pragma once
#include <string>
#include <vector>

namespace httptransfer {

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
