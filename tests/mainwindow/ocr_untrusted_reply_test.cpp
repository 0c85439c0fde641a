// The snapshot OCR against a service that answers badly: each reply goes the
// whole way a snapshot goes (token request, recognition request, reading the
// reply, clipboard and window). No reply runs as script, every request ends
// by its deadline, memory stays bounded, and the user is told what failed.
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "clipboard_support.h"
#include "mainwindow/snapshot_ocr.h"
#include "ocr_server.h"
#include "window_fixture.h"

namespace {

using namespace testing_support;
using namespace window_test;

// <chrono> does not build with GBK literals; the monotonic clock in seconds.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The most memory the process has held so far, in MB.
long PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

struct OcrWindow {
  GbkText headline;
  GbkText text;
};
OcrWindow g_window;

void ReadAndCloseOcrWindow(uint32_t window, void*) {
  WCHAR buffer[4096] = {};
  XCT_GetText(XC_GetObjectByID(window, 139), buffer, 4096);
  g_window.headline = win32::Utf16ToGbk(buffer);
  buffer[0] = 0;
  XCT_GetText(XC_GetObjectByID(window, 140), buffer, 4096);
  g_window.text = win32::Utf16ToGbk(buffer);
  XWnd_CloseWindow(window);
}

const char kToken[] = R"({"access_token":"good","expires_in":2592000})";

class OcrUntrustedReplyTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    SetOcrTimeoutForTesting(1);  // a deadline of a few seconds per request
  }
  static void TearDownTestSuite() {
    SetOcrTimeoutForTesting(0);
    WindowTest::TearDownTestSuite();
  }

  // One snapshot the way the user takes it; returns the seconds it took.
  double Snap(const OcrServerSetup& setup, char shade) {
    int port = StartOcrServer(setup);
    SetOcrServiceHostForTesting("127.0.0.1:" + std::to_string(port));
    PutDibOnClipboard(Dib('0'));
    BOOL handled = FALSE;
    StartSnapshotCapture(0, &handled);
    PutDibOnClipboard(Dib(shade));
    snapped = ReadClipboardBitmap(0);
    g_window = {};
    XCT_RunInNextModal(ReadAndCloseOcrWindow, nullptr);
    double start = Now();
    PollSnapshotClipboard(20200318, &handled);
    double seconds = Now() - start;
    SetOcrServiceHostForTesting("");
    StopOcrServer();
    return seconds;
  }

  ByteSet snapped;  // the picture as the clipboard held it after the snapshot
};

