// Shared by the benchmark and the screenshot tool: a window with the
// control in it, made through the host as the program makes it.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <QWidget>
#include <memory>
#include <string>

#include "axhost.h"
#include "gbk_text.h"
#include "morvane_core.h"
#include "native_window.h"

// Holds the main widget, the host, the control's window and the loaded library; Create has to
// succeed first, since Open and WaitRendered both use host and library.
struct ViewerWindow {
  std::unique_ptr<QWidget> main;
  AxHost host;
  HWND window = 0;
  void* library = nullptr;

  bool Create(int width, int height) {
    char exe[4096] = {0};
    // The library is looked up in the executable's own folder: readlink writes no terminating
    // zero, so n bounds the string, and the text from the last '/' on is cut off.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder(exe, n > 0 ? n : 0);
    folder = folder.substr(0, folder.rfind('/'));
    library = dlopen((folder + "/" MORVANE_CORE_FILE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // Registration runs before CreateControlWindow asks for the control by its class id.
    reinterpret_cast<int32_t (*)()>(dlsym(library, "DllRegisterServer"))();
    main = std::make_unique<QWidget>();
    main->resize(width, height);
    window = host.CreateControlWindow(native::RegisterWindow(main.get()), MORVANE_CORE_CLASS_ID, 0, 0, width,
                                      height, 0);
    main->show();
    return host.HasControl();
  }

  void Open(const std::string& utf8Path) {
    // Invoke 22 runs before every open; the benchmarks also call it when they finish with a
    // document.
    host.Invoke(22, AxHost::kMethod, "");
    QString p = QString::fromStdString(utf8Path);
    // The path reaches the control as GBK text, converted from UTF-8 through QString's UTF-16.
    std::string gbk = axhost::Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(p.utf16()), p.size()));
    host.Invoke(15, AxHost::kMethod, "0T0T", {AxVariant::FromText(gbk), AxVariant::FromText("")});
  }

  // A negative result is what callers treat as not drawn in time; a timeout of 0 only asks.
  int WaitRendered(int timeoutMs = 30000) {
    auto fn = reinterpret_cast<MorvaneCoreWaitRenderedFn>(dlsym(library, "MorvaneCoreTest_WaitRendered"));
    return fn(native::WindowWidget(window), timeoutMs);
  }
};
