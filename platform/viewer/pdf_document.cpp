#include "pdf_document.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace viewer {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void LockMupdf(void*, int lock) { g_locks[lock].lock(); }
void UnlockMupdf(void*, int lock) { g_locks[lock].unlock(); }

// MuPDF's warnings and errors would go to stderr; the viewer reports
// failures itself and only notes whether a file had to be repaired.
std::atomic<bool> g_repairWarned{false};

void IgnoreWarning(void*, const char*) {}

void NoteWarning(void*, const char* message) {
  if (message && std::strstr(message, "repair")) g_repairWarned = true;
}

constexpr size_t kListCacheSize = 24;

std::atomic<int> g_aaLevel{8};

QString FromUtf8(const char* s) { return QString::fromUtf8(s ? s : ""); }

// "D:20240315093000+08'00'" -> "2024-03-15 09:30:00"
QString FormatPdfDate(const QString& raw) {
  QString s = raw.startsWith(QLatin1String("D:")) ? raw.mid(2) : raw;
  if (s.size() < 8 || !s.left(8).toULongLong()) return raw;
  QString out = s.mid(0, 4) + '-' + s.mid(4, 2) + '-' + s.mid(6, 2);
  if (s.size() >= 14) out += ' ' + s.mid(8, 2) + ':' + s.mid(10, 2) + ':' + s.mid(12, 2);
  return out;
}

// Reads up to `limit` bytes from each end of a file.
std::string FileEnds(const std::string& path, size_t limit) {
  std::string error;
  int fd = OpenDocumentFile(path, error);
  if (fd < 0) return {};
  struct stat st {};
  fstat(fd, &st);
  size_t size = static_cast<size_t>(st.st_size);
  std::string data;
  auto readAt = [&](size_t at, size_t n, size_t into) {
    ssize_t got = pread(fd, data.data() + into, n, static_cast<off_t>(at));
    return got < 0 ? 0 : static_cast<size_t>(got);
  };
  if (size <= 2 * limit) {
    data.resize(size);
    data.resize(readAt(0, size, 0));
  } else {
    data.resize(2 * limit);
    size_t head = readAt(0, limit, 0);
    size_t tail = readAt(size - limit, limit, head);
    data.resize(head + tail);
  }
  close(fd);
  return data;
}

// Why a file MuPDF refused to open failed: an encryption it cannot handle,
// or a damaged or foreign file.
OpenResult ClassifyOpenFailure(const std::string& path) {
  std::string bytes = FileEnds(path, 1 << 20);
  if (bytes.find("/Encrypt") != std::string::npos) {
    if (bytes.find("PubSec") != std::string::npos) return OpenResult::CertificateEncryption;
    return OpenResult::UnsupportedEncryption;
  }
  return OpenResult::Damaged;
}

// Saving refuses what the workbook saver refuses: a target that is not a
// regular file, or a file or folder marked read-only (even for a user whose
// rights would let a rename replace it). The document goes to a new file
// beside the target, then takes its place with the old file's permissions.
bool BeginSave(const std::string& path, std::string& temp, mode_t& mode, std::string& error) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat old {};
  bool exists = stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    error = "not a regular file: " + path;
    return false;
  }
  if (exists && ((old.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
    error = "the file is read-only: " + path;
    return false;
  }
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    error = "no such folder: " + folder;
    return false;
  }
  if ((dir.st_mode & 0222) == 0 || access(folder.c_str(), W_OK) != 0) {
    error = "the folder is read-only: " + folder;
    return false;
  }
  // A new file gets the permissions the user's umask gives; a replaced one
  // keeps its own.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".saving-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      mode = exists ? (old.st_mode & 07777) : 0;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = std::string("cannot write ") + path + ": " + std::strerror(errno);
  return false;
}

// The tail of both saves: a write MuPDF gave up on (`writeFailed`, its
// message still the context's) leaves no temporary file behind; a finished
// one takes the target's place.
bool EndSave(fz_context* ctx, bool writeFailed, const std::string& temp, const std::string& path, mode_t mode,
             std::string& error) {
  if (writeFailed) {
    error = fz_caught_message(ctx);
    std::remove(temp.c_str());
    return false;
  }
  if ((mode && chmod(temp.c_str(), mode) != 0) || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

struct TextLine {
  fz_rect box;
  std::u16string text;
};

void AppendCodePoint(std::u16string& s, int c) {
  if (c < 0 || c > 0x10FFFF) return;
  if (c >= 0x10000) {
    c -= 0x10000;
    s.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    s.push_back(static_cast<char16_t>(c));
  }
}

// Reading order: rows from top to bottom (lines whose vertical middles fall
// into the same band form one row), each row from left to right.
std::u16string JoinInReadingOrder(std::vector<TextLine> lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TextLine& a, const TextLine& b) { return a.box.y0 < b.box.y0; });
  std::u16string out;
  size_t i = 0;
  while (i < lines.size()) {
    float top = lines[i].box.y0, bottom = lines[i].box.y1;
    size_t j = i + 1;
    while (j < lines.size()) {
      float mid = (lines[j].box.y0 + lines[j].box.y1) / 2;
      if (mid < top || mid > bottom) break;
      ++j;
    }
    std::stable_sort(lines.begin() + i, lines.begin() + j,
                     [](const TextLine& a, const TextLine& b) { return a.box.x0 < b.box.x0; });
    if (!out.empty()) out += u"\r\n";
    for (size_t k = i; k < j; ++k) {
      if (k > i) out += u' ';
      out += lines[k].text;
    }
    i = j;
  }
  return out;
}

// Small wrappers that keep each MuPDF try block in a function of its own.
bool PageBox(fz_context* ctx, pdf_obj* pageObj, fz_rect* out) {
  bool ok = true;
  fz_try(ctx) {
    fz_matrix ctm = fz_identity;
    fz_rect box = fz_empty_rect;
    pdf_page_obj_transform(ctx, pageObj, &box, &ctm);
    *out = fz_transform_rect(box, ctm);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// Files are untrusted: structures that point back at themselves (page trees,
// outlines, layer orders) are walked here without recursion, every object at
// most once. An object is known by its number, a direct one by its address.
class SeenObjects {
 public:
  explicit SeenObjects(fz_context* ctx) : ctx_(ctx) {}
  // False when obj was met before.
  bool First(pdf_obj* obj) {
    intptr_t key = pdf_is_indirect(ctx_, obj) ? pdf_to_num(ctx_, obj) : -reinterpret_cast<intptr_t>(obj);
    return seen_.insert(key).second;
  }

 private:
  fz_context* ctx_;
  std::unordered_set<intptr_t> seen_;
};

// The leaf page objects of the page tree as it really is, in order: what a
// file claims in /Count is not believed (a tree claiming two billion pages
// holds as many as it lists), and a node met twice (a loop, or one shared by
// several parents) is followed the first time only.
std::vector<pdf_obj*> PageTreeLeaves(fz_context* ctx, pdf_document* doc) {
  std::vector<pdf_obj*> leaves;
  SeenObjects seen(ctx);
  std::vector<pdf_obj*> stack{pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")};
  while (!stack.empty()) {
    pdf_obj* node = stack.back();
    stack.pop_back();
    if (!pdf_is_dict(ctx, node) || !seen.First(node)) continue;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (pdf_is_array(ctx, kids)) {
      for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) stack.push_back(pdf_array_get(ctx, kids, i));
    } else if (!pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Pages))) {
      leaves.push_back(node);
    }
  }
  return leaves;
}

