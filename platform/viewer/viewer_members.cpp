// The member table: every DISPID the control answers, with its kind and
// argument signature, and the call it makes. README.md documents it.
#include <QScrollBar>
#include <cstring>

#include "morvane_ids.h"
#include "page_view.h"
#include "pdf_document.h"
#include "viewer_control.h"

namespace viewer {
namespace {

using namespace morvane;

// Short aliases for the three call kinds, so that each table row fits on one line; kind and DISPID
// together pick a row.
constexpr int kMethod = AX_METHOD, kGet = AX_PROPERTY_GET, kPut = AX_PROPERTY_PUT;

// A member without a call is answered and does nothing.
struct Member {
  // The DISPID and the call kind together form the lookup key; one DISPID appears in two rows when
  // it is a property with both a get and a put.
  int dispId;
  int kind;
  // Two characters per argument, so half its length is the most arguments a call may pass; e.g.
  // "0I0T" allows 2 and "" allows none.
  const char* signature;
  // Gets the control and the call's arguments; any result or by-reference output is written
  // through the Call.
  void (*call)(ViewerControl&, Call&);
};

// Calls of more than one step.
int PageCountOf(const ViewerControl& c) { return c.View()->Document() ? c.View()->Document()->PageCount() : 0; }

// Passes the viewport's centre as the point to zoom about; the 1.25 and 0.8 used in the table
// multiply to 1, so zooming in and then out returns to the same zoom.
void ZoomAboutCentre(ViewerControl& c, double factor) {
  c.View()->ZoomBy(factor, c.View()->viewport()->rect().center());
}

// Page numbers come in counted from 1, so argument 0 = 3 asks for page index 2; argument 1 is not
// read.
void GetPageSize(ViewerControl& c, Call& a) {
  // Without a document a default QSizeF is used, which Qt makes (-1, -1), so both sizes are
  // written back as -1.
  QSizeF s = c.View()->Document() ? c.View()->Document()->PageSize(int(a.Int(0)) - 1) : QSizeF();
  // The whole view's rotation is reported, not a rotation of the requested page alone.
  a.SetInt(2, c.Rotation());
  a.SetReal(3, s.width());
  a.SetReal(4, s.height());
}

// Horizontal first, then vertical; the scroll bars clamp values outside their range.
void SetScrollPosition(ViewerControl& c, Call& a) {
  c.View()->horizontalScrollBar()->setValue(int(a.Int(0)));
  c.View()->verticalScrollBar()->setValue(int(a.Int(1)));
}

// Writes only into by-reference arguments; SetInt ignores arguments passed by value.
void GetScrollPosition(ViewerControl& c, Call& a) {
  a.SetInt(0, c.View()->horizontalScrollBar()->value());
  a.SetInt(1, c.View()->verticalScrollBar()->value());
}

// Starts at 0 so that the written values stay defined even when VisiblePages leaves them
// unchanged.
void GetVisiblePages(ViewerControl& c, Call& a) {
  int first = 0, last = 0;
  c.VisiblePages(first, last);
  a.SetInt(0, first);
  a.SetInt(1, last);
}

// Argument 0 is a page number counted from 1; the width and height of that page's rectangle go to
// arguments 1 and 2.
void GetPagePixelSize(ViewerControl& c, Call& a) {
  QRect r = c.View()->PageRect(int(a.Int(0)) - 1);
  a.SetInt(1, r.width());
  a.SetInt(2, r.height());
}

// Invoke scans this table from the top and uses the first row whose DISPID and kind both match.
// The "GoTo" methods and the GetPage rows count pages from 1 and subtract or add 1, while the
// CurrentPage property passes its value straight to SetCurrentPage, so a put of 3 and a GoToPage
// of 4 reach the same SetCurrentPage(3). Counter-clockwise rotation adds three quarter turns
// instead of subtracting one, so the value handed over is never negative.
const Member kMembers[] = {
    {DispOpenDocument, kMethod, "0T0T", [](ViewerControl& c, Call& a) { c.OpenDocument(a.Text(0), a.Text(1)); }},
    {DispSetToolbarItemVisible, kMethod, "0S0b", [](ViewerControl& c, Call& a) { c.SetToolbarItemVisible(int(a.Int(0)), a.Bool(1)); }},
    {DispSetAutoBookmarks, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetAutoBookmarks(a.Bool(0)); }},
    {DispSetSmoothScrolling, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetSmoothScrolling(a.Bool(0)); }},
    {DispSetToolbarVisible, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetToolbarVisible(a.Bool(0)); }},
    {DispGoToPage, kMethod, "0I", [](ViewerControl& c, Call& a) { c.SetCurrentPage(int(a.Int(0)) - 1); }},
    {DispMember21, kMethod, "0T0T", nullptr},
    {DispCloseDocument, kMethod, "", [](ViewerControl& c, Call&) { c.CloseDocument(); }},
    {DispMember23, kMethod, "0I0I0T", nullptr},
    {DispMember24, kMethod, "0b", nullptr},
    {DispGetPageCount, kMethod, "1I", [](ViewerControl& c, Call& a) { a.SetInt(0, PageCountOf(c)); }},
    {DispGetCurrentPageNumber, kMethod, "1I", [](ViewerControl& c, Call& a) { a.SetInt(0, c.View()->Document() ? c.CurrentPage() + 1 : 0); }},
    {DispMember27, kMethod, "0T0T0b0b", nullptr},
    {DispGoToFirstPage, kMethod, "", [](ViewerControl& c, Call&) { c.SetCurrentPage(0); }},
    {DispGoToPreviousPage, kMethod, "", [](ViewerControl& c, Call&) { c.SetCurrentPage(std::max(0, c.CurrentPage() - 1)); }},
    {DispGoToNextPage, kMethod, "", [](ViewerControl& c, Call&) { c.SetCurrentPage(c.CurrentPage() + 1); }},
    {DispRotatePage, kMethod, "0I0S", [](ViewerControl& c, Call& a) { c.RotatePage(int(a.Int(0)), int(a.Int(1))); }},
    {DispGoToLastPage, kMethod, "", [](ViewerControl& c, Call&) { c.SetCurrentPage(1 << 30); }},
    {DispZoomIn, kMethod, "", [](ViewerControl& c, Call&) { ZoomAboutCentre(c, 1.25); }},
    {DispPrintDocument, kMethod, "", [](ViewerControl& c, Call&) { c.PrintDocument(); }},
    {DispMember36, kMethod, "0b", nullptr},
    {DispZoomOut, kMethod, "", [](ViewerControl& c, Call&) { ZoomAboutCentre(c, 0.8); }},
    {DispMember38, kMethod, "0S", nullptr},
    {DispSelectTool, kMethod, "0T", [](ViewerControl& c, Call& a) { c.SetCurrentTool(a.Text(0)); }},
    {DispMember40, kMethod, "0I0F0F0F0F", nullptr},
    {DispRotateClockwise, kMethod, "", [](ViewerControl& c, Call&) { c.SetRotation(c.Rotation() + 1); }},
    {DispMember42, kMethod, "0I0F0F1I1I", nullptr},
    {DispExportPageImage, kMethod, "0T", [](ViewerControl& c, Call& a) { c.ExportPageImage(a.Text(0)); }},
    {DispExportText, kMethod, "0T", [](ViewerControl& c, Call& a) { c.ExportText(a.Text(0)); }},
    {DispSaveDocumentAs, kMethod, "0T", [](ViewerControl& c, Call& a) { c.SaveDocumentAs(a.Text(0)); }},
    {DispSaveDocument, kMethod, "", [](ViewerControl& c, Call&) { c.SaveDocument(); }},
    {DispMember47, kMethod, "0T0b0b", nullptr},
    {DispMember48, kMethod, "0T0b0b0I", nullptr},
    {DispSetStatusBarVisible, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetStatusBarVisible(a.Bool(0)); }},
    {DispSetUserName, kMethod, "0T", [](ViewerControl& c, Call& a) { c.userName = a.Text(0); }},
    {DispSetReadOnly, kMethod, "0b", [](ViewerControl& c, Call& a) { c.readOnly = a.Bool(0); }},
    {DispGetPageText, kMethod, "0I", [](ViewerControl& c, Call& a) { a.ReturnText(c.GetPageText(int(a.Int(0)))); }},
    {DispMember55, kMethod, "0I0F0F0F0F0T0S0S", nullptr},
    {DispMember56, kMethod, "0T0b", nullptr},
    {DispRotateCounterClockwise, kMethod, "", [](ViewerControl& c, Call&) { c.SetRotation(c.Rotation() + 3); }},
    {DispMember58, kMethod, "0T", nullptr},
    {DispMember59, kMethod, "0V0I0T", nullptr},
    {DispMember60, kMethod, "0T", nullptr},
    {DispMember61, kMethod, "0T", nullptr},
    {DispMember62, kMethod, "0S", nullptr},
    {DispMember63, kMethod, "0S0S", nullptr},
    {DispMember64, kMethod, "0S0S1F1F1F1F", nullptr},
    {DispMember65, kMethod, "0S0S1T1T1I", nullptr},
    {DispMember66, kMethod, "", nullptr},
    {DispShowDocumentInfo, kMethod, "", [](ViewerControl& c, Call&) { c.ShowDocumentInfo(); }},
    {DispMember68, kMethod, "", nullptr},
    {DispSetContextMenuItems, kMethod, "0T", [](ViewerControl& c, Call& a) { c.SetContextMenuItems(a.Text(0)); }},
    {DispMember70, kMethod, "", nullptr},
    {DispMember71, kMethod, "", nullptr},
    {DispMember72, kMethod, "0F0F0F0F", nullptr},
    {DispSetWheelZoom, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetWheelZoom(a.Bool(0)); }},
    {DispMember79, kMethod, "0S", nullptr},
    {DispMember81, kMethod, "", nullptr},
    {DispMember82, kMethod, "", nullptr},
    {DispMember83, kMethod, "0C0T", nullptr},
    {DispMember84, kMethod, "0b", nullptr},
    {DispMember85, kMethod, "0S", nullptr},
    {DispMember86, kMethod, "0S0T0F0F0S0I0S0S0S", nullptr},
    {DispSavePagesAsPdf, kMethod, "0T0T", [](ViewerControl& c, Call& a) { c.SavePagesAsPdf(a.Text(0), a.Text(1)); }},
    {DispMember89, kMethod, "0S0I0I0F0F0F0F0I", nullptr},
    {DispMember90, kMethod, "0S", nullptr},
    {DispMember91, kMethod, "0S", nullptr},
    {DispMember92, kMethod, "", nullptr},
    {DispMember93, kMethod, "", nullptr},
    {DispMember94, kMethod, "0T", nullptr},
    {DispLoadLanguageFile, kMethod, "0T", [](ViewerControl& c, Call& a) { c.LoadLanguageFile(a.Text(0)); }},
    {DispMember96, kMethod, "0b", nullptr},
    {DispMember97, kMethod, "0T", nullptr},
    {DispGetPageSize, kMethod, "0I0I1I1F1F", GetPageSize},
    {DispMember99, kMethod, "0b", nullptr},
    {DispGetZoom, kMethod, "1I", [](ViewerControl& c, Call& a) { a.SetInt(0, c.Zoom()); }},
    {DispSetScrollPosition, kMethod, "0I0I", SetScrollPosition},
    {DispGoToPagePoint, kMethod, "0I0F0F", [](ViewerControl& c, Call& a) { c.View()->GoToPage(int(a.Int(0)) - 1, a.Real(2)); }},
    {DispGetRotation, kMethod, "1I", [](ViewerControl& c, Call& a) { a.SetInt(0, c.Rotation()); }},
    {DispMember104, kMethod, "", nullptr},
    {DispSetCustomMenuOnly, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetCustomMenuOnly(a.Bool(0)); }},
    {DispMember106, kMethod, "0T0T0T0I0T0T0b", nullptr},
    {DispMember107, kMethod, "0T0T0T0I0T", nullptr},
    {DispMember108, kMethod, "0I", nullptr},
    {DispMember109, kMethod, "", nullptr},
    {DispMember110, kMethod, "0S", nullptr},
    {DispGetScrollPosition, kMethod, "1I1I", GetScrollPosition},
    {DispMember112, kMethod, "0I", nullptr},
    {DispMember113, kMethod, "0T", nullptr},
    {DispMember114, kMethod, "0I", nullptr},
    {DispMember115, kMethod, "0T", nullptr},
    {DispSetAntiAliasing, kMethod, "0b", [](ViewerControl& c, Call& a) { c.SetAntiAliasing(a.Bool(0)); }},
    {DispMember117, kMethod, "", nullptr},
    {DispMember118, kMethod, "", nullptr},
    {DispGetVisiblePages, kMethod, "1S1S", GetVisiblePages},
    {DispMember120, kMethod, "", nullptr},
    {DispMember121, kMethod, "0T", nullptr},
    {DispGetPagePixelSize, kMethod, "0I1I1I", GetPagePixelSize},
    {DispShowSidePanel, kMethod, "0T", [](ViewerControl& c, Call& a) { c.ShowSidePanel(a.Text(0)); }},
    {DispMember124, kMethod, "0V0b0b", nullptr},
    {DispLoadDecryptPlugin, kMethod, "0T", [](ViewerControl& c, Call& a) { c.LoadDecryptPlugin(a.Text(0)); }},
    {DispMember126, kMethod, "0T0T0V0b0b", nullptr},
    {DispMember127, kMethod, "0T", nullptr},
    {DispMember128, kMethod, "0I0I0V0V0V", nullptr},
    {DispMember129, kMethod, "0V0V", nullptr},
    {DispAboutBox, kMethod, "", [](ViewerControl& c, Call&) { c.ShowAbout(); }},
    {DispUserName, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnText(c.userName); }},
    {DispUserName, kPut, "0T", [](ViewerControl& c, Call& a) { c.userName = a.Text(0); }},
    {DispPageCount, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(PageCountOf(c)); }},
    {DispPageCount, kPut, "0I", nullptr},
    {DispCurrentPage, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.CurrentPage()); }},
    {DispCurrentPage, kPut, "0I", [](ViewerControl& c, Call& a) { c.SetCurrentPage(int(a.Int(0))); }},
    {DispRotation, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.Rotation(), AX_I2); }},
    {DispRotation, kPut, "0S", [](ViewerControl& c, Call& a) { c.SetRotation(int(a.Int(0))); }},
    {DispZoom, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.Zoom()); }},
    {DispZoom, kPut, "0I", [](ViewerControl& c, Call& a) { c.SetZoom(int(a.Int(0))); }},
    {DispProperty6, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.storedNumbers[DispProperty6]); }},
    {DispProperty6, kPut, "1I", [](ViewerControl& c, Call& a) { c.storedNumbers[DispProperty6] = a.Int(0); }},
    {DispCurrentTool, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnText(c.CurrentTool()); }},
    {DispCurrentTool, kPut, "0T", [](ViewerControl& c, Call& a) { c.SetCurrentTool(a.Text(0)); }},
    {DispLayoutMode, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.storedNumbers[DispLayoutMode], AX_I2); }},
    {DispLayoutMode, kPut, "0S", [](ViewerControl& c, Call& a) { c.storedNumbers[DispLayoutMode] = a.Int(0); }},
    {DispBackgroundColor, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.backgroundColor); }},
    {DispBackgroundColor, kPut, "0I", [](ViewerControl& c, Call& a) { c.SetBackgroundColor(int(a.Int(0))); }},
    {DispProperty10, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnInt(c.storedNumbers[DispProperty10]); }},
    {DispProperty10, kPut, "1I", [](ViewerControl& c, Call& a) { c.storedNumbers[DispProperty10] = a.Int(0); }},
    {DispReadOnly, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnBool(c.readOnly); }},
    {DispReadOnly, kPut, "0b", [](ViewerControl& c, Call& a) { c.readOnly = a.Bool(0); }},
    {DispModified, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnBool(c.Modified()); }},
    {DispModified, kPut, "0b", nullptr},
    {DispDocumentPath, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnText(c.DocumentPath()); }},
    {DispDocumentPath, kPut, "0T", [](ViewerControl& c, Call& a) { c.OpenDocument(a.Text(0), QString()); }},
    {DispDocumentTitle, kGet, "", [](ViewerControl& c, Call& a) { a.ReturnText(c.DocumentTitle()); }},
    {DispDocumentTitle, kPut, "0T", [](ViewerControl& c, Call& a) { c.storedTexts[DispDocumentTitle] = a.Text(0); }},
};

