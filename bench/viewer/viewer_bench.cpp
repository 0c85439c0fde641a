// Viewer speed and memory:
//  - opening a 200-page atlas and showing page 1 through the host;
//  - drawing one whole A3 page at 150 % (144 dpi) in one piece and as the
//    viewer's tiles, against `mutool draw` doing the same in the same run;
//  - peak memory while paging through a 2,000-page atlas.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>

#include "pdf_document.h"
#include "tile_renderer.h"
#include "viewer_host.h"

namespace {

const std::string kFolder = "/tmp/quillet-viewer-bench";

std::string Atlas(const char* name) {
  std::string path = kFolder + "/" + name;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::string command = std::string("/usr/bin/python3 ") + MAKE_TEST_PDFS + " " + kFolder + " --bench";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the atlases\n");
  }
  return path;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

ViewerWindow& Viewer() {
  static ViewerWindow* viewer = [] {
    auto* v = new ViewerWindow;
    if (!v->Create(1280, 900)) std::fprintf(stderr, "no viewer control: %s\n", v->host.LastError().c_str());
    return v;
  }();
  return *viewer;
}

void BM_OpenAtlasAndShowFirstPage(benchmark::State& state) {
  std::string path = Atlas("atlas200.pdf");
  ViewerWindow& viewer = Viewer();
  for (auto _ : state) {
    viewer.Open(path);
    if (viewer.WaitRendered() < 0) state.SkipWithError("page 1 never appeared");
  }
  viewer.host.Invoke(22, AxHost::kMethod, "");
}
BENCHMARK(BM_OpenAtlasAndShowFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Open, display list and draw of a whole page, as `mutool draw` does it.
void BM_DrawA3PageAt150Percent(benchmark::State& state) {
  std::string path = Atlas("atlas200.pdf");
  fz_context* ctx = viewer::MupdfContext::Instance().Clone();
  for (auto _ : state) {
    viewer::OpenResult result;
    std::string error;
    auto doc = viewer::PdfDocument::Open(path, result, error);
    QSizeF size = doc->PageSize(0);
    float scale = 144.0f / 72.0f;
    QImage image = doc->Render(ctx, 0, scale, 0, QRect(0, 0, int(size.width() * scale), int(size.height() * scale)),
                               nullptr);
    benchmark::DoNotOptimize(image.bits());
  }
  viewer::MupdfContext::DropContext(ctx);
}
BENCHMARK(BM_DrawA3PageAt150Percent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The viewer's own way: the page as 512-pixel tiles on the render threads.
void BM_TileA3PageAt150Percent(benchmark::State& state) {
  std::string path = Atlas("atlas200.pdf");
  viewer::TileRenderer renderer;
  uint64_t id = 0;
  for (auto _ : state) {
    viewer::OpenResult result;
    std::string error;
    std::shared_ptr<viewer::PdfDocument> doc(viewer::PdfDocument::Open(path, result, error).release());
    renderer.SetDocument(doc, ++id);
    float scale = 144.0f / 72.0f;
    QSize size = (doc->PageSize(0) * scale).toSize();
    std::vector<viewer::TileRenderer::Job> jobs;
    int t = viewer::TileRenderer::kTileSize;
    for (int row = 0; row * t < size.height(); ++row)
      for (int col = 0; col * t < size.width(); ++col)
        jobs.push_back({{id, 0, int(scale * 10000), 0, col, row}, scale, QRect(col * t, row * t, t, t) & QRect(QPoint(), size)});
    renderer.Request(std::move(jobs));
    while (renderer.Pending() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  renderer.SetDocument(nullptr, 0);
}
BENCHMARK(BM_TileA3PageAt150Percent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_MutoolDrawA3PageAt150Percent(benchmark::State& state) {
  std::string path = Atlas("atlas200.pdf");
  std::string command = "mutool draw -q -r 144 -o /dev/null -F pnm '" + path + "' 1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("mutool draw failed");
  }
}
BENCHMARK(BM_MutoolDrawA3PageAt150Percent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Page2000AtlasMemory(benchmark::State& state) {
  std::string path = Atlas("atlas2000.pdf");
  ViewerWindow& viewer = Viewer();
  for (auto _ : state) {
    viewer.Open(path);
    viewer.host.Invoke(5, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(2)});
    for (int page : {0, 1, 2, 250, 500, 999, 1500, 1998, 1999}) {
      viewer.host.Invoke(3, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(page)});
      viewer.WaitRendered();
    }
  }
  state.counters["VmHWM_MB"] = StatusKb("VmHWM:") / 1024.0;
  state.counters["VmRSS_MB"] = StatusKb("VmRSS:") / 1024.0;
  viewer.host.Invoke(22, AxHost::kMethod, "");
}
BENCHMARK(BM_Page2000AtlasMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
