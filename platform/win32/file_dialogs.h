// The open-file and save-file dialogs (Qt's file dialog) with Windows'
// calls, and the current directory they may change. Texts and paths are GBK,
// paths Windows-style.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win_types.h"

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HMODULE hInstance;
  const char* lpstrFilter;  // pairs of description and pattern, each ending in a zero byte, then one more
  char* lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; set to the filter chosen
  char* lpstrFile;     // in: the initial name; out: the chosen path
  DWORD nMaxFile;
  char* lpstrFileTitle;  // out: the chosen file's name
  DWORD nMaxFileTitle;
  const char* lpstrInitialDir;
  const char* lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  const char* lpstrDefExt;
  intptr_t lCustData;
  void* lpfnHook;
  const char* lpTemplateName;
};

// TRUE when the user chose a file; FALSE on cancel or when the buffer is too
// small. Unless OFN_NOCHANGEDIR, a choice makes its folder the current
// directory. With OFN_ALLOWMULTISELECT the buffer receives the folder, then
// each file name, each followed by a zero byte, then one more zero byte
// (a single choice gives the full path as without the flag).
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);

BOOL SetCurrentDirectoryA(const char* path);

namespace win32 {

// What a file dialog showed (GBK texts).
struct FileDialogRecord {
  bool save = false;
  HWND owner = 0;
  std::string title;
  std::string initialDir;
  std::string fileName;  // the name in the name box
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  int filterIndex = 1;
  DWORD flags = 0;
  std::string defaultExtension;
};

// The answer of a test: the chosen paths (GBK, Windows-style; more than one
// for multi-select) or nullopt for cancel.
using FileDialogAnswer = std::optional<std::vector<std::string>>;

// Test entry point: while set, every file dialog is answered by the handler
// instead of being shown.
// The dialog's filter lines (UTF-8) for description/pattern pairs: "name
// (patterns)", without repeating patterns the description already ends with
// in brackets, as in "PDF文件(*.pdf)".
std::vector<std::string> DialogNameFilters(const std::vector<std::pair<std::string, std::string>>& gbkFilters);

void SetFileDialogAnswerForTesting(std::function<FileDialogAnswer(const FileDialogRecord&)> handler);

}  // namespace win32