// MuPDF walks the document's name trees (named destinations, attached
// files) recursively, a level per call, when it loads a page's links: a
// tree nested deeper than any real one (a few levels hold millions of
// names) would overflow the stack. Such a document is refused.
bool NameTreesShallow(fz_context* ctx, pdf_document* doc) {
  constexpr int kMaxNameTreeDepth = 64;
  pdf_obj* names = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Names");
  SeenObjects seen(ctx);
  std::vector<std::pair<pdf_obj*, int>> stack;
  for (int i = 0, n = pdf_dict_len(ctx, names); i < n; ++i) stack.push_back({pdf_dict_get_val(ctx, names, i), 0});
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!pdf_is_dict(ctx, node) || !seen.First(node)) continue;
    if (depth > kMaxNameTreeDepth) return false;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i) stack.push_back({pdf_array_get(ctx, kids, i), depth + 1});
  }
  return true;
}

// The page an outline item leads to, -1 for none.
int OutlineItemPage(fz_context* ctx, pdf_document* doc, pdf_obj* item) {
  int page = -1;
  char* uri = nullptr;
  fz_var(page);
  fz_var(uri);
  fz_try(ctx) {
    pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
    pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
    if (dest) uri = pdf_parse_link_dest(ctx, doc, dest);
    else if (action) uri = pdf_parse_link_action(ctx, doc, action, -1);
    if (uri && !fz_is_external_link(ctx, uri)) {
      float x = 0, y = 0;
      page = pdf_resolve_link(ctx, doc, uri, &x, &y);
    }
  }
  fz_always(ctx) { fz_free(ctx, uri); }
  fz_catch(ctx) { page = -1; }
  return page;
}

QString TextString(fz_context* ctx, pdf_obj* obj) {
  const char* text = nullptr;
  fz_var(text);
  fz_try(ctx) { text = pdf_to_text_string(ctx, obj); }
  fz_catch(ctx) { text = nullptr; }
  return QString::fromUtf8(text ? text : "");
}

// The budget's count. Each block carries its size in front of it, so that
// freeing and growing know what to give back; 16 bytes keep the alignment
// malloc gives.
std::atomic<size_t> g_mupdfBytes{0};
constexpr size_t kBlockHeader = 16;

bool Reserve(size_t size) {
  size_t used = g_mupdfBytes.load(std::memory_order_relaxed);
  do {
    if (size > kMupdfMemoryBudget || used > kMupdfMemoryBudget - size) return false;
  } while (!g_mupdfBytes.compare_exchange_weak(used, used + size, std::memory_order_relaxed));
  return true;
}

void Release(size_t size) { g_mupdfBytes.fetch_sub(size, std::memory_order_relaxed); }

size_t BlockSize(void* block) {
  size_t size;
  std::memcpy(&size, static_cast<char*>(block) - kBlockHeader, sizeof size);
  return size;
}

void* BudgetMalloc(void*, size_t size) {
  if (size > kMupdfMemoryBudget || !Reserve(size)) return nullptr;
  char* raw = static_cast<char*>(std::malloc(size + kBlockHeader));
  if (!raw) {
    Release(size);
    return nullptr;
  }
  std::memcpy(raw, &size, sizeof size);
  return raw + kBlockHeader;
}

void BudgetFree(void*, void* block) {
  if (!block) return;
  Release(BlockSize(block));
  std::free(static_cast<char*>(block) - kBlockHeader);
}

void* BudgetRealloc(void* user, void* block, size_t size) {
  if (!block) return BudgetMalloc(user, size);
  if (size == 0) {
    BudgetFree(user, block);
    return nullptr;
  }
  size_t old = BlockSize(block);
  if (size > old && !Reserve(size - old)) return nullptr;
  char* raw = static_cast<char*>(std::realloc(static_cast<char*>(block) - kBlockHeader, size + kBlockHeader));
  if (!raw) {
    if (size > old) Release(size - old);
    return nullptr;  // the old block stays as it was
  }
  if (size < old) Release(old - size);
  std::memcpy(raw, &size, sizeof size);
  return raw + kBlockHeader;
}

const fz_alloc_context g_budgetAllocator = {nullptr, BudgetMalloc, BudgetRealloc, BudgetFree};

// Declared image sizes. What a decoder must hold at once, whatever the zoom:
// 0 for those MuPDF streams and subsamples (flate, fax, baseline JPEG, raw).
constexpr size_t kImageHeadBytes = 64 << 10;
// Such a decoder also works through every pixel before anything shows: past
// 16384 x 16384 (an A0 sheet scanned at 400 dpi fits) that takes seconds.
constexpr double kMaxWholeDecodePixels = 16384.0 * 16384.0;

uint32_t Big32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
unsigned Big16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

// The first bytes of an image's data as its image decoder takes them: the
// raw stream when the decoder's filter is its only one, else the data after
// the other filters (MuPDF would open a JPEG or JBIG2 stream through its
// decoder).
std::string ImageDataHead(fz_context* ctx, pdf_obj* image, bool onlyFilter) {
  std::string head(kImageHeadBytes, '\0');
  size_t got = 0;
  fz_stream* stm = nullptr;
  fz_compressed_buffer* data = nullptr;
  fz_var(got);
  fz_var(stm);
  fz_var(data);
  fz_try(ctx) {
    if (onlyFilter) {
      stm = pdf_open_raw_stream(ctx, image);
      got = fz_read(ctx, stm, reinterpret_cast<unsigned char*>(head.data()), head.size());
    } else {
      data = pdf_load_compressed_stream(ctx, pdf_get_indirect_document(ctx, image), pdf_to_num(ctx, image), 0);
      unsigned char* bytes = nullptr;
      got = std::min(fz_buffer_storage(ctx, data->buffer, &bytes), head.size());
      std::memcpy(head.data(), bytes, got);
    }
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, stm);
    fz_drop_compressed_buffer(ctx, data);
  }
  fz_catch(ctx) { got = 0; }
  head.resize(got);
  return head;
}

// Width, height and components of a JPEG 2000 image as its decoder will
// take them: every SIZ segment of the stream is read (a JP2 file may carry
// decoys in its boxes before the codestream), the largest counts. False
// when there is none, which the decoder refuses as well.
bool JpxSize(fz_context* ctx, pdf_obj* image, double& w, double& h, double& n) {
  constexpr size_t kOverlap = 42;  // SOC, SIZ and the SIZ fields read
  constexpr size_t kMaxScanned = 256u << 20;
  bool found = false;
  fz_stream* stm = nullptr;
  fz_var(stm);
  fz_var(found);
  std::vector<unsigned char> buffer(kImageHeadBytes + kOverlap);
  size_t kept = 0, scanned = 0;
  fz_try(ctx) {
    stm = pdf_open_stream(ctx, image);
    for (;;) {
      size_t got = fz_read(ctx, stm, buffer.data() + kept, buffer.size() - kept);
      size_t filled = kept + got;
      const unsigned char* p = buffer.data();
      for (size_t i = 0; i + kOverlap <= filled; ++i) {
        if (p[i] != 0xFF || p[i + 1] != 0x4F || p[i + 2] != 0xFF || p[i + 3] != 0x51) continue;
        const unsigned char* siz = p + i + 4;  // Lsiz, Rsiz, then the sizes
        w = std::max(w, double(Big32(siz + 4)) - Big32(siz + 12));
        h = std::max(h, double(Big32(siz + 8)) - Big32(siz + 16));
        n = std::max(n, double(Big16(siz + 36)));
        found = true;
      }
      scanned += got;
      if (got == 0 || scanned > kMaxScanned) break;
      kept = std::min(filled, kOverlap - 1);
      std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
  }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }
  fz_catch(ctx) {}
  return found;
}

