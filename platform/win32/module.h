// Files, folders and libraries as Windows code sees them.
//
// Paths in the program are Windows-style GBK texts ("\" separators). The
// program folder and the current directory are handed out in that form
// (a Linux folder /opt/q becomes \opt\q), and every function here that takes
// a path maps it back (GBK -> UTF-8 or the name's own bytes, "\" -> "/").
#pragma once
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
BOOL PathFileExistsA(const char* path);
// INVALID_FILE_ATTRIBUTES for a missing path; FILE_ATTRIBUTE_READONLY when
// the file or folder cannot be written: no write permission bit at all (as
// "chmod a-w" marks it, which holds even for the superuser) or none for us.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
DWORD GetFileAttributesA(const char* path);
HMODULE LoadLibraryA(const char* path);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size);
void Sleep(DWORD milliseconds);

namespace win32 {

// GBK Windows-style path -> Linux path bytes, and back. Names are UTF-8 on
// Linux; bytes of a name that are not (GBK names from Windows archives) go
// through the texts as characters of their own (platform/native_name.h), so
// every folder the program lives in maps back to its own bytes.
std::string NativePath(std::string_view gbkWindowsPath);
std::string WindowsPath(std::string_view linuxPath);

// Folder of the running program (GBK, Windows-style, no trailing "\").
std::string ProgramFolder();
std::string CurrentDirectory();

// Resolves an export of a library loaded by file name: from the folder of the
// running program when the file is there, else from the current directory.
// A missing library or export ends the program with the binding message.
void* BindExport(const char* dllFileName, const char* exportName);

// Test entry point: makes ProgramFolder (and GetModuleFileNameA) report
// another folder; an empty text restores the real one. Library binding keeps
// using the real program folder.
void SetProgramFolderForTesting(const std::string& gbkFolder);

// Shows a fatal error (stderr and a message box) and ends the process.
[[noreturn]] void FatalExit(const std::string& gbkMessage);

}  // namespace win32
