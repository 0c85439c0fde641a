/*
 * Variants of shared routines for this program: tab selection over seven tabs, marker cutters that
 * pass 1 as their last argument, and an edit setter that converts GBK text to UTF-16 before
 * XEdit_SetText.
 */
#include "hvac/small_variants.h"

#include <algorithm>

#include "core/http_request.h"
#include "core/program_state.h"
#include "mainwindow/tab_strip.h"


void SelectTabHvac(HELE tabButton) { SelectTab(tabButton, 7); }

int SelectTabClickHvac(HELE element, BOOL*) {
  SelectTabHvac(element);
  return 0;
}

GbkText TextAfterMarkerHvac(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  return CutAfterMarker(text, marker, start, ignoreCase, 1);
}

GbkText TextBeforeMarkerHvac(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  return CutBeforeMarker(text, marker, start, ignoreCase, 1);
}

void SetEditTextHvac(HELE element, const GbkText& text) {
  // The GBK text is converted to UTF-16 for the edit.
  ByteSet wide = AnsiToUtf16(text);
  XEdit_SetText(element, WideText(wide));
}
