#include "text_search.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <unistd.h>

#include <cmath>
#include <map>

namespace viewer {
namespace {

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || c == '\r' || c == '\n'; }

bool IsWordChar(QChar c) { return c.isLetterOrNumber() && !IsCjk(c.unicode()); }

// One paragraph's text as the search sees it, with the box of every UTF-16
// unit (a joining blank has no box: line -1).
struct FlatText {
  QString text;
  std::vector<QRectF> boxes;
  std::vector<int> lines;

  void Append(char32_t c, const QRectF& box, int line) {
    if (c > 0xFFFF) {
      text += QChar::highSurrogate(c);
      text += QChar::lowSurrogate(c);
      boxes.insert(boxes.end(), 2, box);
      lines.insert(lines.end(), 2, line);
    } else {
      text += QChar(static_cast<char16_t>(c));
      boxes.push_back(box);
      lines.push_back(line);
    }
  }
  void DropLast() {
    text.chop(1);
    boxes.pop_back();
    lines.pop_back();
  }
};

// MuPDF puts each line of a paragraph set with wide leading into a block of
// its own. A block goes on with the one before when its first line begins
// at the same left edge, is as high and follows within a line's height.
bool ContinuesParagraph(const fz_stext_block* before, const fz_stext_block* next) {
  if (before->type != FZ_STEXT_BLOCK_TEXT || next->type != FZ_STEXT_BLOCK_TEXT) return false;
  const fz_stext_line* last = before->u.t.last_line;
  const fz_stext_line* first = next->u.t.first_line;
  if (!last || !first || last->wmode != 0 || first->wmode != 0 || last->dir.x < 0.99f || first->dir.x < 0.99f)
    return false;
  float height = last->bbox.y1 - last->bbox.y0;
  if (height <= 0 || std::abs((first->bbox.y1 - first->bbox.y0) - height) > height / 4) return false;
  float gap = first->bbox.y0 - last->bbox.y1;
  return gap > -height / 4 && gap <= height && std::abs(first->bbox.x0 - before->bbox.x0) <= height / 2;
}

// The blocks from `first` up to `end` (not included) as one paragraph.
FlatText Flatten(const fz_stext_block* first, const fz_stext_block* end) {
  FlatText flat;
  int lineNumber = 0;
  for (const fz_stext_block* block = first; block != end; block = block->next) {
    for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next, ++lineNumber) {
      const fz_stext_char* head = line->first_char;
      while (head && IsBlank(head->c)) head = head->next;
      if (!head) continue;
      if (!flat.text.isEmpty()) {
        QChar prev = flat.text.back();
        QChar beforePrev = flat.text.size() > 1 ? flat.text[flat.text.size() - 2] : QChar();
        if ((prev == '-' || prev == QChar(0xAD)) && beforePrev.isLower() && QChar::isLower(head->c)) {
          flat.DropLast();  // a word split over two lines
        } else if (prev != ' ' && !IsCjk(prev.unicode()) && !IsCjk(head->c) && !prev.isLowSurrogate()) {
          flat.Append(' ', QRectF(), -1);
        }
      }
      for (const fz_stext_char* ch = head; ch; ch = ch->next) {
        char32_t c = static_cast<char32_t>(ch->c);
        if (IsBlank(c)) {
          if (flat.text.isEmpty() || flat.text.back() == ' ') continue;
          c = ' ';
        }
        fz_rect r = fz_rect_from_quad(ch->quad);
        flat.Append(c, QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0), lineNumber);
      }
      // Trailing blanks of a line do not count twice with the joining blank.
      while (!flat.text.isEmpty() && flat.text.back() == ' ') flat.DropLast();
    }
  }
  return flat;
}

void Silent(void*, const char*) {}

ContextHold QuietContext() {
  ContextHold ctx(fz_new_context(MupdfAllocator(), nullptr, 64 << 20));
  if (!ctx) return nullptr;
  fz_set_warning_callback(ctx.get(), Silent, nullptr);
  fz_set_error_callback(ctx.get(), Silent, nullptr);
  bool failed = false;
  fz_try(ctx.get()) { fz_register_document_handlers(ctx.get()); }
  fz_catch(ctx.get()) { failed = true; }
  if (failed) ctx.reset();
  return ctx;
}

