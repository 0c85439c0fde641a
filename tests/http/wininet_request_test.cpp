// WinInetRequest over the WinINet stand-in against servers on 127.0.0.1,
// its URL helpers and the charset conversion of replies.
#include <gtest/gtest.h>

#include "core/wininet_request.h"
#include "local_server.h"
#include "platform/win32/codepage.h"

namespace {

// U turns GBK results into UTF-8 so they compare with literals; G turns UTF-8 literals into the
// GBK the request functions take.
std::string U(const std::string& gbk) { return win32::GbkToUtf8(gbk); }
std::string G(const char* utf8) { return win32::Utf8ToGbk(utf8); }

class WinInetRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // /echo answers every method with what it received, as lines such as "method=POST" and a final
    // "body=" part that the tests search.
    server->Get("/echo", Echo);
    server->Post("/echo", Echo);
    server->Put("/echo", Echo);
    server->Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1; path=/");
      res.set_header("Set-Cookie", "b=2");
      res.set_content("ok", "text/plain");
    });
    server->Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      // The length 3 is needed so the zero byte stays in the body.
      res.set_content(std::string("x\0y", 3), "application/octet-stream");
    });
    AddRedirectRoutes(*server);
    // Start returns the port, so every route must be registered before it.
    base = "http://127.0.0.1:" + std::to_string(server.Start());
  }

  LocalServer server;
  std::string base;
};

