// HttpRequest over the WinHTTP stand-in against servers on 127.0.0.1, and
// the text helpers it is built from.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "core/http_request.h"
#include "local_server.h"
#include "platform/win32/codepage.h"

namespace {

// Same helpers as in the dialog tests: G makes GBK from UTF-8 literals, and U makes GBK readable
// for comparisons.
std::string U(const std::string& gbk) { return win32::GbkToUtf8(gbk); }
std::string G(const char* utf8) { return win32::Utf8ToGbk(utf8); }

// Collects HttpRequest's inputs with their defaults: method 0 is GET, and cookie merging, default
// headers and header normalisation are on.
struct Options {
  int method = 0;
  GbkText body;
  GbkText requestCookies;
  GbkText extraHeaders;
  bool noRedirect = false;
  GbkText user, password;
  int timeoutSeconds = 0;
  bool merge = true, defaults = true, normalize = true;
  ByteSet bodyBytes;
};

// Most out fields start as "(unset)" so a test can tell which ones HttpRequest wrote. cookies
// starts empty because it is also read when merging is off.
struct Reply {
  GbkText text;
  GbkText status = "(unset)";
  GbkText headers = "(unset)";
  GbkText cookies;
  GbkText location = "(unset)";
  ByteSet bytes = "(unset)";
};

// Send fills every argument in order; the three empty strings are the proxy address and proxy
// credentials, which the proxy test sets.
Reply Send(const std::string& url, const Options& o = {}) {
  Reply r;
  r.text = HttpRequest(url, o.method, o.body, o.requestCookies, &r.cookies, o.extraHeaders, &r.headers,
                       o.noRedirect, o.user, o.password, "", "", "", o.timeoutSeconds, &r.location, &r.status,
                       &r.bytes, o.merge, o.defaults, o.bodyBytes, o.normalize);
  return r;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  // Routes must be registered before Start. Each test gets a fresh server on a new port.
  void SetUp() override {
    for (const char* path : {"/echo"}) {
      server->Get(path, Echo);
      server->Post(path, Echo);
      server->Put(path, Echo);
      server->Delete(path, Echo);
      server->Options(path, Echo);
    }
    server->Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", "b=3; path=/");
      res.set_header("Set-Cookie", "c=4");
      // With ?delete the reply also sets a=deleted, which merging treats as removing cookie a.
      if (req.has_param("delete")) res.set_header("Set-Cookie", "a=deleted; path=/");
      res.set_content("Cookie: " + req.get_header_value("Cookie"), "text/plain");
    });
    AddRedirectRoutes(*server);
    server->Get("/page", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(pages.at(req.get_param_value("name")), "text/html");
    });
    server->Get("/auth", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Authorization"), "text/plain");
    });
    port = server.Start();
    base = "http://127.0.0.1:" + std::to_string(port);
  }

  // pages is static so the captureless handler can read it; a test fills it before requesting.
  static inline std::map<std::string, std::string> pages;
  LocalServer server;
  int port = 0;
  std::string base;
};

TEST_F(HttpRequestTest, MethodIndexSelectsTheVerbAndOthersMeanGet) {
  // Index 2 (HEAD) is covered separately; 6 and 7 are only checked by name, and 8 and -1 fall back
  // to GET.
  const std::pair<int, const char*> cases[] = {{0, "GET"},     {1, "POST"},   {3, "PUT"}, {4, "OPTIONS"},
                                               {5, "DELETE"}, {8, "GET"},    {-1, "GET"}};
  for (const auto& [index, verb] : cases) {
    Options o;
    o.method = index;
    Reply r = Send(base + "/echo", o);
    EXPECT_EQ(r.status, "200 OK") << index;
    EXPECT_NE(r.text.find(std::string("method=") + verb + "\n"), std::string::npos) << index << "\n" << r.text;
  }
  EXPECT_EQ(HttpMethodName(6), "TRACE");
  EXPECT_EQ(HttpMethodName(7), "CONNECT");
}

TEST_F(HttpRequestTest, HeadGivesHeadersWithoutBody) {
  Options o;
  o.method = 2;
  Reply r = Send(base + "/echo", o);
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.bytes, "");
  // HEAD writes empty text and bytes, but the headers still start with the status line.
  EXPECT_EQ(r.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.headers;
  EXPECT_NE(r.headers.find("Content-Length: "), std::string::npos);
}

