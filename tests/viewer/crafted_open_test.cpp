// Crafted PDFs (scripts/make_hostile_pdfs.py) opened through the control,
// side panel and all: each shows what it can or fails with event 17.
#include "viewer_host_fixture.h"

namespace {

constexpr int kPageCount = 2;

using CraftedOpenTest = ViewerHostTest;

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

}  // namespace
