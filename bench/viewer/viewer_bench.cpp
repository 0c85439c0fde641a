// Viewer speed:
//    viewer_bench [FILE [PAGE]] [benchmark flags]      (under xvfb-run -a)
//  FILE and PAGE (from 1) choose the drawing the page benchmarks draw;
//  without them a heavy A3 drawing sheet is made (make_heavy_drawing.py:
//  40,000 strokes, hatching, 800 labels).
//  - the page at 150 % (144 dpi) as the viewer's tiles on N render threads
//    (document opened, display list made once, tiles drawn), against
//    `mutool draw -B 512 -T N` (a whole process: opening, list, bands of
//    512 rows on N threads) in the same iteration: ratio per iteration;
//  - the page in one piece in-process (open document, page not cached),
//    against MuPDF's own in-process render of it (load, display list,
//    draw, as mutool does) in the same iteration: ratio per iteration;
//  - how long a key press waits while the page renders in the viewer;
//  - opening a 200-page atlas and showing page 1 through the host;
//  - drawing one whole A3 page at 150 % (144 dpi) in one piece and as the
//    viewer's tiles, against `mutool draw` doing the same in the same run;
//  (memory while paging: viewer_paging_memory, a process of its own)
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
#include <cstring>
#include <vector>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>

#include "bench_arguments.h"
#include "annotation_store.h"
#include "pdf_document.h"
#include "tile_renderer.h"
#include "viewer_host.h"

namespace {

const std::string kFolder = "/tmp/quillet-viewer-bench";
std::string g_file;  // the drawing of the page benchmarks (argument 1)
int g_page = 0;      // its page, from 0 (argument 2 counts from 1)
constexpr int kThreads = 4;
constexpr float kScale = 144.0f / 72.0f;  // 150 % on a 96 dpi screen

std::string Atlas(const char* name) {
  std::string path = kFolder + "/" + name;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::string command = std::string("/usr/bin/python3 ") + MAKE_TEST_PDFS + " " + kFolder + " --bench";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the atlases\n");
  }
  return path;
}

