// Resident memory while paging continuously, in a process of its own:
//   xvfb-run -a bin/viewer_paging_memory [FILE [PAGE [COUNT]]]
// Shows FILE (default: the 2,000-page atlas of make_test_pdfs.py --bench)
// fitted to the width of a 1280 x 900 window and goes from PAGE (from 1)
// one page on at a time, waiting for each to be drawn whole, COUNT pages
// (default 2,000; past the last page it starts again at the first).
// Prints the resident memory before opening, the highest seen after any
// page, the process's peak (VmHWM) and the memory at the end.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "viewer_host.h"

namespace {

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

std::string DefaultAtlas() {
  const std::string folder = "/tmp/quillet-viewer-bench";
  std::string path = folder + "/atlas2000.pdf";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::string command = std::string("/usr/bin/python3 ") + MAKE_TEST_PDFS + " " + folder + " --bench";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the atlases\n");
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string path = argc > 1 ? argv[1] : DefaultAtlas();
  int first = argc > 2 ? std::max(1, std::atoi(argv[2])) - 1 : 0;
  int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2000;
  ViewerWindow viewer;
  if (!viewer.Create(1280, 900)) {
    std::fprintf(stderr, "no viewer control: %s\n", viewer.host.LastError().c_str());
    return 1;
  }
  QApplication::processEvents();
  long before = StatusKb("VmRSS:");
  viewer.Open(path);
  viewer.host.Invoke(5, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(2)});  // fit width
  AxVariant pages = viewer.host.Invoke(2, AxHost::kPropertyGet, "");
  int pageCount = static_cast<int>(pages.ToInt());
  if (pageCount <= 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  long highest = 0;
  int failed = 0;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) {
    viewer.host.Invoke(3, AxHost::kPropertyPut, "0I", {AxVariant::FromInt((first + i) % pageCount)});
    if (viewer.WaitRendered() < 0) ++failed;
    highest = std::max(highest, StatusKb("VmRSS:"));
  }
  double seconds = timer.elapsed() / 1000.0;
  std::printf("%s: %d pages from page %d in %.1f s (%d not drawn in time)\n", path.c_str(), count, first + 1, seconds,
              failed);
  std::printf("resident memory: %.1f MB before opening, highest %.1f MB while paging, peak %.1f MB, %.1f MB at the end\n",
              before / 1024.0, highest / 1024.0, StatusKb("VmHWM:") / 1024.0, StatusKb("VmRSS:") / 1024.0);
  viewer.host.Invoke(22, AxHost::kMethod, "");
  return 0;
}
