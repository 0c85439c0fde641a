#include "platform/win32/keyboard_hook.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

#include <map>

#include "platform/win32/keyboard_hook_x11.h"

namespace {

struct Hooks {
  std::map<HHOOK, HOOKPROC> procs;
  HHOOK next = 0x00C00001;
  QObject* filter = nullptr;
  // A key event passes the application filter once for every widget it
  // propagates to; each one is reported once.
  const QEvent* lastEvent = nullptr;
  ulong lastTimestamp = 0;
  int lastKey = 0;
  QEvent::Type lastType = QEvent::None;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

void Report(DWORD vk, DWORD flags, DWORD time) {
  KBDLLHOOKSTRUCT record{vk, 0, flags, time, 0};
  bool up = (flags & LLKHF_UP) != 0;
  WPARAM message = up ? WM_KEYUP : WM_KEYDOWN;
  // Copy the procedures first: a procedure may install or remove hooks.
  std::map<HHOOK, HOOKPROC> procs = hooks().procs;
  for (auto it = procs.rbegin(); it != procs.rend(); ++it)
    it->second(HC_ACTION, message, reinterpret_cast<LPARAM>(&record));
}

// Windows' virtual-key code and extended flag of a Qt key event.
bool VirtualKey(const QKeyEvent* e, DWORD& vk, DWORD& extended) {
  extended = 0;
  const quint32 sym = e->nativeVirtualKey();  // the X11 keysym on xcb, 0 elsewhere
  const int key = e->key();
  auto side = [&](quint32 rightSym, DWORD left, DWORD right) { return sym == rightSym ? right : left; };
  switch (key) {
    case Qt::Key_Escape: vk = 27; return true;
    case Qt::Key_Shift: vk = side(0xffe2, 160, 161); return true;
    case Qt::Key_Control: vk = side(0xffe4, 162, 163); extended = vk == 163; return true;
    case Qt::Key_Alt: vk = side(0xffea, 164, 165); extended = vk == 165; return true;
    case Qt::Key_AltGr: vk = 165; extended = 1; return true;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: vk = 91; extended = 1; return true;
    case Qt::Key_Super_R: vk = 92; extended = 1; return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: vk = 13; return true;
    case Qt::Key_Space: vk = 32; return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: vk = 9; return true;
    case Qt::Key_Backspace: vk = 8; return true;
    case Qt::Key_PageUp: vk = 33; extended = 1; return true;
    case Qt::Key_PageDown: vk = 34; extended = 1; return true;
    case Qt::Key_End: vk = 35; extended = 1; return true;
    case Qt::Key_Home: vk = 36; extended = 1; return true;
    case Qt::Key_Left: vk = 37; extended = 1; return true;
    case Qt::Key_Up: vk = 38; extended = 1; return true;
    case Qt::Key_Right: vk = 39; extended = 1; return true;
    case Qt::Key_Down: vk = 40; extended = 1; return true;
    case Qt::Key_Insert: vk = 45; extended = 1; return true;
    case Qt::Key_Delete: vk = 46; extended = 1; return true;
    default: break;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) { vk = static_cast<DWORD>(key); return true; }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) { vk = static_cast<DWORD>(key); return true; }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) { vk = 112 + static_cast<DWORD>(key - Qt::Key_F1); return true; }
  return false;
}

class KeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      Hooks& h = hooks();
      bool repeat = event == h.lastEvent && key->timestamp() == h.lastTimestamp && key->key() == h.lastKey &&
                    event->type() == h.lastType;
      h.lastEvent = event, h.lastTimestamp = key->timestamp(), h.lastKey = key->key(), h.lastType = event->type();
      DWORD vk, extended;
      if (!repeat && VirtualKey(key, vk, extended)) {
        DWORD flags = extended | (event->type() == QEvent::KeyRelease ? LLKHF_UP : 0);
        Report(vk, flags, static_cast<DWORD>(key->timestamp()));
      }
    }
    return QObject::eventFilter(watched, event);  // the key goes on
  }
};

}  // namespace

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HMODULE, DWORD) {
  if (idHook != WH_KEYBOARD_LL || !proc) return 0;
  Hooks& h = hooks();
  // On X11 the keys of every program are reported, through the display's
  // raw key events; elsewhere the keys of this program's own windows.
  if (!h.filter && QCoreApplication::instance() && !win32::StartGlobalKeyListener(Report)) {
    h.filter = new KeyFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(h.filter);
  }
  HHOOK handle = h.next++;
  h.procs[handle] = proc;
  return handle;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

BOOL UnhookWindowsHookEx(HHOOK hook) { return hooks().procs.erase(hook) ? TRUE : FALSE; }

HMODULE GetModuleHandleA(const char* name) { return name ? 0 : 0x00400000; }

namespace win32 {
void DeliverKeyForTesting(DWORD vkCode, bool pressed, DWORD extraFlags) {
  Report(vkCode, extraFlags | (pressed ? 0 : LLKHF_UP), 0);
}
}  // namespace win32
