// One open PDF file over MuPDF.
//
// The viewer calls MuPDF in these files only:
// - pdf_document.cpp: the shared context and its memory budget; opening,
//   page sizes, display lists and rendering, text layouts, information,
//   outline, links, layers, attachments, saving; the check of a page's
//   images before they are decoded.
// - annotation_store.cpp: reading a page's annotations, changing them as
//   steps of the undo journal, the drawing added to their appearances,
//   copying them into pages saved on their own.
// - measure.cpp: measurement annotations with their /Measure dictionaries
//   and drawn figures, reading them back, the drawing's segments to snap to.
// - text_search.cpp: the search threads' contexts, their copies of the file
//   and the text layouts of its pages.
// - viewer_tools.cpp: selecting and copying text over a page's text layout.
// - tile_renderer.cpp, side_panel.cpp: a cloned context for each drawing
//   thread (the tiles' threads stop a render through its cookie).
// - mupdf_hold.h: the owners of MuPDF objects.
//
// The rule in all of them: MuPDF reports errors by longjmp, which skips C++
// destructors. Inside fz_try there are only C calls (no C++ object is made
// there, nothing throws a C++ exception); an object that outlives one block
// has an owner of mupdf_hold.h, declared before the block and filled in it,
// or is made and dropped by the block itself (fz_always); errors leave as
// results or texts. The document may be used from several threads: each
// thread brings its own context (MupdfContext::Clone), and calls that touch
// the document itself take the document lock. Rendering a display list
// needs no lock, so pages render in parallel once their lists exist.
#pragma once
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cache_budget.h"
#include "mupdf_hold.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace viewer {

// Failure codes of opening, as the control reports them with event 17.
enum class OpenResult {
  Ok = 0,
  NotFound = 1,        // missing or unreadable
  Damaged = 2,         // not a PDF, or damaged beyond repair
  WrongPassword = 3,
  UnsupportedEncryption = 4,
  CertificateEncryption = 5,
  BadUrl = 6,
  DownloadFailed = 7,
  NeedsPassword = 100,  // opened, but locked until a password is given
};

struct DocumentInfo {
  QString title, author, subject, keywords, creator, producer, created, modified, format, encryption;
  int pageCount = 0;
  QSizeF firstPageSize;  // points
  qint64 fileSize = 0;
};

struct OutlineEntry {
  QString title;
  int page = -1;  // 0-based, -1 when it leads nowhere in the document
  int level = 0;
};

struct LayerEntry {
  QString text;
  int depth = 0;
  bool checkable = false;  // a label heads a group and cannot be switched
  bool on = false;
  bool locked = false;
};

struct AttachmentEntry {
  QString name;
  qint64 size = -1;  // -1 when the file does not say
};

// Everything MuPDF allocates (its store, decoders, pixmaps, display lists)
// is counted against one budget for the whole process: the base context,
// its clones and the search threads' own contexts share it. An allocation
// past it fails, so a decoder asking for too much ends with MuPDF's own
// error instead of taking the machine's memory.
constexpr size_t kMupdfMemoryBudget = 768u << 20;
const fz_alloc_context* MupdfAllocator();
size_t MupdfBytesInUse();

// Whether the images a page uses can be decoded within the budget, judged
// from their declared sizes before anything is decoded: the decoders that
// cannot work on part of an image (JPEG 2000, JBIG2, progressive JPEG) need
// the whole picture at once, some of it outside MuPDF's allocator. False
// with a message naming the image's size otherwise. Call it holding the
// document's lock, before loading the page.
bool PageImagesFit(fz_context* ctx, pdf_document* doc, int page, std::string& error);

// Documents are opened only from regular files (a FIFO or a device named as
// a document would block or never end), without waiting on the file, and
// only up to this size.
constexpr uint64_t kMaxDocumentBytes = 2ull << 30;
// A descriptor of the file, or -1 with the reason in `error`.
int OpenDocumentFile(const std::string& path, std::string& error);
// A MuPDF stream of a file OpenDocumentFile opened (the caller closes the
// descriptor afterwards); empty on failure.
StreamHold OpenDocumentStream(fz_context* ctx, int fd);

// A context with locks, shared by all documents; threads clone it.
class MupdfContext {
 public:
  static MupdfContext& Instance();
  fz_context* Base() const { return base_; }
  // A context for one more thread, dropped with its holder; empty when
  // none could be made.
  ContextHold Clone();

 private:
  MupdfContext();
  fz_context* base_ = nullptr;
};

// Whether a cookie's abort flag is set (read safely from any thread).
bool Stopped(fz_cookie& cookie);

// Anti-aliasing of everything drawn from now on: 0 (off) to 8.
void SetAntiAliasLevel(int level);

