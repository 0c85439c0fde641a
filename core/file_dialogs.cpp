/*
 * Wraps the Win32 common file and font dialogs behind GBK strings. A filter written with "|"
 * separators becomes the zero-separated list the dialogs take. DialogRequest fills the shared
 * OPENFILENAMEA fields. OpenFile and SaveFile differ only in their flags and the save switch
 * passed to RunFileDialog. OpenFiles parses a multi-select buffer into full paths joined by CR LF.
 * ChooseFont converts a point size to a logical height for the font dialog and reads the chosen
 * font back.
 */
#include "core/file_dialogs.h"

#include <cstring>
#include <vector>

#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/font_dialog.h"
#include "platform/win32/messages.h"

namespace {

// A single chosen path must fit in 254 bytes plus its terminating zero.
const DWORD kFileBufferSize = 255;
const DWORD kMultiFileBufferSize = 4096;

// Dispatches every queued message of the thread before returning.
void ProcessPendingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// An empty text gives a null pointer, so the dialog falls back to its default title or folder.
const char* PointerOrNull(const GbkText& text) { return text.empty() ? nullptr : text.c_str(); }

// The longest start of text that fits size bytes without splitting a
// double-byte character (the buffers have fixed sizes).
GbkText FitText(const GbkText& text, size_t size) { return text.substr(0, win32::GbkFitLength(text, size)); }

bool EndsWithBackslash(const GbkText& text) {
  // Only a single-byte "\" counts: 0x5C can be the second byte of a
  // double-byte character.
  return !text.empty() && win32::GbkFindLast(text, '\\') == text.size() - 1;
}

// A file dialog owned by the active window, choosing into `file` (its whole
// size) from the converted filter.
OPENFILENAMEA DialogRequest(const ByteSet& filterBytes, std::vector<char>& file, const GbkText& initialFolder,
                            const GbkText& title, DWORD flags) {
  OPENFILENAMEA ofn{};
  ofn.lStructSize = 76;
  ofn.hwndOwner = GetActiveWindow();
  // The request stores pointers into filterBytes, file, initialFolder and title, so all four must
  // outlive the dialog call.
  ofn.lpstrFilter = filterBytes.data();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = PointerOrNull(initialFolder);
  ofn.lpstrTitle = PointerOrNull(title);
  ofn.Flags = flags;
  return ofn;
}

GbkText RunFileDialog(bool save, bool preview, const GbkText& title, const GbkText& defaultFileName,
                      const GbkText& filter, const GbkText& initialFolder, const GbkText& defaultExtension,
                      DWORD flags) {
  ByteSet filterBytes = ConvertDialogFilter(filter);
  std::vector<char> file(kFileBufferSize, '\0');
  // The name is cut at a whole character to 254 bytes, so the buffer's final zero survives as
  // terminator.
  GbkText name = FitText(defaultFileName, kFileBufferSize - 1);
  std::memcpy(file.data(), name.data(), name.size());
  OPENFILENAMEA ofn = DialogRequest(filterBytes, file, initialFolder, title, flags);
  ofn.lpstrDefExt = PointerOrNull(defaultExtension);
  BOOL chosen = save ? (preview ? GetSaveFileNamePreviewA(&ofn) : GetSaveFileNameA(&ofn))
                     : (preview ? GetOpenFileNamePreview(&ofn) : GetOpenFileNameA(&ofn));
  // The path is read up to the first zero byte, and a cancelled dialog gives empty text.
  return chosen ? GbkText(file.data()) : GbkText();
}

}  // namespace

FontChoice::FontChoice() : faceName("宋体") {}

ByteSet ConvertDialogFilter(const GbkText& filter) {
  ByteSet out = filter;
  for (char& c : out)
    if (c == '|') c = '\0';
  // "Text|*.txt" becomes "Text\0*.txt\0\0", ending the list with the double zero the dialog
  // expects.
  out.append(2, '\0');
  return out;
}

GbkText FileDialogs::OpenFile(bool preview, const GbkText& title, const GbkText& defaultFileName,
                              const GbkText& filter, const GbkText& initialFolder, const GbkText& defaultExtension,
                              bool createPrompt, bool fileMustExist, bool pathMustExist,
                              bool noChangeDirectory) const {
  DWORD flags = OFN_EXPLORER;
  if (createPrompt) flags |= OFN_CREATEPROMPT;
  if (fileMustExist) flags |= OFN_FILEMUSTEXIST;
  if (pathMustExist) flags |= OFN_PATHMUSTEXIST;
  if (noChangeDirectory) flags |= OFN_NOCHANGEDIR;
  return RunFileDialog(false, preview, title, defaultFileName, filter, initialFolder, defaultExtension, flags);
}

