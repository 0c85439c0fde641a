#include "platform/win32/font_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/native/native_window.h"

namespace win32 {
namespace {

std::function<std::optional<FontDialogAnswer>(const FontDialogRecord&)>& FontAnswer() {
  static std::function<std::optional<FontDialogAnswer>(const FontDialogRecord&)> handler;
  return handler;
}

thread_local int previewDepth = 0;

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

int ScreenDpiY() {
  if (HaveWidgets())
    if (QScreen* screen = QGuiApplication::primaryScreen()) return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
  return 96;
}

void CopyFace(char (&face)[LF_FACESIZE], const std::string& gbk) {
  std::memset(face, 0, LF_FACESIZE);
  // Cut at a character boundary so no half character is left.
  std::memcpy(face, gbk.data(), win32::GbkFitLength(gbk, LF_FACESIZE - 1));
}

std::optional<FontDialogAnswer> ShowFontDialog(const FontDialogRecord& r) {
  if (!HaveWidgets()) return std::nullopt;
  int dpi = ScreenDpiY();
  QFont initial;
  std::string face(r.logFont.lfFaceName, strnlen(r.logFont.lfFaceName, LF_FACESIZE));
  if (!face.empty()) initial.setFamily(QString::fromStdString(GbkToUtf8(face)));
  if (r.logFont.lfHeight != 0) initial.setPointSizeF(std::abs(r.logFont.lfHeight) * 72.0 / dpi);
  initial.setWeight(r.logFont.lfWeight >= FW_BOLD ? QFont::Bold : QFont::Normal);
  initial.setItalic(r.logFont.lfItalic != 0);
  initial.setUnderline(r.logFont.lfUnderline != 0);
  initial.setStrikeOut(r.logFont.lfStrikeOut != 0);
  bool ok = false;
  QFont chosen = QFontDialog::getFont(&ok, initial, native::WindowWidget(r.owner));
  if (!ok) return std::nullopt;
  double points = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : chosen.pixelSize() * 72.0 / dpi;
  if (r.flags & CF_LIMITSIZE) points = std::clamp(points, static_cast<double>(r.sizeMin), static_cast<double>(r.sizeMax));
  FontDialogAnswer a;
  a.logFont = r.logFont;
  a.logFont.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  // Qt's weights are 100..900 like Windows' own.
  a.logFont.lfWeight = static_cast<LONG>(chosen.weight());
  a.logFont.lfItalic = chosen.italic() ? 1 : 0;
  a.logFont.lfUnderline = chosen.underline() ? 1 : 0;
  a.logFont.lfStrikeOut = chosen.strikeOut() ? 1 : 0;
  CopyFace(a.logFont.lfFaceName, Utf8ToGbk(chosen.family().toStdString()));
  a.pointSizeTenths = static_cast<int>(std::lround(points * 10));
  a.color = r.color;
  return a;
}

// Adds a picture preview beside the list of the file dialog that the
// running call opened (Qt's own dialog, laid out on a grid).
void AttachPreview(int triesLeft) {
  if (previewDepth == 0) return;
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  auto* grid = dialog ? qobject_cast<QGridLayout*>(dialog->layout()) : nullptr;
  if (!grid) {
    if (triesLeft > 0) QTimer::singleShot(50, [triesLeft] { AttachPreview(triesLeft - 1); });
    return;
  }
  if (dialog->findChild<QLabel*>("picturePreview")) return;
  auto* label = new QLabel(dialog);
  label->setObjectName("picturePreview");
  label->setFixedSize(200, 200);
  label->setAlignment(Qt::AlignCenter);
  grid->addWidget(label, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(dialog, &QFileDialog::currentChanged, label, [label](const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) reader.setScaledSize(size.scaled(label->size(), Qt::KeepAspectRatio));
    QImage image = reader.read();
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
  });
}

BOOL RunPreview(OPENFILENAMEA* ofn, bool save) {
  ++previewDepth;
  if (HaveWidgets()) QTimer::singleShot(0, [] { AttachPreview(10); });
  BOOL result = save ? GetSaveFileNameA(ofn) : GetOpenFileNameA(ofn);
  --previewDepth;
  return result;
}

}  // namespace

void SetFontDialogAnswerForTesting(std::function<std::optional<FontDialogAnswer>(const FontDialogRecord&)> handler) {
  FontAnswer() = std::move(handler);
}

bool FileDialogHasPreview() { return previewDepth > 0; }

}  // namespace win32

BOOL ChooseFontA(CHOOSEFONTA* choice) {
  if (!choice || !choice->lpLogFont) return FALSE;
  win32::FontDialogRecord r;
  r.owner = choice->hwndOwner;
  if (choice->Flags & CF_INITTOLOGFONTSTRUCT) r.logFont = *choice->lpLogFont;
  r.flags = choice->Flags;
  r.color = choice->rgbColors;
  r.sizeMin = choice->nSizeMin;
  r.sizeMax = choice->nSizeMax;
  std::optional<win32::FontDialogAnswer> answer = win32::FontAnswer() ? win32::FontAnswer()(r) : win32::ShowFontDialog(r);
  if (!answer) return FALSE;
  *choice->lpLogFont = answer->logFont;
  choice->iPointSize = answer->pointSizeTenths;
  if (choice->Flags & CF_EFFECTS) choice->rgbColors = answer->color;
  return TRUE;
}

BOOL GetOpenFileNamePreview(OPENFILENAMEA* ofn) { return win32::RunPreview(ofn, false); }
BOOL GetOpenFileNamePreviewA(OPENFILENAMEA* ofn) { return win32::RunPreview(ofn, false); }
BOOL GetSaveFileNamePreviewA(OPENFILENAMEA* ofn) { return win32::RunPreview(ofn, true); }

HDC GetDC(HWND) { return 0x00DC0001; }
int ReleaseDC(HWND, HDC dc) { return dc == 0x00DC0001 ? 1 : 0; }

int GetDeviceCaps(HDC, int index) { return index == LOGPIXELSY ? win32::ScreenDpiY() : 0; }

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  bool negative = (product < 0) != (c < 0);
  int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<int64_t>(c) : c);
  int64_t result = negative ? -magnitude : magnitude;
  return result > INT32_MAX || result < INT32_MIN ? -1 : static_cast<int>(result);
}
