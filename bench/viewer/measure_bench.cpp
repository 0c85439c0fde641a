// Search and magnifier speed:
//    viewer_measure_bench [FILE [PAGE]] [benchmark flags]
//  FILE is searched and its page PAGE (from 1) magnified; without them a
//  1,000-page text PDF is searched and an A3 drawing sheet magnified.
//  - the viewer's background search for a word the file lacks (the whole
//    document) and for one it has (time to the first hits): 3 threads,
//    the document open and the file in the OS cache (warm), each search
//    opening its own copies of the file;
//  - the same: MuPDF in-process on 1 thread, opening the file each time
//    (warm file cache), each page's text made and searched;
//  - `mutool draw -F txt | grep`: a whole process on 1 thread started each
//    time (cold process, warm file cache), the text written through a pipe;
//  - one magnifier frame: a 200 x 200 pixel glass at twice the zoom over
//    the page shown at 150 %.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "bench_arguments.h"
#include "pdf_document.h"
#include "text_search.h"

namespace {

const std::string kFolder = "/tmp/quillet-viewer-bench";
std::string g_file;  // argument 1
int g_page = 0;      // argument 2, from 0 here

std::string File(const char* name, const char* script) {
  std::string path = kFolder + "/" + name;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::string command = std::string("/usr/bin/python3 ") + script + " " + kFolder + " --bench";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", name);
  }
  return path;
}

std::string SearchFile() { return g_file.empty() ? File("text1000.pdf", MAKE_MEASURE_PDFS) : g_file; }
std::string DrawingFile() { return g_file.empty() ? File("atlas200.pdf", MAKE_TEST_PDFS) : g_file; }

std::shared_ptr<viewer::PdfDocument> OpenShared(const std::string& path) {
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(path, result, error);
  return std::shared_ptr<viewer::PdfDocument>(doc.release());
}

// Runs one search as the search window does; returns the milliseconds to
// the first hits (or -1) and sets `total` to the whole search's.
double TimedSearch(std::shared_ptr<viewer::PdfDocument> doc, const char* word, double& total, int& hits) {
  viewer::BackgroundSearch search;
  double first = -1;
  QEventLoop loop;
  QElapsedTimer timer;
  QObject::connect(&search, &viewer::BackgroundSearch::Progress, [&](int newHits) {
    if (newHits > 0 && first < 0) first = timer.nsecsElapsed() / 1e6;
  });
  QObject::connect(&search, &viewer::BackgroundSearch::Finished, &loop, &QEventLoop::quit);
  timer.start();
  search.Start(doc, QString::fromUtf8(word), {}, 0);
  if (search.Running()) loop.exec();
  total = timer.nsecsElapsed() / 1e6;
  hits = search.HitCount();
  return first;
}

void BM_SearchAbsentWordIn1000Pages(benchmark::State& state) {
  auto doc = OpenShared(SearchFile());
  if (!doc) return state.SkipWithError("cannot open the file");
  double total = 0;
  int hits = 0;
  for (auto _ : state) {
    TimedSearch(doc, "zyxwvut", total, hits);
    state.SetIterationTime(total / 1000);
  }
  state.counters["hits"] = hits;
  state.SetLabel("viewer: " + std::to_string(viewer::BackgroundSearch::kWorkers) + " threads, warm");
}
BENCHMARK(BM_SearchAbsentWordIn1000Pages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_SearchFirstHitsIn1000Pages(benchmark::State& state) {
  auto doc = OpenShared(SearchFile());
  if (!doc) return state.SkipWithError("cannot open the file");
  state.SetLabel("viewer: " + std::to_string(viewer::BackgroundSearch::kWorkers) + " threads, warm");
  double total = 0, first = 0;
  int hits = 0;
  for (auto _ : state) {
    first = TimedSearch(doc, "钢筋混凝土", total, hits);
    state.SetIterationTime(first / 1000);
  }
  state.counters["whole_ms"] = total;
  state.counters["hits"] = hits;
}
BENCHMARK(BM_SearchFirstHitsIn1000Pages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// MuPDF's own text search of every page, in this process on one thread.
int MupdfSearchAll(fz_context* ctx, const std::string& path, const char* needle) {
  int hits = 0;
  fz_document* doc = nullptr;
  fz_page* page = nullptr;
  fz_stext_page* text = nullptr;
  fz_var(doc);
  fz_var(page);
  fz_var(text);
  fz_var(hits);
  fz_try(ctx) {
    doc = &pdf_open_document(ctx, path.c_str())->super;
    int count = fz_count_pages(ctx, doc);
    for (int i = 0; i < count; ++i) {
      page = fz_load_page(ctx, doc, i);
      text = fz_new_stext_page_from_page(ctx, page, nullptr);
      fz_quad quads[16];
      hits += fz_search_stext_page(ctx, text, needle, nullptr, quads, 16);
      fz_drop_stext_page(ctx, text);
      text = nullptr;
      fz_drop_page(ctx, page);
      page = nullptr;
    }
  }
  fz_always(ctx) {
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) { hits = -1; }
  return hits;
}

void BM_MupdfSearchAbsentWordInProcess(benchmark::State& state) {
  std::string path = SearchFile();
  viewer::ContextHold context = viewer::MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  int hits = 0;
  for (auto _ : state) hits = MupdfSearchAll(ctx, path, "zyxwvut");
  state.counters["hits"] = hits;
  state.SetLabel("MuPDF in-process: 1 thread, opens the file each time");
}
BENCHMARK(BM_MupdfSearchAbsentWordInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MutoolTextGrep1000Pages(benchmark::State& state) {
  std::string path = SearchFile();
  std::string command = "mutool draw -q -F txt -o - '" + path + "' 2>/dev/null | grep -c zyxwvut >/dev/null";
  for (auto _ : state) std::system(command.c_str());  // grep's status 1 (no match) is the expected answer
  state.SetLabel("mutool | grep: a process on 1 thread, cold process");
}
BENCHMARK(BM_MutoolTextGrep1000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MagnifierFrameA3At150Percent(benchmark::State& state) {
  auto doc = OpenShared(DrawingFile());
  if (!doc) return state.SkipWithError("cannot open the drawing");
  // 150 % on a 96 dpi screen, magnified twice; the glass follows a path
  // across the sheet.
  const float scale = 1.5f * 96 / 72 * 2;
  fz_context* ctx = viewer::MupdfContext::Instance().Base();
  doc->Render(ctx, g_page, scale, 0, QRect(0, 0, 200, 200), nullptr);  // the page's drawing list, as on screen
  int step = 0;
  for (auto _ : state) {
    int x = 200 + (step * 37) % 2800, y = 200 + (step * 23) % 1900;
    ++step;
    QImage glass = doc->Render(ctx, g_page, scale, 0, QRect(x, y, 200, 200), nullptr);
    benchmark::DoNotOptimize(glass);
  }
}
BENCHMARK(BM_MagnifierFrameA3At150Percent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) { return RunPageBenchmarks<QCoreApplication>(argc, argv, g_file, g_page); }
