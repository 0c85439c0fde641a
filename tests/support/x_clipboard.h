// The X11 clipboard read the way any other program reads it (tests that
// check what stays on it after a program has ended). Include after gtest:
// Xlib defines None, Bool and Status as macros.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

// The bytes of a window's property, which is deleted (a selection's
// answer is read once).
inline std::string TakeProperty(Display* d, Window w, Atom property) {
  Atom type;
  int format;
  unsigned long items, rest;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &rest, &data);
  std::string text;
  if (data) text.assign(reinterpret_cast<char*>(data), items);
  XFree(data);
  return text;
}

// The CLIPBOARD text as UTF8_STRING; "" when nobody owns the clipboard.
inline std::string ReadClipboard(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "";
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom property = XInternAtom(d, "TEST_PASTE", False);
  std::string text;
  if (XGetSelectionOwner(d, clipboard) != None) {
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    for (int i = 0; i < 300; ++i) {
      XEvent e;
      if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
        if (e.xselection.property != None) text = TakeProperty(d, w, property);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return text;
}

}  // namespace testing_support