// The page size a JBIG2 stream declares in its page information segment
// (embedded streams have no file header); false when the head has none.
bool Jbig2PageSize(const std::string& head, double& w, double& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  size_t i = 0;
  for (int segments = 0; segments < 16 && i + 11 <= head.size(); ++segments) {
    unsigned flags = p[i + 4];
    unsigned referred = p[i + 5] >> 5;
    if (referred > 4) return false;  // the long form: not worth following
    size_t number = Big32(p + i);
    size_t referSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    size_t at = i + 6 + referred * referSize + ((flags & 0x40) ? 4 : 1);
    if (at + 4 > head.size()) return false;
    uint32_t length = Big32(p + at);
    at += 4;
    if ((flags & 0x3F) == 48) {
      if (at + 8 > head.size()) return false;
      w = Big32(p + at);
      h = Big32(p + at + 4);
      if (h == 0xFFFFFFFFu) h = 0;  // striped, height still open: the dictionary's holds
      return true;
    }
    if (length == 0xFFFFFFFFu) return false;
    i = at + length;
  }
  return false;
}

// Width, height, components and whether a JPEG is progressive (which makes
// the decoder keep every coefficient of the picture); false without a frame.
bool JpegFrame(const std::string& head, double& w, double& h, double& n, bool& progressive) {
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  size_t i = 2;
  while (i + 9 < head.size()) {
    // As the decoder does: bytes between segments are skipped, and so are
    // fill bytes before a marker.
    if (p[i] != 0xFF || p[i + 1] == 0xFF || p[i + 1] == 0x00) {
      ++i;
      continue;
    }
    unsigned marker = p[i + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      h = Big16(p + i + 5);
      w = Big16(p + i + 7);
      n = p[i + 9];
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      return true;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    i += 2 + Big16(p + i + 2);
  }
  return false;
}

// The colour components an image's pixels expand to (an index becomes its
// base colour); 4 when the colour space says nothing clear.
double Components(fz_context* ctx, pdf_obj* cs) {
  if (pdf_is_array(ctx, cs)) {
    pdf_obj* kind = pdf_array_get(ctx, cs, 0);
    if (pdf_name_eq(ctx, kind, PDF_NAME(ICCBased))) {
      int n = pdf_dict_get_int(ctx, pdf_array_get(ctx, cs, 1), PDF_NAME(N));
      return n >= 1 && n <= 32 ? n : 4;
    }
    if (pdf_name_eq(ctx, kind, PDF_NAME(CalGray))) return 1;
    if (pdf_name_eq(ctx, kind, PDF_NAME(CalRGB)) || pdf_name_eq(ctx, kind, PDF_NAME(Lab))) return 3;
    return 4;
  }
  if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceGray)) || pdf_name_eq(ctx, cs, PDF_NAME(G))) return 1;
  if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceRGB)) || pdf_name_eq(ctx, cs, PDF_NAME(RGB))) return 3;
  return 4;
}

// Bytes an image needs at once to be decoded at all.
double WholeImageBytes(fz_context* ctx, pdf_obj* image, double& w, double& h) {
  // The dictionary's size may be missing or false: the decoders below take
  // the stream's own.
  w = std::max(0, pdf_dict_get_int(ctx, image, PDF_NAME(Width)));
  h = std::max(0, pdf_dict_get_int(ctx, image, PDF_NAME(Height)));
  pdf_obj* filter = pdf_dict_get(ctx, image, PDF_NAME(Filter));
  bool onlyFilter = pdf_is_name(ctx, filter) || pdf_array_len(ctx, filter) == 1;
  if (pdf_is_array(ctx, filter)) filter = pdf_array_get(ctx, filter, pdf_array_len(ctx, filter) - 1);
  double n = pdf_dict_get_bool(ctx, image, PDF_NAME(ImageMask))
                 ? 1
                 : Components(ctx, pdf_dict_get(ctx, image, PDF_NAME(ColorSpace)));
  if (pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode))) {
    // OpenJPEG holds each sample as a 32-bit number, then MuPDF the pixels.
    double cn = n;
    JpxSize(ctx, image, w, h, cn);
    return w * h * std::max(cn, 1.0) * 4 + w * h * std::max(n, cn);
  }
  if (pdf_name_eq(ctx, filter, PDF_NAME(JBIG2Decode))) {
    // The decoder holds its page and a region as large, a bit per pixel.
    double pw = 0, ph = 0;
    if (Jbig2PageSize(ImageDataHead(ctx, image, onlyFilter), pw, ph)) w = std::max(w, pw), h = std::max(h, ph);
    return std::ceil(w / 8) * h * 2;
  }
  if (pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode))) {
    double jw = 0, jh = 0, jn = 0;
    bool progressive = false;
    if (JpegFrame(ImageDataHead(ctx, image, onlyFilter), jw, jh, jn, progressive) && progressive) {
      w = jw, h = jh;
      return jw * jh * jn * 2;
    }
  }
  return 0;
}

// A page object's resources, looked up its page tree; null when the tree
// cannot say (a loop).
pdf_obj* PageResources(fz_context* ctx, pdf_obj* pageObj) {
  pdf_obj* res = nullptr;
  fz_var(res);
  fz_try(ctx) { res = pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Resources)); }
  fz_catch(ctx) { res = nullptr; }
  return res;
}

// The page's image XObjects (also in forms, patterns, soft masks and the
// annotations' appearances), each object once; false at the first one too
// large, with its size in `error`.
// Whether a stream that is no image (page contents, a form, a pattern)
// names an image decoder among its filters: MuPDF would run it, unbounded
// in time, over what should be drawing operators.
bool HasImageFilter(fz_context* ctx, pdf_obj* stream) {
  pdf_obj* filter = pdf_dict_get(ctx, stream, PDF_NAME(Filter));
  int n = pdf_is_array(ctx, filter) ? pdf_array_len(ctx, filter) : 1;
  for (int i = 0; i < n && i < 64; ++i) {
    pdf_obj* f = pdf_is_array(ctx, filter) ? pdf_array_get(ctx, filter, i) : filter;
    for (pdf_obj* image : {PDF_NAME(DCTDecode), PDF_NAME(DCT), PDF_NAME(JBIG2Decode), PDF_NAME(JPXDecode),
                           PDF_NAME(CCITTFaxDecode), PDF_NAME(CCF)})
      if (pdf_name_eq(ctx, f, image)) return true;
  }
  return false;
}

// Objects held while they are looked at: should MuPDF repair the file on
// the way (an object found broken), it forgets its objects, and these must
// outlive that.
class HeldObjects {
 public:
  explicit HeldObjects(fz_context* ctx) : ctx_(ctx) {}
  ~HeldObjects() {
    for (pdf_obj* obj : held_) pdf_drop_obj(ctx_, obj);
  }
  pdf_obj* Hold(pdf_obj* obj) {
    if (obj) held_.push_back(pdf_keep_obj(ctx_, obj));
    return obj;
  }

 private:
  fz_context* ctx_;
  std::vector<pdf_obj*> held_;
};

