// Qt headers come first: the X11 headers define macros (KeyPress, None,
// Bool) that clash with names in Qt's.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>

#include "platform/win32/keyboard_hook_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace win32 {
namespace {

// Windows' virtual-key code and extended flag of an X11 key symbol.
bool VirtualKeyOf(KeySym sym, DWORD& vk, DWORD& extended) {
  extended = 0;
  switch (sym) {
    case XK_Escape: vk = 27; return true;
    case XK_Shift_L: vk = 160; return true;
    case XK_Shift_R: vk = 161; return true;
    case XK_Control_L: vk = 162; return true;
    case XK_Control_R: vk = 163; extended = 1; return true;
    case XK_Alt_L: vk = 164; return true;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift: vk = 165; extended = 1; return true;
    case XK_Super_L: vk = 91; extended = 1; return true;
    case XK_Super_R: vk = 92; extended = 1; return true;
    case XK_Return: vk = 13; return true;
    case XK_KP_Enter: vk = 13; extended = 1; return true;
    case XK_space: vk = 32; return true;
    case XK_Tab: vk = 9; return true;
    case XK_BackSpace: vk = 8; return true;
    case XK_Prior: vk = 33; extended = 1; return true;
    case XK_Next: vk = 34; extended = 1; return true;
    case XK_End: vk = 35; extended = 1; return true;
    case XK_Home: vk = 36; extended = 1; return true;
    case XK_Left: vk = 37; extended = 1; return true;
    case XK_Up: vk = 38; extended = 1; return true;
    case XK_Right: vk = 39; extended = 1; return true;
    case XK_Down: vk = 40; extended = 1; return true;
    case XK_Insert: vk = 45; extended = 1; return true;
    case XK_Delete: vk = 46; extended = 1; return true;
    default: break;
  }
  if (sym >= XK_a && sym <= XK_z) { vk = 'A' + static_cast<DWORD>(sym - XK_a); return true; }
  if (sym >= XK_A && sym <= XK_Z) { vk = 'A' + static_cast<DWORD>(sym - XK_A); return true; }
  if (sym >= XK_0 && sym <= XK_9) { vk = '0' + static_cast<DWORD>(sym - XK_0); return true; }
  if (sym >= XK_F1 && sym <= XK_F24) { vk = 112 + static_cast<DWORD>(sym - XK_F1); return true; }
  return false;
}

struct Listener {
  Display* display = nullptr;
  int opcode = 0;
  KeyReport report = nullptr;
  QSocketNotifier* notifier = nullptr;

  void Drain() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
        continue;
      if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
        auto* raw = static_cast<XIRawEvent*>(cookie->data);
        KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(raw->detail), 0, 0);
        DWORD vk, extended;
        if (VirtualKeyOf(sym, vk, extended))
          report(vk, extended | (cookie->evtype == XI_RawKeyRelease ? 0x80u : 0u), static_cast<DWORD>(raw->time));
      }
      XFreeEventData(display, cookie);
    }
  }
};

}  // namespace

bool StartGlobalKeyListener(KeyReport report) {
  static Listener* listener = nullptr;
  if (listener) return true;
  if (!QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int opcode, event, error, major = 2, minor = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  listener = new Listener{display, opcode, report, nullptr};
  listener->notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read,
                                           QCoreApplication::instance());
  QObject::connect(listener->notifier, &QSocketNotifier::activated, [] { listener->Drain(); });
  listener->Drain();
  return true;
}

}  // namespace win32