// A step of PdfDocument::SavePages, run right after page `page` of `from`
// was grafted into `to` as its last page. It runs inside fz_try under the
// document's lock: only MuPDF calls.
using GraftedPageStep = void (*)(fz_context* ctx, pdf_graft_map* map, pdf_document* from, int page,
                                 pdf_document* to);

class PdfDocument : public CacheBudget::Owner {
 public:
  ~PdfDocument();

  // Opens a local file (UTF-8 path). On NeedsPassword the document is
  // returned locked: call Authenticate. Other failures return null and put
  // MuPDF's message into `error`.
  static std::unique_ptr<PdfDocument> Open(const std::string& path, OpenResult& result, std::string& error);

  bool Authenticate(const std::string& password);
  // Whether MuPDF had to rebuild the file's structure to open it.
  bool Repaired() const { return repaired_; }
  bool NeedsPassword() const;
  const std::string& Path() const { return path_; }

  int PageCount() const { return static_cast<int>(pageSizes_.size()); }
  // Page size in points, with the page's own /Rotate applied.
  QSizeF PageSize(int page) const;
  // Loads the page sizes (after opening, and after authenticating).
  bool LoadPageSizes(std::string& error);

  // Renders part of a page. scale: pixels per point; rotation: quarter
  // turns clockwise; area: pixels of the whole rotated page image to fill.
  // Setting cookie->abort stops it early (the result is then null). ctx: the caller's
  // thread context.
  QImage Render(fz_context* ctx, int page, float scale, int rotation, const QRect& area,
                fz_cookie* cookie, std::string* error = nullptr);

  // The page's text in reading order, lines separated by CR LF.
  std::u16string PageText(int page, std::string& error);
  // The text layout of a page, made under the document's lock in ctx (the
  // base context or a clone of it). Empty on failure, with MuPDF's message
  // in `error`.
  StextPageHold TextLayout(fz_context* ctx, int page, std::string& error) const;

  DocumentInfo Info();
  std::vector<OutlineEntry> Outline();
  // Page index (0-based) a point of a page links to, -1 when none; an
  // external link gives its URI.
  int LinkAt(int page, QPointF pointInPage, QString& uri);

  // The layers (optional content) as the document's layer panel lists
  // them; switching one changes what pages show.
  std::vector<LayerEntry> Layers();
  bool SetLayerOn(int index, bool on);

  // Files attached to the document, and writing one of them out.
  std::vector<AttachmentEntry> Attachments();
  bool SaveAttachment(int index, const std::string& path, std::string& error);

  // Saves the whole document (annotations included) under `path`; saving
  // over the open file goes through a temporary file.
  bool SaveAs(const std::string& path, std::string& error);
  // A new PDF of the given pages (0-based, in this order). `eachPage` (may
  // be null) runs on each page as it is written, to carry over what
  // grafting a page leaves behind (its annotations, say).
  bool SavePages(const std::string& path, const std::vector<int>& pages, std::string& error,
                 GraftedPageStep eachPage = nullptr);

  // Sets a page's own rotation (quarter turns), a change of the document.
  bool SetPageRotation(int page, int quarterTurns, std::string& error);

  bool HasUnsavedChanges();
  // The MuPDF document, for code that reads or changes its objects (the
  // annotation store, the measuring tools); use it in the base context
  // holding Lock(), then call DropPageList (a page's objects) or TrimCaches
  // after a change so pages are drawn anew.
  pdf_document* Pdf() const { return doc_; }
  std::mutex& Lock() const { return lock_; }
  // Drops cached display lists (for tests of memory use).
  void TrimCaches();
  // Drops the cached display list of a page whose objects were changed, so
  // that it is drawn anew. The caller holds Lock(), the hold it made the
  // change in: no render meanwhile takes the old drawing.
  void DropPageList(int page);
  // Charges the display lists kept from now on to a budget (the view's),
  // as the document `id` of its pages.
  void SetCacheBudget(std::shared_ptr<CacheBudget> budget, uint64_t id);
  // Counts the size of the lists made since the last call and charges
  // them. Counting replays a list: render threads call it once the pages
  // on screen are drawn, not while a page waits for its tiles.
  void ChargeNewLists(fz_context* ctx);
  void DropCached(uint64_t ticket) override;

 private:
  PdfDocument() = default;
  DisplayListHold DisplayList(fz_context* ctx, int page, std::string* error);

  std::string path_;
  pdf_document* doc_ = nullptr;
  bool repaired_ = false;
  std::vector<QSizeF> pageSizes_;
  mutable std::mutex lock_;  // the document and the list cache
  struct CachedList {
    int page;
    fz_display_list* list;
    uint64_t ticket;  // 0: not charged to a budget
    bool charged;
  };
  std::shared_ptr<CacheBudget> budget_;
  uint64_t budgetId_ = 0;
  std::vector<CachedList> lists_;  // most recent last
};

}  // namespace viewer