bool ImagesOfPageFit(fz_context* ctx, pdf_obj* pageObj, std::string& error) {
  constexpr size_t kMaxVisited = 100000;
  SeenObjects seen(ctx);
  HeldObjects held(ctx);
  std::vector<pdf_obj*> resources{held.Hold(PageResources(ctx, pageObj))};
  std::vector<pdf_obj*> objects;  // XObjects, patterns and masks still to look at
  auto look = [&](pdf_obj* obj) { objects.push_back(held.Hold(obj)); };
  const char* kNotDrawing = "the page's contents are in an image format";
  pdf_obj* contents = held.Hold(pdf_dict_get(ctx, pageObj, PDF_NAME(Contents)));
  for (int i = 0, n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1; i < n && i < 10000; ++i) {
    if (HasImageFilter(ctx, pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, i) : contents)) {
      error = kNotDrawing;
      return false;
    }
  }
  pdf_obj* annots = held.Hold(pdf_dict_get(ctx, pageObj, PDF_NAME(Annots)));
  for (int i = 0, n = pdf_array_len(ctx, annots); i < n && i < 10000; ++i) {
    pdf_obj* normal = held.Hold(pdf_dict_getp(ctx, pdf_array_get(ctx, annots, i), "AP/N"));
    if (pdf_is_stream(ctx, normal)) {
      look(normal);
    } else {
      for (int k = 0, m = pdf_dict_len(ctx, normal); k < m && k < 64; ++k) look(pdf_dict_get_val(ctx, normal, k));
    }
  }
  for (size_t visited = 0; (!resources.empty() || !objects.empty()) && visited < kMaxVisited; ++visited) {
    if (!objects.empty()) {
      pdf_obj* obj = objects.back();
      objects.pop_back();
      if (!pdf_is_dict(ctx, obj) || !seen.First(obj)) continue;
      if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image))) {
        double w = 0, h = 0;
        double bytes = WholeImageBytes(ctx, obj, w, h);
        if (bytes > kMupdfMemoryBudget / 2 || (bytes > 0 && w * h > kMaxWholeDecodePixels)) {
          error = "an image of the page is too large to decode (" + std::to_string(int64_t(w)) + " x " +
                  std::to_string(int64_t(h)) + " pixels)";
          return false;
        }
        look(pdf_dict_get(ctx, obj, PDF_NAME(SMask)));
        look(pdf_dict_get(ctx, obj, PDF_NAME(Mask)));
      } else {
        if (HasImageFilter(ctx, obj)) {
          error = kNotDrawing;
          return false;
        }
        resources.push_back(held.Hold(pdf_dict_get(ctx, obj, PDF_NAME(Resources))));
      }
      continue;
    }
    pdf_obj* res = resources.back();
    resources.pop_back();
    if (!pdf_is_dict(ctx, res) || !seen.First(res)) continue;
    for (pdf_obj* group : {held.Hold(pdf_dict_get(ctx, res, PDF_NAME(XObject))),
                           held.Hold(pdf_dict_get(ctx, res, PDF_NAME(Pattern)))})
      for (int i = 0, n = pdf_dict_len(ctx, group); i < n; ++i) look(pdf_dict_get_val(ctx, group, i));
    pdf_obj* states = held.Hold(pdf_dict_get(ctx, res, PDF_NAME(ExtGState)));
    for (int i = 0, n = pdf_dict_len(ctx, states); i < n; ++i)
      look(pdf_dict_getp(ctx, pdf_dict_get_val(ctx, states, i), "SMask/G"));
  }
  return true;
}

// MuPDF's list of layers is the /OCGs array: a layer's number is its place there.
int LayerNumber(fz_context* ctx, pdf_obj* ocgs, pdf_obj* ocg) {
  for (int i = 0, n = pdf_array_len(ctx, ocgs); i < n; ++i)
    if (!pdf_objcmp(ctx, pdf_array_get(ctx, ocgs, i), ocg)) return i;
  return -1;
}

int CountLayers(fz_context* ctx, pdf_document* doc) {
  int n = 0;
  fz_var(n);
  fz_try(ctx) { n = pdf_count_layers(ctx, doc); }
  fz_catch(ctx) { n = 0; }
  return n;
}

bool LayerEnabled(fz_context* ctx, pdf_document* doc, int layer) {
  int on = 0;
  fz_var(on);
  fz_try(ctx) { on = pdf_layer_is_enabled(ctx, doc, layer); }
  fz_catch(ctx) { on = 0; }
  return on != 0;
}

