// Both HTTP clients against servers that do not play fair: certificates
// that nobody vouches for, replies that never end or never start, bodies too
// large to keep, chunked trailers posing as headers, redirects out of
// http(s), charsets nobody knows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/http_request.h"
#include "core/wininet_request.h"
#include "local_server.h"
#include "platform/win32/codepage.h"

namespace {

std::string U(const std::string& gbk) { return win32::GbkToUtf8(gbk); }

struct Limits {
  int timeoutSeconds = 0;
  size_t maxReplyBytes = kDefaultMaxReplyBytes;
  bool checkCertificates = true;
};

struct Result {
  GbkText text;                 // HttpRequest's result
  GbkText status = "(unset)";  // HttpRequest's status text
  GbkText headers;              // HttpRequest's reply headers
  GbkText cookies;              // HttpRequest's reply cookies
  double seconds = 0;           // HttpRequest's run time
  ByteSet inetBody;             // WinInetRequest's result
  GbkText inetHeaders;
  GbkText inetCookies;
  double inetSeconds = 0;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same GET through both clients.
Result Fetch(const std::string& url, const Limits& l = {}) {
  Result r;
  auto start = std::chrono::steady_clock::now();
  r.text = HttpRequest(url, 0, "", "", &r.cookies, "", &r.headers, false, "", "", "", "", "", l.timeoutSeconds,
                       nullptr, &r.status, nullptr, true, true, "", true, l.maxReplyBytes, l.checkCertificates);
  r.seconds = Since(start);
  start = std::chrono::steady_clock::now();
  r.inetBody = WinInetRequest(url, 0, "", std::nullopt, &r.inetCookies, nullptr, &r.inetHeaders, false, nullptr, "",
                              true, true, true, l.timeoutSeconds, l.maxReplyBytes, l.checkCertificates);
  r.inetSeconds = Since(start);
  return r;
}

void SendAll(int s, const std::string& data) { ::send(s, data.data(), data.size(), MSG_NOSIGNAL); }

// Blocks until the client hangs up.
void WaitForHangUp(int s) {
  char c;
  while (::recv(s, &c, 1, 0) > 0) {
  }
}

TEST(UntrustedReply, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
  struct Case {
    ServerCertificate certificate;
    bool checkCertificates;
    bool accepted;
  } cases[] = {
      {ServerCertificate::Trusted, true, true},
      {ServerCertificate::SelfSigned, true, false},
      {ServerCertificate::OtherName, true, false},
      // The switch-off exists for callers that ask for it; the program never does.
      {ServerCertificate::SelfSigned, false, true},
  };
  for (const Case& c : cases) {
    LocalServer server(c.certificate);
    server->Get("/t", [](const httplib::Request&, httplib::Response& res) { res.set_content("token", "text/plain"); });
    std::string url = "https://127.0.0.1:" + std::to_string(server.Start()) + "/t";
    Limits limits;
    limits.checkCertificates = c.checkCertificates;
    Result r = Fetch(url, limits);
    SCOPED_TRACE(static_cast<int>(c.certificate));
    if (c.accepted) {
      EXPECT_EQ(r.status, "200 OK");
      EXPECT_EQ(r.text, "token");
      EXPECT_EQ(r.inetBody, "token");
    } else {
      EXPECT_EQ(U(r.status), "711 发送请求失败!");
      EXPECT_EQ(r.text, "");
      EXPECT_EQ(r.inetBody, "");
    }
  }
}

TEST(UntrustedReply, ChunkedTrailersAreNoHeaders) {
  RawServer server([](int s) {
    ReadRequestHead(s);
    SendAll(s,
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: Set-Cookie, X-After\r\nConnection: close\r\n\r\n"
            "5\r\nhello\r\n0\r\nSet-Cookie: session=stolen\r\nX-After: 1\r\n\r\n");
  });
  Result r = Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(r.text, "hello");
  EXPECT_EQ(r.inetBody, "hello");
  for (const GbkText& headers : {r.headers, r.inetHeaders}) {
    EXPECT_NE(headers.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("session"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("X-After: 1"), std::string::npos) << headers;
  }
  EXPECT_EQ(r.cookies, "");
  EXPECT_EQ(r.inetCookies, "");
}

TEST(UntrustedReply, RedirectsLeadOnlyToHttpAndHttps) {
  std::string target;
  RawServer server([&target](int s) {
    ReadRequestHead(s);
    SendAll(s, "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
  });
  std::string self = "http://127.0.0.1:" + std::to_string(server.port()) + "/again";
  for (std::string to : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                         "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", self}) {
    target = to;
    Result r = Fetch(self);
    EXPECT_EQ(U(r.status), "711 发送请求失败!") << to;
    EXPECT_EQ(r.text, "") << to;
    EXPECT_EQ(r.inetBody, "") << to;
  }
}

// Each server misbehaves until the client gives up; both clients end by
// their deadline (the sum of the phase limits, 4 s at 1 s a phase) with a
// failure and nothing kept.
TEST(UntrustedReply, SlowEndlessAndHugeRepliesEndInTime) {
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    const char* status;
    double deadline;  // seconds
  } cases[] = {
      {"accepts and says nothing",
       [](int s) { WaitForHangUp(s); }, "712 服务器未响应!", 1.0},
      {"head, then silence",
       [](int s) {
         ReadRequestHead(s);
         SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
         WaitForHangUp(s);
       },
       "713 读取数据失败!", 1.0},
      {"trickles forever",
       [](int s) {
         ReadRequestHead(s);
         SendAll(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         for (int i = 0; i < 200; ++i) {
           if (::send(s, "1\r\nx\r\n", 6, MSG_NOSIGNAL) < 0) return;
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
       },
       "713 读取数据失败!", 4.0},
      {"declares 100 MB",
       [](int s) {
         ReadRequestHead(s);
         SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n");
         std::string block(1 << 16, 'x');
         for (int i = 0; i < 1600; ++i)
           if (::send(s, block.data(), block.size(), MSG_NOSIGNAL) < 0) return;
       },
       "713 读取数据失败!", 4.0},
      {"chunks 100 MB",
       [](int s) {
         ReadRequestHead(s);
         SendAll(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         std::string chunk = "10000\r\n" + std::string(1 << 16, 'x') + "\r\n";
         for (int i = 0; i < 1600; ++i)
           if (::send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) return;
       },
       "713 读取数据失败!", 4.0},
  };
  for (const Case& c : cases) {
    RawServer server(c.serve);
    Limits limits;
    limits.timeoutSeconds = 1;
    limits.maxReplyBytes = 1 << 20;
    Result r = Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/", limits);
    EXPECT_EQ(U(r.status), c.status) << c.name;
    EXPECT_EQ(r.text, "") << c.name;
    EXPECT_EQ(r.inetBody, "") << c.name;
    // Room for a loaded machine, far below what a missing limit would take.
    EXPECT_LT(r.seconds, c.deadline + 1.5) << c.name;
    EXPECT_LT(r.inetSeconds, c.deadline + 1.5) << c.name;
    RecordProperty(std::string(c.name) + " (HttpRequest, WinInetRequest)",
                   std::to_string(r.seconds) + " s, " + std::to_string(r.inetSeconds) + " s");
  }
}

// A listener whose queue is full drops further connection attempts: they
// hang in the handshake, so only the connect limit ends them.
TEST(UntrustedReply, ConnectingEndsByItsOwnLimit) {
  int port = 0;
  int listener = BindLoopback(&port, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Limits limits;
  limits.timeoutSeconds = 1;
  Result r = Fetch("http://127.0.0.1:" + std::to_string(port) + "/", limits);
  EXPECT_EQ(U(r.status), "711 发送请求失败!");
  EXPECT_EQ(r.inetBody, "");
  // One second to connect, not the two of resolving and connecting (an
  // address needs no resolving), with room for a loaded machine.
  EXPECT_LT(r.seconds, 1.9);
  EXPECT_LT(r.inetSeconds, 1.9);
  RecordProperty("connect limit 1 s (HttpRequest, WinInetRequest)",
                 std::to_string(r.seconds) + " s, " + std::to_string(r.inetSeconds) + " s");
  for (int f : fillers) ::close(f);
  ::close(listener);
}

// The server takes the connection but never reads, with a small receive
// buffer: the body stops moving once the buffers are full, and the send
// limit ends the request.
TEST(UntrustedReply, SendingEndsByItsOwnLimit) {
  int port = 0;
  int listener = BindLoopback(&port, 8, 4096);
  ASSERT_GE(listener, 0);
  ByteSet body(64u << 20, 'b');
  GbkText status;
  auto start = std::chrono::steady_clock::now();
  GbkText text = HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/", 1, "", "", nullptr, "",
                             nullptr, false, "", "", "", "", "", 1, nullptr, &status, nullptr, true, true, body);
  double seconds = Since(start);
  ::close(listener);
  EXPECT_EQ(U(status), "712 服务器未响应!");
  EXPECT_EQ(text, "");
  // One second of a stalled upload, not the four of the whole deadline.
  EXPECT_LT(seconds, 1.0 + 1.5);
  RecordProperty("send limit 1 s, stalled upload", std::to_string(seconds) + " s");
}

TEST(UntrustedReply, UnknownCharsetKeepsTheTextAsReceived) {
  const std::string page = "<html><meta charset=\"x-nobody-knows\">\xC4\xE3\xBA\xC3 caf\xE9</html>";
  LocalServer server;
  server->Get("/p", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
  Result r = Fetch("http://127.0.0.1:" + std::to_string(server.Start()) + "/p");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.text, page);
  // Names no converter takes keep the text as it came, too.
  for (std::string name : {std::string("-"), std::string("x-") + std::string(300, 'a'), std::string("utf-8-x")}) {
    std::string other = "<meta charset=" + name + ">\xC4\xE3 caf\xE9";
    EXPECT_EQ(DecodeReplyText(other), other) << name;
  }
}

}  // namespace
