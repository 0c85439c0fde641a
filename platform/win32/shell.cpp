#include "platform/win32/shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstring>
#include <set>

#include "platform/win32/codepage.h"
#include "platform/win32/module.h"

namespace win32 {
namespace {

std::function<bool(const std::string&)>& Handler() {
  static std::function<bool(const std::string&)> handler;
  return handler;
}

}  // namespace

// Process and thread handles handed out by CreateProcessA.
std::set<HANDLE32>& OpenHandles() {
  static std::set<HANDLE32> handles;
  return handles;
}

namespace {

bool LooksLikeUrl(const std::string& target) {
  size_t colon = target.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(target[i])) && target[i] != '+' && target[i] != '-' &&
        target[i] != '.')
      return false;
  return true;
}

// 42 opened, 2 missing file, 31 no application.
uint32_t Open(const std::string& gbkTarget) {
  QUrl url;
  if (LooksLikeUrl(gbkTarget)) {
    url = QUrl(QString::fromStdString(GbkToUtf8(gbkTarget)), QUrl::TolerantMode);
  } else {
    QString path = QString::fromStdString(NativePath(gbkTarget));
    if (!QFileInfo::exists(path)) return 2;
    url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  }
  if (!url.isValid()) return 2;
  if (Handler()) return Handler()(url.toString().toStdString()) ? 42 : 31;
  if (!QCoreApplication::instance()) return 31;
  return QDesktopServices::openUrl(url) ? 42 : 31;
}

}  // namespace

void SetShellOpenForTesting(std::function<bool(const std::string&)> handler) { Handler() = std::move(handler); }

}  // namespace win32

uint32_t ShellExecuteA(HWND, const char* verb, const char* file, const char* parameters, const char* directory,
                       int) {
  if (!file || !*file) return 2;
  std::string v = verb ? verb : "";
  if (!v.empty() && v != "open" && v != "explore") return 31;
  std::string target = file;
  if (parameters && *parameters && !win32::LooksLikeUrl(target)) {
    // A program with parameters.
    QString program = QString::fromStdString(win32::NativePath(target));
    QStringList args = QProcess::splitCommand(QString::fromStdString(win32::GbkToUtf8(parameters)));
    QString dir = directory && *directory ? QString::fromStdString(win32::NativePath(directory)) : QString();
    return QProcess::startDetached(program, args, dir) ? 42 : 2;
  }
  return win32::Open(target);
}

BOOL SHGetSpecialFolderPathA(HWND, char* path, int csidl, BOOL create) {
  if (!path) return FALSE;
  path[0] = 0;
  QString folder;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case CSIDL_PERSONAL: folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    case CSIDL_APPDATA: folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); break;
    default: return FALSE;
  }
  if (folder.isEmpty()) folder = QDir::homePath();
  // Desktops without a desktop folder keep those files in the home folder
  // (the XDG user-dirs rule); Windows always has one, so callers never
  // expect a failure here.
  if (!create && (csidl == CSIDL_DESKTOP || csidl == CSIDL_DESKTOPDIRECTORY) && !QFileInfo::exists(folder))
    folder = QDir::homePath();
  if (!QFileInfo::exists(folder)) {
    if (!create) return FALSE;
    QDir().mkpath(folder);
  }
  std::string windows = win32::WindowsPath(folder.toStdString());
  if (windows.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, windows.c_str(), windows.size() + 1);
  return TRUE;
}

BOOL CreateProcessA(const char* application, char* commandLine, void*, void*, BOOL, DWORD, void*,
                    const char* currentDirectory, STARTUPINFOA*, PROCESS_INFORMATION* info) {
  static DWORD nextId = 1000;
  std::string line = commandLine ? commandLine : "";
  std::string app = application ? application : "";
  if (info) *info = PROCESS_INFORMATION{0, 0, 0, 0};
  bool ok = false;
  const std::string explorer = "explorer.exe ";
  if (app.empty() && line.size() > explorer.size() &&
      win32::Utf8ToGbk(QString::fromStdString(line.substr(0, explorer.size())).toLower().toStdString()) == explorer) {
    ok = win32::Open(line.substr(explorer.size())) > 32;
  } else {
    QStringList parts = QProcess::splitCommand(QString::fromStdString(win32::GbkToUtf8(line)));
    QString program = !app.empty() ? QString::fromStdString(win32::NativePath(app))
                      : parts.isEmpty() ? QString()
                                        : QString::fromStdString(win32::NativePath(win32::Utf8ToGbk(parts.takeFirst().toStdString())));
    if (!app.empty() && !parts.isEmpty()) parts.removeFirst();
    QString dir = currentDirectory && *currentDirectory
                      ? QString::fromStdString(win32::NativePath(currentDirectory))
                      : QString();
    qint64 pid = 0;
    ok = !program.isEmpty() && QProcess::startDetached(program, parts, dir, &pid);
  }
  if (ok && info) {
    DWORD id = nextId++;
    *info = PROCESS_INFORMATION{0x00400000u + id * 4, 0x00500000u + id * 4, id, id};
    win32::OpenHandles().insert(info->hProcess);
    win32::OpenHandles().insert(info->hThread);
  }
  return ok ? TRUE : FALSE;
}

DWORD WaitForInputIdle(HANDLE32, DWORD) { return 0; }

BOOL CloseHandle(HANDLE32 handle) { return win32::OpenHandles().erase(handle) ? TRUE : FALSE; }