bool EnableLayer(fz_context* ctx, pdf_document* doc, int layer, bool on) {
  bool ok = true;
  fz_try(ctx) { pdf_enable_layer(ctx, doc, layer, on ? 1 : 0); }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// One line of the layer panel and the MuPDF layer it switches (-1: a label,
// or a layer missing from /OCGs).
struct LayerRow {
  LayerEntry entry;
  int layer = -1;
};

constexpr int kMaxLayerDepth = 32;

// The layer panel as the default configuration's /Order lists it, read here
// rather than by MuPDF's panel builder, which a label in an empty
// configuration crashes. In an array a leading text is a label over the
// rest; an array after a layer holds that layer's children.
std::vector<LayerRow> ReadLayerOrder(fz_context* ctx, pdf_document* doc) {
  std::vector<LayerRow> rows;
  pdf_obj* properties = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/OCProperties");
  pdf_obj* ocgs = pdf_dict_get(ctx, properties, PDF_NAME(OCGs));
  pdf_obj* config = pdf_dict_get(ctx, properties, PDF_NAME(D));
  pdf_obj* locked = pdf_dict_get(ctx, config, PDF_NAME(Locked));
  int layers = CountLayers(ctx, doc);
  SeenObjects seen(ctx);
  struct Level {
    pdf_obj* array;
    int next;
    int depth;
  };
  std::vector<Level> stack;
  pdf_obj* order = pdf_dict_get(ctx, config, PDF_NAME(Order));
  if (pdf_is_array(ctx, order) && seen.First(order)) stack.push_back({order, 0, 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= pdf_array_len(ctx, level.array)) {
      stack.pop_back();
      continue;
    }
    int index = level.next++;
    pdf_obj* item = pdf_array_get(ctx, level.array, index);
    int depth = level.depth;
    if (pdf_is_string(ctx, item)) {
      if (index != 0) continue;  // only a leading text is a label
      LayerRow row;
      row.entry.text = TextString(ctx, item);
      row.entry.depth = depth;
      rows.push_back(row);
      ++level.depth;  // the rest of the array hangs below the label
    } else if (pdf_is_array(ctx, item)) {
      if (depth + 1 < kMaxLayerDepth && seen.First(item)) stack.push_back({item, 0, depth + 1});
    } else if (pdf_is_dict(ctx, item)) {
      LayerRow row;
      row.entry.text = TextString(ctx, pdf_dict_get(ctx, item, PDF_NAME(Name)));
      row.entry.depth = depth;
      int number = LayerNumber(ctx, ocgs, item);
      if (number >= 0 && number < layers) {
        row.layer = number;
        row.entry.checkable = true;
        row.entry.on = LayerEnabled(ctx, doc, number);
        row.entry.locked = pdf_array_contains(ctx, locked, item) != 0;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

int LookupMetadata(fz_context* ctx, fz_document* doc, const char* key, char* buf, int size) {
  int n = -1;
  fz_var(n);
  fz_try(ctx) { n = fz_lookup_metadata(ctx, doc, key, buf, size); }
  fz_catch(ctx) { n = -1; }
  return n;
}

int PageOfLink(fz_context* ctx, fz_document* doc, const char* uri) {
  int page = -1;
  fz_var(page);
  fz_try(ctx) {
    float x = 0, y = 0;
    page = fz_page_number_from_location(ctx, doc, fz_resolve_link(ctx, doc, uri, &x, &y));
  }
  fz_catch(ctx) { page = -1; }
  return page;
}

LinkHold LoadLinks(fz_context* ctx, fz_document* doc, int page) {
  fz_page* loaded = nullptr;
  LinkHold links;
  fz_var(loaded);
  fz_try(ctx) {
    loaded = fz_load_page(ctx, doc, page);
    links.Reset(ctx, fz_load_links(ctx, loaded));
  }
  fz_always(ctx) { fz_drop_page(ctx, loaded); }
  fz_catch(ctx) { links.Reset(); }
  return links;
}

struct EmbeddedFile {
  QString key;
  pdf_obj* object;
};

// The document's EmbeddedFiles name tree flattened in order, a later entry
// of the same name replacing an earlier one. Walked here, each node once:
// MuPDF's loader follows a node as often as parents share it, and a few
// levels of shared nodes make billions of visits.
std::vector<EmbeddedFile> EmbeddedFiles(fz_context* ctx, pdf_document* doc) {
  std::vector<EmbeddedFile> files;
  std::unordered_map<QString, size_t> placeOf;  // a file may list very many names
  SeenObjects seen(ctx);
  std::vector<pdf_obj*> stack{pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Names/EmbeddedFiles")};
  while (!stack.empty()) {
    pdf_obj* node = stack.back();
    stack.pop_back();
    if (!pdf_is_dict(ctx, node) || !seen.First(node)) continue;
    pdf_obj* names = pdf_dict_get(ctx, node, PDF_NAME(Names));
    for (int i = 0, n = pdf_array_len(ctx, names); i + 1 < n; i += 2) {
      QString key = TextString(ctx, pdf_array_get(ctx, names, i));
      pdf_obj* file = pdf_array_get(ctx, names, i + 1);
      auto [place, added] = placeOf.try_emplace(key, files.size());
      if (added) files.push_back({key, file});
      else files[place->second].object = file;
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) stack.push_back(pdf_array_get(ctx, kids, i));
  }
  return files;
}

// The size is the one the file states (/Params /Size, else the stream's
// decoded length /DL), or -1: MuPDF reads a missing size as 0.
bool EmbeddedFileParams(fz_context* ctx, pdf_obj* file, pdf_embedded_file_params* out) {
  bool ok = true;
  fz_try(ctx) {
    pdf_get_embedded_file_params(ctx, file, out);
    pdf_obj* ef = pdf_dict_get(ctx, file, PDF_NAME(EF));
    pdf_obj* stream = pdf_dict_get(ctx, ef, PDF_NAME(UF));
    if (!stream) stream = pdf_dict_get(ctx, ef, PDF_NAME(F));
    pdf_obj* stated = pdf_dict_getp(ctx, stream, "Params/Size");
    if (!pdf_is_int(ctx, stated)) stated = pdf_dict_get(ctx, stream, PDF_NAME(DL));
    out->size = pdf_is_int(ctx, stated) && pdf_to_int(ctx, stated) >= 0 ? pdf_to_int(ctx, stated) : -1;
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// What a display list holds, roughly: its paths and glyphs, counted by
// replaying it into a device that draws nothing.
struct SizeDevice {
  fz_device super;
  size_t bytes;
};

size_t& Bytes(fz_device* dev) { return reinterpret_cast<SizeDevice*>(dev)->bytes; }
void AddPath(fz_device* dev, const fz_path* path) { Bytes(dev) += 48 + static_cast<size_t>(fz_packed_path_size(path)); }
void AddText(fz_device* dev, const fz_text* text) {
  Bytes(dev) += 48;
  for (const fz_text_span* span = text->head; span; span = span->next)
    Bytes(dev) += sizeof(fz_text_span) + static_cast<size_t>(span->len) * sizeof(fz_text_item);
}

// Page images are mapped on their own rather than taken from the heap:
// from the heap, the allocator would keep the holes that thousands of
// freed tiles leave. A few freed mappings (24 MB at most) are kept for the
// next images, which then need not fault their pages in again.
struct Mapping {
  void* memory;
  size_t bytes;
};
std::mutex g_spareMutex;
std::vector<Mapping> g_spare;
size_t g_spareBytes = 0;
constexpr size_t kSpareBytes = 24u << 20;

Mapping TakeMapping(size_t bytes) {
  bytes = (bytes + 4095) & ~size_t(4095);
  {
    std::lock_guard<std::mutex> guard(g_spareMutex);
    // The smallest spare one that fits without wasting a quarter of itself.
    auto best = g_spare.end();
    for (auto it = g_spare.begin(); it != g_spare.end(); ++it)
      if (it->bytes >= bytes && it->bytes - bytes <= it->bytes / 4 && (best == g_spare.end() || it->bytes < best->bytes))
        best = it;
    if (best != g_spare.end()) {
      Mapping m = *best;
      g_spare.erase(best);
      g_spareBytes -= m.bytes;
      return m;
    }
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return {memory == MAP_FAILED ? nullptr : memory, bytes};
}

void GiveMapping(Mapping m) {
  std::vector<Mapping> unmap;
  if (m.bytes > kSpareBytes) {
    unmap.push_back(m);
  } else {
    // The one freed last is the likeliest to fit the next: the oldest go.
    std::lock_guard<std::mutex> guard(g_spareMutex);
    while (g_spareBytes + m.bytes > kSpareBytes) {
      unmap.push_back(g_spare.front());
      g_spareBytes -= g_spare.front().bytes;
      g_spare.erase(g_spare.begin());
    }
    g_spare.push_back(m);
    g_spareBytes += m.bytes;
  }
  for (const Mapping& u : unmap) munmap(u.memory, u.bytes);
}

QImage NewPageImage(QSize size) {
  if (size.isEmpty()) return {};
  qsizetype stride = (qsizetype(size.width()) * 3 + 3) & ~qsizetype(3);
  Mapping m = TakeMapping(static_cast<size_t>(stride) * size.height());
  if (!m.memory) return {};
  return QImage(
      static_cast<uchar*>(m.memory), size.width(), size.height(), stride, QImage::Format_RGB888,
      [](void* info) {
        auto* mapping = static_cast<Mapping*>(info);
        GiveMapping(*mapping);
        delete mapping;
      },
      new Mapping(m));
}

size_t ListBytes(fz_context* ctx, fz_display_list* list) {
  size_t counted = 0;
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_var(counted);
  fz_try(ctx) {
    dev = fz_new_device_of_size(ctx, sizeof(SizeDevice));
    Bytes(dev) = 0;
    dev->fill_path = [](fz_context*, fz_device* d, const fz_path* p, int, fz_matrix, fz_colorspace*, const float*,
                        float, fz_color_params) { AddPath(d, p); };
    dev->stroke_path = [](fz_context*, fz_device* d, const fz_path* p, const fz_stroke_state*, fz_matrix,
                          fz_colorspace*, const float*, float, fz_color_params) { AddPath(d, p); };
    dev->clip_path = [](fz_context*, fz_device* d, const fz_path* p, int, fz_matrix, fz_rect) { AddPath(d, p); };
    dev->clip_stroke_path = [](fz_context*, fz_device* d, const fz_path* p, const fz_stroke_state*, fz_matrix,
                               fz_rect) { AddPath(d, p); };
    dev->fill_text = [](fz_context*, fz_device* d, const fz_text* t, fz_matrix, fz_colorspace*, const float*, float,
                        fz_color_params) { AddText(d, t); };
    dev->stroke_text = [](fz_context*, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix,
                          fz_colorspace*, const float*, float, fz_color_params) { AddText(d, t); };
    dev->clip_text = [](fz_context*, fz_device* d, const fz_text* t, fz_matrix, fz_rect) { AddText(d, t); };
    dev->clip_stroke_text = [](fz_context*, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix,
                               fz_rect) { AddText(d, t); };
    dev->ignore_text = [](fz_context*, fz_device* d, const fz_text* t, fz_matrix) { AddText(d, t); };
    fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    fz_close_device(ctx, dev);
    counted = Bytes(dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {}
  return 4096 + counted;
}

}  // namespace

bool Stopped(fz_cookie& cookie) { return std::atomic_ref<int>(cookie.abort).load(std::memory_order_relaxed) != 0; }

void SetAntiAliasLevel(int level) { g_aaLevel = std::clamp(level, 0, 8); }

const fz_alloc_context* MupdfAllocator() { return &g_budgetAllocator; }

size_t MupdfBytesInUse() { return g_mupdfBytes.load(std::memory_order_relaxed); }

bool PageImagesFit(fz_context* ctx, pdf_document* doc, int page, std::string& error) {
  // The page is loaded first, so that MuPDF repairs a broken file now if
  // loading it makes it: the objects looked at are then those the page will
  // use. A repair on the way through them (its one repair) makes it look
  // once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int repaired = doc->repair_attempted;
    fz_page* loaded = nullptr;
    PdfObjHold pageObj;
    fz_var(loaded);
    bool failed = false;
    fz_try(ctx) {
      loaded = fz_load_page(ctx, &doc->super, page);
      pageObj.Reset(ctx, pdf_keep_obj(ctx, pdf_page_from_fz_page(ctx, loaded)->obj));
    }
    fz_always(ctx) { fz_drop_page(ctx, loaded); }
    fz_catch(ctx) { failed = true; }
    if (failed) return true;  // loading the page again reports what is wrong
    error.clear();
    bool fits = ImagesOfPageFit(ctx, pageObj.Get(), error);
    if (!fits || doc->repair_attempted == repaired) return fits;
  }
  return true;
}

MupdfContext& MupdfContext::Instance() {
  static MupdfContext instance;
  return instance;
}

MupdfContext::MupdfContext() {
  static fz_locks_context locks = {nullptr, LockMupdf, UnlockMupdf};
  // The JPEG decoder allocates outside MuPDF: its whole-picture buffers (a
  // progressive JPEG's coefficients) get their own bound, half the budget,
  // past which it fails with its own error (thousands of bytes).
  setenv("JPEGMEM", std::to_string(kMupdfMemoryBudget / 2 / 1000).c_str(), 0);
  // A smaller store than MuPDF's default keeps huge atlases within bounds;
  // our own tile cache holds what is on screen.
  base_ = fz_new_context(MupdfAllocator(), &locks, 96 << 20);
  if (base_) {
    fz_set_warning_callback(base_, NoteWarning, nullptr);
    fz_set_error_callback(base_, IgnoreWarning, nullptr);
  }
}

ContextHold MupdfContext::Clone() {
  if (!base_) return nullptr;
  ContextHold ctx(fz_clone_context(base_));
  if (ctx) {
    fz_set_warning_callback(ctx.get(), IgnoreWarning, nullptr);
    fz_set_error_callback(ctx.get(), IgnoreWarning, nullptr);
  }
  return ctx;
}


PdfDocument::~PdfDocument() {
  if (budget_) budget_->Unregister(this);
  // The last owner may be a render thread: use a context of its own.
  ContextHold ctx = MupdfContext::Instance().Clone();
  if (!ctx) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& cached : lists_) fz_drop_display_list(ctx.get(), cached.list);
  lists_.clear();
  if (doc_) pdf_drop_document(ctx.get(), doc_);
}

int OpenDocumentFile(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file name";
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxDocumentBytes) {
    error = "the file is larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MB";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

StreamHold OpenDocumentStream(fz_context* ctx, int fd) {
  // The file checked, not whatever its name points to by now; MuPDF opens
  // it anew, without the descriptor's flags.
  std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
  StreamHold stm;
  fz_try(ctx) { stm.Reset(ctx, fz_open_file(ctx, byDescriptor.c_str())); }
  fz_catch(ctx) { stm.Reset(); }
  return stm;
}

std::unique_ptr<PdfDocument> PdfDocument::Open(const std::string& path, OpenResult& result, std::string& error) {
  error.clear();
  fz_context* ctx = MupdfContext::Instance().Base();
  int fd = ctx ? OpenDocumentFile(path, error) : -1;
  StreamHold stm = fd >= 0 ? OpenDocumentStream(ctx, fd) : StreamHold();
  if (fd >= 0) close(fd);
  if (!stm) {
    result = OpenResult::NotFound;
    return nullptr;
  }
  PdfDocumentHold doc;
  bool failed = false;
  fz_var(failed);
  g_repairWarned = false;
  fz_try(ctx) { doc.Reset(ctx, pdf_open_document_with_stream(ctx, stm.Get())); }
  fz_catch(ctx) { failed = true; }
  stm.Reset();  // the document keeps what it needs of it
  if (failed || !doc) {
    error = fz_caught_message(ctx);
    result = ClassifyOpenFailure(path);
    return nullptr;
  }
  std::unique_ptr<PdfDocument> d(new PdfDocument);
  d->doc_ = doc.Release();
  d->path_ = path;
  d->repaired_ = g_repairWarned;
  if (d->NeedsPassword()) {
    result = OpenResult::NeedsPassword;
    return d;
  }
  if (!d->LoadPageSizes(error)) {
    result = OpenResult::Damaged;
    return nullptr;
  }
  d->repaired_ = d->repaired_ || g_repairWarned;  // counting pages may repair too
  result = OpenResult::Ok;
  return d;
}

bool PdfDocument::NeedsPassword() const {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  int needs = 0;
  fz_try(ctx) { needs = fz_needs_password(ctx, &doc_->super); }
  fz_catch(ctx) { needs = 0; }
  return needs != 0;
}

bool PdfDocument::Authenticate(const std::string& password) {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  int ok = 0;
  fz_try(ctx) { ok = fz_authenticate_password(ctx, &doc_->super, password.c_str()); }
  fz_catch(ctx) { ok = 0; }
  return ok != 0;
}

bool PdfDocument::LoadPageSizes(std::string& error) {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  bool failed = false;
  // Counting may make MuPDF repair the file; the pages are then read from
  // the repaired tree. The count itself is what the tree really holds.
  fz_try(ctx) { fz_count_pages(ctx, &doc_->super); }
  fz_catch(ctx) { failed = true; }
  if (!NameTreesShallow(ctx, doc_)) {
    error = "a name tree of the document is nested too deeply";
    return false;
  }
  std::vector<pdf_obj*> leaves = PageTreeLeaves(ctx, doc_);
  if (leaves.empty()) {
    error = failed ? fz_caught_message(ctx) : "the document has no pages";
    return false;
  }
  // Sizes come from the page objects without loading the pages' contents,
  // so that thousands of pages open at once.
  std::vector<QSizeF> sizes(leaves.size(), QSizeF(612, 792));
  for (size_t i = 0; i < leaves.size(); ++i) {
    fz_rect box = fz_empty_rect;
    if (PageBox(ctx, leaves[i], &box) && !fz_is_empty_rect(box)) sizes[i] = QSizeF(box.x1 - box.x0, box.y1 - box.y0);
  }
  pageSizes_.swap(sizes);
  return true;
}

QSizeF PdfDocument::PageSize(int page) const {
  if (page < 0 || page >= PageCount()) return {};
  return pageSizes_[page];
}

DisplayListHold PdfDocument::DisplayList(fz_context* ctx, int page, std::string* error) {
  std::unique_lock<std::mutex> guard(lock_);
  if (page < 0 || page >= static_cast<int>(pageSizes_.size())) return {};
  for (size_t i = 0; i < lists_.size(); ++i) {
    if (lists_[i].page == page) {
      CachedList hit = lists_[i];
      lists_.erase(lists_.begin() + i);
      lists_.push_back(hit);
      if (budget_) budget_->Touch(hit.ticket);
      return DisplayListHold(ctx, fz_keep_display_list(ctx, hit.list));
    }
  }
  DisplayListHold list;
  fz_page* loaded = nullptr;
  fz_var(loaded);
  std::string tooLarge;
  if (!PageImagesFit(ctx, doc_, page, tooLarge)) {
    if (error) *error = tooLarge;
    return {};
  }
  bool failed = false;
  fz_try(ctx) {
    loaded = fz_load_page(ctx, &doc_->super, page);
    list.Reset(ctx, fz_new_display_list_from_page(ctx, loaded));
  }
  fz_always(ctx) { fz_drop_page(ctx, loaded); }
  fz_catch(ctx) { failed = true; }
  if (failed) {
    if (error) *error = fz_caught_message(ctx);
    return {};
  }
  uint64_t ticket = budget_ ? budget_->NewTicket() : 0;
  lists_.push_back({page, fz_keep_display_list(ctx, list.Get()), ticket, ticket == 0});  // the cache's own hold
  if (lists_.size() > kListCacheSize) {
    if (budget_) budget_->Release(lists_.front().ticket);
    fz_drop_display_list(ctx, lists_.front().list);
    lists_.erase(lists_.begin());
  }
  return list;
}

void PdfDocument::ChargeNewLists(fz_context* ctx) {
  struct New {
    uint64_t ticket;
    int page;
    DisplayListHold list;
  };
  std::vector<New> fresh;
  std::shared_ptr<CacheBudget> budget;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!budget_) return;
    budget = budget_;
    id = budgetId_;
    for (CachedList& cached : lists_)
      if (!cached.charged) {
        cached.charged = true;
        fresh.push_back({cached.ticket, cached.page, DisplayListHold(ctx, fz_keep_display_list(ctx, cached.list))});
      }
  }
  for (New& n : fresh) {
    size_t bytes = ListBytes(ctx, n.list.Get());
    n.list.Reset();
    {
      // Dropped meanwhile (trimmed, pushed out of the cache): nothing to charge.
      std::lock_guard<std::mutex> guard(lock_);
      if (std::none_of(lists_.begin(), lists_.end(), [&](const CachedList& c) { return c.ticket == n.ticket; }))
        continue;
    }
    // Charging may drop lists: outside the lock.
    budget->Charge(this, n.ticket, id, n.page, bytes);
  }
}

QImage PdfDocument::Render(fz_context* ctx, int page, float scale, int rotation, const QRect& area,
                           fz_cookie* cookie, std::string* error) {
  // Render threads call this: the page is checked under the lock, in
  // DisplayList, as the page table may be reloaded meanwhile.
  if (!ctx || area.isEmpty()) return {};
  // MuPDF draws straight into the image's memory (its rows padded as Qt
  // pads them): no copy afterwards.
  QImage image = NewPageImage(area.size());
  if (image.isNull()) {
    if (error) *error = "not enough memory for the page image";
    return {};
  }
  std::memset(image.bits(), 0xFF, static_cast<size_t>(image.sizeInBytes()));  // white, at memset's speed
  DisplayListHold list = DisplayList(ctx, page, error);
  if (!list) return {};
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  fz_var(pix);
  fz_var(dev);
  bool failed = false;
  fz_var(failed);
  fz_set_aa_level(ctx, g_aaLevel);
  fz_try(ctx) {
    fz_matrix ctm = fz_pre_rotate(fz_scale(scale, scale), 90.0f * (rotation & 3));
    fz_rect bounds = fz_transform_rect(fz_bound_display_list(ctx, list.Get()), ctm);
    ctm = fz_concat(ctm, fz_translate(-bounds.x0, -bounds.y0));
    fz_irect box = fz_make_irect(area.x(), area.y(), area.x() + area.width(), area.y() + area.height());
    pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), area.width(), area.height(), nullptr, 0,
                                  static_cast<int>(image.bytesPerLine()), image.bits());
    pix->x = box.x0;
    pix->y = box.y0;
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_display_list(ctx, list.Get(), dev, ctm, fz_rect_from_irect(box), cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { failed = true; }
  if (failed) {
    if (error) *error = fz_caught_message(ctx);
    return {};
  }
  if (cookie && Stopped(*cookie)) return {};
  return image;
}

StextPageHold PdfDocument::TextLayout(fz_context* ctx, int page, std::string& error) const {
  if (page < 0 || page >= PageCount()) {
    error = "no such page";
    return {};
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (!PageImagesFit(ctx, doc_, page, error)) return {};
  fz_page* loaded = nullptr;
  StextPageHold text;
  fz_var(loaded);
  bool failed = false;
  fz_try(ctx) {
    fz_stext_options options = {};
    options.flags = FZ_STEXT_MEDIABOX_CLIP;
    loaded = fz_load_page(ctx, &doc_->super, page);
    text.Reset(ctx, fz_new_stext_page_from_page(ctx, loaded, &options));
  }
  fz_always(ctx) { fz_drop_page(ctx, loaded); }
  fz_catch(ctx) { failed = true; }
  if (failed) error = fz_caught_message(ctx);
  return text;
}

std::u16string PdfDocument::PageText(int page, std::string& error) {
  fz_context* ctx = MupdfContext::Instance().Base();
  StextPageHold text = TextLayout(ctx, page, error);
  if (!text) return {};
  std::vector<TextLine> lines;
  for (fz_stext_block* block = text.Get()->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      TextLine out{line->bbox, {}};
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) AppendCodePoint(out.text, ch->c);
      while (!out.text.empty() && out.text.back() == u' ') out.text.pop_back();
      if (!out.text.empty()) lines.push_back(std::move(out));
    }
  }
  return JoinInReadingOrder(std::move(lines));
}

DocumentInfo PdfDocument::Info() {
  DocumentInfo info;
  fz_context* ctx = MupdfContext::Instance().Base();
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto meta = [&](const char* key) {
      char buf[1024] = {0};
      int n = LookupMetadata(ctx, &doc_->super, key, buf, sizeof buf);
      return n > 0 ? FromUtf8(buf) : QString();
    };
    info.title = meta(FZ_META_INFO_TITLE);
    info.author = meta(FZ_META_INFO_AUTHOR);
    info.subject = meta(FZ_META_INFO_SUBJECT);
    info.keywords = meta(FZ_META_INFO_KEYWORDS);
    info.creator = meta(FZ_META_INFO_CREATOR);
    info.producer = meta(FZ_META_INFO_PRODUCER);
    info.created = FormatPdfDate(meta(FZ_META_INFO_CREATIONDATE));
    info.modified = FormatPdfDate(meta(FZ_META_INFO_MODIFICATIONDATE));
    info.format = meta(FZ_META_FORMAT);
    info.encryption = meta(FZ_META_ENCRYPTION);
  }
  info.pageCount = PageCount();
  info.firstPageSize = PageSize(0);
  info.fileSize = QFileInfo(QString::fromStdString(path_)).size();
  return info;
}

std::vector<OutlineEntry> PdfDocument::Outline() {
  // Walked here rather than by MuPDF's loader, which recurses once per level
  // and follows loops: every item once, at most kMaxOutlineDepth levels.
  constexpr int kMaxOutlineDepth = 64;
  std::vector<OutlineEntry> entries;
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  SeenObjects seen(ctx);
  pdf_obj* outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_), "Root/Outlines");
  std::vector<std::pair<pdf_obj*, int>> stack;
  if (pdf_is_dict(ctx, outlines)) stack.push_back({pdf_dict_get(ctx, outlines, PDF_NAME(First)), 0});
  while (!stack.empty()) {
    auto [item, level] = stack.back();
    stack.pop_back();
    if (!pdf_is_dict(ctx, item) || !seen.First(item)) continue;
    entries.push_back({TextString(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title))), OutlineItemPage(ctx, doc_, item), level});
    stack.push_back({pdf_dict_get(ctx, item, PDF_NAME(Next)), level});
    if (level + 1 < kMaxOutlineDepth) stack.push_back({pdf_dict_get(ctx, item, PDF_NAME(First)), level + 1});
  }
  return entries;
}

int PdfDocument::LinkAt(int page, QPointF point, QString& uri) {
  uri.clear();
  if (page < 0 || page >= PageCount()) return -1;
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  LinkHold links = LoadLinks(ctx, &doc_->super, page);
  int target = -1;
  fz_point p = fz_make_point(static_cast<float>(point.x()), static_cast<float>(point.y()));
  for (fz_link* link = links.Get(); link; link = link->next) {
    if (!fz_is_point_inside_rect(p, link->rect) || !link->uri) continue;
    if (fz_is_external_link(ctx, link->uri)) {
      uri = FromUtf8(link->uri);
    } else {
      target = PageOfLink(ctx, &doc_->super, link->uri);
    }
    break;
  }
  return target;
}

bool PdfDocument::SaveAs(const std::string& path, std::string& error) {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  // MuPDF still reads from the open file while it writes: write beside the
  // target and move it into place afterwards.
  std::string temp;
  mode_t mode = 0;
  if (!BeginSave(path, temp, mode, error)) return false;
  bool failed = false;
  fz_try(ctx) {
    pdf_write_options options = pdf_default_write_options;
    pdf_save_document(ctx, doc_, temp.c_str(), &options);
  }
  fz_catch(ctx) { failed = true; }
  return EndSave(ctx, failed, temp, path, mode, error);
}

bool PdfDocument::SavePages(const std::string& path, const std::vector<int>& pages, std::string& error,
                            GraftedPageStep eachPage) {
  for (int p : pages)
    if (p < 0 || p >= PageCount()) {
      error = "page " + std::to_string(p + 1) + " does not exist";
      return false;
    }
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  pdf_document* out = nullptr;
  pdf_graft_map* map = nullptr;
  fz_var(out);
  fz_var(map);
  std::string temp;
  mode_t mode = 0;
  if (!BeginSave(path, temp, mode, error)) return false;
  bool failed = false;
  fz_try(ctx) {
    out = pdf_create_document(ctx);
    map = pdf_new_graft_map(ctx, out);
    for (size_t i = 0; i < pages.size(); ++i) {
      pdf_graft_mapped_page(ctx, map, -1, doc_, pages[i]);
      if (eachPage) eachPage(ctx, map, doc_, pages[i], out);
    }
    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 1;
    pdf_save_document(ctx, out, temp.c_str(), &options);
  }
  fz_always(ctx) {
    pdf_drop_graft_map(ctx, map);
    pdf_drop_document(ctx, out);
  }
  fz_catch(ctx) { failed = true; }
  return EndSave(ctx, failed, temp, path, mode, error);
}

std::vector<LayerEntry> PdfDocument::Layers() {
  std::vector<LayerEntry> layers;
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  for (const LayerRow& row : ReadLayerOrder(ctx, doc_)) layers.push_back(row.entry);
  return layers;
}

bool PdfDocument::SetLayerOn(int index, bool on) {
  fz_context* ctx = MupdfContext::Instance().Base();
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<LayerRow> rows = ReadLayerOrder(ctx, doc_);
    if (index < 0 || index >= static_cast<int>(rows.size()) || rows[index].layer < 0) return false;
    int layer = rows[index].layer;
    if (on) {
      // A layer of a radio group switches the others of its groups off.
      pdf_obj* ocgs = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_), "Root/OCProperties/OCGs");
      pdf_obj* groups = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_), "Root/OCProperties/D/RBGroups");
      pdf_obj* self = pdf_array_get(ctx, ocgs, layer);
      for (int g = 0, n = pdf_array_len(ctx, groups); g < n; ++g) {
        pdf_obj* group = pdf_array_get(ctx, groups, g);
        if (!pdf_array_contains(ctx, group, self)) continue;
        for (int k = 0, m = pdf_array_len(ctx, group); k < m; ++k) {
          int other = LayerNumber(ctx, ocgs, pdf_array_get(ctx, group, k));
          if (other >= 0 && other != layer) EnableLayer(ctx, doc_, other, false);
        }
      }
    }
    if (!EnableLayer(ctx, doc_, layer, on)) return false;
  }
  // Display lists hold what was visible when they were made.
  TrimCaches();
  return true;
}

