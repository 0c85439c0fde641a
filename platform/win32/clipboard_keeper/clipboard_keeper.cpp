// quillet-clipboard: keeps a text on the X11 clipboard after the program
// that put it there has ended. On X11 the clipboard is owned by a running
// client, so a program that exits takes its text with it. This helper reads
// the text (UTF-8) from its standard input, takes the CLIPBOARD selection,
// writes one byte to its standard output once it owns it, and then either
// hands the text to a clipboard manager (SAVE_TARGETS) when one runs, or
// keeps serving it until another program takes the clipboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr size_t kMaxText = 16u << 20;  // the program's texts are far smaller

struct Atoms {
  Atom clipboard, targets, utf8, text, plain, manager, saveTargets, property, timestamp, multiple;
};

Atoms Intern(Display* d) {
  auto a = [d](const char* name) { return XInternAtom(d, name, False); };
  return {a("CLIPBOARD"),     a("TARGETS"),          a("UTF8_STRING"),       a("TEXT"),
          a("text/plain;charset=utf-8"), a("CLIPBOARD_MANAGER"), a("SAVE_TARGETS"), a("QUILLET_CLIPBOARD"),
          a("TIMESTAMP"),     a("MULTIPLE")};
}

// Answers one request for the text; refused (property None) for targets we
// do not serve or a text too large for one request.
void Serve(Display* d, const Atoms& at, const XSelectionRequestEvent& req, const std::string& text, Time owned) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = req.property != None ? req.property : req.target;
  const size_t maxBytes = static_cast<size_t>(XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d)
                                                                           : XMaxRequestSize(d)) * 4 - 64;
  if (req.target == at.targets) {
    Atom list[] = {at.targets, at.timestamp, at.utf8, at.plain, at.text, XA_STRING};
    XChangeProperty(d, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), sizeof list / sizeof list[0]);
  } else if (req.target == at.timestamp) {
    long time = static_cast<long>(owned);
    XChangeProperty(d, req.requestor, reply.property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
  } else if ((req.target == at.utf8 || req.target == at.plain || req.target == at.text || req.target == XA_STRING) &&
             text.size() <= maxBytes) {
    Atom type = req.target == XA_STRING ? XA_STRING : (req.target == at.text ? at.utf8 : req.target);
    XChangeProperty(d, req.requestor, reply.property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  } else {
    reply.property = None;
  }
  XSendEvent(d, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(d);
}

// The next event, waiting at most timeoutMs (-1: no limit). False on timeout.
bool NextEvent(Display* d, XEvent& e, int timeoutMs) {
  if (XPending(d) == 0) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 && XPending(d) == 0) return false;
  }
  XNextEvent(d, &e);
  return true;
}

}  // namespace

int main() {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(0, buffer, sizeof buffer)) > 0 && text.size() < kMaxText) text.append(buffer, static_cast<size_t>(n));
  if (text.size() > kMaxText) text.resize(kMaxText);

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Atoms at = Intern(d);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // A real timestamp for the ownership: the server's time of a property change.
  XSelectInput(d, w, PropertyChangeMask);
  XChangeProperty(d, w, at.property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent e;
  Time now = CurrentTime;
  while (NextEvent(d, e, 2000))
    if (e.type == PropertyNotify) {
      now = e.xproperty.time;
      break;
    }
  XSetSelectionOwner(d, at.clipboard, w, now);
  if (XGetSelectionOwner(d, at.clipboard) != w) return 1;
  // The program may end now: the text is ours.
  if (write(1, "1", 1) != 1) {
  }
  close(1);

  // With a clipboard manager, it copies every target and we are done.
  const bool manager = XGetSelectionOwner(d, at.manager) != None;
  if (manager) XConvertSelection(d, at.manager, at.saveTargets, None, w, now);
  const time_t handOverEnds = std::time(nullptr) + 5;
  bool handedOver = false, taken = false;
  while (manager && !handedOver && !taken && std::time(nullptr) <= handOverEnds) {
    if (!NextEvent(d, e, 500)) continue;
    if (e.type == SelectionRequest) Serve(d, at, e.xselectionrequest, text, now);
    else if (e.type == SelectionClear && e.xselectionclear.selection == at.clipboard) taken = true;
    else if (e.type == SelectionNotify && e.xselection.selection == at.manager)
      handedOver = e.xselection.property != None;  // the manager holds the text now
  }
  // Without a manager (or one that did not answer) we keep the text until
  // another program takes the clipboard.
  while (!handedOver && !taken && NextEvent(d, e, -1)) {
    if (e.type == SelectionRequest) Serve(d, at, e.xselectionrequest, text, now);
    else if (e.type == SelectionClear && e.xselectionclear.selection == at.clipboard) taken = true;
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return 0;
}
