// The seven-row check tells the user that its message is on the clipboard
// and ends the program: on X11 the text must still be there to paste after
// the process is gone. The real program runs on its own X server (Xvfb); the
// box is answered with a key press, and the clipboard is read after the
// program has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>

#include "program_process.h"
#include "test_support.h"
#include "x_server.h"

// After gtest: Xlib defines None, Bool and Status as macros.
#include "x_clipboard.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ReadClipboard;
using testing_support::TakeProperty;

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Runs a command line with the display set; its exit status.
int RunWithDisplay(const std::string& display, const std::string& command) {
  return std::system(("DISPLAY=" + display + " " + command).c_str());
}

// A clipboard manager as desktops run one: it owns CLIPBOARD_MANAGER, and on
// SAVE_TARGETS copies the clipboard's text and serves it from then on.
class FakeClipboardManager {
 public:
  explicit FakeClipboardManager(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, Atom_("CLIPBOARD_MANAGER"), w_, CurrentTime);
    XFlush(d_);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeClipboardManager() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool saved() const { return saved_; }

 private:
  Atom Atom_(const char* name) { return XInternAtom(d_, name, False); }
  void Reply(const XSelectionRequestEvent& r, Atom property) {
    XSelectionEvent n{};
    n.type = SelectionNotify;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    n.time = r.time;
    XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&n));
    XFlush(d_);
  }
  void Run() {
    const Atom clipboard = Atom_("CLIPBOARD"), utf8 = Atom_("UTF8_STRING"), save = Atom_("SAVE_TARGETS");
    const Atom copy = Atom_("MANAGER_COPY");
    XSelectionRequestEvent pending{};
    bool saving = false;
    while (!stop_) {
      if (!XPending(d_)) {
        usleep(10000);
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == SelectionRequest && e.xselectionrequest.target == save) {
        pending = e.xselectionrequest;
        saving = true;
        XConvertSelection(d_, clipboard, utf8, copy, w_, CurrentTime);
        XFlush(d_);
      } else if (e.type == SelectionNotify && saving) {
        text_ = TakeProperty(d_, w_, copy);
        saving = false;
        saved_ = !text_.empty();
        Reply(pending, saved_ ? pending.property : None);
        if (saved_) XSetSelectionOwner(d_, clipboard, w_, CurrentTime);
      } else if (e.type == SelectionRequest && e.xselectionrequest.selection == clipboard) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        if (r.target == utf8 && saved_) {
          XChangeProperty(d_, r.requestor, r.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
          Reply(r, r.property);
        } else {
          Reply(r, None);
        }
      }
    }
  }

  Display* d_ = nullptr;
  Window w_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> saved_{false};
  std::string text_;
};

// How many keeper processes serve this display; keepers of other programs
// (other tests, other displays) running meanwhile do not count.
int KeepersRunning(const std::string& display) {
  const std::string mark = "DISPLAY=" + display;
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!comm || !std::getline(comm, name) || name.rfind("quillet-clipbo", 0) != 0) continue;
    std::ifstream environ(entry.path() / "environ");
    std::string variable;
    while (std::getline(environ, variable, '\0'))
      if (variable == mark) {
        ++count;
        break;
      }
  }
  return count;
}

// With and without a clipboard manager.
TEST(HvacClipboard, TheSevenRowMessageStaysOnTheClipboardAfterTheProgramEnds) {
  for (const bool withManager : {false, true}) {
    SCOPED_TRACE(withManager ? "with a clipboard manager" : "without a clipboard manager");
    testing_support::XServer x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    std::unique_ptr<FakeClipboardManager> manager;
    if (withManager) manager = std::make_unique<FakeClipboardManager>(x.display());
    testing_support::TempFolder folder;
    const std::string dir = folder.path();
    fs::copy(FIXTURE_DIR + U8(u8"/six/暖通空调.xls"), dir + U8(u8"/暖通空调.xls"));
    pid_t program = testing_support::StartProgram(
        PROGRAM_DIR, dir,
        {"quillet-hvac", "quillet-clipboard", "XCGUI.dll", "libxl.dll", "libquillet-native.so", "MorvaneCore.ocx"},
        {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    // The box of the seven-row check, confirmed with the Enter key; the key
    // goes through XTEST to the focused box, as a user's would.
    const std::string box = U8(u8"软件版本信息读取错误");
    EXPECT_EQ(RunWithDisplay(x.display(), "sh -c 'id=$(timeout 30 xdotool search --sync --onlyvisible --name \"" +
                                              box + "\" | head -n 1) && xdotool windowfocus $id && sleep 0.3 && "
                                                    "xdotool key Return' >/dev/null"),
              0);
    int status = -1;
    for (int i = 0; i < 600 && waitpid(program, &status, WNOHANG) != program; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!WIFEXITED(status)) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
      FAIL() << "the program did not end";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The program is gone; its message is still there to paste.
    EXPECT_EQ(ReadClipboard(x.display()), U8(u8"请使用与软件版本相匹配的Excel配置文件。"));
    EXPECT_EQ(ReadClipboard(x.display()), U8(u8"请使用与软件版本相匹配的Excel配置文件。")) << "read again";
    if (withManager) {
      EXPECT_TRUE(manager->saved());
      for (int i = 0; i < 200 && KeepersRunning(x.display()) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(KeepersRunning(x.display()), 0) << "the manager holds the text: the keeper has ended";
    } else {
      EXPECT_EQ(KeepersRunning(x.display()), 1) << "the keeper holds the text";
    }
  }
}

}  // namespace
