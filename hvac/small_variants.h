// The small routines this program has in its own form: the seven-tab strip,
// the marker cutters whose backward searches cover one byte less, and the
// edit setter without a redraw.
#pragma once
#include "core/text.h"
#include "platform/xcgui/xcgui_import.h"

// Tab buttons and their panels, in order (button 166 and panel 167 take no part).
inline constexpr int kHvacTabButtons[7] = {46, 47, 48, 49, 50, 51, 52};
inline constexpr int kHvacTabPanels[7] = {53, 54, 55, 56, 57, 58, 59};

void SelectTabHvac(HELE tabButton);
int SelectTabClickHvac(HELE element, BOOL* handled);

GbkText TextAfterMarkerHvac(const GbkText& text, const GbkText& marker, int start = 0, bool ignoreCase = false);
GbkText TextBeforeMarkerHvac(const GbkText& text, const GbkText& marker, int start = 0, bool ignoreCase = false);

void SetEditTextHvac(HELE element, const GbkText& text);
