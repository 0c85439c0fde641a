/*
 * Holds the Windows and UI-kit glue: shape and edit texts (converted through AnsiToUtf16), COM
 * start and stop, shell opening, the open and save dialogs, and window queries. Both dialogs share
 * RunFileDialog. It turns a "|"-separated filter into the double-zero list the common dialog
 * reads, fills an OPENFILENAMEA, and puts the current directory back unless asked to keep it.
 * Child-window enumeration passes the list and the class filter to its callback in a LocalAlloc
 * block, whose size the callback checks. SetEditText can be redirected to a setter installed by
 * UseEditTextSetter.
 */
#include "core/ui_helpers.h"

#include <cstring>
#include <string>

#include "core/program_state.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"

namespace {

constexpr int kStatusLineId = 13;
constexpr DWORD kFileBufferSize = 512;

// "a|b|c" -> "a\0b\0c\0\0"; nullopt when there are no parts. A "|" is only a
// separator where a character starts (never the second byte of a GBK pair).
std::optional<std::string> ConvertFilter(const GbkText& filter) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < filter.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(filter[i]);
    // A multi-byte GBK character is copied whole, so its trailing byte is never read as "|".
    if (size_t n = win32::GbkCharLength(filter, i); n > 1) {
      part.append(filter, i, n);
      i += n - 1;
    } else if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += filter[i];
    }
  }
  // A trailing empty part is dropped, but empty parts between separators are kept: "a||b" gives a,
  // an empty part, and b.
  if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const auto& p : parts) {
    out += p;
    out.push_back('\0');
  }
  // The extra zero ends the list.
  out.push_back('\0');
  return out;
}

std::string CurrentDirectoryText() {
  DWORD needed = GetCurrentDirectoryA(0, nullptr);
  // The first call's count includes the terminating zero; one more byte is added.
  std::string buffer(needed + 1, '\0');
  DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  buffer.resize(std::min<size_t>(n, buffer.size()));
  return std::string(buffer.c_str());
}

struct EnumBlock {
  WindowHandleList* list;
  const std::string* filter;
};

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

BOOL CollectByClass(HWND hwnd, LPARAM lParam) {
  auto block = reinterpret_cast<HLOCAL>(lParam);
  // Enumeration stops unless the handle is non-zero and the block is exactly the EnumBlock size.
  if (hwnd == 0 || LocalSize(block) != sizeof(EnumBlock)) return FALSE;
  EnumBlock data;
  std::memcpy(&data, block, sizeof data);
  char name[50] = {0};
  GetClassNameA(hwnd, name, sizeof name);
  // An empty filter takes every child; otherwise class names are compared ignoring ASCII case
  // only. The class name buffer holds 50 bytes, so longer names are cut.
  if (data.filter->empty() || AsciiLower(*data.filter) == AsciiLower(name)) data.list->push_back(hwnd);
  return TRUE;
}

GbkText RunFileDialog(bool save, HWND owner, const std::optional<GbkText>& initialFolder, const GbkText& title,
                      const GbkText& defaultName, const GbkText& filter, int filterIndex, bool keepDirectory) {
  std::string kept = CurrentDirectoryText();
  std::optional<std::string> filterList = ConvertFilter(filter);
  std::string custom;  // an empty text, not null
  std::string file(kFileBufferSize + 1, '\0');
  // Only the save dialog starts with a name. The name is cut to 511 bytes, and the zeroed rest of
  // the buffer ends it.
  if (save) std::memcpy(file.data(), defaultName.data(), std::min<size_t>(defaultName.size(), kFileBufferSize - 1));
  std::string fileTitle(kFileBufferSize, ' ');
  std::string defExt;
  // A missing or empty folder falls back to the directory saved in kept.
  std::string initial = initialFolder && !initialFolder->empty() ? *initialFolder : kept;

  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = 76;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filterList ? filterList->c_str() : nullptr;
  ofn.lpstrCustomFilter = custom.data();
  // A filter index of 0 is sent as 1, the first pair. The open dialog always starts on the first
  // pair.
  ofn.nFilterIndex = save ? static_cast<DWORD>(filterIndex == 0 ? 1 : filterIndex) : 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = kFileBufferSize;
  ofn.lpstrFileTitle = fileTitle.data();
  ofn.nMaxFileTitle = kFileBufferSize;
  ofn.lpstrInitialDir = initial.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = 0;
  ofn.lpstrDefExt = save ? defExt.c_str() : nullptr;
  BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  // The dialog can change the current directory, so unless keepDirectory is set the saved one is
  // restored.
  if (!keepDirectory) SetCurrentDirectoryA(kept.c_str());
  // Cancel or failure gives empty text.
  return ok ? GbkText(file.c_str()) : GbkText();
}

}  // namespace

