// PdfViewControl: the viewer control's members, one dispatch call each on
// the ActiveX host in ProgramState::viewerControl. Without a control every
// member returns an empty value and does nothing.
#pragma once
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/axhost/axhost.h"
#include "platform/viewer/morvane_ids.h"

struct ViewerMember {
  int dispId;
  int kind;               // AxHost::kMethod, kPropertyGet or kPropertyPut
  const char* signature;  // two characters per argument
};

class PdfViewControl {
 public:
  // The control's members in table order: methods 15..129, the about box
  // (-552), then get and put of properties 2..12, 1, 13, 14.
  static const std::vector<ViewerMember>& Members();

  // One call of a member of the table by its position.
  AxVariant Call(size_t member, std::vector<AxVariant> args = {}) const;
  // One call by DISPID and kind.
  AxVariant Call(int dispId, int kind, std::vector<AxVariant> args = {}) const;

  // The program's operations keep their established names; the comment
  // beside a numbered one names the control's member it calls
  // (platform/viewer/morvane_ids.h).
  void OpenDocument(const GbkText& path, const GbkText& password) const;
  void SetIndexedSwitch16(int index, bool on) const;  // DispSetToolbarItemVisible
  void SetSwitch17(bool on) const;  // DispSetAutoBookmarks
  void SetSwitch18(bool on) const;  // DispSetSmoothScrolling
  void SetSwitch19(bool on) const;  // DispSetToolbarVisible
  void CloseDocument() const;
  void PrintDocument() const;
  void SaveDocumentAs(const GbkText& path) const;
  void RunCommand46() const;  // DispSaveDocument
  void SetSwitch49(bool on) const;  // DispSetStatusBarVisible
  GbkText GetPageText(int pageNumber) const;
  void ShowDocumentInfo() const;
  void SetContextMenuItems(const GbkText& captions) const;
  void SetSwitch76(bool on) const;  // DispSetWheelZoom
  void SavePagesAsPdf(const GbkText& path, const GbkText& pages) const;
  void LoadLanguageFile(const GbkText& fileName) const;
  void SetSwitch105(bool on) const;  // DispSetCustomMenuOnly
  void SetSwitch116(bool on) const;  // DispSetAntiAliasing
  void ShowSidePanel(const GbkText& panel) const;
  void LoadDecryptPlugin(const GbkText& fileName) const;
  int PageCount() const;
  int CurrentPage() const;
  void SetCurrentPage(int page) const;  // counted from 0
  int Rotation() const;
  void SetRotation(int quarterTurns) const;
  int Zoom() const;
  void SetZoom(int zoom) const;
  void SetCurrentTool(const GbkText& tool) const;
  bool Modified() const;  // unsaved changes in the open document
  GbkText DocumentPath() const;
};
