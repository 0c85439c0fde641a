// UI and system helpers: the status line, texts of edit and shape-text
// elements, file existence, COM start-up, opening in the shell, the open and
// save file dialogs and a few window routines. Texts are GBK.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"
#include "platform/win32/win_types.h"
#include "platform/xcgui/xcgui_import.h"

// Left, top (screen coordinates of the outer rectangle), width, height.
struct WindowBounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

using WindowHandleList = std::vector<HWND>;

// Element 13 of the main window; looked up at every call.
void SetStatusText(const GbkText& text);
void SetEditText(HELE element, const GbkText& text);
// The HVAC/power build puts its own edit setter in place of SetEditText.
void UseEditTextSetter(void (*setter)(HELE element, const GbkText& text));
GbkText GetEditText(HELE element);
void SetShapeText(HXCGUI element, const GbkText& text);
bool FileExists(const GbkText& path);
void InitCom();
void UninitCom();
void ShellOpen(const GbkText& target);

// A left-out argument takes its default: the current directory, "打开文件" /
// "保存文件", "所有文件(*.*)|*.*" / "TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*".
// The filter alternates descriptions and patterns, separated by "|"; an
// empty filter gives a dialog without filters. Unless keepDirectory, the
// current directory is the same afterwards as before. "" on cancel.
GbkText ShowOpenFileDialog(HWND owner, const std::optional<GbkText>& initialFolder = std::nullopt,
                           const std::optional<GbkText>& title = std::nullopt,
                           const std::optional<GbkText>& filter = std::nullopt, bool keepDirectory = false);
GbkText ShowSaveFileDialog(HWND owner, const std::optional<GbkText>& initialFolder = std::nullopt,
                           const std::optional<GbkText>& title = std::nullopt,
                           const GbkText& defaultFileName = "",
                           const std::optional<GbkText>& filter = std::nullopt, int filterIndex = 1,
                           bool keepDirectory = false);

HWND GetForegroundWindowHandle();
GbkText GetWindowTextOf(HWND window);
WindowBounds GetWindowBounds(HWND window);
// Replaces list with the parent's child windows of the class (all classes
// when the name is blank; compared without regard to ASCII case); parent 0
// means the top-level windows. Returns the number found.
int EnumChildWindowsByClass(HWND parent, WindowHandleList& list, const GbkText& className = "");
bool MoveWindowPartial(HWND window, std::optional<int> left = std::nullopt, std::optional<int> top = std::nullopt,
                       std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt);
