#include "hvac/small_variants.h"

#include <algorithm>

#include "core/program_state.h"

namespace {

bool SameByte(char a, char b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return fold(a) == fold(b);
}

bool MatchesAt(const GbkText& text, const GbkText& marker, size_t at, bool ignoreCase) {
  if (at + marker.size() > text.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i)
    if (!SameByte(text[at + i], marker[i], ignoreCase)) return false;
  return true;
}

size_t FindForward(const GbkText& text, const GbkText& marker, size_t from, bool ignoreCase) {
  if (marker.empty()) return GbkText::npos;
  for (size_t at = from; at + marker.size() <= text.size(); ++at)
    if (MatchesAt(text, marker, at, ignoreCase)) return at;
  return GbkText::npos;
}

// The last occurrence lying wholly within the first `window` bytes.
size_t FindLastWithin(const GbkText& text, const GbkText& marker, int64_t window, bool ignoreCase) {
  if (marker.empty() || window < static_cast<int64_t>(marker.size())) return GbkText::npos;
  size_t limit = static_cast<size_t>(std::min<int64_t>(window, static_cast<int64_t>(text.size())));
  for (size_t at = limit - marker.size() + 1; at-- > 0;)
    if (MatchesAt(text, marker, at, ignoreCase)) return at;
  return GbkText::npos;
}

}  // namespace

void SelectTabHvac(HELE tabButton) {
  for (size_t i = 0; i < 7; ++i) {
    bool chosen = g_state->tabButtons[i] == tabButton;
    XEle_SetTextColor(g_state->tabButtons[i], chosen ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 255), 255);
    XEle_ShowEle(g_state->tabPanels[i], chosen ? TRUE : FALSE);
  }
  XEle_RedrawEle(g_state->tabPanelArea, TRUE);
}

int SelectTabClickHvac(HELE element, BOOL*) {
  SelectTabHvac(element);
  return 0;
}

GbkText TextAfterMarkerHvac(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  int64_t length = static_cast<int64_t>(text.size());
  size_t at;
  if (start >= 0) {
    at = FindLastWithin(text, marker, length - start - 1, ignoreCase);
  } else {
    at = FindForward(text, marker, static_cast<size_t>(-static_cast<int64_t>(start)) - 1, ignoreCase);
  }
  return at == GbkText::npos ? GbkText() : text.substr(at + marker.size());
}

GbkText TextBeforeMarkerHvac(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  int64_t length = static_cast<int64_t>(text.size());
  size_t at;
  if (start >= 0) {
    at = FindForward(text, marker, start > 1 ? static_cast<size_t>(start - 1) : 0, ignoreCase);
  } else {
    int64_t cut = start == -1 ? 0 : -static_cast<int64_t>(start);
    at = FindLastWithin(text, marker, length - cut - 1, ignoreCase);
  }
  return at == GbkText::npos ? GbkText() : text.substr(0, at);
}

void SetEditTextHvac(HELE element, const GbkText& text) {
  ByteSet wide = AnsiToUtf16(text);
  XEdit_SetText(element, WideText(wide));
}
