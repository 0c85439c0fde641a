// The member table: every DISPID the control answers, with its kind and
// argument signature, and the call it makes. README.md documents it.
#include <QScrollBar>
#include <cstring>

#include "page_view.h"
#include "pdf_document.h"
#include "viewer_control.h"

namespace viewer {
namespace {

struct Member {
  int dispId;
  int kind;
  const char* signature;
  const char* name;
  void (*call)(ViewerControl&, Call&);
};

const Member kMembers[] = {
    {15, 1, "0T0T", "OpenDocument", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.OpenDocument(a.Text(0), a.Text(1)); }},
    {16, 1, "0S0b", "SetToolbarItemVisible", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetToolbarItemVisible(int(a.Int(0)), a.Bool(1)); }},
    {17, 1, "0b", "SetAutoBookmarks", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetAutoBookmarks(a.Bool(0)); }},
    {18, 1, "0b", "SetSmoothScrolling", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetSmoothScrolling(a.Bool(0)); }},
    {19, 1, "0b", "SetToolbarVisible", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetToolbarVisible(a.Bool(0)); }},
    {20, 1, "0I", "GoToPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentPage(int(a.Int(0)) - 1); }},
    {21, 1, "0T0T", "Member21", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {22, 1, "", "CloseDocument", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.CloseDocument(); }},
    {23, 1, "0I0I0T", "Member23", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {24, 1, "0b", "Member24", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {25, 1, "1I", "GetPageCount", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.SetInt(0, c.View()->Document() ? c.View()->Document()->PageCount() : 0); }},
    {26, 1, "1I", "GetCurrentPageNumber", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.SetInt(0, c.View()->Document() ? c.CurrentPage() + 1 : 0); }},
    {27, 1, "0T0T0b0b", "Member27", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {28, 1, "", "GoToFirstPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentPage(0); }},
    {30, 1, "", "GoToPreviousPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentPage(std::max(0, c.CurrentPage() - 1)); }},
    {31, 1, "", "GoToNextPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentPage(c.CurrentPage() + 1); }},
    {32, 1, "0I0S", "RotatePage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.RotatePage(int(a.Int(0)), int(a.Int(1))); }},
    {33, 1, "", "GoToLastPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentPage(1 << 30); }},
    {34, 1, "", "ZoomIn", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.View()->ZoomBy(1.25, c.View()->viewport()->rect().center()); }},
    {35, 1, "", "PrintDocument", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.PrintDocument(); }},
    {36, 1, "0b", "Member36", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {37, 1, "", "ZoomOut", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.View()->ZoomBy(0.8, c.View()->viewport()->rect().center()); }},
    {38, 1, "0S", "Member38", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {39, 1, "0T", "SelectTool", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentTool(a.Text(0)); }},
    {40, 1, "0I0F0F0F0F", "Member40", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {41, 1, "", "RotateClockwise", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetRotation(c.Rotation() + 1); }},
    {42, 1, "0I0F0F1I1I", "Member42", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {43, 1, "0T", "ExportPageImage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.ExportPageImage(a.Text(0)); }},
    {44, 1, "0T", "ExportText", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.ExportText(a.Text(0)); }},
    {45, 1, "0T", "SaveDocumentAs", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SaveDocumentAs(a.Text(0)); }},
    {46, 1, "", "SaveDocument", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SaveDocument(); }},
    {47, 1, "0T0b0b", "Member47", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {48, 1, "0T0b0b0I", "Member48", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {49, 1, "0b", "SetStatusBarVisible", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetStatusBarVisible(a.Bool(0)); }},
    {50, 1, "0T", "SetUserName", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.userName = a.Text(0); }},
    {51, 1, "0b", "SetReadOnly", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.readOnly = a.Bool(0); }},
    {54, 1, "0I", "GetPageText", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnText(c.GetPageText(int(a.Int(0)))); }},
    {55, 1, "0I0F0F0F0F0T0S0S", "Member55", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {56, 1, "0T0b", "Member56", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {57, 1, "", "RotateCounterClockwise", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetRotation(c.Rotation() + 3); }},
    {58, 1, "0T", "Member58", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {59, 1, "0V0I0T", "Member59", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {60, 1, "0T", "Member60", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {61, 1, "0T", "Member61", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {62, 1, "0S", "Member62", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {63, 1, "0S0S", "Member63", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {64, 1, "0S0S1F1F1F1F", "Member64", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {65, 1, "0S0S1T1T1I", "Member65", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {66, 1, "", "Member66", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {67, 1, "", "ShowDocumentInfo", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.ShowDocumentInfo(); }},
    {68, 1, "", "Member68", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {69, 1, "0T", "SetContextMenuItems", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetContextMenuItems(a.Text(0)); }},
    {70, 1, "", "Member70", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {71, 1, "", "Member71", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {72, 1, "0F0F0F0F", "Member72", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {76, 1, "0b", "SetWheelZoom", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetWheelZoom(a.Bool(0)); }},
    {79, 1, "0S", "Member79", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {81, 1, "", "Member81", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {82, 1, "", "Member82", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {83, 1, "0C0T", "Member83", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {84, 1, "0b", "Member84", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {85, 1, "0S", "Member85", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {86, 1, "0S0T0F0F0S0I0S0S0S", "Member86", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {88, 1, "0T0T", "SavePagesAsPdf", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SavePagesAsPdf(a.Text(0), a.Text(1)); }},
    {89, 1, "0S0I0I0F0F0F0F0I", "Member89", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {90, 1, "0S", "Member90", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {91, 1, "0S", "Member91", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {92, 1, "", "Member92", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {93, 1, "", "Member93", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {94, 1, "0T", "Member94", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {95, 1, "0T", "LoadLanguageFile", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.LoadLanguageFile(a.Text(0)); }},
    {96, 1, "0b", "Member96", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {97, 1, "0T", "Member97", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {98, 1, "0I0I1I1F1F", "GetPageSize", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { { QSizeF s = c.View()->Document() ? c.View()->Document()->PageSize(int(a.Int(0)) - 1) : QSizeF(); a.SetInt(2, c.Rotation()); a.SetReal(3, s.width()); a.SetReal(4, s.height()); } }},
    {99, 1, "0b", "Member99", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {100, 1, "1I", "GetZoom", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.SetInt(0, c.Zoom()); }},
    {101, 1, "0I0I", "SetScrollPosition", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.View()->horizontalScrollBar()->setValue(int(a.Int(0))); c.View()->verticalScrollBar()->setValue(int(a.Int(1))); }},
    {102, 1, "0I0F0F", "GoToPagePoint", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.View()->GoToPage(int(a.Int(0)) - 1, a.Real(2)); }},
    {103, 1, "1I", "GetRotation", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.SetInt(0, c.Rotation()); }},
    {104, 1, "", "Member104", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {105, 1, "0b", "SetCustomMenuOnly", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCustomMenuOnly(a.Bool(0)); }},
    {106, 1, "0T0T0T0I0T0T0b", "Member106", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {107, 1, "0T0T0T0I0T", "Member107", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {108, 1, "0I", "Member108", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {109, 1, "", "Member109", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {110, 1, "0S", "Member110", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {111, 1, "1I1I", "GetScrollPosition", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.SetInt(0, c.View()->horizontalScrollBar()->value()); a.SetInt(1, c.View()->verticalScrollBar()->value()); }},
    {112, 1, "0I", "Member112", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {113, 1, "0T", "Member113", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {114, 1, "0I", "Member114", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {115, 1, "0T", "Member115", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {116, 1, "0b", "SetAntiAliasing", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetAntiAliasing(a.Bool(0)); }},
    {117, 1, "", "Member117", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {118, 1, "", "Member118", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {119, 1, "1S1S", "GetVisiblePages", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { { int first = 0, last = 0; c.VisiblePages(first, last); a.SetInt(0, first); a.SetInt(1, last); } }},
    {120, 1, "", "Member120", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {121, 1, "0T", "Member121", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {122, 1, "0I1I1I", "GetPagePixelSize", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { { QRect r = c.View()->PageRect(int(a.Int(0)) - 1); a.SetInt(1, r.width()); a.SetInt(2, r.height()); } }},
    {123, 1, "0T", "ShowSidePanel", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.ShowSidePanel(a.Text(0)); }},
    {124, 1, "0V0b0b", "Member124", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {125, 1, "0T", "LoadDecryptPlugin", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.LoadDecryptPlugin(a.Text(0)); }},
    {126, 1, "0T0T0V0b0b", "Member126", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {127, 1, "0T", "Member127", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {128, 1, "0I0I0V0V0V", "Member128", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {129, 1, "0V0V", "Member129", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { }},
    {-552, 1, "", "AboutBox", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.ShowAbout(); }},
    {1, 2, "", "UserName", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnText(c.userName); }},
    {1, 4, "0T", "SetUserName", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.userName = a.Text(0); }},
    {2, 2, "", "PageCount", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.View()->Document() ? c.View()->Document()->PageCount() : 0); }},
    {2, 4, "0I", "SetPageCount", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { (void)a; }},
    {3, 2, "", "CurrentPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.CurrentPage()); }},
    {3, 4, "0I", "SetCurrentPage", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentPage(int(a.Int(0))); }},
    {4, 2, "", "Rotation", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.Rotation(), AX_I2); }},
    {4, 4, "0S", "SetRotation", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetRotation(int(a.Int(0))); }},
    {5, 2, "", "Zoom", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.Zoom()); }},
    {5, 4, "0I", "SetZoom", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetZoom(int(a.Int(0))); }},
    {6, 2, "", "Property6", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.storedNumbers[6]); }},
    {6, 4, "1I", "SetProperty6", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.storedNumbers[6] = a.Int(0); }},
    {7, 2, "", "CurrentTool", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnText(c.CurrentTool()); }},
    {7, 4, "0T", "SetCurrentTool", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetCurrentTool(a.Text(0)); }},
    {8, 2, "", "LayoutMode", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.storedNumbers[8], AX_I2); }},
    {8, 4, "0S", "SetLayoutMode", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.storedNumbers[8] = a.Int(0); }},
    {9, 2, "", "BackgroundColor", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.backgroundColor); }},
    {9, 4, "0I", "SetBackgroundColor", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.SetBackgroundColor(int(a.Int(0))); }},
    {10, 2, "", "Property10", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnInt(c.storedNumbers[10]); }},
    {10, 4, "1I", "SetProperty10", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.storedNumbers[10] = a.Int(0); }},
    {11, 2, "", "ReadOnly", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnBool(c.readOnly); }},
    {11, 4, "0b", "SetReadOnly", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.readOnly = a.Bool(0); }},
    {12, 2, "", "Modified", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnBool(c.Modified()); }},
    {12, 4, "0b", "SetModified", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { (void)a; }},
    {13, 2, "", "DocumentPath", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnText(c.DocumentPath()); }},
    {13, 4, "0T", "SetDocumentPath", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.OpenDocument(a.Text(0), QString()); }},
    {14, 2, "", "DocumentTitle", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { a.ReturnText(c.DocumentTitle()); }},
    {14, 4, "0T", "SetDocumentTitle", []([[maybe_unused]] ViewerControl& c, [[maybe_unused]] Call& a) { c.storedTexts[14] = a.Text(0); }},
};

// Events: argument signatures in declared order ("1b" by reference).
struct Event {
  int id;
  const char* signature;
};

const Event kEvents[] = {
    {1, "0I"},       {2, "0I"},   {3, ""},     {4, ""},       {5, "0I0I"},     {6, "0T0T0I0I"},
    {7, "0I0I"},     {8, "0T"},   {9, "0I"},   {10, "0I0I0I"}, {11, "0S"},      {12, ""},
    {13, "0I0I0I0I"}, {14, "0I0I0I"}, {15, "0I0I0I"}, {16, "0T"}, {17, "0S"}, {18, ""},
    {19, "0I"},      {20, "0T"},  {21, "1b0I"}, {22, "0T"},    {23, ""},        {24, "0T0I"},
};

bool IsMissing(const AxValue& v) { return v.type == AX_ERROR && v.integer == AX_PARAM_NOT_FOUND; }

char16_t* CopyUtf16(const QString& s) {
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  if (p) std::memcpy(p, s.utf16(), (s.size() + 1) * sizeof(char16_t));
  return p;
}

}  // namespace

bool Call::Given(int i) const { return i >= 0 && i < count_ && !IsMissing(args_[i]) && args_[i].type != AX_EMPTY; }

int64_t Call::Int(int i) const {
  if (!Given(i)) return 0;
  const AxValue& v = args_[i];
  switch (v.type) {
    case AX_R4:
    case AX_R8:
    case AX_DATE: return static_cast<int64_t>(v.real);
    case AX_BSTR: return Text(i).toLongLong();
    case AX_BOOL: return v.integer ? 1 : 0;
    default: return v.integer;
  }
}

double Call::Real(int i) const {
  if (!Given(i)) return 0;
  const AxValue& v = args_[i];
  if (v.type == AX_R4 || v.type == AX_R8 || v.type == AX_DATE) return v.real;
  if (v.type == AX_BSTR) return Text(i).toDouble();
  return static_cast<double>(Int(i));
}

bool Call::Bool(int i) const { return Given(i) && (args_[i].type == AX_BSTR ? !Text(i).isEmpty() : Real(i) != 0); }

QString Call::Text(int i) const {
  if (!Given(i)) return {};
  const AxValue& v = args_[i];
  switch (v.type) {
    case AX_BSTR: return v.text ? QString::fromUtf16(v.text, v.length) : QString();
    case AX_R4:
    case AX_R8:
    case AX_DATE: return QString::number(v.real);
    default: return QString::number(Int(i));
  }
}

void Call::SetInt(int i, int64_t value) {
  if (i < 0 || i >= count_ || !args_[i].byRef) return;
  AxValue& v = args_[i];
  if (v.type == AX_R4 || v.type == AX_R8) v.real = static_cast<double>(value);
  else if (v.type == AX_BSTR) SetText(i, QString::number(value));
  else v.integer = value;
}

void Call::SetReal(int i, double value) {
  if (i < 0 || i >= count_ || !args_[i].byRef) return;
  AxValue& v = args_[i];
  if (v.type == AX_R4 || v.type == AX_R8 || v.type == AX_DATE) v.real = value;
  else v.integer = static_cast<int64_t>(value);
}

void Call::SetText(int i, const QString& value) {
  if (i < 0 || i >= count_ || !args_[i].byRef) return;
  AxValueClear(&args_[i]);
  args_[i].type = AX_BSTR;
  args_[i].byRef = 1;
  args_[i].text = CopyUtf16(value);
  args_[i].length = static_cast<int32_t>(value.size());
}

void Call::ReturnInt(int64_t v, int32_t type) {
  if (!result_) return;
  AxValueClear(result_);
  result_->type = type;
  result_->integer = v;
}

void Call::ReturnBool(bool v) {
  if (!result_) return;
  AxValueClear(result_);
  result_->type = AX_BOOL;
  result_->integer = v ? -1 : 0;
}

void Call::ReturnText(const QString& v) {
  if (!result_) return;
  AxValueClear(result_);
  result_->type = AX_BSTR;
  result_->text = CopyUtf16(v);
  result_->length = static_cast<int32_t>(v.size());
}

int32_t ViewerControl::Invoke(int dispId, int kind, AxValue* args, int count, AxValue* result) {
  for (const Member& m : kMembers) {
    if (m.dispId != dispId || m.kind != kind) continue;
    int expected = static_cast<int>(std::strlen(m.signature) / 2);
    // Missing trailing arguments read as "not given"; extra ones are wrong.
    if (count > expected) return AX_BAD_PARAM_COUNT;
    if (kind == AX_PROPERTY_PUT && (count < 1 || IsMissing(args[0]))) return AX_BAD_PARAM_COUNT;
    Call call(args, count, result);
    m.call(*this, call);
    return AX_OK;
  }
  return AX_MEMBER_NOT_FOUND;
}

const char* ViewerControl::EventSignature(int eventId) {
  for (const Event& e : kEvents)
    if (e.id == eventId) return e.signature;
  return nullptr;
}

}  // namespace viewer