// Method index 1 sends a POST; the headers argument is in and out: empty on input, it comes back
// as the defaults joined by CRLF with no trailing CRLF, the URL itself serving as Referer.
TEST_F(WinInetRequestTest, DefaultHeadersAreSentAndWrittenBack) {
  GbkText headers;
  std::string url = base + "/echo";
  std::string seen = WinInetRequest(url, 1, "q=1", std::nullopt, nullptr, &headers);
  EXPECT_EQ(headers, "Accept: */*\r\nReferer: " + url +
                         "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
  EXPECT_NE(seen.find("method=POST\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\nReferer: " + url + "\n"), std::string::npos);
  EXPECT_NE(seen.find("\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\n"), std::string::npos);
  EXPECT_NE(seen.find("body=q=1"), std::string::npos);

  // Caller headers are recased ("user-agent" becomes "User-Agent"), replace the matching defaults
  // and come first; index 3 is not a POST, so no Content-Type is added.
  headers = "user-agent: Mine/1\r\naccept: text/x";
  seen = WinInetRequest(url, 3, "", std::nullopt, nullptr, &headers);
  EXPECT_EQ(headers, "User-Agent: Mine/1\r\nAccept: text/x\r\nReferer: " + url + "\r\nAccept-Language: zh-cn");
  EXPECT_NE(seen.find("\nUser-Agent: Mine/1\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << "only a POST gets the form type";
}

TEST_F(WinInetRequestTest, BodiesByMethod) {
  ByteSet bytes;
  std::string seen = WinInetRequest(base + "/echo", 0, "ignored", std::nullopt, nullptr, nullptr, nullptr, false, &bytes);
  EXPECT_EQ(seen.substr(seen.find("body=")), "body=") << "a GET carries no body";
  EXPECT_EQ(bytes, "");

  // Index 9 is out of range and falls back to GET, which drops the text body.
  seen = WinInetRequest(base + "/echo", 9, "ignored");
  EXPECT_NE(seen.find("method=GET\n"), std::string::npos) << "an unknown index is GET";
  EXPECT_EQ(seen.substr(seen.find("body=")), "body=");

  seen = WinInetRequest(base + "/echo", 1, G("名=值"), std::nullopt, nullptr, nullptr, nullptr, false, &bytes);
  EXPECT_EQ(seen.substr(seen.find("body=")), "body=" + G("名=值"));
  EXPECT_EQ(bytes, G("名=值")) << "the text body is handed back as bytes";
  // A non-empty byte body given on input is sent in place of the text body: "text" is not sent,
  // and the zero byte survives.
  bytes = std::string("b\0c", 3);
  seen = WinInetRequest(base + "/echo", 1, "text", std::nullopt, nullptr, nullptr, nullptr, false, &bytes);
  EXPECT_EQ(seen.substr(seen.find("body=")), std::string("body=b\0c", 8));

  EXPECT_EQ(WinInetRequest(base + "/plain"), std::string("x\0y", 3)) << "raw bytes";
}

// Left out (nullopt), the passed cookies are not merged, so "stale" is replaced by the reply's
// "a=1; b=2"; passed, the reply's a=1 wins over a=0 and z=9 is kept after the reply's cookies.
TEST_F(WinInetRequestTest, CookiesDependOnWhetherTheyWerePassed) {
  GbkText cookies = "stale";
  WinInetRequest(base + "/cookies", 0, "", std::nullopt, &cookies);
  EXPECT_EQ(cookies, "a=1; b=2");
  WinInetRequest(base + "/cookies", 0, "", GbkText("a=0; z=9"), &cookies);
  EXPECT_EQ(cookies, "a=1; b=2; z=9");
  WinInetRequest(base + "/echo", 0, "", GbkText("z=9"), &cookies);
  EXPECT_EQ(cookies, "z=9") << "merged even without reply cookies";

  // Left out, WinINet's own cookie handling carries a cookie across a
  // redirect; passed, even empty, it is off.
  EXPECT_EQ(WinInetRequest(base + "/redirect"), "final Cookie=hop=1");
  // The empty passed value is what the redirected request carries, so /final echoes an empty
  // cookie.
  EXPECT_EQ(WinInetRequest(base + "/redirect", 0, "", GbkText("")), "final Cookie=");
  EXPECT_EQ(WinInetRequest(base + "/redirect", 0, "", GbkText("k=v")), "final Cookie=k=v");
}

TEST_F(WinInetRequestTest, RedirectsAndReplyHeaders) {
  GbkText headers;
  // The eighth argument set to true stops at the 302, so the result is its body "moved" and the
  // headers are the 302's own.
  EXPECT_EQ(WinInetRequest(base + "/redirect", 0, "", std::nullopt, nullptr, nullptr, &headers, true), "moved");
  EXPECT_EQ(headers.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << headers;
  EXPECT_NE(headers.find("\r\nLocation: /final\r\n"), std::string::npos);
  WinInetRequest(base + "/redirect", 0, "", std::nullopt, nullptr, nullptr, &headers);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(headers.find("Location"), std::string::npos) << "the final reply's block only";
}

TEST(WinInetRequestFailures, UnreachableServerAndUnopenableRequest) {
  GbkText headers = "keep", cookies = "keep", extra = "x-a: 1\r\nnoise";
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  // With nothing reachable and no reply cookies, the passed "s=1" alone becomes the result.
  EXPECT_EQ(WinInetRequest(url, 0, "", GbkText("s=1"), &cookies, nullptr, &headers), "");
  EXPECT_EQ(headers, std::string(5000, ' ')) << "a failed header query leaves the blanks";
  EXPECT_EQ(cookies, "s=1");

  headers = "keep";
  cookies = "keep";
  // The empty host means the request is never opened, so headers and cookies keep their inputs;
  // the extra headers are still recased, and the line with no colon is dropped.
  EXPECT_EQ(WinInetRequest("http:///x", 0, "", std::nullopt, &cookies, &extra, &headers), "");
  EXPECT_EQ(headers, "keep");
  EXPECT_EQ(cookies, "keep");
  EXPECT_EQ(extra, "X-A: 1") << "normalised before the request is opened";
}

TEST(WinInetRequestProxy, RequestGoesThroughTheProxy) {
  RawServer proxy(AnswerWithRequestHead);
  // The tenth argument names the proxy, which sends back the request head, so the result begins
  // with the absolute-form request line.
  std::string head = WinInetRequest("http://quillet.invalid/a", 0, "", std::nullopt, nullptr, nullptr, nullptr, false,
                                    nullptr, "127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(head.rfind("GET http://quillet.invalid/a HTTP/1.1\r\n", 0), 0u) << head;
}

TEST(WinInetRequestTls, ServerCertifiedByATrustedAuthorityIsReached) {
  LocalServer server(true);
  server->Get("/x", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("secure " + req.get_param_value("q"), "text/plain");
  });
  int port = server.Start();
  // The upper-case scheme still selects TLS, and the query string reaches the server.
  EXPECT_EQ(WinInetRequest("HTTPS://127.0.0.1:" + std::to_string(port) + "/x?q=1"), "secure 1");
}

// Without a scheme the port is 80, host names come back lower-case, and SplitUrl(url, true) adds
// the port only when the URL names one; a query with no path stays part of the host, and the path
// becomes "/".
TEST(UrlHelpers, HostPortAndObjectPath) {
  struct Case {
    const char* url;
    const char* host;
    const char* hostWithPort;
    int port;
    const char* path;
  } cases[] = {
      {"host/a", "host", "host", 80, "/a"},
      {"HTTPS://Host:8443/x?q=1", "host", "host:8443", 8443, "/x?q=1"},
      {"https://host", "host", "host", 443, "/"},
      {"https://host?x=1", "host?x=1", "host?x=1", 443, "/"},
      {"http://a.b:81/P/Q", "a.b", "a.b:81", 81, "/P/Q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitUrl(c.url), c.host) << c.url;
    EXPECT_EQ(SplitUrl(c.url, true), c.hostWithPort) << c.url;
    EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
    EXPECT_EQ(UrlObjectPath(c.url), c.path) << c.url;
  }
  // Only the first colon splits: the value keeps its inner colon and loses the surrounding spaces,
  // and text with no colon gives "".
  EXPECT_EQ(ValueAfterColon("User-Agent:  X Y : z "), "X Y : z");
  EXPECT_EQ(ValueAfterColon("none"), "");
}

TEST(CharsetConversion, Utf8ReplyBecomesGbk) {
  std::string utf8 = "识别结果：标准图集";
  // Round-tripping the GBK result back to UTF-8 gives the original text, so nothing is lost in
  // between.
  EXPECT_EQ(U(DecodeUtf8Reply(utf8)), utf8);
  EXPECT_EQ(DecodeUtf8Reply(utf8), G(utf8.c_str()));
  EXPECT_EQ(DecodeUtf8Reply(utf8, "", ""), G(utf8.c_str())) << "empty names take the defaults";
  // The stream writes UTF-8 text with a byte-order mark; a start position
  // skips it.
  EXPECT_EQ(ConvertCharset(G("图集"), "GBK", "UTF-8"), "\xEF\xBB\xBF图集");
  // Starting at 3 drops exactly the three bytes of the byte-order mark EF BB BF.
  EXPECT_EQ(ConvertCharset(G("图集"), "GBK", "UTF-8", 3), "图集");
  EXPECT_EQ(DecodeUtf8Reply("abc", "UTF-8", "GBK", 1), "bc") << "leading bytes skipped";
}

}  // namespace
