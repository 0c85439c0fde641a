/*
 * Emulates part of the Win32 memory and clipboard API on top of Qt. Global handles are keys into a
 * process-wide map of zero-filled byte vectors, and local blocks are heap allocations whose sizes
 * are recorded. A session runs OpenClipboard, optionally EmptyClipboard, SetClipboardData for each
 * format and then CloseClipboard, which publishes the gathered QMimeData. GetClipboardData
 * converts the current Qt clipboard into fresh blocks that are freed at the next OpenClipboard.
 * Text goes through GBK for CF_TEXT and UTF-16 for CF_UNICODETEXT, and pictures through a DIB
 * encoder and decoder; ExitProcess can first hand copied text to a helper process so it outlives
 * the exit.
 */
#include "platform/win32/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/codepage.h"

namespace {

// global maps each handle to its bytes, and local maps each LocalAlloc pointer to the size asked
// for; next is the next handle, starting above zero and advancing by 4 per block, so handles are
// not reused.
struct Memory {
  std::unordered_map<HGLOBAL, std::vector<unsigned char>> global;
  std::unordered_map<void*, size_t> local;
  HGLOBAL next = 0x00300004;
};
Memory& memory() {
  static Memory m;
  return m;
}

// open rejects nested sessions; pending stays null until a session changes the clipboard.
struct ClipboardState {
  bool open = false;
  std::unique_ptr<QMimeData> pending;  // what the calls since EmptyClipboard put there
  std::vector<HGLOBAL> handedOut;      // blocks given by GetClipboardData
};
ClipboardState& state() {
  static ClipboardState s;
  return s;
}

// Runs when a new session opens, so a block from GetClipboardData stays valid only until the next
// OpenClipboard.
void FreeHandedOut() {
  for (HGLOBAL h : state().handedOut) GlobalFree(h);
  state().handedOut.clear();
}

// Copies size bytes into a new movable block; returns 0 if the allocation fails.
HGLOBAL BlockOf(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return 0;
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

// Little-endian writers and readers for DIB fields.
void Put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
// p[3] is widened before the shift, so a top byte of 0x80 or more is not shifted into the sign bit
// of an int.
uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Writes a 40-byte header and three 4-byte colour masks (52 bytes before the pixels), then 4 bytes
// per pixel. Example: a 2×1 picture gives 60 bytes, with 8 in the image-size field.
std::vector<unsigned char> DibFromImage(const QImage& picture) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  int w = image.width(), h = image.height();
  std::vector<unsigned char> out;
  out.reserve(52 + size_t(w) * h * 4);
  // Header fields in order: size, width, height, planes, bit count, compression, image size, two
  // resolutions, colours used and important colours.
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(w));
  Put32(out, static_cast<uint32_t>(h));  // positive: rows bottom-up
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 3);  // BI_BITFIELDS
  Put32(out, static_cast<uint32_t>(w * h * 4));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  // The red, green and blue masks match the B, G, R, A byte order written below.
  Put32(out, 0x00FF0000);
  Put32(out, 0x0000FF00);
  Put32(out, 0x000000FF);
  // Rows go from last to first, as the positive height requires.
  for (int y = h - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      QRgb c = row[x];
      out.push_back(static_cast<unsigned char>(qBlue(c)));
      out.push_back(static_cast<unsigned char>(qGreen(c)));
      out.push_back(static_cast<unsigned char>(qRed(c)));
      out.push_back(static_cast<unsigned char>(qAlpha(c)));
    }
  }
  return out;
}

// 24- and 32-bit DIBs; anything else gives a null picture.
QImage ImageFromDib(const unsigned char* p, size_t size) {
  // Rejects short data, depths other than 24 and 32, compression other than none or bitfields, and
  // headers larger than the data.
  if (size < 40) return QImage();
  uint32_t headerSize = Get32(p);
  int32_t w = static_cast<int32_t>(Get32(p + 4));
  int32_t h = static_cast<int32_t>(Get32(p + 8));
  uint16_t bits = Get16(p + 14);
  uint32_t compression = Get32(p + 16);
  if (headerSize < 40 || headerSize > size || w <= 0 || h == 0 || (bits != 24 && bits != 32)) return QImage();
  if (compression != 0 && compression != 3) return QImage();
  // A negative height marks rows stored top-down.
  bool topDown = h < 0;
  int rows = topDown ? -h : h;
  // A 40-byte header with bitfields is followed by 12 bytes of masks, which are skipped; pixels
  // are then read as B, G, R and, at 32 bits, A.
  size_t offset = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
  // 24-bit rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to
  // 16.
  size_t stride = bits == 32 ? size_t(w) * 4 : ((size_t(w) * 3 + 3) & ~size_t(3));
  // Dimensions over 100000, and pixel data running past size, are refused before any row is read.
  if (rows > 100000 || w > 100000 || offset + stride * rows > size) return QImage();
  QImage image(w, rows, bits == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < rows; ++y) {
    // Bottom-up DIBs are flipped, so row 0 of the QImage is the top row.
    const unsigned char* src = p + offset + stride * (topDown ? y : rows - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const unsigned char* px = src + x * (bits / 8);
      dst[x] = qRgba(px[2], px[1], px[0], bits == 32 ? px[3] : 255);
    }
  }
  // Pictures whose alpha bytes are all zero are opaque pictures.
  if (bits == 32) {
    // The scan stops at the first nonzero alpha.
    bool anyAlpha = false;
    for (int y = 0; y < rows && !anyAlpha; ++y) {
      auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x)
        if (qAlpha(row[x])) {
          anyAlpha = true;
          break;
        }
    }
    if (!anyAlpha) image = image.convertToFormat(QImage::Format_RGB32);
  }
  return image;
}

