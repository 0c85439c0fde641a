#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstring>

#include "pdf_document.h"
#include "tile_renderer.h"

namespace {

using viewer::PdfDocument;
using viewer::TileRenderer;

std::shared_ptr<PdfDocument> OpenAtlas() {
  viewer::OpenResult result;
  std::string error;
  auto doc = PdfDocument::Open(std::string(VIEWER_PDFS) + "/atlas3.pdf", result, error);
  EXPECT_EQ(result, viewer::OpenResult::Ok) << error;
  return std::shared_ptr<PdfDocument>(doc.release());
}

bool WaitIdle(TileRenderer& renderer) {
  QElapsedTimer timer;
  timer.start();
  while (renderer.Pending() > 0) {
    if (timer.elapsed() > 20000) return false;
    QThread::msleep(2);
  }
  return true;
}

std::vector<TileRenderer::Job> Tiles(int count, float scale, int page = 0) {
  std::vector<TileRenderer::Job> jobs;
  int t = 512, tw = 512;
  for (int i = 0; i < count; ++i) {
    int col = i % 8, row = i / 8;
    jobs.push_back({{1, page, int(scale * 10000), 0, col, row}, scale, QRect(col * tw, row * t, tw, t)});
  }
  return jobs;
}

TEST(TileRenderer, TilesMatchTheWholePageRendering) {
  auto doc = OpenAtlas();
  viewer::ContextHold context = viewer::MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  for (int rotation : {0, 1}) {
    QSizeF size = doc->PageSize(1) * 0.75;
    if (rotation & 1) size.transpose();
    QImage whole = doc->Render(ctx, 1, 0.75f, rotation, QRect(QPoint(), size.toSize()), nullptr);
    ASSERT_FALSE(whole.isNull());
    QRect area(300, 256, 300, 200);  // inside the page both ways round
    QImage part = doc->Render(ctx, 1, 0.75f, rotation, area, nullptr);
    ASSERT_EQ(part.size(), area.size());
    QImage expected = whole.copy(area);
    int differing = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) differing += part.pixel(x, y) != expected.pixel(x, y);
    EXPECT_LT(differing, part.width() * part.height() / 100) << "rotation " << rotation;
  }
}

// The renderer's own tiling of a page (bands, and columns when the page
// is wider than a band may be), put together, is the page drawn whole.
TEST(TileRenderer, TiledPageEqualsTheWholePage) {
  auto doc = OpenAtlas();
  viewer::ContextHold context = viewer::MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  for (float scale : {0.9f, 2.5f}) {
    QSize size = (doc->PageSize(2) * scale).toSize();
    QImage whole = doc->Render(ctx, 2, scale, 0, QRect(QPoint(), size), nullptr);
    ASSERT_FALSE(whole.isNull());
    TileRenderer renderer;
    renderer.SetDocument(doc, 1);
    std::vector<TileRenderer::Job> jobs;
    QSize tile = TileRenderer::TileSize(size);
    int tw = tile.width(), th = tile.height();
    EXPECT_LE(tw, TileRenderer::kMaxTileWidth);
    EXPECT_LE(th, TileRenderer::kMaxTileHeight);
    for (int row = 0; row * th < size.height(); ++row)
      for (int col = 0; col * tw < size.width(); ++col)
        jobs.push_back({{1, 2, int(scale * 10000), 0, col, row}, scale,
                        QRect(col * tw, row * th, tw, th) & QRect(QPoint(), size)});
    renderer.Request(jobs);
    renderer.WaitIdle();
    QImage tiled(size, QImage::Format_RGB888);
    tiled.fill(Qt::red);
    for (const auto& job : jobs) {
      QImage tile = renderer.Find(job.key);
      ASSERT_EQ(tile.size(), job.area.size());
      for (int y = 0; y < tile.height(); ++y)
        std::memcpy(tiled.scanLine(job.area.y() + y) + job.area.x() * 3, tile.constScanLine(y), tile.width() * 3);
    }
    // MuPDF's anti-aliasing of a stroke depends a little on where the
    // drawing is cut (its own bands differ from its whole page so too):
    // a few pixels near tile edges may differ slightly, nothing else.
    int worst = 0, differing = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        int d = 0;
        for (int c = 0; c < 3; ++c)
          d = std::max(d, std::abs(int(tiled.constScanLine(y)[3 * x + c]) - int(whole.constScanLine(y)[3 * x + c])));
        if (d <= 1) continue;
        ++differing;
        worst = std::max(worst, d);
        // Distance to the nearest cut between two tiles.
        auto fromCut = [](int v, int step, int length) {
          int nearest = (v + step / 2) / step * step;
          return nearest > 0 && nearest < length ? std::abs(v - nearest) : 1 << 20;
        };
        int fromEdge = std::min(fromCut(y, th, size.height()), fromCut(x, tw, size.width()));
        EXPECT_LT(fromEdge, 64) << "pixel " << x << "," << y << " at scale " << scale;
      }
    EXPECT_LE(worst, 24) << "scale " << scale;
    EXPECT_LT(differing, size.width() * size.height() / 500) << "scale " << scale;
    renderer.SetDocument(nullptr, 0);
  }
}

TEST(TileRenderer, DropsAndStopsTilesNoLongerWanted) {
  TileRenderer renderer;
  renderer.SetDocument(OpenAtlas(), 1);
  renderer.Request(Tiles(40, 6.0f));  // a big zoom: each tile takes a while
  renderer.Request({});
  ASSERT_TRUE(WaitIdle(renderer));
  // Only the tiles already running when the second request came (one per
  // worker, a few more when this thread is held up between the two calls on a
  // busy machine) could have finished; the rest of the queue never ran.
  EXPECT_LE(renderer.CachedTiles(), 12u);

  renderer.Request(Tiles(6, 0.5f));
  ASSERT_TRUE(WaitIdle(renderer));
  EXPECT_GE(renderer.CachedTiles(), 6u);
  EXPECT_FALSE(renderer.Find(Tiles(1, 0.5f)[0].key).isNull());
}

TEST(TileRenderer, KeepsTheCacheWithinItsLimit) {
  TileRenderer renderer;
  renderer.SetDocument(OpenAtlas(), 1);
  size_t tileBytes = size_t(512) * 512 * 3;
  renderer.SetCacheLimit(3 * tileBytes);
  renderer.Request(Tiles(10, 2.0f));
  ASSERT_TRUE(WaitIdle(renderer));
  EXPECT_LE(renderer.CacheBytes(), 3 * tileBytes);
  EXPECT_GE(renderer.CachedTiles(), 1u);
  EXPECT_LE(renderer.CachedTiles(), 3u);
  // A new document forgets nothing by itself, but clearing does.
  renderer.ClearCache();
  EXPECT_EQ(renderer.CachedTiles(), 0u);
  EXPECT_EQ(renderer.CacheBytes(), 0u);
}

}  // namespace