std::vector<AttachmentEntry> PdfDocument::Attachments() {
  std::vector<AttachmentEntry> files;
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  for (const EmbeddedFile& file : EmbeddedFiles(ctx, doc_)) {
    pdf_embedded_file_params params{};
    AttachmentEntry e;
    if (EmbeddedFileParams(ctx, file.object, &params)) {
      e.name = FromUtf8(params.filename);
      e.size = params.size;
    }
    if (e.name.isEmpty()) e.name = file.key;
    files.push_back(e);
  }
  return files;
}

bool PdfDocument::SaveAttachment(int index, const std::string& path, std::string& error) {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<EmbeddedFile> files = EmbeddedFiles(ctx, doc_);
  if (index < 0 || index >= static_cast<int>(files.size())) {
    error = "no such attachment";
    return false;
  }
  pdf_obj* file = files[index].object;
  fz_buffer* contents = nullptr;
  fz_var(contents);
  bool ok = true;
  fz_var(ok);
  fz_try(ctx) {
    contents = pdf_load_embedded_file_contents(ctx, file);
    fz_save_buffer(ctx, contents, path.c_str());
  }
  fz_always(ctx) { fz_drop_buffer(ctx, contents); }
  fz_catch(ctx) { ok = false; }
  if (!ok) error = fz_caught_message(ctx);
  return ok;
}