// A document of its own for a search thread; null when it cannot be
// opened without help (a password, say): the thread then shares the open one.
DocumentHold OpenCopy(fz_context* ctx, const std::string& path) {
  std::string error;
  int fd = OpenDocumentFile(path, error);
  StreamHold stm = fd >= 0 ? OpenDocumentStream(ctx, fd) : StreamHold();
  if (fd >= 0) close(fd);
  DocumentHold doc;
  if (!stm) return doc;
  bool usable = false;
  fz_var(usable);
  fz_try(ctx) {
    doc.Reset(ctx, fz_open_document_with_stream(ctx, "application/pdf", stm.Get()));
    usable = !fz_needs_password(ctx, doc.Get());
  }
  fz_catch(ctx) { usable = false; }
  if (!usable) doc.Reset();
  return doc;
}

// The text layout of a page of a copy; null when the copy's page is not the
// size the open document has for it (a page turned since, say).
StextPageHold CopyTextLayout(fz_context* ctx, fz_document* doc, int page, QSizeF expected) {
  std::string tooLarge;
  pdf_document* pdf = pdf_document_from_fz_document(ctx, doc);
  if (pdf && !PageImagesFit(ctx, pdf, page, tooLarge)) return {};
  fz_page* loaded = nullptr;
  StextPageHold text;
  fz_var(loaded);
  fz_try(ctx) {
    fz_stext_options options = {};
    options.flags = FZ_STEXT_MEDIABOX_CLIP;
    loaded = fz_load_page(ctx, doc, page);
    fz_rect bounds = fz_bound_page(ctx, loaded);
    if (std::abs(bounds.x1 - bounds.x0 - expected.width()) < 0.5 &&
        std::abs(bounds.y1 - bounds.y0 - expected.height()) < 0.5)
      text.Reset(ctx, fz_new_stext_page_from_page(ctx, loaded, &options));
  }
  fz_always(ctx) { fz_drop_page(ctx, loaded); }
  fz_catch(ctx) { text.Reset(); }
  return text;
}

QString Fold(const QString& s) {
  QString out = s;
  for (QChar& c : out)
    if (!c.isSurrogate()) c = c.toCaseFolded();
  return out;
}

}  // namespace

QString NormalizeSearchText(const QString& text) { return text.simplified(); }

std::vector<SearchMatch> FindInTextPage(fz_stext_page* page, const QString& needleText, const SearchOptions& options) {
  std::vector<SearchMatch> matches;
  if (!page || needleText.isEmpty()) return matches;
  QString needle = options.matchCase ? needleText : Fold(needleText);
  bool wordStart = IsWordChar(needle.front()), wordEnd = IsWordChar(needle.back());
  for (fz_stext_block* block = page->first_block, *end = nullptr; block; block = end) {
    end = block->next;
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_block* last = block; end && ContinuesParagraph(last, end); last = end, end = end->next) {
    }
    FlatText flat = Flatten(block, end);
    if (flat.text.size() < needle.size()) continue;
    QString hay = options.matchCase ? flat.text : Fold(flat.text);
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
      qsizetype end = at + needle.size();
      if (options.wholeWord && ((wordStart && at > 0 && IsWordChar(hay[at - 1])) ||
                                (wordEnd && end < hay.size() && IsWordChar(hay[end]))))
        continue;
      std::map<int, QRectF> perLine;
      for (qsizetype i = at; i < end; ++i) {
        int line = flat.lines[i];
        if (line < 0) continue;
        perLine[line] = perLine[line].isNull() ? flat.boxes[i] : perLine[line].united(flat.boxes[i]);
      }
      SearchMatch match;
      for (auto& [line, box] : perLine) match.push_back(box);
      matches.push_back(std::move(match));
      at = end - 1;
    }
  }
  return matches;
}

struct BackgroundSearch::Batch {
  std::vector<std::pair<int, std::vector<SearchMatch>>> pages;  // every page searched, hits or not
};

BackgroundSearch::BackgroundSearch(QObject* parent) : QObject(parent) {}

BackgroundSearch::~BackgroundSearch() { Stop(); }

void BackgroundSearch::Stop() {
  ++generation_;
  if (stop_) stop_->store(true);
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  stop_.reset();
  running_ = false;
}