void SetStatusText(const GbkText& text) {
  // Without a state, the status element is looked up under window 0.
  HXCGUI status = XC_GetObjectByID(g_state ? g_state->mainWindow : 0, kStatusLineId);
  ByteSet wide = AnsiToUtf16(text);
  XShapeText_SetText(status, WideText(wide));
  XShape_Redraw(status);
}

void SetShapeText(HXCGUI element, const GbkText& text) {
  ByteSet wide = AnsiToUtf16(text);
  XShapeText_SetText(element, WideText(wide));
  XShape_Redraw(element);
}

namespace {
void (*g_editTextSetter)(HELE, const GbkText&) = nullptr;
}  // namespace

void UseEditTextSetter(void (*setter)(HELE element, const GbkText& text)) { g_editTextSetter = setter; }

void SetEditText(HELE element, const GbkText& text) {
  // An installed setter replaces the kit path entirely, including the redraw.
  if (g_editTextSetter) {
    g_editTextSetter(element, text);
    return;
  }
  ByteSet wide = AnsiToUtf16(text);
  XEdit_SetText(element, WideText(wide));
  XEle_RedrawEle(element, TRUE);
}

GbkText GetEditText(HELE element) {
  int n = XEdit_GetLength(element);
  if (n < 0) n = 0;
  ByteSet buffer(static_cast<size_t>(2 * n + 2), '\0');
  // The kit counts the buffer in characters; 2n + 2 is more than enough.
  XEdit_GetText(element, reinterpret_cast<WCHAR*>(buffer.data()), n + 1);
  return Utf16ToAnsi(buffer);
}

// Only a result of exactly 1 counts as existing.
bool FileExists(const GbkText& path) { return PathFileExistsA(path.c_str()) == 1; }

void InitCom() { CoInitialize(nullptr); }
void UninitCom() { CoUninitialize(); }

void ShellOpen(const GbkText& target) { ShellExecuteA(0, "open", target.c_str(), "", "", SW_SHOWNORMAL); }

GbkText ShowOpenFileDialog(HWND owner, const std::optional<GbkText>& initialFolder,
                           const std::optional<GbkText>& title, const std::optional<GbkText>& filter,
                           bool keepDirectory) {
  return RunFileDialog(false, owner, initialFolder, title.value_or("打开文件"), "",
                       filter.value_or("所有文件(*.*)|*.*"), 1, keepDirectory);
}

GbkText ShowSaveFileDialog(HWND owner, const std::optional<GbkText>& initialFolder,
                           const std::optional<GbkText>& title, const GbkText& defaultFileName,
                           const std::optional<GbkText>& filter, int filterIndex, bool keepDirectory) {
  return RunFileDialog(true, owner, initialFolder, title.value_or("保存文件"), defaultFileName,
                       filter.value_or("TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*"), filterIndex, keepDirectory);
}

HWND GetForegroundWindowHandle() { return GetForegroundWindow(); }

GbkText GetWindowTextOf(HWND window) {
  int n = GetWindowTextLengthA(window);
  // One more byte holds the zero, and c_str cuts the text there.
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(window, buffer.data(), n + 1);
  return GbkText(buffer.c_str());
}

WindowBounds GetWindowBounds(HWND window) {
  RECT r{0, 0, 0, 0};
  // A failed query gives all-zero bounds.
  if (!GetWindowRect(window, &r)) return WindowBounds{};
  return WindowBounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int EnumChildWindowsByClass(HWND parent, WindowHandleList& list, const GbkText& className) {
  list.clear();
  // A class name made only of blanks counts as no filter, which matches every child.
  size_t first = className.find_first_not_of(' ');
  std::string filter = first == std::string::npos ? std::string() : className;
  HLOCAL block = LocalAlloc(LMEM_ZEROINIT, sizeof(EnumBlock));
  if (!block) return 0;
  EnumBlock data{&list, &filter};
  std::memcpy(block, &data, sizeof data);
  BOOL ok = EnumChildWindows(parent, CollectByClass, reinterpret_cast<LPARAM>(block));
  // The block holds pointers to the caller's list and filter. It is freed after EnumChildWindows
  // returns, since the callback only runs during that call.
  LocalFree(block);
  // A failed enumeration returns 0, though handles may already be in the list.
  return ok ? static_cast<int>(list.size()) : 0;
}

bool MoveWindowPartial(HWND window, std::optional<int> left, std::optional<int> top, std::optional<int> width,
                       std::optional<int> height) {
  RECT r{0, 0, 0, 0};
  GetWindowRect(window, &r);
  // Each value left out keeps its current value from the window rectangle. For example, giving
  // only width 300 keeps the position and the height.
  return MoveWindow(window, left.value_or(r.left), top.value_or(r.top), width.value_or(r.right - r.left),
                    height.value_or(r.bottom - r.top), TRUE) != FALSE;
}
