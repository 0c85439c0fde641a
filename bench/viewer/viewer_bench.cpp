// Viewer speed and memory:
//  - opening a 200-page atlas and showing page 1 through the host;
//  - drawing one whole A3 page at 150 % (144 dpi) in one piece and as the
//    viewer's tiles, against `mutool draw` doing the same in the same run;
//  - peak memory while paging through a 2,000-page atlas;
//  - drawing with the pencil over a 150 % A3 page that holds 200
//    annotations: the time of each repaint of the changed region;
//  - one more annotation on that page, drawn anew;
//  - saving a 200-page atlas with 500 annotations, against `mutool clean`
//    of the same file in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QMouseEvent>

#include "annotation_store.h"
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

// Annotations of every kind the tools make, spread over a page.
viewer::AnnotationDraft BenchAnnotation(int i, QSizeF page) {
  viewer::AnnotationDraft draft;
  double x = 40 + (i * 97) % std::max(1, int(page.width() - 160)), y = 40 + (i * 53) % std::max(1, int(page.height() - 120));
  draft.style.color = QColor(255, 0, 0);
  draft.style.width = 1.5f;
  switch (i % 5) {
    case 0:
      draft.type = PDF_ANNOT_SQUARE;
      draft.rect = QRectF(x, y, 80, 40);
      break;
    case 1:
      draft.type = PDF_ANNOT_LINE;
      draft.paths = {{QPointF(x, y), QPointF(x + 90, y + 30)}};
      break;
    case 2:
      draft.type = PDF_ANNOT_INK;
      draft.paths = {{QPointF(x, y), QPointF(x + 20, y + 25), QPointF(x + 40, y), QPointF(x + 60, y + 25)}};
      break;
    case 3:
      draft.type = PDF_ANNOT_CIRCLE;
      draft.rect = QRectF(x, y, 60, 60);
      break;
    default:
      draft.type = PDF_ANNOT_FREE_TEXT;
      draft.rect = QRectF(x, y, 120, 20);
      draft.contents = QStringLiteral("Note %1 批注").arg(i);
      break;
  }
  return draft;
}

// A copy of the 200-page atlas with `total` annotations spread round-robin
// over its first `pages` pages (one page only: just that page is written).
std::string AnnotatedAtlas(const char* name, int pages, int total) {
  std::string path = kFolder + "/" + name;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return path;
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(Atlas("atlas200.pdf"), result, error);
  if (!doc) return {};
  for (int i = 0; i < total; ++i) {
    int page = i % pages;
    if (!viewer::AnnotationStore::Add(*doc, page, BenchAnnotation(i / pages, doc->PageSize(page)), error))
      std::fprintf(stderr, "annotation %d: %s\n", i, error.c_str());
  }
  bool ok = pages == 1 ? doc->SavePages(path, {0}, error) : doc->SaveAs(path, error);
  if (!ok) std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), error.c_str());
  return path;
}

