// MessageBoxA over Qt's message boxes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define MB_YESNOCANCEL 0x3
#define MB_YESNO 0x4
#define MB_ICONHAND 0x10
#define MB_ICONQUESTION 0x20
#define MB_ICONEXCLAMATION 0x30
#define MB_ICONWARNING 0x30
#define MB_ICONASTERISK 0x40
#define MB_TASKMODAL 0x2000
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Texts are GBK. Returns the button chosen (IDOK, ...). Without a display the
// text goes to stderr and IDOK is returned.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

namespace win32 {

// What a message box showed (texts in GBK).
struct MessageBoxRecord {
  HWND owner = 0;
  std::string text;
  std::string caption;
  UINT type = 0;
  std::vector<std::string> buttons;  // captions given in place of the standard ones
};

// MessageBoxA whose buttons carry the given captions (GBK) in place of the
// standard ones, in the order of the type's buttons (MB_YESNOCANCEL: yes, no,
// cancel); missing captions keep the standard ones. Same results.
int MessageBoxWithButtons(HWND owner, const std::string& text, const std::string& caption, UINT type,
                          const std::vector<std::string>& buttons);

// Test entry point: while set, every message box is answered by the handler
// (given what it would show) instead of being shown.
void SetMessageBoxAnswerForTesting(std::function<int(const MessageBoxRecord&)> handler);

}  // namespace win32