TEST_F(HttpRequestTest, BodiesTextAndBytes) {
  Options o;
  o.method = 1;
  o.body = G("名=值");
  EXPECT_NE(Send(base + "/echo", o).text.find("body=" + G("名=值")), std::string::npos);
  // Set bytes replace the text body. The reply contains a zero byte, so it is checked in bytes,
  // where the text would end early.
  o.bodyBytes = std::string("x\0y", 3);  // bytes win over the text
  EXPECT_NE(Send(base + "/echo", o).bytes.find(std::string("body=x\0y", 8)), std::string::npos);
}

// Header names are capitalised per dash-separated part. A caller's Accept replaces the default
// one. Connection: keep-alive is dropped when another line follows it.
TEST_F(HttpRequestTest, DefaultHeadersNormalisationAndKeepAlive) {
  Options post;
  post.method = 1;
  post.extraHeaders = "accept: x\r\nConnection: keep-alive\r\nx-requested-with:b";
  std::string seen = Send(base + "/echo", post).text;
  EXPECT_NE(seen.find("\nAccept: x\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Accept: text/html"), std::string::npos);
  EXPECT_NE(seen.find("\nX-Requested-With: b\n"), std::string::npos);
  EXPECT_NE(seen.find("\nUser-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\n"),
            std::string::npos);
  EXPECT_NE(seen.find("\nAccept-Encoding: gbk, GB2312\n"), std::string::npos);
  EXPECT_NE(seen.find("\nAccept-Language: zh-cn\n"), std::string::npos);
  EXPECT_NE(seen.find("\nCache-Control: no-cache\n"), std::string::npos);
  EXPECT_NE(seen.find("\nContent-Type: application/x-www-form-urlencoded\n"), std::string::npos);
  EXPECT_EQ(seen.find("Connection: keep-alive"), std::string::npos) << "removed when a line follows it";

  Options put;
  put.method = 3;
  put.extraHeaders = "Connection: keep-alive";
  // With defaults off, only the caller's headers are sent, and keep-alive survives as the last
  // line.
  put.defaults = false;
  seen = Send(base + "/echo", put).text;
  EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("User-Agent"), std::string::npos);
  EXPECT_EQ(seen.find("\nAccept:"), std::string::npos) << "no header the caller did not give";
  EXPECT_NE(seen.find("Connection: keep-alive"), std::string::npos) << "kept as the last line";
}

TEST_F(HttpRequestTest, CookiesSentCollectedAndMerged) {
  struct Case {
    const char* path;
    GbkText requestCookies, extraHeaders;
    const char* replyCookies;
    const char* serverSaw;
  } cases[] = {
      {"/cookies", "a=1; b=2", "", "b=3; c=4; a=1", "Cookie: a=1; b=2"},
      {"/cookies?delete=1", "a=1; b=2", "", "b=3; c=4", "Cookie: a=1; b=2"},
      {"/cookies", "", "", "b=3; c=4", "Cookie: "},
      {"/cookies", "Cookie: z=9", "", "b=3; c=4; Cookie: z=9", "Cookie: z=9"},
      {"/cookies", "a=1", "cookie: mine=1", "b=3; c=4; a=1", "Cookie: mine=1"},
  };
  for (const Case& c : cases) {
    Options o;
    o.requestCookies = c.requestCookies;
    o.extraHeaders = c.extraHeaders;
    Reply r = Send(base + c.path, o);
    EXPECT_EQ(r.cookies, c.replyCookies) << c.path << " " << c.requestCookies;
    EXPECT_EQ(r.text, c.serverSaw) << c.path << " " << c.requestCookies;
  }
  // Without merging, the reply's cookies are appended to what the caller held.
  Options o;
  o.requestCookies = "a=1";
  o.merge = false;
  GbkText held = "old=1; ";
  // With merging off, only the reply's cookies are appended to what was held, and a=1 is not
  // added.
  HttpRequest(base + "/cookies", 0, "", "a=1", &held, "", nullptr, false, "", "", "", "", "", 0, nullptr, nullptr,
              nullptr, false);
  EXPECT_EQ(held, "old=1; b=3; c=4");
}

