/*
 * Two helpers for the start-up benchmark, built with Qt: PaintOnce renders a window's widget into
 * a pixmap once, and WaitViewerSettled runs the viewer library's wait function on the viewer
 * window's widget, giving -1 when the library, the symbol or the widget is missing.
 */
#include <dlfcn.h>
#include <link.h>

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/viewer/morvane_core.h"
#include "platform/win32/native/native_window.h"
#include "platform/xcgui/xcgui_testing.h"

void PaintOnce(uint32_t window) {
  if (QWidget* widget = XCT_Widget(window)) widget->grab();
}

int WaitViewerSettled(uint32_t viewerWindow, int timeoutMs) {
  // The control was loaded by the host from the class registry: find it
  // among the loaded libraries.
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, MORVANE_CORE_FILE_NAME)) return 0;
        *static_cast<std::string*>(found) = info->dlpi_name;
        return 1;
      },
      &path);
  // RTLD_NOLOAD returns a handle only to a library already loaded and raises its reference count,
  // which the dlclose below drops again.
  void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto wait = library ? reinterpret_cast<MorvaneCoreWaitRenderedFn>(dlsym(library, "MorvaneCoreTest_WaitRendered"))
                      : nullptr;
  QWidget* host = native::WindowWidget(viewerWindow);
  int painted = wait && host ? wait(host, timeoutMs) : -1;
  if (library) dlclose(library);
  return painted;
}
