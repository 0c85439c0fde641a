// The font dialog (Qt's QFontDialog) and the picture-preview variants of the
// file dialogs, with the few device-context calls that size a font. Texts
// are GBK.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/win32/clipboard.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/win_types.h"

typedef HANDLE32 HDC;

#define LOGPIXELSY 90
#ifndef GPTR
#define GPTR 0x0040
#endif

#define LF_FACESIZE 32
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1

#define CF_SCREENFONTS 0x00000001
#define CF_PRINTERFONTS 0x00000002
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100
#define CF_LIMITSIZE 0x00002000
#define CF_FORCEFONTEXIST 0x00010000
#define REGULAR_FONTTYPE 0x0400

struct LOGFONTA {
  LONG lfHeight;  // negative: the character height in pixels
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

struct CHOOSEFONTA {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LOGFONTA* lpLogFont;  // in (CF_INITTOLOGFONTSTRUCT) and out
  int iPointSize;       // out: tenths of a point
  DWORD Flags;
  COLORREF rgbColors;   // in (CF_EFFECTS) and out
  intptr_t lCustData;
  void* lpfnHook;
  const char* lpTemplateName;
  HMODULE hInstance;
  char* lpszStyle;
  WORD nFontType;
  WORD reserved;
  int nSizeMin;  // with CF_LIMITSIZE
  int nSizeMax;
};

// TRUE when the user chose a font; FALSE on cancel.
BOOL ChooseFontA(CHOOSEFONTA* choice);

// The file dialogs with a preview of the picture under the cursor; the
// same structure and results as GetOpenFileNameA / GetSaveFileNameA.
BOOL GetOpenFileNamePreview(OPENFILENAMEA* ofn);
BOOL GetOpenFileNamePreviewA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNamePreviewA(OPENFILENAMEA* ofn);

// The screen's device context: only its resolution can be asked here.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
// a * b / c rounded half away from zero; -1 when c is 0 or on overflow.
int MulDiv(int a, int b, int c);

namespace win32 {

// What a font dialog showed.
struct FontDialogRecord {
  HWND owner = 0;
  LOGFONTA logFont{};  // the initial font (zeros without CF_INITTOLOGFONTSTRUCT)
  DWORD flags = 0;
  COLORREF color = 0;
  int sizeMin = 0;
  int sizeMax = 0;
};

// A test's choice: the font as the dialog writes it back.
struct FontDialogAnswer {
  LOGFONTA logFont{};
  int pointSizeTenths = 0;
  COLORREF color = 0;
};

// Test entry point: while set, every font dialog is answered by the handler
// (nullopt: cancel) instead of being shown.
void SetFontDialogAnswerForTesting(std::function<std::optional<FontDialogAnswer>(const FontDialogRecord&)> handler);

// True while a preview variant of a file dialog is running on this thread.
bool FileDialogHasPreview();

}  // namespace win32