// With noRedirect, the 302 itself is reported with its Location and body.
TEST_F(HttpRequestTest, RedirectsFollowedOrReported) {
  Options stop;
  stop.noRedirect = true;
  Reply r = Send(base + "/redirect", stop);
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(r.location, "/final");
  EXPECT_EQ(r.text, "moved");

  // When following, only the final reply's status and headers are kept. The hop cookie is not sent
  // on, because cookie handling is off without request cookies.
  r = Send(base + "/redirect");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.text, "final Cookie=") << "cookie handling off without request cookies";
  EXPECT_EQ(r.location, "(unset)") << "only the final reply's headers count";
  EXPECT_EQ(r.headers.find("HTTP/1.1", 1), std::string::npos) << r.headers;
  EXPECT_EQ(r.headers.find("302"), std::string::npos);
  EXPECT_EQ(r.headers.substr(r.headers.size() - 4), "\r\n\r\n");
}

TEST_F(HttpRequestTest, BodyDecodedFromTheDeclaredCharset) {
  std::string text = "标准图集 16G101-1";
  std::string filler(1100, ' ');
  // gb2312 pages are taken as they are. A UTF-8 declaration converts the text to GBK while the
  // bytes stay raw. A declaration that starts after 1100 spaces lies beyond byte 1024 and is
  // ignored. A zero byte ends the text but not the bytes.
  pages = {
      {"gbk", "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + G(text.c_str())},
      {"utf8", "<html><META CHARSET=\"UTF-8\">" + text},
      {"late", "<html>" + filler + "<meta charset=utf-8>" + text},
      {"zero", std::string("ab\0cd", 5)},
  };
  EXPECT_EQ(U(Send(base + "/page?name=gbk").text), U(pages["gbk"]));
  Reply utf8 = Send(base + "/page?name=utf8");
  EXPECT_EQ(U(utf8.text), "<html><META CHARSET=\"UTF-8\">" + text);
  EXPECT_EQ(utf8.bytes, pages["utf8"]) << "the bytes stay as received";
  EXPECT_EQ(Send(base + "/page?name=late").text, pages["late"]) << "a declaration after byte 1024 is ignored";
  Reply zero = Send(base + "/page?name=zero");
  EXPECT_EQ(zero.text, "ab");
  EXPECT_EQ(zero.bytes, pages["zero"]);
}

TEST_F(HttpRequestTest, BasicCredentials) {
  Options o;
  o.user = "u";
  o.password = "p";
  // Credentials are sent only when both user and password are non-empty.
  EXPECT_EQ(Send(base + "/auth", o).text, "Basic dTpw");
  o.password = "";  // both are needed
  EXPECT_EQ(Send(base + "/auth", o).text, "");
}

TEST_F(HttpRequestTest, PendingUiEventsRunDuringTheRequest) {
  int argc = 1;
  char name[] = "http_tests";
  char* argv[] = {name};
  // Creating a QCoreApplication here lets the zero-delay timer fire only if HttpRequest processes
  // events while it waits.
  QCoreApplication app(argc, argv);
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_EQ(Send(base + "/echo").status, "200 OK");
  EXPECT_TRUE(ran);
}

TEST(HttpRequestErrors, EachFailureHasItsTextAndLeavesTheOutParameters) {
  // closes drops each connection at once (712). silent reads the request and waits 2.5 s, past the
  // 1 s timeout (712). Nothing listens on ClosedPort (711).
  RawServer closes([](int) {});
  RawServer silent([](int s) {
    ReadRequestHead(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  std::string local = "http://127.0.0.1:";
  struct Case {
    std::string url;
    Options options;
    const char* status;
  } cases[] = {
      {"ftp://127.0.0.1/x", {}, "701 解析URL地址失败!"},
      {"127.0.0.1/x", {}, "701 解析URL地址失败!"},
      {"http:///x", {}, "703 创建WinHttp连接失败!"},
      {local + std::to_string(ClosedPort()) + "/", {}, "711 发送请求失败!"},
      {local + std::to_string(closes.port()) + "/", {}, "712 服务器未响应!"},
  };
  Options hugeTimeout;
  // 2147484 s is 2,147,484,000 ms, which is above 2,147,483,647, so setting the timeout fails
  // (705).
  hugeTimeout.timeoutSeconds = 2147484;  // beyond 32 bits of milliseconds
  Options badHeader;
  badHeader.defaults = false;
  badHeader.normalize = false;
  // With normalisation off, "junk" reaches the header call unchanged and is refused (710).
  badHeader.extraHeaders = "junk";
  Options shortTimeout;
  shortTimeout.timeoutSeconds = 1;
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({local + std::to_string(closes.port()) + "/", hugeTimeout, "705 设置超时时间失败!"});
  all.push_back({local + std::to_string(closes.port()) + "/", badHeader, "710 设置协议头失败!"});
  all.push_back({local + std::to_string(silent.port()) + "/", shortTimeout, "712 服务器未响应!"});
  // Every failure writes only the status and an empty text; all the other out fields keep
  // "(unset)".
  for (const Case& c : all) {
    Reply r = Send(c.url, c.options);
    EXPECT_EQ(U(r.status), c.status) << c.url;
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.headers, "(unset)") << c.url;
    EXPECT_EQ(r.bytes, "(unset)");
    EXPECT_EQ(r.location, "(unset)");
  }
}

TEST(HttpRequestProxy, RequestGoesThroughTheNamedProxyWithItsCredentials) {
  RawServer proxy(AnswerWithRequestHead);
  GbkText status;
  // The target is never resolved: the proxy takes the whole address.
  GbkText head = HttpRequest("http://quillet.invalid/a?b=1", 0, "", "", nullptr, "", nullptr, false, "", "",
                             "127.0.0.1:" + std::to_string(proxy.port()), "pu", "pp", 0, nullptr, &status);
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(head.rfind("GET http://quillet.invalid/a?b=1 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nProxy-Authorization: Basic cHU6cHA="), std::string::npos) << head;
}

TEST(HttpRequestTls, ServerCertifiedByATrustedAuthorityIsReached) {
  // LocalServer(true) uses a certificate from the test authority, and the first use of that
  // authority makes the transfer layer trust it.
  LocalServer server(true);
  server->Get("/x", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("secure " + req.path + "?" + req.get_param_value("q"), "text/plain");
  });
  server->Get("/", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("root " + req.path + "?" + req.get_param_value("q"), "text/plain");
  });
  std::string base = "https://127.0.0.1:" + std::to_string(server.Start());
  Reply r = Send(base + "/x?q=1");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.text, "secure /x?1");
  // "?q=1" directly after the port reaches the server as "/" with an empty q.
  EXPECT_EQ(Send(base + "?q=1").text, "root /?") << "without a path the query is dropped";
}

