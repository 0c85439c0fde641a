// The program-wide state that every part of the program shares. One instance
// lives from CreateGlobals to FreeGlobals; handlers on the UI thread read and
// write it without locks (there is one thread).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/query_table.h"
#include "core/text.h"

struct sqlite3;
class ExcelBook;
class AxHost;
class PdfViewControl;

using KitHandle = uint32_t;  // windows, elements, adapters, templates, menus of the UI kit
using TextArray = std::vector<GbkText>;

// Routine the keyboard hook reports keys to: (modifier state, virtual key, 1 pressed / 2 released).
using KeyHandler = void (*)(int modifierState, int virtualKey, int action);

struct Stopwatch {
  GbkText name;
  GbkText start;  // performance counter at the start, as decimal text
};

struct ProgramState {
  GbkText resourcePassword;
  GbkText editionLabel;
  int32_t resourceMode = 0;
  std::vector<Stopwatch> stopwatches;
  sqlite3* catalogDatabase = nullptr;
  GbkText atlasTable;
  GbkText categoryTable;
  GbkText lastSql;
  bool lastSqlOk = false;
  KitHandle mainWindow = 0;
  ExcelBook* excelBook = nullptr;
  GbkText workbookPath;
  KitHandle catalogTree = 0;
  KitHandle atlasItemTemplate = 0;
  KitHandle noBookItemTemplate = 0;
  KitHandle catalogTreeAdapter = 0;
  QueryTable categoryRows;
  TextArray userSheetNames;
  QueryTable userSheetRows;
  bool atlasBound = false;
  KitHandle outlineTree = 0;
  KitHandle outlineTreeAdapter = 0;
  KitHandle sidePanel = 0;
  KitHandle sidePanelButton = 0;
  std::array<KitHandle, 8> tabButtons{};
  std::array<KitHandle, 8> tabPanels{};
  KitHandle tabPanelArea = 0;
  KitHandle foldingPanel = 0;
  KitHandle optionalPanel = 0;
  KitHandle foldingPanelGap = 0;
  KitHandle viewerHost = 0;
  KitHandle zoomSlider = 0;
  GbkText versionText;
  GbkText aboutText;
  HWND viewerWindow = 0;
  AxHost* viewerControl = nullptr;
  GbkText userCategoryTable;
  HHOOK keyboardHook = 0;
  KeyHandler keyHandler = nullptr;
  int32_t modifierState = 0;
  PdfViewControl* pdfView = nullptr;
  GbkText currentAtlasFile;
  KitHandle dateStripText = 0;
  KitHandle atlasPathDialog = 0;
  KitHandle atlasPathEdit33 = 0;
  KitHandle atlasPathEdit34 = 0;
  GbkText selectedAtlasId;
  int32_t rotationStep = 0;
  ByteSet ocrClipboardBitmap;
  KitHandle searchDialog = 0;
  KitHandle searchElement173 = 0;
  KitHandle searchElement172 = 0;
  KitHandle searchElement177 = 0;
  KitHandle popupMenu = 0;
  GbkText contextAtlasFile;
  KitHandle clockText = 0;
  GbkText ocrAccessToken;
};

// The one instance; null before CreateGlobals and after FreeGlobals.
extern ProgramState* g_state;

// Make and release the state with the objects that live for the whole run
// (editions/globals.cpp).
void CreateGlobals();
void FreeGlobals();