// Events: argument signatures in declared order ("1b" by reference).
struct EventRow {
  // Matched against the id that EventSignature is asked for.
  int id;
  // Same two-character scheme as the member table; a leading "1" marks an argument the handler may
  // change, which Fire reads back.
  const char* signature;
};

// Searched from the top by EventSignature; several rows have empty signatures and carry no
// arguments.
const EventRow kEvents[] = {
    {kEventPageChanged, "0I"},     {kEventDocumentOpened, "0I"},  {kEventZoomChanged, ""},
    {kEventDocumentClosed, ""},    {kEventRotationChanged, "0I0I"}, {kEvent6, "0T0T0I0I"},
    {kEventTextCopied, "0I0I"},    {kEventToolChanged, "0T"},     {kEventPrinted, "0I"},
    {kEvent10, "0I0I0I"},          {kEventMenuItem, "0S"},        {kEventDocumentChanged, ""},
    {kEvent13, "0I0I0I0I"},        {kEventDoubleClick, "0I0I0I"}, {kEventToolFinished, "0I0I0I"},
    {kEventExternalLink, "0T"},    {kEventOpenFailed, "0S"},      {kEvent18, ""},
    {kEvent19, "0I"},              {kEventStatusText, "0T"},      {kEventBeforeLink, "1b0I"},
    {kEventError, "0T"},           {kEvent23, ""},                {kEventSaved, "0T0I"},
};