void BackgroundSearch::Start(std::shared_ptr<PdfDocument> document, const QString& needleText,
                             const SearchOptions& options, int firstPage) {
  Stop();
  needle_ = NormalizeSearchText(needleText);
  hits_.clear();
  done_.clear();
  hitCount_ = 0;
  searched_ = 0;
  if (!document || needle_.isEmpty() || document->PageCount() <= 0) return;
  int count = document->PageCount();
  hits_.assign(count, {});
  done_.assign(count, 0);
  running_ = true;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  auto shared = std::make_shared<Shared>();
  shared->document = document;
  shared->needle = needle_;
  shared->options = options;
  shared->first = std::clamp(firstPage, 0, count - 1);
  shared->count = count;
  for (int i = 0; i < count; ++i) shared->sizes.push_back(document->PageSize(i));
  shared->stop = stop_;
  shared->generation = generation_;
  // A file without unsaved changes is read by a few threads, each with a
  // copy of its own (a MuPDF document serves one thread at a time);
  // otherwise the open document itself is searched, one page after another.
  bool copies = !document->HasUnsavedChanges() && !document->Path().empty();
  int workers = copies ? kWorkers : 1;
  shared->running = workers;
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this, shared, copies] { Work(shared, copies); });
}

void BackgroundSearch::Work(std::shared_ptr<Shared> shared, bool copy) {
  // A copy lives in a context of its own: nothing shared, no locks to wait
  // for. The context is declared first: it goes after the copy.
  ContextHold ctx = copy ? QuietContext() : ContextHold();
  DocumentHold own = ctx ? OpenCopy(ctx.get(), shared->document->Path()) : DocumentHold();
  if (!own) ctx = MupdfContext::Instance().Clone();
  auto batch = std::make_shared<Batch>();
  QElapsedTimer sincePost;
  sincePost.start();
  bool posted = false;
  for (int n = shared->next++; n < shared->count && ctx && !shared->stop->load(); n = shared->next++) {
    int page = (shared->first + n) % shared->count;
    std::string error;
    std::vector<SearchMatch> found;
    StextPageHold text = own ? CopyTextLayout(ctx.get(), own.Get(), page, shared->sizes[page]) : StextPageHold();
    if (text) {
      found = FindInTextPage(text.Get(), shared->needle, shared->options);
    } else {
      // Without a copy, or where the copy differs: the open document itself,
      // in a context of its family.
      ContextHold clone = own ? MupdfContext::Instance().Clone() : ContextHold();
      fz_context* base = own ? clone.get() : ctx.get();
      StextPageHold layout = base ? shared->document->TextLayout(base, page, error) : StextPageHold();
      if (layout) found = FindInTextPage(layout.Get(), shared->needle, shared->options);
    }
    bool hits = !found.empty();
    batch->pages.emplace_back(page, std::move(found));
    // The first hits go at once; after that, a few batches a second.
    if ((hits && !posted) || sincePost.elapsed() >= 40) {
      unsigned generation = shared->generation;
      QMetaObject::invokeMethod(this, [this, generation, batch] { Deliver(generation, batch, false); },
                                Qt::QueuedConnection);
      batch = std::make_shared<Batch>();
      sincePost.restart();
      posted = posted || hits;
    }
  }
  own.Reset();
  ctx.reset();
  // This thread's last pages go before it counts itself out, so the end
  // reported by the last thread comes after every batch.
  unsigned generation = shared->generation;
  QMetaObject::invokeMethod(this, [this, generation, batch] { Deliver(generation, batch, false); },
                            Qt::QueuedConnection);
  if (--shared->running == 0)
    QMetaObject::invokeMethod(
        this, [this, generation] { Deliver(generation, std::make_shared<Batch>(), true); }, Qt::QueuedConnection);
}

void BackgroundSearch::Deliver(unsigned generation, std::shared_ptr<Batch> batch, bool last) {
  if (generation != generation_) return;
  int newHits = 0;
  for (auto& [page, found] : batch->pages) {
    if (page < 0 || page >= static_cast<int>(hits_.size())) continue;
    newHits += static_cast<int>(found.size());
    hits_[page] = std::move(found);
    done_[page] = 1;
    ++searched_;
  }
  hitCount_ += newHits;
  if (last) {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
    stop_.reset();
    running_ = false;
  }
  emit Progress(newHits);
  if (last) emit Finished();
}

}  // namespace viewer