std::string Drawing() {
  if (!g_file.empty()) return g_file;
  std::string path = kFolder + "/heavy-a3.pdf";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::system(("mkdir -p " + kFolder).c_str());
    std::string command = std::string("/usr/bin/python3 ") + MAKE_HEAVY_DRAWING + " " + path + " 3";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the heavy drawing\n");
  }
  return path;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void RatioCounters(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  state.counters["ours_ms_median"] = Median(ours);
  state.counters["ref_ms_median"] = Median(theirs);
  state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = Median(ratios);
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The whole page as the view asks for it: every tile, row by row.
std::vector<viewer::TileRenderer::Job> PageJobs(uint64_t id, int page, QSize size) {
  std::vector<viewer::TileRenderer::Job> jobs;
  QSize tile = viewer::TileRenderer::TileSize(size);
  int tw = tile.width(), th = tile.height();
  for (int row = 0; row * th < size.height(); ++row)
    for (int col = 0; col * tw < size.width(); ++col)
      jobs.push_back({{id, page, int(kScale * 10000), 0, col, row}, kScale,
                      QRect(col * tw, row * th, tw, th) & QRect(QPoint(), size)});
  return jobs;
}

// Tiles on kThreads threads against mutool's bands on as many.
void BM_TilesAgainstMutoolBanded(benchmark::State& state) {
  std::string path = Drawing();
  viewer::TileRenderer renderer(nullptr, kThreads);
  std::string command = "mutool draw -q -B 512 -T " + std::to_string(kThreads) +
                        " -r 144 -o /dev/null -F pnm '" + path + "' " + std::to_string(g_page + 1) + " 2>/dev/null";
  std::vector<double> ours, theirs;
  uint64_t id = 0;
  auto mutool = [&] {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("mutool draw failed");
    theirs.push_back(Ms(start));
  };
  int round = 0;
  for (auto _ : state) {
    // Which side goes first alternates, so that neither has the other's
    // warm caches (or a busy machine's lull) to itself.
    if (round % 2) mutool();
    auto start = std::chrono::steady_clock::now();
    viewer::OpenResult result;
    std::string error;
    std::shared_ptr<viewer::PdfDocument> doc(viewer::PdfDocument::Open(path, result, error).release());
    if (!doc) {
      state.SkipWithError("cannot open the drawing");
      break;
    }
    // As in the view: the display list counts against the tiles' budget.
    doc->SetCacheBudget(renderer.Budget(), ++id);
    renderer.SetDocument(doc, id);
    renderer.Request(PageJobs(id, g_page, (doc->PageSize(g_page) * kScale).toSize()));
    renderer.WaitIdle();
    ours.push_back(Ms(start));
    renderer.SetDocument(nullptr, 0);
    doc.reset();
    if (round++ % 2 == 0) mutool();
  }
  RatioCounters(state, ours, theirs);
  state.counters["tiles"] = double(renderer.CachedTiles());
}
BENCHMARK(BM_TilesAgainstMutoolBanded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// MuPDF's own render of a page, as mutool draws one: load, list, draw.
fz_pixmap* MupdfPage(fz_context* ctx, fz_document* doc, int number) {
  fz_page* page = nullptr;
  fz_display_list* list = nullptr;
  fz_pixmap* pix = nullptr;
  fz_var(page);
  fz_var(list);
  fz_var(pix);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, number);
    list = fz_new_display_list_from_page(ctx, page);
    pix = fz_new_pixmap_from_display_list(ctx, list, fz_scale(kScale, kScale), fz_device_rgb(ctx), 0);
  }
  fz_always(ctx) {
    fz_drop_display_list(ctx, list);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) { pix = nullptr; }
  return pix;
}

// One piece in-process against MuPDF's in-process render, both with the
// document open and the page not cached.
void BM_PageAgainstMupdfInProcess(benchmark::State& state) {
  std::string path = Drawing();
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(path, result, error);
  viewer::ContextHold context = viewer::MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  fz_document* theirDoc = nullptr;
  fz_var(theirDoc);
  fz_try(ctx) { theirDoc = &pdf_open_document(ctx, path.c_str())->super; }
  fz_catch(ctx) { theirDoc = nullptr; }
  if (!doc || !theirDoc) {
    state.SkipWithError("cannot open the drawing");
    return;
  }
  QRect whole(QPoint(), (doc->PageSize(g_page) * kScale).toSize());
  std::vector<double> ours, theirs;
  auto mupdf = [&] {
    auto start = std::chrono::steady_clock::now();
    fz_pixmap* pix = MupdfPage(ctx, theirDoc, g_page);
    theirs.push_back(Ms(start));
    if (!pix) state.SkipWithError("MuPDF could not draw the page");
    fz_drop_pixmap(ctx, pix);
  };
  int round = 0;
  for (auto _ : state) {
    if (round % 2) mupdf();  // the sides take turns to go first
    doc->TrimCaches();
    auto start = std::chrono::steady_clock::now();
    QImage image = doc->Render(ctx, g_page, kScale, 0, whole, nullptr);
    benchmark::DoNotOptimize(image.bits());
    ours.push_back(Ms(start));
    if (round++ % 2 == 0) mupdf();
  }
  RatioCounters(state, ours, theirs);
  fz_drop_document(ctx, theirDoc);
}
BENCHMARK(BM_PageAgainstMupdfInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

ViewerWindow& Viewer() {
  static ViewerWindow* viewer = [] {
    auto* v = new ViewerWindow;
    if (!v->Create(1280, 900)) std::fprintf(stderr, "no viewer control: %s\n", v->host.LastError().c_str());
    return v;
  }();
  return *viewer;
}

// Notes when key presses reach the view and when the view next paints.
struct KeyWatch : QObject {
  QElapsedTimer clock;
  double pressedAt = -1, paintedAt = -1;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && pressedAt < 0) pressedAt = clock.nsecsElapsed() / 1e6;
    if (event->type() == QEvent::Paint && pressedAt >= 0 && paintedAt < 0) paintedAt = clock.nsecsElapsed() / 1e6;
    return false;
  }
};

