#include "mainwindow/pdf_view_control.h"

#include <cstring>

#include "core/program_state.h"

namespace {

std::vector<ViewerMember> BuildMembers() {
  // Methods by DISPID with their argument signatures ("" = none).
  static const struct {
    int id;
    const char* sig;
  } methods[] = {
      {15, "0T0T"}, {16, "0S0b"}, {17, "0b"}, {18, "0b"}, {19, "0b"}, {20, "0I"}, {21, "0T0T"},
      {22, ""}, {23, "0I0I0T"}, {24, "0b"}, {25, "1I"}, {26, "1I"}, {27, "0T0T0b0b"}, {28, ""},
      {30, ""}, {31, ""}, {32, "0I0S"}, {33, ""}, {34, ""}, {35, ""}, {36, "0b"}, {37, ""},
      {38, "0S"}, {39, "0T"}, {40, "0I0F0F0F0F"}, {41, ""}, {42, "0I0F0F1I1I"}, {43, "0T"},
      {44, "0T"}, {45, "0T"}, {46, ""}, {47, "0T0b0b"}, {48, "0T0b0b0I"}, {49, "0b"}, {50, "0T"},
      {51, "0b"}, {54, "0I"}, {55, "0I0F0F0F0F0T0S0S"}, {56, "0T0b"}, {57, ""}, {58, "0T"},
      {59, "0V0I0T"}, {60, "0T"}, {61, "0T"}, {62, "0S"}, {63, "0S0S"}, {64, "0S0S1F1F1F1F"},
      {65, "0S0S1T1T1I"}, {66, ""}, {67, ""}, {68, ""}, {69, "0T"}, {70, ""}, {71, ""},
      {72, "0F0F0F0F"}, {76, "0b"}, {79, "0S"}, {81, ""}, {82, ""}, {83, "0C0T"}, {84, "0b"},
      {85, "0S"}, {86, "0S0T0F0F0S0I0S0S0S"}, {88, "0T0T"}, {89, "0S0I0I0F0F0F0F0I"}, {90, "0S"},
      {91, "0S"}, {92, ""}, {93, ""}, {94, "0T"}, {95, "0T"}, {96, "0b"}, {97, "0T"},
      {98, "0I0I1I1F1F"}, {99, "0b"}, {100, "1I"}, {101, "0I0I"}, {102, "0I0F0F"}, {103, "1I"},
      {104, ""}, {105, "0b"}, {106, "0T0T0T0I0T0T0b"}, {107, "0T0T0T0I0T"}, {108, "0I"}, {109, ""},
      {110, "0S"}, {111, "1I1I"}, {112, "0I"}, {113, "0T"}, {114, "0I"}, {115, "0T"}, {116, "0b"},
      {117, ""}, {118, ""}, {119, "1S1S"}, {120, ""}, {121, "0T"}, {122, "0I1I1I"}, {123, "0T"},
      {124, "0V0b0b"}, {125, "0T"}, {126, "0T0T0V0b0b"}, {127, "0T"}, {128, "0I0I0V0V0V"},
      {129, "0V0V"}, {-552, ""},
  };
  static const struct {
    int id;
    const char* sig;
  } properties[] = {{2, "0I"}, {3, "0I"}, {4, "0S"}, {5, "0I"}, {6, "1I"}, {7, "0T"}, {8, "0S"},
                    {9, "0I"}, {10, "1I"}, {11, "0b"}, {12, "0b"}, {1, "0T"}, {13, "0T"}, {14, "0T"}};
  std::vector<ViewerMember> members;
  for (const auto& m : methods) members.push_back({m.id, AxHost::kMethod, m.sig});
  for (const auto& p : properties) {
    members.push_back({p.id, AxHost::kPropertyGet, ""});
    members.push_back({p.id, AxHost::kPropertyPut, p.sig});
  }
  return members;
}

AxVariant Text(const GbkText& t) { return AxVariant::FromText(t); }
AxVariant Bool(bool b) { return AxVariant::FromBool(b); }
AxVariant Int(int v) { return AxVariant::FromInt(v); }
AxVariant Short(int v) { return AxVariant::FromInt(v, AxVariant::Type::Short); }

}  // namespace

const std::vector<ViewerMember>& PdfViewControl::Members() {
  static const std::vector<ViewerMember> members = BuildMembers();
  return members;
}

