// Crafted PDFs (scripts/make_hostile_pdfs.py) must open with what can be
// shown, or fail with an error text, without crashing or exhausting memory.
// Each file is handled in a child process under a 1 GB address-space wall,
// doing what the viewer does with a document.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "pdf_document.h"

namespace viewer {
namespace {

std::string Fixture(const char* name) { return std::string(HOSTILE_PDFS) + "/" + name; }

// Runs body in a child with 1 GB of address space and a minute of time;
// its exit code, or -1 for a crash or the time running out (signal).
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &limit);
    alarm(60);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the viewer does with a document: sizes, the first pages drawn, their
// text and links, the outline, the layers. Exit 0: opened; 1: refused with
// an error text; 2: refused without one.
int OpenAndShow(const std::string& path) {
  OpenResult result;
  std::string error;
  auto doc = PdfDocument::Open(path, result, error);
  if (!doc) return error.empty() ? 2 : 1;
  ContextHold context = MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  for (int page = 0; page < doc->PageCount() && page < 2; ++page) {
    QSizeF size = doc->PageSize(page);
    doc->Render(ctx, page, 0.5f, 0, QRect(0, 0, int(size.width() / 2), int(size.height() / 2)), nullptr, &error);
    doc->PageText(page, error);
    QString uri;
    doc->LinkAt(page, QPointF(100, 100), uri);
  }
  // A tile from the middle of the first page, zoomed in far.
  if (doc->PageCount() > 0) {
    QSizeF size = doc->PageSize(0) * 8;
    doc->Render(ctx, 0, 8.0f, 0, QRect(int(size.width() / 2), int(size.height() / 2), 256, 256), nullptr, &error);
  }
  doc->Outline();
  if (!doc->Layers().empty()) doc->SetLayerOn(0, false);
  doc->Attachments();
  return 0;
}

TEST(HostilePdf, NeitherCrashesNorExhaustsMemory) {
  for (const char* name : {"layer_label.pdf", "layer_nested.pdf", "count_huge.pdf", "count_50m.pdf",
                           "pagetree_loop.pdf", "pagetree_dag.pdf", "outline_deep.pdf", "outline_loop.pdf",
                           "names_deep.pdf", "names_dag.pdf", "huge_image.pdf", "flate_bomb.pdf", "jpx_huge.pdf",
                           "jbig2_huge.pdf", "jbig2_hidden.pdf", "dct_progressive.pdf", "ccitt_huge.pdf",
                           "inline_huge.pdf", "mediabox_huge.pdf"}) {
    int code = InChild([&] { return OpenAndShow(Fixture(name)); });
    EXPECT_TRUE(code == 0 || code == 1) << name << ": exit " << code;
  }
}

// Images declaring sizes no page needs, each a few hundred bytes: the page
// either draws or fails with a message, and the document stays usable.
// Decoders that must hold the whole picture, and image decoders named on
// drawing streams, are refused before they start (`refusal`); the others
// work in MuPDF's budget.
TEST(HostilePdf, HugeImagesFailWithAMessageWithinTheBudget) {
  struct Case {
    const char* name;
    const char* refusal;  // the message; null: drawn or failed otherwise
  } cases[] = {{"jpx_huge.pdf", "too large"},           {"jpx_hidden.pdf", "too large"},
               {"jpx_nodims.pdf", "too large"},         {"jbig2_huge.pdf", "too large"},
               {"jbig2_hidden.pdf", "too large"},       {"jbig2_slow.pdf", "too large"},
               {"dct_progressive.pdf", "too large"},    {"dct_in_flate.pdf", "too large"},
               {"dct_contents.pdf", "image format"},    {"jbig2_contents.pdf", "image format"},
               {"dct_huge.pdf", nullptr},               {"ccitt_huge.pdf", nullptr},
               {"flate_gray_huge.pdf", nullptr},        {"inline_huge.pdf", nullptr},
               {"mediabox_huge.pdf", nullptr},          {"huge_image.pdf", nullptr}};
  for (const Case& c : cases) {
    int code = InChild([&] {
      OpenResult result;
      std::string error;
      auto doc = PdfDocument::Open(Fixture(c.name), result, error);
      if (!doc) return 10;
      ContextHold context = MupdfContext::Instance().Clone();
      fz_context* ctx = context.get();
      QSizeF size = doc->PageSize(0);
      double scale = std::min(1.0, 800 / std::max(size.width(), size.height()));
      QRect whole(0, 0, std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
      std::string drawError;
      QImage page = doc->Render(ctx, 0, float(scale), 0, whole, nullptr, &drawError);
      QImage tile = doc->Render(ctx, 0, float(scale * 16), 0, QRect(whole.width() * 8, whole.height() * 8, 512, 512),
                                nullptr, &error);
      std::string textError;
      doc->PageText(0, textError);
      context.reset();
      if (page.isNull() && drawError.empty()) return 11;  // failed without a message
      if (c.refusal && (!page.isNull() || drawError.find(c.refusal) == std::string::npos)) return 12;
      if (c.refusal && textError.find(c.refusal) == std::string::npos) return 13;
      doc.reset();
      return MupdfBytesInUse() < (64u << 20) ? 0 : 14;  // what the document held is given back
    });
    EXPECT_EQ(code, 0) << c.name;
  }
}

TEST(HostilePdf, MupdfAllocationsPastTheBudgetFail) {
  ContextHold context = MupdfContext::Instance().Clone();
  fz_context* ctx = context.get();
  ASSERT_TRUE(ctx);
  size_t before = MupdfBytesInUse();
  void* block = nullptr;
  bool refused = false;
  fz_try(ctx) { block = fz_malloc(ctx, kMupdfMemoryBudget); }
  fz_catch(ctx) { refused = true; }
  EXPECT_TRUE(refused);
  EXPECT_EQ(block, nullptr);
  // Growing a block counts its growth; freeing it gives all back.
  void* small = fz_malloc_no_throw(ctx, 1000);
  ASSERT_TRUE(small);
  EXPECT_EQ(MupdfBytesInUse(), before + 1000);
  small = fz_realloc_no_throw(ctx, small, 5000);
  ASSERT_TRUE(small);
  EXPECT_EQ(MupdfBytesInUse(), before + 5000);
  EXPECT_EQ(fz_realloc_no_throw(ctx, small, kMupdfMemoryBudget), nullptr) << "the block stays as it was";
  EXPECT_EQ(MupdfBytesInUse(), before + 5000);
  fz_free(ctx, small);
  EXPECT_EQ(MupdfBytesInUse(), before);
}

TEST(HostilePdf, PageCountIsWhatThePageTreeHolds) {
  struct Case {
    const char* name;
    int pages;
  } cases[] = {{"count_huge.pdf", 2}, {"count_50m.pdf", 2}, {"pagetree_loop.pdf", 1}, {"layer_label.pdf", 2}};
  for (const Case& c : cases) {
    OpenResult result;
    std::string error;
    auto doc = PdfDocument::Open(Fixture(c.name), result, error);
    ASSERT_TRUE(doc) << c.name << ": " << error;
    EXPECT_EQ(doc->PageCount(), c.pages) << c.name;
    EXPECT_EQ(doc->PageSize(c.pages - 1), QSizeF(595, 842)) << c.name;
  }
}

TEST(HostilePdf, OutlinesAreCutAtLoopsAndDepth) {
  OpenResult result;
  std::string error;
  auto loop = PdfDocument::Open(Fixture("outline_loop.pdf"), result, error);
  ASSERT_TRUE(loop);
  std::vector<OutlineEntry> entries = loop->Outline();
  ASSERT_EQ(entries.size(), 3u);  // A, its child C, then B; every node once
  EXPECT_EQ(entries[0].title, "A");
  EXPECT_EQ(entries[0].page, 0);
  EXPECT_EQ(entries[1].title, "C");
  EXPECT_EQ(entries[1].level, 1);
  EXPECT_EQ(entries[2].title, "B");
  EXPECT_EQ(entries[2].page, 1);

  auto deep = PdfDocument::Open(Fixture("outline_deep.pdf"), result, error);
  ASSERT_TRUE(deep);
  entries = deep->Outline();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].title, "L0");
  EXPECT_EQ(entries[1].page, 1);
  EXPECT_LE(entries.back().level, 100);
}

