/*
 * Reads text out of a region the user snaps in the viewer. StartSnapshotCapture switches the
 * viewer to its snapshot tool, records the clipboard's current picture as a baseline and starts a
 * half-second poll. PollSnapshotClipboard waits for the clipboard picture to change, then turns it
 * into a BMP, encodes it as base64 and then form encoding, and sends it to a recognition service.
 * It copies the recognised text to the clipboard and shows it in a dialog. SendOcrRequest records
 * why a request failed in g_requestFailure, and RecognizeImage reads that right after the call.
 * Tests can replace the request function and the host.
 */
#include "mainwindow/snapshot_ocr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog_database.h"
#include "core/http_request.h"
#include "core/json_document.h"
#include "core/name_value_list.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "core/wininet_request.h"
#include "maker_data.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/ui_resources.h"
#include "mainwindow/viewer_commands.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/crypt.h"
#include "platform/win32/message_box.h"

namespace {

// Id of the snapshot poll's XC timer; PollSnapshotClipboard returns at once for any other id.
const UINT kSnapshotTimer = 20200318;

// Writes a 32-bit value little-endian, the byte order of BMP headers; the four bytes from at
// onward must already exist.
void PutLe32(ByteSet& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads from the high byte down, so the bytes 28 00 00 00 give 40.
uint32_t GetLe32(const ByteSet& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

const char* const kAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.87 "
    "Safari/537.36";

// Empty unless a test sets it, in which case OcrServiceHost uses the built-in host.
GbkText& HostOverride() {
  static GbkText host;
  return host;
}

// The requests run on the UI thread: ten seconds a phase keeps a dead or
// slow service from holding the window for minutes.
const int kOcrTimeoutSeconds = 10;
int g_ocrTimeoutSeconds = kOcrTimeoutSeconds;
// A reply larger than any real recognition is refused, not laid out.
const size_t kMaxRecognitionReplyBytes = 8u << 20;
const size_t kMaxTokenReplyBytes = 64u << 10;

// Why the last recognition request brought no reply ("" when it did).
GbkText g_requestFailure;

}  // namespace

// A value of zero or below restores the 10-second default.
void SetOcrTimeoutForTesting(int seconds) { g_ocrTimeoutSeconds = seconds > 0 ? seconds : kOcrTimeoutSeconds; }

GbkText OcrServiceHost() { return HostOverride().empty() ? GbkText(QUILLET_OCR_HOST) : HostOverride(); }
void SetOcrServiceHostForTesting(const GbkText& host) { HostOverride() = host; }

// Makes a whole BMP file from a CF_DIB block by putting the 14-byte file header in front: "BM",
// the file size and the pixel offset. Empty input, or a layout whose offset can't be checked,
// gives an empty result, which the poll treats as having no picture.
ByteSet BitmapFromDib(const ByteSet& dib) {
  const size_t length = dib.size();
  if (length == 0) return {};
  // The usual block: a 40-byte header with three colour masks after it
  // (BI_BITFIELDS). The masks are dropped and the header says no compression.
  if (length >= 52 && GetLe32(dib, 0) == 40 && GetLe32(dib, 16) == 3) {
    // The output is 14 + 40 + (length - 52) = length + 2 bytes. For example, a 100 x 50 32-bit DIB
    // is 52 + 20000 = 20052 bytes; the file becomes 20054 bytes with pixels at 54 and an image
    // size of 20000. Header bytes 38 to 53 stay zero.
    ByteSet bmp(length + 2, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    PutLe32(bmp, 2, static_cast<uint32_t>(length + 2));
    PutLe32(bmp, 10, 54);
    // Copies the header's first 16 bytes (size, width, height, planes, bit count); compression and
    // image size are then rewritten.
    std::memcpy(&bmp[14], dib.data(), 16);
    PutLe32(bmp, 30, 0);
    PutLe32(bmp, 34, static_cast<uint32_t>(length - 52));
    std::memcpy(&bmp[54], dib.data() + 52, length - 52);
    return bmp;
  }
  // Any other layout (another header size, no masks, a colour table) is kept
  // whole behind a file header that points at its pixels, so the file agrees
  // with its own header.
  if (length < 16) return {};
  uint32_t headerSize = GetLe32(dib, 0);
  // The bit count is the 16-bit value at bytes 14 and 15 of the block.
  uint32_t bitCount = static_cast<unsigned char>(dib[14]) | (static_cast<unsigned char>(dib[15]) << 8);
  uint32_t compression = length >= 20 ? GetLe32(dib, 16) : 0;
  uint32_t colours = length >= 36 ? GetLe32(dib, 32) : 0;
  // A colour count of zero means a full palette at 8 bits or fewer, so 8 bits gives 256 entries.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  // For example, a 40-byte header at 8 bits with no colour count gives 14 + 40 + 256 * 4 = 1078. A
  // 40-byte header with BI_BITFIELDS (3) adds 12 bytes for its masks.
  uint64_t offset = 14ull + headerSize + (headerSize == 40 && compression == 3 ? 12 : 0) + colours * 4ull;
  // This keeps the file header from pointing past the data it is wrapped around.
  if (headerSize < 12 || offset > 14ull + length) return {};
  ByteSet bmp(14, '\0');
  bmp[0] = 'B', bmp[1] = 'M';
  PutLe32(bmp, 2, static_cast<uint32_t>(14 + length));
  PutLe32(bmp, 10, static_cast<uint32_t>(offset));
  return bmp + dib;
}

// The DIB bytes are copied while the clipboard is open, and it is closed before the conversion.
// With no CF_DIB on the clipboard the copy is empty, and so is the result.
ByteSet ReadClipboardBitmap(HWND owner) {
  OpenClipboard(owner);
  ByteSet copy;
  if (HANDLE32 h = GetClipboardData(CF_DIB)) {
    size_t length = GlobalSize(h);
    const char* p = static_cast<const char*>(GlobalLock(h));
    if (length && p) copy.assign(p, length);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return BitmapFromDib(copy);
}

// The picture present now becomes the baseline, so only a later change counts as the snapshot.
void ArmSnapshotTimer() {
  g_state->ocrClipboardBitmap = ReadClipboardBitmap(XWnd_GetHWND(g_state->mainWindow));
  XWnd_SetXCTimer(g_state->mainWindow, kSnapshotTimer, 500);
}

int StartSnapshotCapture(HELE, BOOL*) {
  g_state->pdfView->SetCurrentTool("Snapshot Tool");
  ArmSnapshotTimer();
  return 0;
}

// Returns while the clipboard still matches the baseline, so if both are empty the polling goes
// on. The first read that differs becomes the new baseline and stops the timer.
int PollSnapshotClipboard(UINT timerId, BOOL*) {
  if (timerId != kSnapshotTimer) return 0;
  ByteSet picture = ReadClipboardBitmap(XWnd_GetHWND(g_state->mainWindow));
  if (picture == g_state->ocrClipboardBitmap) return 0;
  g_state->ocrClipboardBitmap = picture;
  XWnd_KillXCTimer(g_state->mainWindow, kSnapshotTimer);
  // Something else was copied since the button was pressed: there is no
  // picture to read, and nothing goes out.
  if (picture.empty()) {
    SetStatusText("剪贴板上没有截取的图片（其间复制了别的内容），没有进行文字识别。请重新点击“截图识字”框选区域。");
    g_state->pdfView->SetCurrentTool("Hand Tool");
    return 0;
  }
  // Recognition runs on this thread, so the window waits for the request, up to its timeouts.
  OcrResult result = RecognizeImage(picture);
  // Without text the picture the user just snapped stays on the clipboard.
  if (!result.text.empty()) SetClipboardText(result.text);
  ShowOcrTextWindow(result.text, result.failure);
  // The hand tool is restored on both paths that stop the polling.
  g_state->pdfView->SetCurrentTool("Hand Tool");
  return 0;
}

// Uses two calls: the first asks for the size, counting the closing zero, and the second fills the
// buffer, whose trailing zero is then trimmed. NOCRLF keeps line breaks out. If the size call
// fails the result is empty text.
GbkText EncodeBase64(const ByteSet& bytes) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size)) return "";
  ByteSet buffer(size, '\0');
  CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, buffer.data(), &size);
  return TrimTrailingZeroBytes(buffer);
}

