#include "platform/win32/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/native_name.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"

namespace win32 {
namespace {

// An installed program runs in a program folder of the user's own, which its
// launcher names in QUILLET_PROGRAM_FOLDER; the program file and the libraries
// stay where they were installed.
std::string& FolderOverride() {
  static std::string folder = [] {
    const char* named = std::getenv("QUILLET_PROGRAM_FOLDER");
    if (!named || !*named) return std::string();
    std::string dir(named);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return WindowsPath(dir);
  }();
  return folder;
}

std::string ExecutablePathUtf8() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Libraries opened through LoadLibraryA or BindExport, by 32-bit handle.
struct Modules {
  std::mutex lock;
  std::map<HMODULE, void*> byHandle;
  std::map<std::string, void*> byFile;  // BindExport's libraries, by file name
  HMODULE next = 0x10000000;
};
Modules& modules() {
  static Modules m;
  return m;
}

bool FileExistsUtf8(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NativePath(std::string_view gbkWindowsPath) {
  std::string utf8 = nativename::UnescapeBytes(GbkToUtf8(gbkWindowsPath));
  for (char& c : utf8)
    if (c == '\\') c = '/';
  // Doubled separators from folder + "\" + "\name" joins mean one separator.
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

std::string WindowsPath(std::string_view linuxPath) {
  std::string p = nativename::EscapeBytes(linuxPath);
  for (char& c : p)
    if (c == '/') c = '\\';
  return Utf8ToGbk(p);
}

std::string ProgramFolder() {
  if (!FolderOverride().empty()) return FolderOverride();
  std::string dir = DirName(ExecutablePathUtf8());
  if (dir == "/") return "";
  return WindowsPath(dir);
}

std::string CurrentDirectory() {
  char buf[PATH_MAX + 1];
  if (!getcwd(buf, sizeof buf)) return {};
  std::string dir(buf);
  if (dir == "/") return "";
  return WindowsPath(dir);
}

void SetProgramFolderForTesting(const std::string& gbkFolder) { FolderOverride() = gbkFolder; }

void FatalExit(const std::string& gbkMessage) {
  std::fprintf(stderr, "%s\n", GbkToUtf8(gbkMessage).c_str());
  std::fflush(stderr);
  MessageBoxA(0, gbkMessage.c_str(), "", 0x10);
  ExitProcess(1);
}

void* BindExport(const char* dllFileName, const char* exportName) {
  void* library = nullptr;
  {
    Modules& m = modules();
    std::lock_guard<std::mutex> guard(m.lock);
    auto found = m.byFile.find(dllFileName);
    if (found != m.byFile.end()) {
      library = found->second;
    } else {
      std::string name = GbkToUtf8(dllFileName);
      std::string candidates[] = {DirName(ExecutablePathUtf8()) + "/" + name,
                                  NativePath(CurrentDirectory()) + "/" + name};
      for (const std::string& path : candidates) {
        if (!FileExistsUtf8(path)) continue;
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library) break;
        std::fprintf(stderr, "%s\n", dlerror());
      }
      if (library) m.byFile[dllFileName] = library;
    }
  }
  void* fn = library ? dlsym(library, exportName) : nullptr;
  if (!fn) {
    char text[1024];
    std::snprintf(text, sizeof text, "无法找到指定DLL库文件“%s”中的输出命令“%s”",
                  GbkToUtf8(dllFileName).c_str(), exportName);
    FatalExit(Utf8ToGbk(text));
  }
  return fn;
}

}  // namespace win32

DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string path;
  if (!win32::FolderOverride().empty()) {
    std::string exe = win32::ExecutablePathUtf8();
    path = win32::FolderOverride() + "\\" + win32::WindowsPath(exe.substr(exe.rfind('/') + 1));
  } else {
    path = win32::WindowsPath(win32::ExecutablePathUtf8());
  }
  DWORD n = static_cast<DWORD>(path.size()) < size - 1 ? static_cast<DWORD>(path.size()) : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return n;
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
  std::string dir = win32::CurrentDirectory();
  if (!buffer || size <= dir.size()) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

BOOL PathFileExistsA(const char* path) {
  if (!path || !*path) return FALSE;
  return win32::FileExistsUtf8(win32::NativePath(path)) ? TRUE : FALSE;
}

DWORD GetFileAttributesA(const char* path) {
  if (!path || !*path) return INVALID_FILE_ATTRIBUTES;
  const std::string native = win32::NativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if ((st.st_mode & 0222) == 0 || ::access(native.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

HMODULE LoadLibraryA(const char* path) {
  if (!path || !*path) return 0;
  std::string native = win32::NativePath(path);
  if (native.find('/') == std::string::npos) {
    // A bare file name: the program folder, the current directory, then the
    // system's own library folders.
    std::string inProgram = win32::DirName(win32::ExecutablePathUtf8()) + "/" + native;
    if (win32::FileExistsUtf8(inProgram))
      native = inProgram;
    else if (win32::FileExistsUtf8("./" + native))
      native = "./" + native;
  }
  void* lib = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 0;
  win32::Modules& m = win32::modules();
  std::lock_guard<std::mutex> guard(m.lock);
  HMODULE h = m.next;
  m.next += 0x10000;
  m.byHandle[h] = lib;
  return h;
}

void* GetProcAddress(HMODULE module, const char* name) {
  win32::Modules& m = win32::modules();
  void* lib;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    auto found = m.byHandle.find(module);
    if (found == m.byHandle.end()) return nullptr;
    lib = found->second;
  }
  return name ? dlsym(lib, name) : nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  win32::Modules& m = win32::modules();
  std::lock_guard<std::mutex> guard(m.lock);
  auto found = m.byHandle.find(module);
  if (found == m.byHandle.end()) return FALSE;
  dlclose(found->second);
  m.byHandle.erase(found);
  return TRUE;
}

// Linux has no 8.3 names: the short form of an existing path is the path.
DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size) {
  if (!longPath || !PathFileExistsA(longPath)) return 0;
  size_t n = std::strlen(longPath);
  if (!shortPath || size <= n) return static_cast<DWORD>(n + 1);
  std::memcpy(shortPath, longPath, n + 1);
  return static_cast<DWORD>(n);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