// Replies that would have done something if they had run as script say
// "ran" in their text; a run of the script shows as that text.
TEST_F(OcrUntrustedReplyTest, BadRepliesFailClearlyInTimeAndKeepThePicture) {
  const std::string ok = R"({"log_id":1,"words_result_num":1,"words_result":[{"words":"clean"}]})";
  auto body = [&](std::string reply) {
    OcrServerSetup s;
    s.tokenReply = kToken;
    s.recognitionReply = std::move(reply);
    return s;
  };
  auto kind = [&](OcrReplyKind k, std::string location = "") {
    OcrServerSetup s = body("");
    s.kind = k;
    s.location = std::move(location);
    return s;
  };
  struct Case {
    const char* name;
    OcrServerSetup setup;
    const char8_t* failure;  // part of the reason shown; null: text expected
    const char8_t* text;     // the recognised text, when the case knows it
  };
  std::vector<Case> cases = {
      {"plain reply", body(ok), nullptr, u8"clean"},
      {"endless script", body("(function(){while(true){}})()"), u8"不是有效的 JSON", nullptr},
      {"script building a reply",
       body(R"((function(){return {"words_result_num":1,"words_result":[{"words":"ran"}]}})())"),
       u8"不是有效的 JSON", nullptr},
      {"allocating script",
       body("(function(){var a=[];for(;;)a.push(new Array(1000001).join('x')+a.length)})()"),
       u8"不是有效的 JSON", nullptr},
      {"helpers rewritten",
       body(R"((JSON.stringify=function(){return '"ran"'},{"words_result_num":1,"words_result":[{"words":"ran"}]}))"),
       u8"不是有效的 JSON", nullptr},
      {"count far above the list", body(R"({"words_result_num":2000000000,"words_result":[]})"),
       u8"没有识别出文字", nullptr},
      {"count above the list", body(R"({"words_result_num":3,"words_result":[{"words":"one"}]})"), nullptr, u8"one"},
      {"service error reply", body(R"({"error_code":17,"error_msg":"Open api daily request limit reached"})"),
       u8"Open api daily request limit reached", nullptr},
      {"not UTF-8", body("{\"words_result_num\":1,\"words_result\":[{\"words\":\"caf\xE9 \xFF\xFE\"}]}"), nullptr,
       nullptr},
      {"unknown charset", [&] {
         OcrServerSetup s = body(U8(u8R"({"words_result_num":1,"words_result":[{"words":"总说明"}]})"));
         s.contentType = "application/json; charset=x-nobody-knows";
         return s;
       }(), nullptr, u8"总说明"},
      {"server error", kind(OcrReplyKind::ServerError), u8"HTTP 500", nullptr},
      {"redirect to a file", kind(OcrReplyKind::Redirect, "file:///etc/passwd"), u8"HTTP 302", nullptr},
      {"redirect to a closed port", kind(OcrReplyKind::Redirect, "https://127.0.0.1:9/"), u8"HTTP 302", nullptr},
      {"100 MB declared", kind(OcrReplyKind::Declared100MB), u8"不完整或过大", nullptr},
      {"100 MB chunked", kind(OcrReplyKind::Chunked100MB), u8"不完整或过大", nullptr},
      {"never ends", kind(OcrReplyKind::Trickle), u8"不完整或过大", nullptr},
      {"says nothing", kind(OcrReplyKind::Silent), u8"无法连接识别服务", nullptr},
      {"untrusted certificate", [&] {
         OcrServerSetup s = body(ok);
         s.selfSigned = true;
         return s;
       }(), u8"无法连接识别服务", nullptr},
  };
  char shade = 'a';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double seconds = Snap(c.setup, shade++);
    // Token and recognition requests: at most 4 s and 3 s by their deadlines.
    EXPECT_LT(seconds, 7.0 + 2.0);
    RecordProperty(std::string(c.name) + " seconds", std::to_string(seconds));
    EXPECT_EQ(Utf8(g_window.text).find("ran"), std::string::npos) << Utf8(g_window.text);
    if (c.failure) {
      EXPECT_EQ(Utf8(g_window.headline).rfind(U8(u8"识别失败："), 0), 0u) << Utf8(g_window.headline);
      EXPECT_NE(Utf8(g_window.headline).find(U8(c.failure)), std::string::npos) << Utf8(g_window.headline);
      EXPECT_EQ(g_window.text, "没有识别出文字。截取的图片仍在剪贴板上，可以稍后再试。");
      EXPECT_EQ(ReadClipboardBitmap(0), snapped) << "the snapped picture stays on the clipboard";
    } else {
      EXPECT_EQ(Utf8(g_window.headline).find(U8(u8"识别失败")), std::string::npos) << Utf8(g_window.headline);
      EXPECT_NE(g_window.text, "");
      EXPECT_EQ(ClipboardText(), g_window.text);
      if (c.text) {
        EXPECT_EQ(Utf8(g_window.text), U8(c.text));
      }
    }
  }
  EXPECT_LT(PeakMegabytes(), 200);
  RecordProperty("peak MB", std::to_string(PeakMegabytes()));
}

TEST_F(OcrUntrustedReplyTest, TokenErrorIsShownAndTheRecognitionFailureToo) {
  OcrServerSetup s;
  s.tokenReply = R"({"error":"invalid_client","error_description":"unknown client id"})";
  s.recognitionReply = R"({"words_result_num":1,"words_result":[{"words":"x"}]})";
  s.acceptedToken = "good";
  Snap(s, 'z');
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "invalid_client");
  EXPECT_EQ(ui.boxes[0].text, "unknown client id");
  EXPECT_NE(g_window.headline.find("Access token invalid"), std::string::npos) << Utf8(g_window.headline);
  EXPECT_EQ(ReadClipboardBitmap(0), snapped);
}

TEST_F(OcrUntrustedReplyTest, LongTextGoesWholeToTheClipboardAndCutShortIntoTheWindow) {
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += std::string(i ? "," : "") + R"({"words":")" + std::string(40, 'w') + "\"}";
  OcrServerSetup s;
  s.tokenReply = kToken;
  s.recognitionReply = R"({"words_result_num":3000,"words_result":[)" + lines + "]}";
  Snap(s, 'y');
  GbkText all = ClipboardText();
  EXPECT_EQ(all.size(), 3000u * 40 + 2999 * 2);
  EXPECT_NE(g_window.headline.find(GbkText("只显示开头部分")), std::string::npos) << Utf8(g_window.headline);
}

}  // namespace