bool PdfDocument::SetPageRotation(int page, int quarterTurns, std::string& error) {
  if (page < 0 || page >= PageCount()) {
    error = "no such page";
    return false;
  }
  fz_context* ctx = MupdfContext::Instance().Base();
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool failed = false;
    bool begun = false;
    fz_var(begun);
    fz_try(ctx) {
      pdf_obj* obj = pdf_lookup_page_obj(ctx, doc_, page);
      // Once annotations were edited, the undo journal is on and objects
      // change only inside an operation.
      pdf_begin_operation(ctx, doc_, "Rotate page");
      begun = true;
      pdf_dict_put_int(ctx, obj, PDF_NAME(Rotate), 90 * (quarterTurns & 3));
    }
    fz_always(ctx) {
      if (begun) pdf_end_operation(ctx, doc_);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) {
      error = fz_caught_message(ctx);
      return false;
    }
  }
  TrimCaches();
  return LoadPageSizes(error);
}

bool PdfDocument::HasUnsavedChanges() {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  int changed = 0;
  fz_try(ctx) { changed = pdf_has_unsaved_changes(ctx, doc_); }
  fz_catch(ctx) { changed = 0; }
  return changed != 0;
}

void PdfDocument::TrimCaches() {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& cached : lists_) {
    if (budget_) budget_->Release(cached.ticket);
    fz_drop_display_list(ctx, cached.list);
  }
  lists_.clear();
}