// Each mouse move of the pencil over the page, until its repaint is done.
void BM_PencilRepaintOnA3PageWith200Annotations(benchmark::State& state) {
  std::string path = AnnotatedAtlas("a3-200-annotations.pdf", 1, 200);
  ViewerWindow& viewer = Viewer();
  viewer.Open(path);
  viewer.host.Invoke(5, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(150)});
  viewer.host.Invoke(7, AxHost::kPropertyPut, "0T", {AxVariant::FromText("Pencil Tool")});
  if (viewer.WaitRendered() < 0) state.SkipWithError("the page never appeared");
  auto pageView = reinterpret_cast<MorvaneCorePageViewFn>(dlsym(viewer.library, "MorvaneCoreTest_PageView"));
  auto* view = static_cast<QAbstractScrollArea*>(pageView(native::WindowWidget(viewer.window)));
  QWidget* viewport = view->viewport();
  auto send = [&](QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  // The page after the window is rendered ahead once the window is
  // complete; its tiles arriving would repaint everything, so they come first.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QPointF at(200, 200);
  send(QEvent::MouseButtonPress, at);
  QApplication::processEvents();
  std::vector<double> times;
  int step = 0;
  for (auto _ : state) {
    ++step;
    at = QPointF(200 + (step * 3) % 700, 200 + 150 * std::sin(step / 20.0));
    QElapsedTimer timer;
    timer.start();
    send(QEvent::MouseMove, at);
    QApplication::processEvents();  // the repaint of what the stroke changed
    double ms = timer.nsecsElapsed() / 1e6;
    state.SetIterationTime(ms / 1000);
    times.push_back(ms);
  }
  // Let go outside the page's text: the stroke becomes an annotation once.
  send(QEvent::MouseButtonRelease, at);
  std::sort(times.begin(), times.end());
  auto quantile = [&](double q) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, size_t(q * times.size()))]; };
  state.counters["median_ms"] = quantile(0.5);
  state.counters["p99_ms"] = quantile(0.99);
  state.counters["worst_ms"] = times.empty() ? 0.0 : times.back();
  state.counters["over_8ms"] = double(std::count_if(times.begin(), times.end(), [](double t) { return t >= 8; }));
  viewer.host.Invoke(7, AxHost::kPropertyPut, "0T", {AxVariant::FromText("Hand Tool")});
  viewer.host.Invoke(22, AxHost::kMethod, "");
}
BENCHMARK(BM_PencilRepaintOnA3PageWith200Annotations)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(500);

// One more annotation on a page that holds 200: the undo step, the page's
// appearances brought up to date, and the page drawn anew at 150 %.
void BM_AddAnnotationToA3PageWith200(benchmark::State& state) {
  std::string path = AnnotatedAtlas("a3-200-annotations.pdf", 1, 200);
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(path, result, error);
  if (!doc) {
    state.SkipWithError(error.c_str());
    return;
  }
  fz_context* ctx = viewer::MupdfContext::Instance().Clone();
  float scale = 144.0f / 72.0f;
  QSize size = (doc->PageSize(0) * scale).toSize();
  int i = 0;
  for (auto _ : state) {
    if (!viewer::AnnotationStore::Add(*doc, 0, BenchAnnotation(i++, doc->PageSize(0)), error))
      state.SkipWithError(error.c_str());
    QImage image = doc->Render(ctx, 0, scale, 0, QRect(QPoint(), size), nullptr);
    benchmark::DoNotOptimize(image.bits());
  }
  viewer::MupdfContext::DropContext(ctx);
}
BENCHMARK(BM_AddAnnotationToA3PageWith200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Opening the annotated atlas, one more change, saving it whole.
void BM_SaveAtlasWith500Annotations(benchmark::State& state) {
  std::string path = AnnotatedAtlas("atlas200-500-annotations.pdf", 200, 500);
  std::string out = kFolder + "/saved-by-viewer.pdf";
  for (auto _ : state) {
    viewer::OpenResult result;
    std::string error;
    auto doc = viewer::PdfDocument::Open(path, result, error);
    if (!doc || !viewer::AnnotationStore::Add(*doc, 0, BenchAnnotation(7, doc->PageSize(0)), error) ||
        !doc->SaveAs(out, error))
      state.SkipWithError(error.c_str());
  }
  struct stat st {};
  if (stat(out.c_str(), &st) == 0) state.counters["file_MB"] = st.st_size / 1048576.0;
}
BENCHMARK(BM_SaveAtlasWith500Annotations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MutoolCleanAtlasWith500Annotations(benchmark::State& state) {
  std::string path = AnnotatedAtlas("atlas200-500-annotations.pdf", 200, 500);
  std::string out = kFolder + "/cleaned-by-mutool.pdf";
  std::string command = "mutool clean '" + path + "' '" + out + "' 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("mutool clean failed");
  struct stat st {};
  if (stat(out.c_str(), &st) == 0) state.counters["file_MB"] = st.st_size / 1048576.0;
}
BENCHMARK(BM_MutoolCleanAtlasWith500Annotations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
