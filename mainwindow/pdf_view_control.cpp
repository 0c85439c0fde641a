/*
 * Wraps the hosted viewer control's dispatch interface. A table built once lists each member with
 * its DISPID, kind and argument signature. Each named operation forwards its arguments through
 * Call by DISPID and kind, which finds the member's position in the table. Call by position then
 * invokes the host kept in g_state->viewerControl with that member's signature. The helpers that
 * build arguments set the variant type, and that type has to agree with the member's signature
 * letter.
 */
#include "mainwindow/pdf_view_control.h"

#include <cstring>

#include "core/program_state.h"

namespace {

using namespace morvane;

// Each method enters the table once, in array order. Each property enters twice: first a get with
// an empty signature, since a get sends nothing, then a put carrying the property's one value. The
// 14 properties therefore add 28 entries after the methods.
std::vector<ViewerMember> BuildMembers() {
  // Methods by DISPID with their argument signatures ("" = none).
  static const struct {
    int id;
    const char* sig;
  } methods[] = {
      {DispOpenDocument, "0T0T"}, {DispSetToolbarItemVisible, "0S0b"}, {DispSetAutoBookmarks, "0b"},
      {DispSetSmoothScrolling, "0b"}, {DispSetToolbarVisible, "0b"}, {DispGoToPage, "0I"}, {DispMember21, "0T0T"},
      {DispCloseDocument, ""}, {DispMember23, "0I0I0T"}, {DispMember24, "0b"}, {DispGetPageCount, "1I"},
      {DispGetCurrentPageNumber, "1I"}, {DispMember27, "0T0T0b0b"}, {DispGoToFirstPage, ""},
      {DispGoToPreviousPage, ""}, {DispGoToNextPage, ""}, {DispRotatePage, "0I0S"}, {DispGoToLastPage, ""},
      {DispZoomIn, ""}, {DispPrintDocument, ""}, {DispMember36, "0b"}, {DispZoomOut, ""}, {DispMember38, "0S"},
      {DispSelectTool, "0T"}, {DispMember40, "0I0F0F0F0F"}, {DispRotateClockwise, ""}, {DispMember42, "0I0F0F1I1I"},
      {DispExportPageImage, "0T"}, {DispExportText, "0T"}, {DispSaveDocumentAs, "0T"}, {DispSaveDocument, ""},
      {DispMember47, "0T0b0b"}, {DispMember48, "0T0b0b0I"}, {DispSetStatusBarVisible, "0b"}, {DispSetUserName, "0T"},
      {DispSetReadOnly, "0b"}, {DispGetPageText, "0I"}, {DispMember55, "0I0F0F0F0F0T0S0S"}, {DispMember56, "0T0b"},
      {DispRotateCounterClockwise, ""}, {DispMember58, "0T"}, {DispMember59, "0V0I0T"}, {DispMember60, "0T"},
      {DispMember61, "0T"}, {DispMember62, "0S"}, {DispMember63, "0S0S"}, {DispMember64, "0S0S1F1F1F1F"},
      {DispMember65, "0S0S1T1T1I"}, {DispMember66, ""}, {DispShowDocumentInfo, ""}, {DispMember68, ""},
      {DispSetContextMenuItems, "0T"}, {DispMember70, ""}, {DispMember71, ""}, {DispMember72, "0F0F0F0F"},
      {DispSetWheelZoom, "0b"}, {DispMember79, "0S"}, {DispMember81, ""}, {DispMember82, ""}, {DispMember83, "0C0T"},
      {DispMember84, "0b"}, {DispMember85, "0S"}, {DispMember86, "0S0T0F0F0S0I0S0S0S"}, {DispSavePagesAsPdf, "0T0T"},
      {DispMember89, "0S0I0I0F0F0F0F0I"}, {DispMember90, "0S"}, {DispMember91, "0S"}, {DispMember92, ""},
      {DispMember93, ""}, {DispMember94, "0T"}, {DispLoadLanguageFile, "0T"}, {DispMember96, "0b"},
      {DispMember97, "0T"}, {DispGetPageSize, "0I0I1I1F1F"}, {DispMember99, "0b"}, {DispGetZoom, "1I"},
      {DispSetScrollPosition, "0I0I"}, {DispGoToPagePoint, "0I0F0F"}, {DispGetRotation, "1I"}, {DispMember104, ""},
      {DispSetCustomMenuOnly, "0b"}, {DispMember106, "0T0T0T0I0T0T0b"}, {DispMember107, "0T0T0T0I0T"},
      {DispMember108, "0I"}, {DispMember109, ""}, {DispMember110, "0S"}, {DispGetScrollPosition, "1I1I"},
      {DispMember112, "0I"}, {DispMember113, "0T"}, {DispMember114, "0I"}, {DispMember115, "0T"},
      {DispSetAntiAliasing, "0b"}, {DispMember117, ""}, {DispMember118, ""}, {DispGetVisiblePages, "1S1S"},
      {DispMember120, ""}, {DispMember121, "0T"}, {DispGetPagePixelSize, "0I1I1I"}, {DispShowSidePanel, "0T"},
      {DispMember124, "0V0b0b"}, {DispLoadDecryptPlugin, "0T"}, {DispMember126, "0T0T0V0b0b"}, {DispMember127, "0T"},
      {DispMember128, "0I0I0V0V0V"}, {DispMember129, "0V0V"}, {DispAboutBox, ""},
  };
  static const struct {
    int id;
    const char* sig;
  } properties[] = {
      {DispPageCount, "0I"}, {DispCurrentPage, "0I"}, {DispRotation, "0S"}, {DispZoom, "0I"}, {DispProperty6, "1I"},
      {DispCurrentTool, "0T"}, {DispLayoutMode, "0S"}, {DispBackgroundColor, "0I"}, {DispProperty10, "1I"},
      {DispReadOnly, "0b"}, {DispModified, "0b"}, {DispUserName, "0T"}, {DispDocumentPath, "0T"},
      {DispDocumentTitle, "0T"},
  };
  std::vector<ViewerMember> members;
  for (const auto& m : methods) members.push_back({m.id, AxHost::kMethod, m.sig});
  for (const auto& p : properties) {
    members.push_back({p.id, AxHost::kPropertyGet, ""});
    members.push_back({p.id, AxHost::kPropertyPut, p.sig});
  }
  return members;
}

// The helpers match the signature letters as used below: T takes Text, b Bool, I Int, and S Short,
// which sends the integer as a short variant.
AxVariant Text(const GbkText& t) { return AxVariant::FromText(t); }
AxVariant Bool(bool b) { return AxVariant::FromBool(b); }
AxVariant Int(int v) { return AxVariant::FromInt(v); }
AxVariant Short(int v) { return AxVariant::FromInt(v, AxVariant::Type::Short); }

}  // namespace

