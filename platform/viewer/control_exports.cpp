// The library's C exports: self-registration, the control class for the
// ActiveX host, and the test entry points.
#include <dlfcn.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "ax_control.h"
#include "class_registry.h"
#include "measure_tools.h"
#include "morvane_core.h"
#include "page_view.h"
#include "responder.h"
#include "viewer_control.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The host's handle of a control. The widget dies with its parent window,
// which may go before the host lets the control go.
struct ControlHandle {
  // Turns null when Qt deletes the widget with its parent, so each use sees null rather than a
  // dangling pointer.
  QPointer<viewer::ViewerControl> widget;
};

viewer::ViewerControl* ControlOf(void* control) { return static_cast<ControlHandle*>(control)->widget.data(); }

void* CreateControl(void* parent) {
  return new ControlHandle{new viewer::ViewerControl(static_cast<QWidget*>(parent))};
}

void DestroyControl(void* control) {
  // With the widget already gone ControlOf gives null and this delete does nothing; the handle is
  // freed either way.
  delete ControlOf(control);
  delete static_cast<ControlHandle*>(control);
}

void* ControlWidget(void* control) { return static_cast<QWidget*>(ControlOf(control)); }

int32_t InvokeControl(void* control, int32_t dispId, int32_t kind, AxValue* args, int32_t count, AxValue* result) {
  viewer::ViewerControl* widget = ControlOf(control);
  // With the widget gone the call fails with the error code rather than reaching freed memory.
  return widget ? widget->Invoke(dispId, kind, args, count, result) : int32_t(0x8000FFFFu);  // E_UNEXPECTED
}

const char* ControlEventSignature(void*, int32_t eventId) { return viewer::ViewerControl::EventSignature(eventId); }

void ConnectControlEvents(void* control, AxEventSink sink, void* context) {
  if (viewer::ViewerControl* widget = ControlOf(control)) widget->ConnectEvents(sink, context);
}

const AxControlClass kClass = {1,           CreateControl,         DestroyControl,      ControlWidget,
                               InvokeControl, ControlEventSignature, ConnectControlEvents};

viewer::PageView* FindView(void* hostWindow) {
  auto* widget = static_cast<QWidget*>(hostWindow);
  return widget ? widget->findChild<viewer::PageView*>() : nullptr;
}

}  // namespace

// Records this library as the server of the control's class. 0 (S_OK) on
// success, 0x80004005 (E_FAIL) when the registry cannot be written.
EXPORT int32_t DllRegisterServer() {
  Dl_info info{};
  // dladdr on one of this library's own functions gives the library's path; realpath then makes it
  // absolute, and the name as loaded is kept if that fails.
  if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return int32_t(0x80004005u);
  char* full = realpath(info.dli_fname, nullptr);
  std::string path = full ? full : info.dli_fname;
  // realpath allocates the buffer with malloc, so it is freed here; free of null does nothing.
  std::free(full);
  return com::RegisterClassLibrary(MORVANE_CORE_CLASS_ID, path) ? 0 : int32_t(0x80004005u);
}

EXPORT int32_t DllUnregisterServer() {
  return com::UnregisterClassLibrary(MORVANE_CORE_CLASS_ID) ? 0 : int32_t(0x80004005u);
}

EXPORT const AxControlClass* AxGetControlClass(const char* classId) {
  // Class IDs match without regard to case; a null or any other ID gets null.
  if (!classId || QString::fromLatin1(classId).compare(QLatin1String(MORVANE_CORE_CLASS_ID), Qt::CaseInsensitive) != 0)
    return nullptr;
  return &kClass;
}

EXPORT void MorvaneCoreTest_SetResponder(MorvaneCoreResponder responder) { viewer::g_testResponder = responder; }

EXPORT void* MorvaneCoreTest_PageView(void* hostWindow) { return FindView(hostWindow); }

EXPORT void MorvaneCoreTest_SetDownloadLimits(unsigned long long maxBytes, long phaseMs) {
  viewer::DownloadLimits limits;
  // Zero bytes, or a phase time of zero or below, keeps that default; one phase time applies to
  // all four phases.
  if (maxBytes) limits.maxBytes = maxBytes;
  if (phaseMs > 0) limits.resolveMs = limits.connectMs = limits.sendMs = limits.receiveMs = phaseMs;
  viewer::g_downloadLimits = limits;
}

EXPORT int MorvaneCoreTest_WaitRendered(void* hostWindow, int timeoutMs) {
  viewer::PageView* view = FindView(hostWindow);
  if (!view) return -1;
  QElapsedTimer timer;
  timer.start();
  // Loops until no tile is missing and returns the painted count, or -1 once timeoutMs has passed;
  // pending events are processed between grabs so the view can receive what it asked for.
  while (true) {
    view->viewport()->grab();  // paints, and asks for what is missing
    if (view->MissingTiles() == 0) return view->PaintedTiles();
    if (timer.elapsed() > timeoutMs) return -1;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

EXPORT int MorvaneCoreTest_PageToViewport(void* hostWindow, int page, double x, double y, double* vx, double* vy) {
  viewer::PageView* view = FindView(hostWindow);
  // Fails with 0, leaving *vx and *vy untouched, when there is no view or document or the page is
  // out of range.
  if (!view || !view->Document() || page < 0 || page >= view->Document()->PageCount()) return 0;
  QPointF p = view->PageToViewport(page, QPointF(x, y));
  *vx = p.x();
  *vy = p.y();
  return 1;
}

EXPORT int MorvaneCoreTest_MeasureLabels(void* hostWindow, char* buffer, int size) {
  auto* widget = static_cast<QWidget*>(hostWindow);
  auto* control = widget ? widget->findChild<viewer::ViewerControl*>() : nullptr;
  if (!control) return 0;
  QByteArray text = control->Measures().VisibleLabels(*control->View()).join('\n').toUtf8();
  // The full UTF-8 length is returned whatever fits: with size 8 and 10 bytes of labels, 7 bytes
  // and a terminating zero are written and 10 is returned, so a caller can first ask with a null
  // buffer.
  if (buffer && size > 0) std::snprintf(buffer, size, "%s", text.constData());
  return static_cast<int>(text.size());
}