// ASCII letters, digits, '-', '.' and '_' pass unchanged, a space becomes '+', and every other
// byte becomes %XX. Base64's '+', '/' and '=' therefore become %2b, %2f and %3d in the lower case
// RecognizeImage asks for.
GbkText FormUrlEncode(const GbkText& text, bool upperCase) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upperCase ? kUpper : kLower;
  GbkText out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

namespace {

const char kFailureNote[] = "没有识别出文字。截取的图片仍在剪贴板上，可以稍后再试。";

struct OcrWindowContent {
  GbkText text;
  GbkText failure;
};

// The text cut to the window's bound at a character boundary.
GbkText ShownPart(const GbkText& text) {
  if (text.size() <= kMaxShownOcrBytes) return text;
  // Steps over whole characters while the next one still fits. A two-byte character that would
  // cross the bound is left out: with a bound of 5 and three two-byte characters, the cut falls at
  // 4.
  size_t end = 0;
  while (end < text.size() && end + win32::GbkCharLength(text, end) <= kMaxShownOcrBytes)
    end += win32::GbkCharLength(text, end);
  return text.substr(0, end);
}

// The context points at the OcrWindowContent that ShowOcrTextWindow built for this dialog.
void PrepareOcrWindow(HWINDOW window, void* context) {
  const OcrWindowContent& content = *static_cast<const OcrWindowContent*>(context);
  HELE edit = XC_GetObjectByID(window, 140);
  XEdit_EnableAutoWrap(edit, TRUE);
  GbkText shown = ShownPart(content.text);
  // The box says where the picture is rather than standing empty.
  if (!content.failure.empty()) shown = kFailureNote;
  XEdit_SetText(edit, WideText(AnsiToUtf16(shown)));
  // Label 139 changes only on failure or when the text was cut; otherwise it keeps the text from
  // the layout.
  GbkText headline;
  if (!content.failure.empty())
    headline = "识别失败：" + content.failure;
  else if (shown.size() < content.text.size())
    headline = "识别出的文字已复制到剪贴板，可按 Ctrl+V 粘贴（文字很长，这里只显示开头部分）。";
  if (!headline.empty()) XShapeText_SetText(XC_GetObjectByID(window, 139), WideText(AnsiToUtf16(headline)));
}

}  // namespace

