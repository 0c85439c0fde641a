// Crafted PDFs (scripts/make_hostile_pdfs.py) opened through the control,
// side panel and all: each shows what it can or fails with event 17.
#include <QCoreApplication>
#include <QThread>

#include "viewer_host_fixture.h"

namespace {

constexpr int kPageCount = 2;

using CraftedOpenTest = ViewerHostTest;

void Pump(int ms) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
  QThread::msleep(ms);
}

TEST_F(CraftedOpenTest, OpensWhatCanBeShown) {
  struct Case {
    const char* name;
    int pages;  // 0: refused with event 17
  } cases[] = {{"layer_label.pdf", 2},  {"layer_nested.pdf", 2}, {"count_huge.pdf", 2}, {"pagetree_loop.pdf", 1},
               {"pagetree_dag.pdf", 1}, {"outline_loop.pdf", 2}, {"outline_deep.pdf", 2}, {"huge_image.pdf", 1},
               {"names_deep.pdf", 0}};
  for (const Case& c : cases) {
    ClearEvents();
    Open(std::string(HOSTILE_PDFS) + "/" + c.name);
    EXPECT_EQ(CountOf(17), c.pages ? 0 : 1) << c.name;
    EXPECT_EQ(Get(kPageCount).ToInt(), c.pages) << c.name;
  }
}

// A page whose image is too large to decode opens and says so, once for
// all its tiles; the window goes on.
TEST_F(CraftedOpenTest, APageTooLargeToDrawIsReportedOnce) {
  for (const char* name : {"jpx_huge.pdf", "jbig2_huge.pdf"}) {
    ClearEvents();
    Open(std::string(HOSTILE_PDFS) + "/" + name);
    EXPECT_EQ(Get(kPageCount).ToInt(), 1) << name;
    // Until the first report, then a while longer for any other.
    for (int i = 0; i < 500 && CountOf(22) == 0; ++i) Pump(10);
    for (int i = 0; i < 50; ++i) Pump(10);
    auto errors = EventsOf(22);
    ASSERT_EQ(errors.size(), 1u) << name;
    EXPECT_NE(errors[0].args.at(0).ToText().find("too large to decode"), std::string::npos) << errors[0].args[0].ToText();
  }
}

}  // namespace