// Null when the application is not a QGuiApplication, since QGuiApplication::clipboard needs one;
// the clipboard calls then return failure.
QClipboard* Board() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::clipboard();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  Memory& m = memory();
  // Never returns 0; the flags are ignored.
  HGLOBAL h = m.next;
  m.next += 4;
  (void)flags;  // blocks are always zero-filled
  m.global.emplace(h, std::vector<unsigned char>(bytes, 0));
  return h;
}

void* GlobalLock(HGLOBAL block) {
  auto found = memory().global.find(block);
  if (found == memory().global.end()) return nullptr;
  // A zero-sized block still has an address.
  return found->second.empty() ? static_cast<void*>(&found->second) : found->second.data();
}

// Keeps no lock count; it only reports whether the handle exists.
BOOL GlobalUnlock(HGLOBAL block) { return memory().global.count(block) ? TRUE : FALSE; }

size_t GlobalSize(HGLOBAL block) {
  auto found = memory().global.find(block);
  return found == memory().global.end() ? 0 : found->second.size();
}

// Win32 style: returns 0 when the block was freed or the handle was 0, and gives back any unknown
// handle.
HGLOBAL GlobalFree(HGLOBAL block) { return memory().global.erase(block) || block == 0 ? 0 : block; }

HLOCAL LocalAlloc(UINT, size_t bytes) {
  // At least one byte is allocated, so a zero-byte request still gets its own pointer, while
  // LocalSize reports the 0 asked for.
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (p) memory().local[p] = bytes;
  return p;
}

size_t LocalSize(HLOCAL block) {
  auto found = memory().local.find(block);
  return found == memory().local.end() ? 0 : found->second;
}

HLOCAL LocalFree(HLOCAL block) {
  if (!block) return nullptr;
  // A pointer that did not come from LocalAlloc is returned unfreed, as a failure.
  if (!memory().local.erase(block)) return block;
  std::free(block);
  return nullptr;
}