TEST(HttpText, MarkersFromEitherEnd) {
  // By default, After uses the last marker and Before the first; -1 swaps them. A positive start
  // limits the search as the messages state. A missing marker gives "". The fourth argument
  // ignores case.
  EXPECT_EQ(TextAfterMarker("a=b=c", "="), "c");
  EXPECT_EQ(TextBeforeMarker("a=b=c", "="), "a");
  EXPECT_EQ(TextBeforeMarker("a=b=c", "=", -1), "a=b");
  EXPECT_EQ(TextAfterMarker("a=b=c", "=", -1), "b=c");
  EXPECT_EQ(TextAfterMarker("a=b=c", "=", 2), "b=c") << "the last 2 bytes are not searched";
  EXPECT_EQ(TextBeforeMarker("a=b=c", "=", 3), "a=b") << "search from byte 3";
  EXPECT_EQ(TextAfterMarker("abc", "x"), "");
  EXPECT_EQ(TextBeforeMarker("abc", "x"), "");
  EXPECT_EQ(TextAfterMarker("Set-Cookie: X", "set-cookie: ", 0, true), "X");
  // "#引号" stands for a double quote in both markers, as the expected 值 shows. A start offset of 4
  // skips [1] and finds 2.
  EXPECT_EQ(TextBetweenMarkers(G("x k=\"值\" y"), G("k=#引号"), G("#引号")), G("值"));
  EXPECT_EQ(TextBetweenMarkers("a[1]b[2]", "[", "]", 4), "2");
  EXPECT_EQ(TextBetweenMarkers("a[1", "[", "]"), "");
  // 0x7C is the second byte of this character: a "|" marker is not in it.
  std::string wide = "\x81\x7C";
  EXPECT_EQ(TextBeforeMarker(wide + "|z", "|"), wide);
  EXPECT_EQ(TextAfterMarker(wide + "z", "|"), "");
  EXPECT_EQ(TextAfterMarker("\xFF|z", "|"), "z") << "0xFF starts no character";
  // Four-byte characters are compared whole, also when case is ignored.
  const std::string check = "\x81\x37\xBD\x37", other = "\x81\x37\xA5\x30";
  EXPECT_EQ(TextAfterMarker(check + "a=1", check + "A=", 0, true), "1");
  EXPECT_EQ(TextAfterMarker(other + "a=1", check + "A=", 0, true), "");
  // TrimText removes both ASCII and full-width spaces from both ends.
  EXPECT_EQ(httptext::TrimText(G("　 x y 　")), "x y");
  // SplitText keeps leading and inner empty fields but drops the trailing one; an empty input
  // gives no fields.
  EXPECT_EQ(httptext::SplitText("|a||b|", "|"), (TextArray{"", "a", "", "b"}));
  EXPECT_TRUE(httptext::SplitText("", "|").empty());
}

