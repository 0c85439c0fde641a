// The system's common dialogs as one small stateless class: open a file
// (optionally with a picture preview), save a file, open several files and
// choose a font. Texts are GBK; filters are "description|pattern|..." pairs.
// An empty text argument means "left out".
#pragma once
#include "core/text.h"

// What the font dialog chose. A new one (and a cancelled dialog) holds the
// defaults: no angle, no style, 9 points, the face "宋体".
struct FontChoice {
  FontChoice();
  int angle = 0;
  bool bold = false;
  bool italic = false;
  bool strikeOut = false;
  bool underline = false;
  int pointSize = 9;
  GbkText faceName;
};

class FileDialogs {
 public:
  // The chosen path, or "" on cancel.
  GbkText OpenFile(bool preview = false, const GbkText& title = "", const GbkText& defaultFileName = "",
                   const GbkText& filter = "", const GbkText& initialFolder = "", const GbkText& defaultExtension = "",
                   bool createPrompt = false, bool fileMustExist = false, bool pathMustExist = false,
                   bool noChangeDirectory = false) const;
  GbkText SaveFile(bool preview = false, const GbkText& title = "", const GbkText& defaultFileName = "",
                   const GbkText& filter = "", const GbkText& initialFolder = "", const GbkText& defaultExtension = "",
                   bool overwritePrompt = false, bool pathMustExist = false, bool noChangeDirectory = false) const;
  // Full paths joined by CR LF in the dialog's order, or "".
  GbkText OpenFiles(bool preview = false, const GbkText& title = "", const GbkText& filter = "",
                    const GbkText& initialFolder = "") const;
  FontChoice ChooseFont(const GbkText& faceName = "", int pointSize = 0, uint32_t color = 0, bool bold = false,
                        bool italic = false, bool strikeOut = false, bool underline = false) const;
};

// The filter as the dialogs take it: every byte "|" becomes a zero byte and
// two zero bytes end it.
ByteSet ConvertDialogFilter(const GbkText& filter);