// An optional argument the caller left out arrives as an error value with this code rather than as
// a shorter count.
bool IsMissing(const AxValue& v) { return v.type == AX_ERROR && v.integer == AX_PARAM_NOT_FOUND; }

// Allocates size + 1 UTF-16 units and copies the terminating zero that QString::utf16 provides, so
// the result is zero-terminated; returns null when the allocation fails.
char16_t* CopyUtf16(const QString& s) {
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  if (p) std::memcpy(p, s.utf16(), (s.size() + 1) * sizeof(char16_t));
  return p;
}

}  // namespace

// An index outside the passed count, an omitted optional argument and an empty value all count as
// not given, so every converter below then yields 0, false or an empty text.
bool Call::Given(int i) const { return i >= 0 && i < count_ && !IsMissing(args_[i]) && args_[i].type != AX_EMPTY; }

// Converts any type to an integer; with no usable argument the result is 0.
int64_t Call::Int(int i) const {
  if (!Given(i)) return 0;
  const AxValue& v = args_[i];
  switch (v.type) {
    case AX_R4:
    case AX_R8:
    // Real values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
    case AX_DATE: return static_cast<int64_t>(v.real);
    // Text is parsed whole; "12" gives 12, while "12.5" or "abc" fail to parse and give 0.
    case AX_BSTR: return Text(i).toLongLong();
    // Any nonzero boolean, such as the -1 used for true, becomes exactly 1.
    case AX_BOOL: return v.integer ? 1 : 0;
    default: return v.integer;
  }
}