// Arrow keys pressed every 15 ms for 1.5 s from opening the drawing at
// 150 % on its page (display list and tiles of a heavy page under way, the
// thumbnail panel open): the time from each press being posted to the
// view's repaint showing it (the press handled, the page scrolled).
void BM_KeyPressWhileHeavyPageRenders(benchmark::State& state) {
  std::string path = Drawing();
  ViewerWindow& viewer = Viewer();
  auto pageView = reinterpret_cast<MorvaneCorePageViewFn>(dlsym(viewer.library, "MorvaneCoreTest_PageView"));
  auto* view = static_cast<QAbstractScrollArea*>(pageView(native::WindowWidget(viewer.window)));
  KeyWatch watch;
  view->installEventFilter(&watch);
  view->viewport()->installEventFilter(&watch);
  std::vector<double> answered;
  int whileRendering = 0;
  for (auto _ : state) {
    viewer.Open(path);
    viewer.host.Invoke(123, AxHost::kMethod, "0T", {AxVariant::FromText("Pages")});
    viewer.host.Invoke(5, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(150)});
    viewer.host.Invoke(3, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(g_page)});
    QElapsedTimer since;
    since.start();
    for (int i = 0; since.elapsed() < 1500; ++i) {
      watch.clock.start();
      watch.pressedAt = watch.paintedAt = -1;
      Qt::Key key = i % 2 ? Qt::Key_Up : Qt::Key_Down;
      QApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
      QApplication::postEvent(view, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
      while (watch.paintedAt < 0 && watch.clock.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 1);
      answered.push_back(watch.paintedAt < 0 ? 2000 : watch.paintedAt);
      // Whether tiles were still missing then (asked after the timing).
      if (viewer.WaitRendered(0) < 0) ++whileRendering;
      QElapsedTimer pause;
      pause.start();
      while (pause.elapsed() < 15) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    viewer.host.Invoke(123, AxHost::kMethod, "0T", {AxVariant::FromText("Pages")});
  }
  view->removeEventFilter(&watch);
  view->viewport()->removeEventFilter(&watch);
  std::sort(answered.begin(), answered.end());
  state.counters["keys"] = double(answered.size());
  state.counters["keys_while_rendering"] = whileRendering;
  state.counters["median_ms"] = Median(answered);
  state.counters["worst_ms"] = answered.empty() ? 0 : answered.back();
  state.counters["over_50ms"] = double(std::count_if(answered.begin(), answered.end(), [](double t) { return t > 50; }));
  viewer.host.Invoke(22, AxHost::kMethod, "");
}
BENCHMARK(BM_KeyPressWhileHeavyPageRenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
  bool ok = pages == 1 ? doc->SavePages(path, {0}, error, &viewer::CopyPageAnnotations) : doc->SaveAs(path, error);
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
  viewer::ContextHold context = viewer::MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  float scale = 144.0f / 72.0f;
  QSize size = (doc->PageSize(0) * scale).toSize();
  int i = 0;
  for (auto _ : state) {
    if (!viewer::AnnotationStore::Add(*doc, 0, BenchAnnotation(i++, doc->PageSize(0)), error))
      state.SkipWithError(error.c_str());
    QImage image = doc->Render(ctx, 0, scale, 0, QRect(QPoint(), size), nullptr);
    benchmark::DoNotOptimize(image.bits());
  }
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

int main(int argc, char** argv) { return RunPageBenchmarks<QApplication>(argc, argv, g_file, g_page); }
