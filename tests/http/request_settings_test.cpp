// Settings of the two HTTP clients that the replies do not show: the
// timeouts HttpRequest gives WinHTTP, the UI events it lets run while it
// reads the reply's header lines, and the size of WinInetRequest's
// reply-header buffer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "core/http_request.h"
#include "core/wininet_request.h"
#include "local_server.h"
#include "platform/winhttp/winhttp.h"

namespace {

TEST(HttpRequestSettings, TimeoutBelowOneSecondMeansThirtySeconds) {
  LocalServer server;
  server->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Start()) + "/";
  const struct {
    const char* name;
    std::optional<int> seconds;
    int ms;
  } cases[] = {{"omitted", std::nullopt, 30000}, {"0", 0, 30000},  {"negative", -5, 30000},
               {"1", 1, 1000},                   {"5", 5, 5000},   {"120", 120, 120000}};
  for (const auto& c : cases) {
    GbkText status;
    GbkText reply = c.seconds ? HttpRequest(url, 0, "", "", nullptr, "", nullptr, false, "", "", "", "", "",
                                            *c.seconds, nullptr, &status)
                              : HttpRequest(url);
    EXPECT_EQ(reply, "ok") << c.name;
    const std::array<int, 4> all = {c.ms, c.ms, c.ms, c.ms};
    EXPECT_EQ(winhttp::LastTimeoutsForTesting(), all) << c.name;
  }
}

// UI events run while the header lines are gone through, not only on the
// way out: the first event that sees the headers written sees the cookies
// (written after the lines) not yet written.
TEST(HttpRequestSettings, UiEventsRunAfterEachHeaderLine) {
  int argc = 1;
  char name[] = "http_tests";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  LocalServer server;
  server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1");
    res.set_header("X-One", "1");
    res.set_content("ok", "text/plain");
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Start()) + "/";
  GbkText headers = "(unset)", cookies;  // reply cookies are added to what the caller holds
  std::optional<GbkText> cookiesWhenHeadersSeen;
  int headerEvents = 0;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (headers == "(unset)") return;
    ++headerEvents;
    if (!cookiesWhenHeadersSeen) cookiesWhenHeadersSeen = cookies;
  });
  poll.start();
  EXPECT_EQ(HttpRequest(url, 0, "", "", &cookies, "", &headers), "ok");
  poll.stop();
  ASSERT_TRUE(cookiesWhenHeadersSeen.has_value()) << "no UI event ran after the headers were read";
  EXPECT_EQ(*cookiesWhenHeadersSeen, "");
  EXPECT_EQ(cookies, "a=1");
  // The status line, Date, Set-Cookie, X-One, Content-Type, Content-Length
  // and the end each give the UI a turn, then the charset step and the end.
  EXPECT_GE(headerEvents, 5);
}

// The reply headers have a 5,000-byte buffer: a larger block leaves 5,000
// blanks and no cookies (merged with the passed ones).
TEST(WinInetRequestSettings, HeaderBlockOverTheBufferGivesBlanks) {
  LocalServer server;
  server->Get("/", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1");
    res.set_header("X-Filler", std::string(std::stoul(req.get_param_value("n")), 'f'));
    res.set_content("ok", "text/plain");
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Start()) + "/?n=";
  const struct {
    int filler;
    std::optional<GbkText> requestCookies;
    bool fits;
    GbkText cookies;
  } cases[] = {
      {4000, std::nullopt, true, "a=1"},
      {4000, GbkText("k=v"), true, "a=1; k=v"},
      {5000, std::nullopt, false, ""},
      {5000, GbkText("k=v"), false, "k=v"},
  };
  for (const auto& c : cases) {
    GbkText headers = "before", cookies = "before";
    ByteSet body = WinInetRequest(base + std::to_string(c.filler), 0, "", c.requestCookies, &cookies, nullptr,
                                  &headers);
    EXPECT_EQ(body, "ok") << c.filler;
    if (c.fits) {
      EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.filler;
      EXPECT_NE(headers.find(std::string(c.filler, 'f')), std::string::npos) << c.filler;
    } else {
      EXPECT_EQ(headers, std::string(5000, ' ')) << c.filler;
    }
    EXPECT_EQ(cookies, c.cookies) << c.filler;
  }
}

}  // namespace
