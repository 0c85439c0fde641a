// Start of the architecture program on the demo folder: from process start
// to the settled paint, the main window shown with both trees filled and
// every tile of the default document's pages on screen drawn, and the
// memory in use then. Prints the times; run it a few times.
//   bench-startup <demo folder>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/catalog_database.h"
#include "catalog/workbook_import.h"
#include "core/log.h"
#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/main_window.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"

// Renders a window once into a picture, and waits until the viewer control
// has drawn every tile of what it shows (-1: it did not in time)
// (paint_once.cpp, compiled as UTF-8 for Qt's headers).
void PaintOnce(uint32_t window);
int WaitViewerSettled(uint32_t viewerWindow, int timeoutMs);

namespace {

// Seconds since this process started (from /proc, in clock ticks).
double SecondsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = s.rfind(')');
  std::string rest = s.substr(close + 2);
  unsigned long long start = 0;
  // Field 22 is the start time; rest begins at field 3.
  char* p = rest.data();
  for (int field = 3; field < 22; ++field) p = std::strchr(p, ' ') + 1;
  start = std::strtoull(p, nullptr, 10);
  double startSeconds = static_cast<double>(start) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream uptime("/proc/uptime");
  double up = 0;
  uptime >> up;
  return up - startSeconds;
}

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

long MaxRssKb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <demo folder>\n", argv[0]);
    return 2;
  }
  double begin = NowMs();
  win32::SetProgramFolderForTesting(win32::WindowsPath(std::filesystem::absolute(argv[1]).string()));
  CreateGlobals();
  EnsureXcguiDll();
  double globals = NowMs();
  PrepareStart();
  double catalog = NowMs();
  ShowMainWindow();
  // Let the window paint once (into a picture; encoding it as a file is no
  // part of the start).
  PaintOnce(g_state->mainWindow);
  double shown = NowMs();
  int tiles = g_state->viewerWindow ? WaitViewerSettled(g_state->viewerWindow, 30000) : -1;
  double settled = NowMs();
  double inMain = settled - begin;
  double total = SecondsSinceProcessStart() * 1000.0;
  std::printf("start to settled paint: %.0f ms (process start), %.0f ms (from main); peak memory %.1f MB\n", total,
              inMain, MaxRssKb() / 1024.0);
  std::printf("  globals and kit %.0f ms, catalog and workbook %.0f ms, window shown %.0f ms, "
              "document's tiles drawn %.0f ms (%d tiles)\n",
              globals - begin, catalog - globals, shown - catalog, settled - shown, tiles);
  std::fflush(stdout);
  std::_Exit(0);
}