BOOL OpenClipboard(HWND) {
  ClipboardState& s = state();
  // A second open before CloseClipboard fails.
  if (s.open) return FALSE;
  s.open = true;
  FreeHandedOut();
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = state();
  if (!s.open) return FALSE;
  s.open = false;
  // Qt takes ownership of the released QMimeData; with no GUI clipboard, the gathered data is
  // deleted here instead.
  if (s.pending) {
    if (QClipboard* board = Board()) board->setMimeData(s.pending.release());
    s.pending.reset();
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = state();
  if (!s.open) return FALSE;
  // Starts an empty pending set, so the formats set in this session replace the whole clipboard at
  // close.
  s.pending = std::make_unique<QMimeData>();
  return TRUE;
}

HANDLE32 SetClipboardData(UINT format, HANDLE32 data) {
  ClipboardState& s = state();
  if (!s.open || !data) return 0;
  auto found = memory().global.find(data);
  if (found == memory().global.end()) return 0;
  const std::vector<unsigned char>& bytes = found->second;
  // Without EmptyClipboard, the pending set starts as a copy of every format now on the clipboard,
  // so the new format is added to them.
  if (!s.pending) {
    s.pending = std::make_unique<QMimeData>();
    if (QClipboard* board = Board())
      if (const QMimeData* now = board->mimeData())
        for (const QString& f : now->formats()) s.pending->setData(f, now->data(f));
  }
  bool ok = true;
  if (format == CF_TEXT) {
    // strnlen stops at the block's end when there is no terminator; the bytes are taken as GBK.
    std::string text(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    s.pending->setText(QString::fromStdString(win32::GbkToUtf8(text)));
  } else if (format == CF_UNICODETEXT) {
    std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    // Cut at the first NUL; without one, npos keeps the whole text.
    text = text.substr(0, text.find(u'\0'));
    s.pending->setText(QString::fromStdU16String(text));
  } else if (format == CF_DIB) {
    QImage image = ImageFromDib(bytes.data(), bytes.size());
    ok = !image.isNull();
    if (ok) s.pending->setImageData(image);
  } else {
    // Other formats, and DIBs that fail to decode, return 0 and leave the block with the caller.
    ok = false;
  }
  if (!ok) return 0;
  GlobalFree(data);  // the clipboard has taken the data over
  return data;
}

HANDLE32 GetClipboardData(UINT format) {
  ClipboardState& s = state();
  QClipboard* board = Board();
  // Needs an open session and a GUI clipboard.
  if (!s.open || !board) return 0;
  const QMimeData* mime = board->mimeData();
  if (!mime) return 0;
  HGLOBAL h = 0;
  if (format == CF_TEXT && mime->hasText()) {
    std::string text = win32::Utf8ToGbk(mime->text().toUtf8().toStdString());
    // Block sizes include the terminator: one byte for CF_TEXT and two for CF_UNICODETEXT.
    h = BlockOf(text.c_str(), text.size() + 1);
  } else if (format == CF_UNICODETEXT && mime->hasText()) {
    QString text = mime->text();
    h = BlockOf(text.utf16(), (text.size() + 1) * 2);
  } else if (format == CF_DIB && mime->hasImage()) {
    QImage image = qvariant_cast<QImage>(mime->imageData());
    if (!image.isNull()) {
      std::vector<unsigned char> dib = DibFromImage(image);
      h = BlockOf(dib.data(), dib.size());
    }
  }
  // Remembered so that the next OpenClipboard frees it.
  if (h) s.handedOut.push_back(h);
  return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  // Unlike GetClipboardData, this works without an open session.
  QClipboard* board = Board();
  const QMimeData* mime = board ? board->mimeData() : nullptr;
  if (!mime) return FALSE;
  if (format == CF_TEXT || format == CF_UNICODETEXT) return mime->hasText() ? TRUE : FALSE;
  if (format == CF_DIB) return mime->hasImage() ? TRUE : FALSE;
  return FALSE;
}

namespace {

// Starts the helper in a session of its own with the text on its standard
// input, and waits (at most five seconds: a busy machine may be slow to start
// it) until it owns the clipboard; it says so by writing one byte.
void HandClipboardToKeeper(const std::string& utf8) {
  // Looks for the helper executable beside this program's own file; readlink does not terminate
  // its result, so length bounds the string.
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  std::string keeper(self, static_cast<size_t>(length));
  keeper = keeper.substr(0, keeper.rfind('/') + 1) + "quillet-clipboard";
  if (access(keeper.c_str(), X_OK) != 0) return;
  // Both pipes are close-on-exec; the dup2 actions give the child only the read end of input as
  // stdin and the write end of ready as stdout.
  int input[2], ready[2];
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // POSIX_SPAWN_SETSID puts the helper in a new session, apart from this process's terminal and
  // process group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(keeper.c_str()), nullptr};
  pid_t child = 0;
  const bool started = posix_spawn(&child, keeper.c_str(), &actions, &attributes, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent closes the child's ends, so closing input[1] gives the helper end of file, and a
  // helper that exits without writing makes poll return.
  close(input[0]);
  close(ready[1]);
  if (started) {
    // Writes the whole text, looping over partial writes and stopping on error.
    for (size_t done = 0; done < utf8.size();) {
      ssize_t n = write(input[1], utf8.data() + done, utf8.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(input[1]);
  if (started) {
    // The one byte, end of file or five seconds, whichever comes first, ends the wait.
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, 5000) > 0) (void)!read(ready[0], &byte, 1);
  }
  close(ready[0]);
}

}  // namespace

void KeepClipboardAfterExit() {
  QClipboard* board = Board();
  // Only under xcb, and only when this process owns the clipboard and it holds text, since X11
  // clipboard content goes away with its owner.
  if (board && QGuiApplication::platformName() == QLatin1String("xcb") && board->ownsClipboard() &&
      board->mimeData() && board->mimeData()->hasText())
    HandClipboardToKeeper(board->mimeData()->text().toUtf8().toStdString());
}

void ExitProcess(UINT exitCode) {
  KeepClipboardAfterExit();
  // stdio buffers are flushed here because _Exit skips atexit handlers and static destructors.
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(exitCode));
}