// The one-argument form shows the text with no failure.
void ShowOcrTextWindow(const GbkText& text) { ShowOcrTextWindow(text, ""); }

void ShowOcrTextWindow(const GbkText& text, const GbkText& failure) {
  OcrWindowContent content{text, failure};
  RunDialog("ocrtext.xml", 0, PrepareOcrWindow, &content, true, true);
}

namespace {
// The request function RecognizeImage calls; UseOcrRequest replaces it, and passing null restores
// RequestOcr.
GbkText (*g_ocrRequest)(const GbkText& image) = RequestOcr;
}  // namespace

void UseOcrRequest(GbkText (*request)(const GbkText& image)) { g_ocrRequest = request ? request : RequestOcr; }

GbkText RecognizeImageText(const ByteSet& picture) { return RecognizeImage(picture).text; }

// Clears g_requestFailure first so that a failure left by an earlier request can't end this one. A
// replacement request that never sets it goes straight to JSON parsing.
OcrResult RecognizeImage(const ByteSet& picture) {
  JsonDocument json;
  g_requestFailure.clear();
  GbkText reply = g_ocrRequest(FormUrlEncode(EncodeBase64(picture), false));
  if (!g_requestFailure.empty()) return {"", g_requestFailure};
  if (!json.Parse(reply)) return {"", "识别服务的回复不是有效的 JSON。"};
  // The count the reply claims is only as good as the list it comes with.
  long long claimed = std::atoll(json.GetObject("['words_result_num']").ToText().c_str());
  // Reads the least of the claimed count, the real array length and kMaxOcrLines. A claim of 3
  // with 2 entries reads 2. A missing or non-numeric count gives 0 through atoll, and a negative
  // one reads nothing either.
  int lines = static_cast<int>(std::min<long long>({claimed, json.ArrayCount("['words_result']"), kMaxOcrLines}));
  GbkText text;
  for (int i = 1; i <= lines; ++i) {
    GbkText words = json.GetText("['words_result'][" + std::to_string(i - 1) + "].words");
    text += i == 1 ? words : "\r\n" + words;
  }
  if (!text.empty()) return {text, ""};
  // With no text, the service's error message is returned, with its code in full-width parentheses
  // when there is one.
  GbkText message = json.GetText("['error_msg']");
  if (!message.empty()) {
    GbkText code = json.GetText("['error_code']");
    return {"", code.empty() ? message : message + "（" + code + "）"};
  }
  return {"", "没有识别出文字。"};
}

