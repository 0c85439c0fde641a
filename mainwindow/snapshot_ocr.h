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
GbkText RecognizeImageText(const ByteSet& picture);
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

// The OCR service's host: the build's, or the one a test sets ("" restores).
GbkText OcrServiceHost();
void SetOcrServiceHostForTesting(const GbkText& host);
