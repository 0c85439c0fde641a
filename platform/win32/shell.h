// The shell: opening files, folders and addresses with the user's default
// application, special folders, and starting processes. Texts are GBK,
// paths Windows-style.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/win_types.h"

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define STARTF_USESHOWWINDOW 0x00000001

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a

// Result above 32: started; 2: the file does not exist; 31: nothing could
// open it.
uint32_t ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                       const char* directory, int showCommand);

// The folder's path (Windows-style, no trailing "\") into path (MAX_PATH).
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int csidl, BOOL create);

struct STARTUPINFOA {
  DWORD cb;
  char* lpReserved;
  char* lpDesktop;
  char* lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE32 hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE32 hProcess;
  HANDLE32 hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// "explorer.exe <target>" opens the rest of the line (blanks included) with
// its default application; any other command line starts that program.
BOOL CreateProcessA(const char* application, char* commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const char* currentDirectory, STARTUPINFOA* startup, PROCESS_INFORMATION* info);
// Started processes count as ready at once: 0.
DWORD WaitForInputIdle(HANDLE32 process, DWORD milliseconds);
// Releases a process or thread handle of CreateProcessA (FALSE for others).
BOOL CloseHandle(HANDLE32 handle);

namespace win32 {

// Test entry point: while set, every open (ShellExecuteA, "explorer.exe")
// goes to the handler with the URL it would open (file:// for paths)
// instead of the desktop; its result tells whether it opened.
void SetShellOpenForTesting(std::function<bool(const std::string& url)> handler);

}  // namespace win32
