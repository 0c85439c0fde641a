// The catalog tree's items as the window tests read them through the kit.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "core/text.h"
#include "platform/win32/codepage.h"
#include "platform/xcgui/xcgui_import.h"

// A column's text of an item of the catalog tree ("" when it has none).
inline GbkText ItemText(int item, const char* column) {
  const WCHAR* t = XAdTree_GetItemTextEx(g_state->catalogTreeAdapter, item, WideText(AnsiToUtf16(column)));
  return t ? win32::Utf16ToGbk(t) : GbkText();
}

// Every item of the atlas in both trees, system tree first.
inline std::vector<int> ItemsOf(const GbkText& atlasId) {
  std::vector<int> items;
  for (int item = 1; item < 20000; ++item)
    if (ItemText(item, "bookid") == atlasId) items.push_back(item);
  return items;
}

// Each of the items shows the bound mark before its code, and the path.
inline void ExpectItemsBound(const std::vector<int>& items, const GbkText& path) {
  const std::string mark = reinterpret_cast<const char*>(u8"[√]");
  for (int item : items) {
    EXPECT_EQ(win32::GbkToUtf8(ItemText(item, "bookcode")).substr(0, mark.size()), mark) << item;
    EXPECT_EQ(win32::GbkToUtf8(ItemText(item, "bookfile")), win32::GbkToUtf8(path)) << item;
  }
}