TEST(HttpText, HeaderBlocks) {
  // Lines without a colon and the trailing CR LF are dropped, an empty name part vanishes ("x-"
  // becomes "X"), and upper case stays as it is. GetHeaderValue needs ": " after the name and
  // takes the first match.
  EXPECT_EQ(NormalizeHeaderBlock("content-type: a\r\njunk\r\nx-requested-with:b\r\n"),
            "Content-Type: a\r\nX-Requested-With:b");
  EXPECT_EQ(NormalizeHeaderBlock("x-: 1\r\nX-FOO: 2"), "X: 1\r\nX-FOO: 2");
  EXPECT_EQ(NormalizeHeaderBlock("junk"), "");
  EXPECT_EQ(GetHeaderValue("Connection:keep-alive", "Connection"), "");
  EXPECT_EQ(GetHeaderValue("A: 1\r\nConnection: close\r\nConnection: x", "Connection"), "close");
  EXPECT_EQ(GetHeaderValue("A: 1", "B"), "");
}

TEST(HttpText, CookieMerge) {
  // Reply cookies come first, then request cookies the reply did not set. "deleted" removes a
  // cookie, duplicates collapse, and spaces are trimmed. CookieNameOf stops at the first '='.
  // IndexOfText counts from 1 and gives -1 when absent.
  EXPECT_EQ(MergeCookies("a=1; b=2", "b=3; c=4"), "b=3; c=4; a=1");
  EXPECT_EQ(MergeCookies("a=1; b=2", "b=3; c=4; a=deleted"), "b=3; c=4");
  EXPECT_EQ(MergeCookies(" a=1; ", "a=1; a=1"), "a=1");
  EXPECT_EQ(MergeCookies("", ""), "");
  EXPECT_EQ(CookieNameOf(" sid =x=y"), "sid");
  EXPECT_EQ(JoinUniqueItems("a|b|a|c|b", "|"), "a|b|c");
  EXPECT_EQ(IndexOfText({"x", "y"}, "y"), 2);
  EXPECT_EQ(IndexOfText({"x", "y"}, "z"), -1);
}

TEST(HttpText, Utf16Bytes) {
  EXPECT_EQ(GbkToUtf16Bytes(""), "");
  // The result is UTF-16 little-endian with two terminating zero bytes unless the second argument
  // is true. Converting back stops at the first zero unit, so "a" is all that remains of
  // "a\0\0\0b\0".
  EXPECT_EQ(GbkToUtf16Bytes("ab"), std::string("a\0b\0\0\0", 6));
  EXPECT_EQ(GbkToUtf16Bytes("ab", true), std::string("a\0b\0", 4));
  EXPECT_EQ(Utf16BytesToGbk(GbkToUtf16Bytes(G("图集"))), G("图集"));
  EXPECT_EQ(Utf16BytesToGbk(std::string("a\0\0\0b\0", 6)), "a");
}

}  // namespace
