// The catalog tree's worst case: 20,000 items over 10 levels filled through
// the tree adapter (item text plus three column setters), then shown with
// every level expanded and painted once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xcgui/xcgui_import.h"
#include "platform/xcgui/xcgui_testing.h"

namespace {

constexpr int kItems = 20000;
constexpr int kLevels = 10;

std::u16string Number(int n) { return QString::number(n).toStdU16String(); }

void BM_FillAndShowTree(benchmark::State& state) {
  XInitXCGUI(u"");
  QTemporaryDir dir;
  QFile layout(dir.path() + "/tree.xml");
  layout.open(QIODevice::WriteOnly);
  layout.write(R"(<window caption="目录" width="400" height="700"><tree id="1" width="fill" height="fill"/></window>)");
  layout.close();
  std::u16string path = (dir.path() + "/tree.xml").toStdU16String();
  for (auto _ : state) {
    state.PauseTiming();
    HWINDOW window = XC_LoadLayout(path.c_str(), 0);
    HELE tree = XC_GetObjectByID(window, 1);
    state.ResumeTiming();

    HXCGUI adapter = XAdTree_Create();
    XTree_BindAdapter(tree, adapter);
    for (const char16_t* c : {u"cate1", u"cateid", u"bookcode", u"bookname", u"bookfile", u"booktotal", u"bookid"})
      XAdTree_AddColumn(adapter, c);
    // Breadth first: 20 roots, each item below them gets two children, down
    // to the tenth level, until 20,000 items exist.
    std::vector<int> level;
    int count = 0;
    for (int i = 0; i < 20 && count < kItems; ++i, ++count)
      level.push_back(XAdTree_InsertItemText(adapter, u"分类", XC_ID_ROOT, XC_ID_LAST));
    for (int depth = 1; depth < kLevels && count < kItems; ++depth) {
      std::vector<int> next;
      for (int parent : level) {
        for (int k = 0; k < 2 && count < kItems; ++k, ++count) {
          int item = XAdTree_InsertItemText(adapter, u"", parent, XC_ID_LAST);
          std::u16string id = Number(count);
          XAdTree_SetItemTextEx(adapter, item, u"bookcode", u"[√]16G101-1");
          XAdTree_SetItemTextEx(adapter, item, u"bookname", u"混凝土结构施工图平面整体表示方法制图规则和构造详图");
          XAdTree_SetItemTextEx(adapter, item, u"bookid", id.c_str());
          next.push_back(item);
        }
      }
      level.swap(next);
    }
    XTree_EnableExpand(tree, TRUE);
    XWnd_AdjustLayout(window);
    XWnd_ShowWindow(window, 5);
    QCoreApplication::processEvents();
    XCT_Widget(tree)->grab();  // one full paint of the visible rows
    benchmark::DoNotOptimize(count);

    state.PauseTiming();
    XWnd_CloseWindow(window);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["items"] = kItems;
}
BENCHMARK(BM_FillAndShowTree)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
