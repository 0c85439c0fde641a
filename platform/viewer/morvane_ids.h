// The viewer control's event ids and member DISPIDs, named once for the
// control and for the program that calls it through the ActiveX host.
// A plain header: no Qt, no MuPDF. README.md says what each one does.
#pragma once

namespace morvane {

// Events, numbered 1 to kEventCount. Those named by their number are
// declared but not raised.
enum Event : int {
  kEventPageChanged = 1,      // 0I page (from 0)
  kEventDocumentOpened = 2,   // 0I page count
  kEventZoomChanged = 3,      // none
  kEventDocumentClosed = 4,   // none
  kEventRotationChanged = 5,  // 0I0I quarter turns, current page
  kEvent6 = 6,                // 0T0T0I0I
  kEventTextCopied = 7,       // 0I0I page from 1, characters
  kEventToolChanged = 8,      // 0T tool name
  kEventPrinted = 9,          // 0I pages printed
  kEvent10 = 10,              // 0I0I0I
  kEventMenuItem = 11,        // 0S item number from 1
  kEventDocumentChanged = 12, // none
  kEvent13 = 13,              // 0I0I0I0I
  kEventDoubleClick = 14,     // 0I0I0I page from 1, x, y
  kEventToolFinished = 15,    // 0I0I0I page from 1, x, y
  kEventExternalLink = 16,    // 0T URI
  kEventOpenFailed = 17,      // 0S code
  kEvent18 = 18,              // none
  kEvent19 = 19,              // 0I
  kEventStatusText = 20,      // 0T text
  kEventBeforeLink = 21,      // 1b0I block, page from 1
  kEventError = 22,           // 0T text
  kEvent23 = 23,              // none
  kEventSaved = 24,           // 0T0I path, 1
};
constexpr int kEventCount = 24;

// Members by DISPID. A property's get and put share its DISPID; members
// named by their number accept their arguments and do nothing.
enum Disp : int {
  // Methods.
  DispOpenDocument = 15,
  DispSetToolbarItemVisible = 16,
  DispSetAutoBookmarks = 17,
  DispSetSmoothScrolling = 18,
  DispSetToolbarVisible = 19,
  DispGoToPage = 20,
  DispMember21 = 21,
  DispCloseDocument = 22,
  DispMember23 = 23,
  DispMember24 = 24,
  DispGetPageCount = 25,
  DispGetCurrentPageNumber = 26,
  DispMember27 = 27,
  DispGoToFirstPage = 28,
  DispGoToPreviousPage = 30,
  DispGoToNextPage = 31,
  DispRotatePage = 32,
  DispGoToLastPage = 33,
  DispZoomIn = 34,
  DispPrintDocument = 35,
  DispMember36 = 36,
  DispZoomOut = 37,
  DispMember38 = 38,
  DispSelectTool = 39,
  DispMember40 = 40,
  DispRotateClockwise = 41,
  DispMember42 = 42,
  DispExportPageImage = 43,
  DispExportText = 44,
  DispSaveDocumentAs = 45,
  DispSaveDocument = 46,
  DispMember47 = 47,
  DispMember48 = 48,
  DispSetStatusBarVisible = 49,
  DispSetUserName = 50,
  DispSetReadOnly = 51,
  DispGetPageText = 54,
  DispMember55 = 55,
  DispMember56 = 56,
  DispRotateCounterClockwise = 57,
  DispMember58 = 58,
  DispMember59 = 59,
  DispMember60 = 60,
  DispMember61 = 61,
  DispMember62 = 62,
  DispMember63 = 63,
  DispMember64 = 64,
  DispMember65 = 65,
  DispMember66 = 66,
  DispShowDocumentInfo = 67,
  DispMember68 = 68,
  DispSetContextMenuItems = 69,
  DispMember70 = 70,
  DispMember71 = 71,
  DispMember72 = 72,
  DispSetWheelZoom = 76,
  DispMember79 = 79,
  DispMember81 = 81,
  DispMember82 = 82,
  DispMember83 = 83,
  DispMember84 = 84,
  DispMember85 = 85,
  DispMember86 = 86,
  DispSavePagesAsPdf = 88,
  DispMember89 = 89,
  DispMember90 = 90,
  DispMember91 = 91,
  DispMember92 = 92,
  DispMember93 = 93,
  DispMember94 = 94,
  DispLoadLanguageFile = 95,
  DispMember96 = 96,
  DispMember97 = 97,
  DispGetPageSize = 98,
  DispMember99 = 99,
  DispGetZoom = 100,
  DispSetScrollPosition = 101,
  DispGoToPagePoint = 102,
  DispGetRotation = 103,
  DispMember104 = 104,
  DispSetCustomMenuOnly = 105,
  DispMember106 = 106,
  DispMember107 = 107,
  DispMember108 = 108,
  DispMember109 = 109,
  DispMember110 = 110,
  DispGetScrollPosition = 111,
  DispMember112 = 112,
  DispMember113 = 113,
  DispMember114 = 114,
  DispMember115 = 115,
  DispSetAntiAliasing = 116,
  DispMember117 = 117,
  DispMember118 = 118,
  DispGetVisiblePages = 119,
  DispMember120 = 120,
  DispMember121 = 121,
  DispGetPagePixelSize = 122,
  DispShowSidePanel = 123,
  DispMember124 = 124,
  DispLoadDecryptPlugin = 125,
  DispMember126 = 126,
  DispMember127 = 127,
  DispMember128 = 128,
  DispMember129 = 129,
  DispAboutBox = -552,  // the standard about-box DISPID

  // Properties.
  DispUserName = 1,
  DispPageCount = 2,
  DispCurrentPage = 3,
  DispRotation = 4,
  DispZoom = 5,
  DispProperty6 = 6,
  DispCurrentTool = 7,
  DispLayoutMode = 8,
  DispBackgroundColor = 9,
  DispProperty10 = 10,
  DispReadOnly = 11,
  DispModified = 12,
  DispDocumentPath = 13,
  DispDocumentTitle = 14,
};

}  // namespace morvane
