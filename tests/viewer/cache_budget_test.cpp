#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "annotation_store.h"
#include "cache_budget.h"
#include "pdf_document.h"
#include "tile_renderer.h"

namespace {

using viewer::CacheBudget;

// An owner that only notes what the budget drops.
struct Recorder : CacheBudget::Owner {
  std::mutex mutex;
  std::vector<uint64_t> dropped;
  void DropCached(uint64_t ticket) override {
    std::lock_guard<std::mutex> guard(mutex);
    dropped.push_back(ticket);
  }
};

TEST(CacheBudget, DropsWhatIsFarthestFromTheViewFirst) {
  CacheBudget budget(1000);
  Recorder owner;
  budget.SetView(1, 5, 6);
  // Pages 0 to 11 of the document shown, 100 bytes each, and one page of
  // another document: 1,300 bytes against 1,000.
  std::vector<uint64_t> page(12);
  for (int p = 0; p < 12; ++p) {
    page[p] = budget.NewTicket();
    budget.Charge(&owner, page[p], 1, p, 100);
  }
  EXPECT_EQ(budget.Bytes(), 1000u);
  // Pages 0 and 11 are 5 pages away; page 0 was charged first.
  EXPECT_EQ(owner.dropped, (std::vector<uint64_t>{page[0], page[11]}));

  // Of pages 1 and 10 (4 away) the one used longest ago goes first.
  budget.Touch(page[1]);
  uint64_t other = budget.NewTicket();
  budget.Charge(&owner, other, 2, 5, 100);
  uint64_t more = budget.NewTicket();
  budget.Charge(&owner, more, 1, 6, 100);
  // Another document's page goes before any of this one's.
  EXPECT_EQ(owner.dropped, (std::vector<uint64_t>{page[0], page[11], other, page[10]}));
  EXPECT_EQ(budget.Bytes(), 1000u);

  // The view moves to the end: the first pages go now.
  budget.SetView(1, 9, 9);
  budget.SetLimit(700);
  EXPECT_EQ(owner.dropped, (std::vector<uint64_t>{page[0], page[11], other, page[10], page[1], page[2], page[3]}));
  EXPECT_EQ(budget.Bytes(), 700u);
}

TEST(CacheBudget, CountsWhatOwnersFreeOrForget) {
  CacheBudget budget(1000);
  Recorder a, b;
  uint64_t ta = budget.NewTicket(), tb = budget.NewTicket();
  budget.Charge(&a, ta, 1, 0, 400);
  budget.Charge(&b, tb, 1, 1, 300);
  budget.Charge(&b, tb, 1, 1, 300);  // charged once only
  EXPECT_EQ(budget.Bytes(), 700u);
  budget.Release(ta);
  budget.Release(ta);
  EXPECT_EQ(budget.Bytes(), 300u);
  budget.Unregister(&b);
  EXPECT_EQ(budget.Bytes(), 0u);
  EXPECT_EQ(budget.Items(), 0u);
  // An item bigger than the whole budget is dropped at once.
  uint64_t huge = budget.NewTicket();
  budget.Charge(&a, huge, 1, 0, 5000);
  EXPECT_EQ(a.dropped, std::vector<uint64_t>{huge});
  EXPECT_EQ(budget.Bytes(), 0u);
}

std::shared_ptr<viewer::PdfDocument> OpenAtlas() {
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(std::string(VIEWER_PDFS) + "/atlas3.pdf", result, error);
  EXPECT_EQ(result, viewer::OpenResult::Ok) << error;
  return std::shared_ptr<viewer::PdfDocument>(doc.release());
}

// Tiles and display lists under one budget: what the view no longer shows
// leaves, what it shows stays.
TEST(CacheBudget, HoldsTilesAndDisplayListsTogether) {
  auto doc = OpenAtlas();
  viewer::TileRenderer renderer;
  doc->SetCacheBudget(renderer.Budget(), 7);
  renderer.SetDocument(doc, 7);
  const float scale = 0.5f;
  auto pageJobs = [&](int page) {
    QSize size = (doc->PageSize(page) * scale).toSize();
    std::vector<viewer::TileRenderer::Job> jobs;
    QSize tile = viewer::TileRenderer::TileSize(size);
    int tw = tile.width(), th = tile.height();
    for (int row = 0; row * th < size.height(); ++row)
      for (int col = 0; col * tw < size.width(); ++col)
        jobs.push_back({{7, page, int(scale * 10000), 0, col, row}, scale,
                        QRect(col * tw, row * th, tw, th) & QRect(QPoint(), size)});
    return jobs;
  };
  // One page's tiles and list, then room for a fifth of a page more.
  renderer.Budget()->SetView(7, 0, 0);
  renderer.Request(pageJobs(0));
  // The list is counted once the tiles are drawn.
  auto settle = [&] {
    for (int waited = 0; renderer.Pending() > 0 && waited < 4000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  settle();
  size_t onePage = renderer.Budget()->Bytes();
  ASSERT_GT(onePage, renderer.CacheBytes());  // the display list counts too
  renderer.SetCacheLimit(onePage * 6 / 5);
  for (int page : {1, 2}) {
    renderer.Budget()->SetView(7, page, page);
    renderer.Request(pageJobs(page));
    settle();
    EXPECT_LE(renderer.Budget()->Bytes(), onePage * 6 / 5);
    for (const auto& job : pageJobs(page)) EXPECT_FALSE(renderer.Find(job.key).isNull()) << "page " << page;
    for (const auto& job : pageJobs(page - 1)) EXPECT_TRUE(renderer.Find(job.key).isNull()) << "page " << page - 1;
  }
  renderer.SetDocument(nullptr, 0);
}

// A change of a page's annotations drops that page's display list, and the
// budget stops counting it; another page's list stays counted.
TEST(CacheBudget, ForgetsTheListOfAChangedPage) {
  auto doc = OpenAtlas();
  auto budget = std::make_shared<CacheBudget>();
  doc->SetCacheBudget(budget, 7);
  fz_context* ctx = viewer::MupdfContext::Instance().Base();
  auto drawList = [&](int page) {
    ASSERT_FALSE(doc->Render(ctx, page, 0.25f, 0, QRect(0, 0, 40, 40), nullptr).isNull());
    doc->ChargeNewLists(ctx);
  };
  drawList(1);
  size_t otherPage = budget->Bytes();
  drawList(0);
  ASSERT_GT(budget->Bytes(), otherPage);
  viewer::AnnotationDraft square;
  square.type = PDF_ANNOT_SQUARE;
  square.rect = QRectF(50, 50, 100, 80);
  square.style.color = Qt::red;
  std::string error;
  ASSERT_NE(viewer::AnnotationStore::Add(*doc, 0, square, error), 0) << error;
  EXPECT_EQ(budget->Bytes(), otherPage);
}

}  // namespace