// Real and date values pass through unchanged; text is parsed, e.g. "2.5" gives 2.5 and unparsable
// text gives 0; other types go through Int.
double Call::Real(int i) const {
  if (!Given(i)) return 0;
  const AxValue& v = args_[i];
  if (v.type == AX_R4 || v.type == AX_R8 || v.type == AX_DATE) return v.real;
  if (v.type == AX_BSTR) return Text(i).toDouble();
  return static_cast<double>(Int(i));
}

// Text is true whenever it is non-empty, so "0" and "false" are both true; numbers are true when
// nonzero, so 0.5 is true.
bool Call::Bool(int i) const { return Given(i) && (args_[i].type == AX_BSTR ? !Text(i).isEmpty() : Real(i) != 0); }

// Converts any argument to text; an absent argument gives an empty string.
QString Call::Text(int i) const {
  if (!Given(i)) return {};
  const AxValue& v = args_[i];
  switch (v.type) {
    // A text value with a null pointer reads as empty.
    case AX_BSTR: return v.text ? QString::fromUtf16(v.text, v.length) : QString();
    case AX_R4:
    case AX_R8:
    // QString::number uses its default format with 6 significant digits, so 2.5 gives "2.5".
    case AX_DATE: return QString::number(v.real);
    default: return QString::number(Int(i));
  }
}