AxVariant PdfViewControl::Call(size_t member, std::vector<AxVariant> args) const {
  const auto& members = Members();
  if (member >= members.size() || !g_state || !g_state->viewerControl) return {};
  const ViewerMember& m = members[member];
  return g_state->viewerControl->Invoke(m.dispId, m.kind, m.signature, std::move(args));
}

AxVariant PdfViewControl::Call(int dispId, int kind, std::vector<AxVariant> args) const {
  const auto& members = Members();
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].dispId == dispId && members[i].kind == kind) return Call(i, std::move(args));
  return {};
}

using K = AxHost::Kind;

void PdfViewControl::OpenDocument(const GbkText& path, const GbkText& password) const {
  Call(15, K::kMethod, {Text(path), Text(password)});
}
void PdfViewControl::SetIndexedSwitch16(int index, bool on) const {
  Call(16, K::kMethod, {Short(index), Bool(on)});
}
void PdfViewControl::SetSwitch17(bool on) const { Call(17, K::kMethod, {Bool(on)}); }
void PdfViewControl::SetSwitch18(bool on) const { Call(18, K::kMethod, {Bool(on)}); }
void PdfViewControl::SetSwitch19(bool on) const { Call(19, K::kMethod, {Bool(on)}); }
void PdfViewControl::CloseDocument() const { Call(22, K::kMethod); }
void PdfViewControl::PrintDocument() const { Call(35, K::kMethod); }
void PdfViewControl::SaveDocumentAs(const GbkText& path) const { Call(45, K::kMethod, {Text(path)}); }
void PdfViewControl::RunCommand46() const { Call(46, K::kMethod); }
void PdfViewControl::SetSwitch49(bool on) const { Call(49, K::kMethod, {Bool(on)}); }
GbkText PdfViewControl::GetPageText(int pageNumber) const {
  return Call(54, K::kMethod, {Int(pageNumber)}).ToText();
}
void PdfViewControl::ShowDocumentInfo() const { Call(67, K::kMethod); }
void PdfViewControl::SetContextMenuItems(const GbkText& captions) const {
  Call(69, K::kMethod, {Text(captions)});
}
void PdfViewControl::SetSwitch76(bool on) const { Call(76, K::kMethod, {Bool(on)}); }
void PdfViewControl::SavePagesAsPdf(const GbkText& path, const GbkText& pages) const {
  Call(88, K::kMethod, {Text(path), Text(pages)});
}
void PdfViewControl::LoadLanguageFile(const GbkText& fileName) const {
  Call(95, K::kMethod, {Text(fileName)});
}
void PdfViewControl::SetSwitch105(bool on) const { Call(105, K::kMethod, {Bool(on)}); }
void PdfViewControl::SetSwitch116(bool on) const { Call(116, K::kMethod, {Bool(on)}); }
void PdfViewControl::ShowSidePanel(const GbkText& panel) const { Call(123, K::kMethod, {Text(panel)}); }
void PdfViewControl::LoadDecryptPlugin(const GbkText& fileName) const {
  Call(125, K::kMethod, {Text(fileName)});
}
int PdfViewControl::PageCount() const { return static_cast<int>(Call(2, K::kPropertyGet).ToInt()); }
int PdfViewControl::CurrentPage() const { return static_cast<int>(Call(3, K::kPropertyGet).ToInt()); }
void PdfViewControl::SetCurrentPage(int page) const { Call(3, K::kPropertyPut, {Int(page)}); }
int PdfViewControl::Rotation() const { return static_cast<int>(Call(4, K::kPropertyGet).ToInt()); }
void PdfViewControl::SetRotation(int quarterTurns) const {
  Call(4, K::kPropertyPut, {Short(quarterTurns)});
}
int PdfViewControl::Zoom() const { return static_cast<int>(Call(5, K::kPropertyGet).ToInt()); }
void PdfViewControl::SetZoom(int zoom) const { Call(5, K::kPropertyPut, {Int(zoom)}); }
void PdfViewControl::SetCurrentTool(const GbkText& tool) const { Call(7, K::kPropertyPut, {Text(tool)}); }
bool PdfViewControl::Modified() const { return Call(12, K::kPropertyGet).ToBool(); }
GbkText PdfViewControl::DocumentPath() const { return Call(13, K::kPropertyGet).ToText(); }
