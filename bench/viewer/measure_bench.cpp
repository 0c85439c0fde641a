// Search and magnifier speed:
//  - the background search of a 1,000-page text PDF for a word it lacks
//    (the whole document) and for one it has (time to the first hits),
//    against `mutool draw -F txt` piped through grep in the same run;
//  - one magnifier frame: a 200 x 200 pixel glass at twice the zoom over
//    an A3 drawing page shown at 150 %.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "pdf_document.h"
#include "text_search.h"

namespace {

const std::string kFolder = "/tmp/quillet-viewer-bench";

std::string File(const char* name, const char* script) {
  std::string path = kFolder + "/" + name;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::string command = std::string("/usr/bin/python3 ") + script + " " + kFolder + " --bench";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", name);
  }
  return path;
}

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
  auto doc = OpenShared(File("text1000.pdf", MAKE_MEASURE_PDFS));
  if (!doc) return state.SkipWithError("no text1000.pdf");
  double total = 0;
  int hits = 0;
  for (auto _ : state) {
    TimedSearch(doc, "zyxwvut", total, hits);
    state.SetIterationTime(total / 1000);
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_SearchAbsentWordIn1000Pages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_SearchFirstHitsIn1000Pages(benchmark::State& state) {
  auto doc = OpenShared(File("text1000.pdf", MAKE_MEASURE_PDFS));
  if (!doc) return state.SkipWithError("no text1000.pdf");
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

void BM_MutoolTextGrep1000Pages(benchmark::State& state) {
  std::string path = File("text1000.pdf", MAKE_MEASURE_PDFS);
  std::string command = "mutool draw -q -F txt -o - '" + path + "' 2>/dev/null | grep -c zyxwvut >/dev/null";
  for (auto _ : state) std::system(command.c_str());  // grep's status 1 (no match) is the expected answer
}
BENCHMARK(BM_MutoolTextGrep1000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MagnifierFrameA3At150Percent(benchmark::State& state) {
  auto doc = OpenShared(File("atlas200.pdf", MAKE_TEST_PDFS));
  if (!doc) return state.SkipWithError("no atlas200.pdf");
  // 150 % on a 96 dpi screen, magnified twice; the glass follows a path
  // across the sheet.
  const float scale = 1.5f * 96 / 72 * 2;
  fz_context* ctx = viewer::MupdfContext::Instance().Base();
  doc->Render(ctx, 0, scale, 0, QRect(0, 0, 200, 200), nullptr);  // the page's drawing list, as on screen
  int step = 0;
  for (auto _ : state) {
    int x = 200 + (step * 37) % 2800, y = 200 + (step * 23) % 1900;
    ++step;
    QImage glass = doc->Render(ctx, 0, scale, 0, QRect(x, y, 200, 200), nullptr);
    benchmark::DoNotOptimize(glass);
  }
}
BENCHMARK(BM_MagnifierFrameA3At150Percent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