GbkText FileDialogs::SaveFile(bool preview, const GbkText& title, const GbkText& defaultFileName,
                              const GbkText& filter, const GbkText& initialFolder, const GbkText& defaultExtension,
                              bool overwritePrompt, bool pathMustExist, bool noChangeDirectory) const {
  DWORD flags = OFN_EXPLORER;
  if (overwritePrompt) flags |= OFN_OVERWRITEPROMPT;
  if (pathMustExist) flags |= OFN_PATHMUSTEXIST;
  if (noChangeDirectory) flags |= OFN_NOCHANGEDIR;
  return RunFileDialog(true, preview, title, defaultFileName, filter, initialFolder, defaultExtension, flags);
}

GbkText FileDialogs::OpenFiles(bool preview, const GbkText& title, const GbkText& filter,
                               const GbkText& initialFolder) const {
  ProcessPendingMessages();
  ByteSet filterBytes = ConvertDialogFilter(filter);
  std::vector<char> file(kMultiFileBufferSize, '\0');
  OPENFILENAMEA ofn =
      DialogRequest(filterBytes, file, initialFolder, title, OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR);
  if (!(preview ? GetOpenFileNamePreview(&ofn) : GetOpenFileNameA(&ofn))) return GbkText();

  GbkText buffer(file.data(), file.size());
  // One file comes back as a plain path; several come back as the folder, then each name,
  // zero-separated.
  GbkText chosen = buffer.substr(0, buffer.find(GbkText("\0\0", 2)));
  if (chosen.find('\0') == GbkText::npos) return chosen;
  // The folder, then each name, split at the zero bytes themselves so that
  // no byte of a name is taken for a separator.
  std::vector<GbkText> parts;
  size_t from = 0;
  for (;;) {
    size_t zero = chosen.find('\0', from);
    // The last part has no zero after it and takes the rest.
    parts.push_back(chosen.substr(from, zero == GbkText::npos ? GbkText::npos : zero - from));
    if (zero == GbkText::npos) break;
    from = zero + 1;
  }
  GbkText folder = parts[0];
  // A folder such as "C:\" already ends in a backslash and gets none added.
  if (!EndsWithBackslash(folder)) folder += "\\";
  GbkText result;
  for (size_t i = 1; i < parts.size(); ++i) {
    // Folder "C:\d" with a.txt and b.txt gives "C:\d\a.txt", CR LF, "C:\d\b.txt".
    if (i > 1) result += "\r\n";
    result += folder + parts[i];
    ProcessPendingMessages();
  }
  return result;
}

FontChoice FileDialogs::ChooseFont(const GbkText& faceName, int pointSize, uint32_t color, bool bold, bool italic,
                                   bool strikeOut, bool underline) const {
  LOGFONTA font{};
  HDC screen = GetDC(0);
  // A negative height asks for a character height, scaled from points at the screen's vertical
  // DPI: 12 points at 96 DPI gives -16.
  font.lfHeight = -MulDiv(pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(0, screen);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = italic ? 1 : 0;
  font.lfUnderline = underline ? 1 : 0;
  font.lfStrikeOut = strikeOut ? 1 : 0;
  font.lfCharSet = DEFAULT_CHARSET;
  // The face name keeps room for its terminating zero, which font{} already supplies.
  GbkText face = FitText(faceName, LF_FACESIZE - 1);
  std::memcpy(font.lfFaceName, face.data(), face.size());

  HGLOBAL block = GlobalAlloc(GPTR, sizeof(LOGFONTA));
  auto* blockFont = static_cast<LOGFONTA*>(GlobalLock(block));
  FontChoice result;
  // If the memory cannot be locked, or the dialog is cancelled, the default FontChoice is
  // returned.
  if (blockFont) {
    std::memcpy(blockFont, &font, sizeof font);
    CHOOSEFONTA choice{};
    choice.lStructSize = 60;
    choice.hwndOwner = GetActiveWindow();
    choice.lpLogFont = blockFont;
    choice.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE |
                   CF_FORCEFONTEXIST;
    choice.rgbColors = color;
    choice.nFontType = REGULAR_FONTTYPE;
    // With CF_LIMITSIZE, the dialog offers only sizes from 8 to 72 points.
    choice.nSizeMin = 8;
    choice.nSizeMax = 72;
    if (ChooseFontA(&choice)) {
      std::memcpy(&font, blockFont, sizeof font);
      result.angle = font.lfEscapement;
      // Only a weight of exactly FW_BOLD counts as bold.
      result.bold = font.lfWeight == FW_BOLD;
      result.italic = font.lfItalic == 1;
      result.strikeOut = font.lfStrikeOut == 1;
      result.underline = font.lfUnderline == 1;
      // iPointSize is in tenths of a point and is truncated, so 105 gives 10.
      result.pointSize = choice.iPointSize / 10;
      result.faceName = GbkText(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
    }
    GlobalUnlock(block);
  }
  GlobalFree(block);
  return result;
}