// Writes back only into by-reference arguments within the count; for others the call silently does
// nothing. The caller's variable keeps its type.
void Call::SetInt(int i, int64_t value) {
  if (i < 0 || i >= count_ || !args_[i].byRef) return;
  AxValue& v = args_[i];
  if (v.type == AX_R4 || v.type == AX_R8) v.real = static_cast<double>(value);
  else if (v.type == AX_BSTR) SetText(i, QString::number(value));
  else v.integer = value;
}

// Real and date arguments take the value as it is; any other type gets it truncated toward zero,
// so 2.9 becomes 2.
void Call::SetReal(int i, double value) {
  if (i < 0 || i >= count_ || !args_[i].byRef) return;
  AxValue& v = args_[i];
  if (v.type == AX_R4 || v.type == AX_R8 || v.type == AX_DATE) v.real = value;
  else v.integer = static_cast<int64_t>(value);
}

// Unlike SetInt and SetReal, this replaces the argument's type: the old value is cleared first,
// then a fresh copy of the text is stored.
void Call::SetText(int i, const QString& value) {
  if (i < 0 || i >= count_ || !args_[i].byRef) return;
  AxValueClear(&args_[i]);
  args_[i].type = AX_BSTR;
  // Set again after the clear so the argument still reads as by reference.
  args_[i].byRef = 1;
  args_[i].text = CopyUtf16(value);
  // The length counts UTF-16 units without the terminating zero.
  args_[i].length = static_cast<int32_t>(value.size());
}