// A function-local static, built on the first call; C++ runs that initialisation once even when
// several threads call it.
const std::vector<ViewerMember>& PdfViewControl::Members() {
  static const std::vector<ViewerMember> members = BuildMembers();
  return members;
}

// A position past the table, a missing program state or no hosted control all give a default
// AxVariant without touching the host. Otherwise the stored DISPID, kind and signature go to
// Invoke with the arguments moved in.
AxVariant PdfViewControl::Call(size_t member, std::vector<AxVariant> args) const {
  const auto& members = Members();
  if (member >= members.size() || !g_state || !g_state->viewerControl) return {};
  const ViewerMember& m = members[member];
  return g_state->viewerControl->Invoke(m.dispId, m.kind, m.signature, std::move(args));
}

// A linear search for the first entry matching both DISPID and kind. The kind is needed because
// each property's DISPID appears twice, once for get and once for put. An unknown pair gives a
// default AxVariant, just as a missing control does.
AxVariant PdfViewControl::Call(int dispId, int kind, std::vector<AxVariant> args) const {
  const auto& members = Members();
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].dispId == dispId && members[i].kind == kind) return Call(i, std::move(args));
  return {};
}

using K = AxHost::Kind;

// Both the path and the password go as text, matching the member's two T arguments.
void PdfViewControl::OpenDocument(const GbkText& path, const GbkText& password) const {
  Call(DispOpenDocument, K::kMethod, {Text(path), Text(password)});
}
// The index is sent as a short to match the member's S-typed first argument; the flag follows as a
// bool.
void PdfViewControl::SetIndexedSwitch16(int index, bool on) const {
  Call(DispSetToolbarItemVisible, K::kMethod, {Short(index), Bool(on)});
}
void PdfViewControl::SetSwitch17(bool on) const { Call(DispSetAutoBookmarks, K::kMethod, {Bool(on)}); }
void PdfViewControl::SetSwitch18(bool on) const { Call(DispSetSmoothScrolling, K::kMethod, {Bool(on)}); }
void PdfViewControl::SetSwitch19(bool on) const { Call(DispSetToolbarVisible, K::kMethod, {Bool(on)}); }
void PdfViewControl::CloseDocument() const { Call(DispCloseDocument, K::kMethod); }
void PdfViewControl::PrintDocument() const { Call(DispPrintDocument, K::kMethod); }
void PdfViewControl::SaveDocumentAs(const GbkText& path) const { Call(DispSaveDocumentAs, K::kMethod, {Text(path)}); }
void PdfViewControl::RunCommand46() const { Call(DispSaveDocument, K::kMethod); }
void PdfViewControl::SetSwitch49(bool on) const { Call(DispSetStatusBarVisible, K::kMethod, {Bool(on)}); }
// The page number goes in as an int, and the method's reply is read back as text.
GbkText PdfViewControl::GetPageText(int pageNumber) const {
  return Call(DispGetPageText, K::kMethod, {Int(pageNumber)}).ToText();
}
void PdfViewControl::ShowDocumentInfo() const { Call(DispShowDocumentInfo, K::kMethod); }
void PdfViewControl::SetContextMenuItems(const GbkText& captions) const {
  Call(DispSetContextMenuItems, K::kMethod, {Text(captions)});
}
void PdfViewControl::SetSwitch76(bool on) const { Call(DispSetWheelZoom, K::kMethod, {Bool(on)}); }
void PdfViewControl::SavePagesAsPdf(const GbkText& path, const GbkText& pages) const {
  Call(DispSavePagesAsPdf, K::kMethod, {Text(path), Text(pages)});
}
void PdfViewControl::LoadLanguageFile(const GbkText& fileName) const {
  Call(DispLoadLanguageFile, K::kMethod, {Text(fileName)});
}
void PdfViewControl::SetSwitch105(bool on) const { Call(DispSetCustomMenuOnly, K::kMethod, {Bool(on)}); }
void PdfViewControl::SetSwitch116(bool on) const { Call(DispSetAntiAliasing, K::kMethod, {Bool(on)}); }
void PdfViewControl::ShowSidePanel(const GbkText& panel) const { Call(DispShowSidePanel, K::kMethod, {Text(panel)}); }
void PdfViewControl::LoadDecryptPlugin(const GbkText& fileName) const {
  Call(DispLoadDecryptPlugin, K::kMethod, {Text(fileName)});
}
// Property reads go through the get entry, and the variant's integer is narrowed to int.
int PdfViewControl::PageCount() const { return static_cast<int>(Call(DispPageCount, K::kPropertyGet).ToInt()); }
int PdfViewControl::CurrentPage() const { return static_cast<int>(Call(DispCurrentPage, K::kPropertyGet).ToInt()); }
// Goes through the put entry with the page as an int.
void PdfViewControl::SetCurrentPage(int page) const { Call(DispCurrentPage, K::kPropertyPut, {Int(page)}); }
int PdfViewControl::Rotation() const { return static_cast<int>(Call(DispRotation, K::kPropertyGet).ToInt()); }
// Sent as a short, because the rotation property's put signature is S.
void PdfViewControl::SetRotation(int quarterTurns) const {
  Call(DispRotation, K::kPropertyPut, {Short(quarterTurns)});
}
int PdfViewControl::Zoom() const { return static_cast<int>(Call(DispZoom, K::kPropertyGet).ToInt()); }
// Zoom is read and written as an int through the property's get and put entries.
void PdfViewControl::SetZoom(int zoom) const { Call(DispZoom, K::kPropertyPut, {Int(zoom)}); }
void PdfViewControl::SetCurrentTool(const GbkText& tool) const { Call(DispCurrentTool, K::kPropertyPut, {Text(tool)}); }
// Read through the get entry, and the reply is converted with ToBool.
bool PdfViewControl::Modified() const { return Call(DispModified, K::kPropertyGet).ToBool(); }
GbkText PdfViewControl::DocumentPath() const { return Call(DispDocumentPath, K::kPropertyGet).ToText(); }
