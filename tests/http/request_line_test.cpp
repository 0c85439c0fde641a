// The request line each stand-in sends for the server, port and object its
// caller names, as a proxy that answers with the request head sees it, and
// the status each reads back.
#include <gtest/gtest.h>

#include "local_server.h"
#include "platform/win32/codepage.h"
#include "platform/winhttp/winhttp.h"
#include "platform/wininet/wininet.h"

namespace {

// Returns everything before the first CRLF; with no CRLF, find gives npos and substr keeps the
// whole text, so "GET / HTTP/1.1\r\nHost: x" yields "GET / HTTP/1.1" and an empty read yields "".
std::string FirstLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// The proxy answers with the request head it received, so the first line of the reply body is the
// request line this client sent; if sending or receiving fails, n stays 0 and the result is "".
std::string WinHttpRequestLine(const std::string& proxy, const char* host, INTERNET_PORT port, const char* object) {
  std::u16string wideProxy = win32::MultiByteToUtf16(proxy, CP_UTF8);
  std::u16string wideHost = win32::MultiByteToUtf16(host, CP_UTF8);
  // A null object stays distinct from "": WinHttpOpenRequest gets nullptr for it, which lets the
  // cases compare null against an empty path.
  std::u16string wideObject = object ? win32::MultiByteToUtf16(object, CP_UTF8) : u"";
  HINTERNET session = WinHttpOpen(u"t", WINHTTP_ACCESS_TYPE_NAMED_PROXY, wideProxy.c_str(), nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, wideHost.c_str(), port, 0);
  HINTERNET request =
      WinHttpOpenRequest(connection, u"GET", object ? wideObject.c_str() : nullptr, nullptr, nullptr, nullptr, 0);
  // The 4096 zero bytes are only room for one read; cutting to the n bytes read keeps the unused
  // zeros out of FirstLine.
  std::string head(4096, '\0');
  DWORD n = 0;
  if (WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) && WinHttpReceiveResponse(request, nullptr))
    WinHttpReadData(request, head.data(), static_cast<DWORD>(head.size()), &n);
  // Handles are closed in the reverse of the order they were opened: request, connection, session.
  for (HINTERNET h : {request, connection, session}) WinHttpCloseHandle(h);
  return FirstLine(head.substr(0, n));
}

// The same probe through WinINet, with narrow strings passed straight through, a null object
// included, and no separate receive step before reading.
std::string WinInetRequestLine(const std::string& proxy, const char* host, INTERNET_PORT port, const char* object) {
  HINTERNET session = InternetOpenA("t", INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
  HINTERNET connection = InternetConnectA(session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", object, nullptr, nullptr, nullptr, 0, 0);
  std::string head(4096, '\0');
  DWORD n = 0;
  if (HttpSendRequestA(request, nullptr, 0, nullptr, 0)) InternetReadFile(request, head.data(), static_cast<DWORD>(head.size()), &n);
  for (HINTERNET h : {request, connection, session}) InternetCloseHandle(h);
  return FirstLine(head.substr(0, n));
}

// Port 0 and port 80 both leave the port out of the absolute URL, while 8080 keeps it; a space
// becomes %20 and the UTF-8 bytes C3 A9 become %C3%A9.
TEST(StandInRequestLine, ObjectBecomesAnEscapedPathAndPortZeroTheDefault) {
  RawServer proxy(AnswerWithRequestHead);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  const struct {
    INTERNET_PORT port;
    const char* object;
    const char* line;
  } cases[] = {
      {0, nullptr, "GET http://quillet.invalid/ HTTP/1.1"},
      {0, "", "GET http://quillet.invalid/ HTTP/1.1"},
      {80, "a", "GET http://quillet.invalid/a HTTP/1.1"},
      {8080, "/x?y=1", "GET http://quillet.invalid:8080/x?y=1 HTTP/1.1"},
      {0, "/a b/\xC3\xA9", "GET http://quillet.invalid/a%20b/%C3%A9 HTTP/1.1"},
  };
  for (const auto& c : cases) {
    // A null char* cannot be printed, so the trace names that case "(none)".
    SCOPED_TRACE(c.object ? c.object : "(none)");
    EXPECT_EQ(WinHttpRequestLine(address, "quillet.invalid", c.port, c.object), c.line);
    EXPECT_EQ(WinInetRequestLine(address, "quillet.invalid", c.port, c.object), c.line);
  }
}

TEST(StandInRequestLine, WinHttpPutsAnAddressWithColonsInBrackets) {
  RawServer proxy(AnswerWithRequestHead);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  // Only WinHTTP is checked here; the host "::1" contains colons, so it is bracketed before
  // ":8080" is added.
  EXPECT_EQ(WinHttpRequestLine(address, "::1", 8080, "/v6"), "GET http://[::1]:8080/v6 HTTP/1.1");
}

TEST(StandInStatus, BothReadTheCodeOfTheStatusLine) {
  // The reply sends a reason phrase other than the usual one, so the test can see the text is read
  // from the line, not derived from the code.
  RawServer server([](int s) {
    ReadRequestHead(s);
    const std::string reply = "HTTP/1.1 404 Not Here\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
  });
  const INTERNET_PORT port = static_cast<INTERNET_PORT>(server.port());

  HINTERNET session = WinHttpOpen(u"t", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", port, 0);
  HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
  // ASSERT stops the test when no reply arrives, before any header is queried.
  ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
  for (auto [level, text] : {std::pair{WINHTTP_QUERY_STATUS_CODE, u"404"}, {WINHTTP_QUERY_STATUS_TEXT, u"Not Here"}}) {
    WCHAR wide[64] = {};
    // The size is given in bytes: 64 UTF-16 units are 128 bytes.
    DWORD size = sizeof wide;
    EXPECT_TRUE(WinHttpQueryHeaders(request, level, nullptr, wide, &size, nullptr));
    EXPECT_EQ(std::u16string(wide), text);
  }
  for (HINTERNET h : {request, connection, session}) WinHttpCloseHandle(h);

  // The same handle variables are reused for WinINet, this time with a direct connection and no
  // proxy.
  session = InternetOpenA("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  connection = InternetConnectA(session, "127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  // Eight chars hold "404" and its terminator; only the code, not the text, is checked for
  // WinINet.
  char code[8] = {};
  DWORD size = sizeof code;
  EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, code, &size, nullptr));
  EXPECT_STREQ(code, "404");
  for (HINTERNET h : {request, connection, session}) InternetCloseHandle(h);
}

}  // namespace
