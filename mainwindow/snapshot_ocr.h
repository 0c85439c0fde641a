// Snapshot OCR: a picture the viewer's snapshot tool puts on the clipboard
// is sent to the OCR service and the recognised text goes to the clipboard
// and into a window.
#pragma once
#include "core/text.h"
#include "platform/xcgui/xcgui_import.h"

int StartSnapshotCapture(HELE element, BOOL* handled);
void ArmSnapshotTimer();
// The clipboard's CF_DIB picture as BMP file bytes, or empty.
ByteSet ReadClipboardBitmap(HWND owner);
// The same from CF_DIB bytes.
ByteSet BitmapFromDib(const ByteSet& dib);
int PollSnapshotClipboard(UINT timerId, BOOL* handled);
// The recognised lines joined by CR LF, or empty.
GbkText RecognizeImageText(const ByteSet& picture);
// The same with the reason when there is no text: the service could not be
// reached, answered with an HTTP error or an error reply, sent no JSON, or
// found no lines.
struct OcrResult {
  GbkText text;
  GbkText failure;  // empty when text is not
};
OcrResult RecognizeImage(const ByteSet& picture);
GbkText EncodeBase64(const ByteSet& bytes);
GbkText FormUrlEncode(const GbkText& text, bool upperCase);
GbkText RequestOcr(const GbkText& image);
// The recognition request itself with a given access token.
GbkText SendOcrRequest(const GbkText& token, const GbkText& image);
// The HVAC/power build puts its own request in place of RequestOcr.
void UseOcrRequest(GbkText (*request)(const GbkText& image));
GbkText FetchOcrToken();
GbkText RequestOAuthToken(const GbkText& clientId, const GbkText& clientSecret);
void ShowOcrTextWindow(const GbkText& text);
// With a failure, the window says "识别失败：" and the reason instead of
// announcing text on the clipboard. Very long texts are shown cut short.
void ShowOcrTextWindow(const GbkText& text, const GbkText& failure);
// At most this many bytes of text are shown in the window.
constexpr size_t kMaxShownOcrBytes = 64u << 10;
// At most this many lines are read from a reply.
constexpr int kMaxOcrLines = 10000;

// The OCR service's host: the build's, or the one a test sets ("" restores).
GbkText OcrServiceHost();
void SetOcrServiceHostForTesting(const GbkText& host);
// Seconds each phase of an OCR request may take (connect, send, receive);
// a request ends by their sum. 0 restores the program's own.
void SetOcrTimeoutForTesting(int seconds);