// A token is fetched only when config rows 14 and 15 are both set; with either empty, the built-in
// token is sent.
GbkText RequestOcr(const GbkText& image) {
  GbkText clientId = ReadConfigItem(14), clientSecret = ReadConfigItem(15);
  GbkText token = !clientId.empty() && !clientSecret.empty() ? FetchOcrToken() : GbkText(QUILLET_OCR_TOKEN);
  return SendOcrRequest(token, image);
}

GbkText SendOcrRequest(const GbkText& token, const GbkText& image) {
  NameValueList form;
  form.Add("access_token", token);
  form.Add("image", image);
  NameValueList headers;
  headers.Add("Content-Type", "application/x-www-form-urlencoded");
  headers.Add("User-Agent", kAgent);
  GbkText headerBlock = headers.ToHeaderText();
  GbkText replyHeaders;
  ByteSet reply = WinInetRequest("https://" + OcrServiceHost() + "/rest/2.0/ocr/v1/general_basic", 1,
                                 form.ToFormText(), std::nullopt, nullptr, &headerBlock, &replyHeaders, true, nullptr,
                                 "", true, true, true, g_ocrTimeoutSeconds, kMaxRecognitionReplyBytes);
  // "HTTP/1.1 200 OK": the status from its tenth byte on.
  GbkText statusLine = replyHeaders.substr(0, replyHeaders.find("\r\n"));
  // For example, "HTTP/1.1 200 OK" gives "200 OK", whose first character '2' passes the check
  // below. A missing status line means no reply came back at all.
  GbkText status = statusLine.rfind("HTTP/", 0) == 0 && statusLine.size() > 9 ? statusLine.substr(9) : "";
  if (status.empty()) {
    g_requestFailure = "无法连接识别服务（连接失败、超时或证书不可信）。";
    return "";
  }
  if (status[0] != '2') {
    g_requestFailure = "识别服务返回 HTTP " + status + "。";
    return "";
  }
  // A 2xx status with an empty body is reported as incomplete or too large.
  if (reply.empty()) {
    g_requestFailure = "识别服务的回复不完整或过大。";
    return "";
  }
  // The UTF-8 reply is converted to GBK before RecognizeImage parses it as JSON.
  return TrimTrailingZeroBytes(DecodeUtf8Reply(reply, "UTF-8", "GBK"));
}

// A fetched token is stored in g_state->ocrAccessToken. A reply that isn't JSON gives empty text.
// A reply without a token shows its error description in a message box and returns the error text,
// which RequestOcr then sends as the token.
GbkText FetchOcrToken() {
  JsonDocument json;
  GbkText reply = RequestOAuthToken(ReadConfigItem(14), ReadConfigItem(15));
  if (!json.Parse(reply)) return "";
  g_state->ocrAccessToken = json.GetText("['access_token']");
  if (!g_state->ocrAccessToken.empty()) return g_state->ocrAccessToken;
  GbkText error = json.GetText("error");
  GbkText description = json.GetText("['error_description']");
  MessageBoxA(0, description.c_str(), error.c_str(), 0);
  return error;
}

GbkText RequestOAuthToken(const GbkText& clientId, const GbkText& clientSecret) {
  NameValueList form;
  form.Add("grant_type", "client_credentials");
  form.Add("client_id", clientId);
  form.Add("client_secret", clientSecret);
  NameValueList headers;
  headers.Add("User-Agent", kAgent);
  ByteSet replyBytes;
  HttpRequest("https://" + OcrServiceHost() + "/oauth/2.0/token", 1, form.ToFormText(), "", nullptr,
              headers.ToHeaderText(), nullptr, true, "", "", "", "", "", g_ocrTimeoutSeconds, nullptr, nullptr,
              &replyBytes, true, true, "", true, kMaxTokenReplyBytes);
  // The reply is cut at its first zero byte.
  return replyBytes.substr(0, std::strlen(replyBytes.c_str()));
}
