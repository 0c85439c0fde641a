// A main window with the viewer control in it, made through the ActiveX
// host exactly as the program makes it, with every event recorded.
#pragma once
#include <gtest/gtest.h>

#include <QPointF>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "axhost.h"
#include "morvane_core.h"

struct RecordedEvent {
  int id;
  std::vector<AxVariant> args;
};

class ViewerHostTest : public ::testing::Test {
 public:
  // The handler bound to every event: records it (and, as the program's
  // handler of event 21 does, clears that event's flag).
  static void RecordEvent(intptr_t id, std::vector<AxVariant>& args);

 protected:
  void SetUp() override;
  void TearDown() override;

  // Member calls by DISPID.
  AxVariant Call(int dispId, const char* signature, std::vector<AxVariant>& args);
  AxVariant Call(int dispId, const char* signature, std::vector<AxVariant>&& args = {}) { return Call(dispId, signature, args); }
  AxVariant Get(int dispId);
  void Put(int dispId, const char* signature, AxVariant value);
  // Opens a document; one given by address is waited for (event 2 or 17).
  void Open(const std::string& path, const std::string& password = "");
  // Processes events until event 2 or 17 has come since `before` of them
  // had; false on timeout.
  bool WaitForOpen(int before, int timeoutMs = 20000);
  // Bounds of downloads from now on: 0, 0 restores the defaults.
  void SetDownloadLimits(uint64_t maxBytes, long phaseMs);

  std::vector<RecordedEvent> EventsOf(int id) const;
  int CountOf(int id) const { return static_cast<int>(EventsOf(id).size()); }
  void ClearEvents() { events_.clear(); }

  // Answers of the control's dialogs: dialog name -> answers in turn (an
  // answer of nullopt-like "<cancel>" cancels). Texts seen are recorded.
  void Answer(const std::string& dialog, std::vector<std::string> answers);
  std::vector<std::string> DialogTexts(const std::string& dialog) const;

  static std::string Fixture(const char* name) { return std::string(VIEWER_PDFS) + "/" + name; }
  std::string TempPath(const char* name) const { return temp_ + "/" + name; }
  QWidget* HostWindow() const;
  QWidget* PageView() const;
  // A point of a page (from 0, MuPDF's page points) in the view's viewport.
  QPointF PageToViewport(int page, QPointF pointInPage) const;
  int WaitRendered();

  std::unique_ptr<QWidget> main_;
  AxHost host_;
  HWND hostWindow_ = 0;
  std::string temp_;
  static std::vector<RecordedEvent> events_;
};

// Text helpers: GBK for the host, UTF-8 for readable checks.
std::string Gbk(const std::string& utf8);
std::string Utf8(const std::string& gbk);