// The type lets a member return a narrower integer, as the Rotation and LayoutMode getters do with
// AX_I2; when the caller wants no result, nothing is written.
void Call::ReturnInt(int64_t v, int32_t type) {
  if (!result_) return;
  AxValueClear(result_);
  result_->type = type;
  result_->integer = v;
}

// True is stored as -1 (all bits set) and false as 0, which Int and Bool above read back as 1 and
// 0.
void Call::ReturnBool(bool v) {
  if (!result_) return;
  AxValueClear(result_);
  result_->type = AX_BOOL;
  result_->integer = v ? -1 : 0;
}

// The previous result is cleared before a new copy of the text is stored.
void Call::ReturnText(const QString& v) {
  if (!result_) return;
  AxValueClear(result_);
  result_->type = AX_BSTR;
  result_->text = CopyUtf16(v);
  result_->length = static_cast<int32_t>(v.size());
}

// Returns AX_MEMBER_NOT_FOUND when no row has both this DISPID and this kind, e.g. reading a
// DISPID that has only a method row as a property.
int32_t ViewerControl::Invoke(int dispId, int kind, AxValue* args, int count, AxValue* result) {
  for (const Member& m : kMembers) {
    if (m.dispId != dispId || m.kind != kind) continue;
    // A signature of "0I0T" gives 2: a call with 1 argument is accepted and its second reads as
    // not given, while a call with 3 is refused.
    int expected = static_cast<int>(std::strlen(m.signature) / 2);
    // Missing trailing arguments read as "not given"; extra ones are wrong.
    if (count > expected) return AX_BAD_PARAM_COUNT;
    // A property put must carry its value in the first argument; without it the call is refused
    // before the row's call runs.
    if (kind == AX_PROPERTY_PUT && (count < 1 || IsMissing(args[0]))) return AX_BAD_PARAM_COUNT;
    Call call(args, count, result);
    // Rows without a call still return AX_OK.
    if (m.call) m.call(*this, call);
    return AX_OK;
  }
  return AX_MEMBER_NOT_FOUND;
}

// Linear search over the event table; an id it does not list gives null.
const char* ViewerControl::EventSignature(int eventId) {
  for (const EventRow& e : kEvents)
    if (e.id == eventId) return e.signature;
  return nullptr;
}

}  // namespace viewer