TEST(HostilePdf, AttachedFilesOfASharedNameTreeAreListedOnce) {
  OpenResult result;
  std::string error;
  auto doc = PdfDocument::Open(Fixture("names_dag.pdf"), result, error);
  ASSERT_TRUE(doc) << error;
  std::vector<AttachmentEntry> files = doc->Attachments();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "notes.txt");
  std::string saved = "/tmp/quillet-names-dag-" + std::to_string(getpid()) + ".txt";
  ASSERT_TRUE(doc->SaveAttachment(0, saved, error)) << error;
  std::FILE* f = std::fopen(saved.c_str(), "rb");
  ASSERT_TRUE(f);
  char text[64] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  std::remove(saved.c_str());
  EXPECT_EQ(std::string(text, n), "Attached notes.");
}

TEST(HostilePdf, LayerLabelsAndNestedOrders) {
  OpenResult result;
  std::string error;
  auto empty = PdfDocument::Open(Fixture("layer_label.pdf"), result, error);
  ASSERT_TRUE(empty);
  std::vector<LayerEntry> layers = empty->Layers();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].text, "Label");
  EXPECT_FALSE(layers[0].checkable);

  auto nested = PdfDocument::Open(Fixture("layer_nested.pdf"), result, error);
  ASSERT_TRUE(nested);
  layers = nested->Layers();
  std::vector<std::pair<QString, int>> shown;
  for (const LayerEntry& e : layers) shown.push_back({e.text, e.depth});
  // A label heads the rest of its array; an array after a layer holds its
  // children; an order that holds itself is followed once.
  EXPECT_EQ(shown, (std::vector<std::pair<QString, int>>{
                       {"Plan", 0}, {"Walls", 1}, {"Pipes", 2}, {"Deeper", 3}, {"Loop", 2}, {"Pipes", 3}}));
  EXPECT_TRUE(layers[1].on);
  EXPECT_FALSE(layers[2].on) << "listed as OFF";
  EXPECT_FALSE(layers[3].checkable);
  // Switching a layer switches every entry of that layer.
  EXPECT_TRUE(nested->SetLayerOn(2, true));
  layers = nested->Layers();
  EXPECT_TRUE(layers[2].on);
  EXPECT_TRUE(layers[5].on);
  EXPECT_FALSE(nested->SetLayerOn(0, true)) << "a label cannot be switched";
}

}  // namespace
}  // namespace viewer