void PdfDocument::DropPageList(int page) {
  fz_context* ctx = MupdfContext::Instance().Base();
  for (auto it = lists_.begin(); it != lists_.end();) {
    if (it->page != page) {
      ++it;
      continue;
    }
    if (budget_) budget_->Release(it->ticket);
    fz_drop_display_list(ctx, it->list);
    it = lists_.erase(it);
  }
}

void PdfDocument::SetCacheBudget(std::shared_ptr<CacheBudget> budget, uint64_t id) {
  if (budget_ && budget_ != budget) budget_->Unregister(this);
  std::lock_guard<std::mutex> guard(lock_);
  budget_ = std::move(budget);
  budgetId_ = id;
}

void PdfDocument::DropCached(uint64_t ticket) {
  fz_display_list* list = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find_if(lists_.begin(), lists_.end(), [&](const CachedList& c) { return c.ticket == ticket; });
    if (found == lists_.end()) return;
    list = found->list;
    lists_.erase(found);
  }
  // Any thread may be here: a context of its own; renders still drawing
  // from the list keep it until they finish.
  if (ContextHold ctx = MupdfContext::Instance().Clone()) fz_drop_display_list(ctx.get(), list);
  // A list is thousands of small blocks in a render thread's heap: give
  // the pages they leave free back to the system.
  malloc_trim(0);
}

}  // namespace viewer
