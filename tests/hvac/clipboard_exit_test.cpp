// The seven-row check tells the user that its message is on the clipboard
// and ends the program: on X11 the text must still be there to paste after
// the process is gone. The real program runs on its own X server (Xvfb); the
// box is answered with a key press, and the clipboard is read after the
// program has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support.h"
#include "x_server.h"

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The CLIPBOARD text as UTF8_STRING, read as any other program reads it;
// "" when nobody owns the clipboard.
std::string ReadClipboard(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "";
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom property = XInternAtom(d, "TEST_PASTE", False);
  std::string text;
  if (XGetSelectionOwner(d, clipboard) != None) {
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    for (int i = 0; i < 100; ++i) {
      XEvent e;
      if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
        if (e.xselection.property != None) {
          Atom type;
          int format;
          unsigned long items, rest;
          unsigned char* data = nullptr;
          XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &rest, &data);
          if (data) text.assign(reinterpret_cast<char*>(data), items);
          XFree(data);
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return text;
}

// Runs a command line with the display set; its exit status.
int RunWithDisplay(const std::string& display, const std::string& command) {
  return std::system(("DISPLAY=" + display + " " + command).c_str());
}

TEST(HvacClipboard, TheSevenRowMessageStaysOnTheClipboardAfterTheProgramEnds) {
  testing_support::XServer x;
  if (x.display().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  testing_support::TempFolder folder;
  const std::string dir = folder.path();
  for (const char* file :
       {"quillet-hvac", "quillet-clipboard", "XCGUI.dll", "libxl.dll", "libquillet-native.so", "MorvaneCore.ocx"})
    fs::copy(std::string(PROGRAM_DIR) + "/" + file, dir + "/" + file);
  fs::copy(FIXTURE_DIR + U8(u8"/six/暖通空调.xls"), dir + U8(u8"/暖通空调.xls"));

  pid_t program = fork();
  if (program == 0) {
    chdir(dir.c_str());
    int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    execl((dir + "/quillet-hvac").c_str(), "quillet-hvac", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The box of the seven-row check: confirmed with the Enter key.
  const std::string box = U8(u8"软件版本信息读取错误");
  // The key goes through XTEST to the focused box, as a user's would.
  EXPECT_EQ(RunWithDisplay(x.display(), "sh -c 'id=$(timeout 30 xdotool search --sync --onlyvisible --name \"" + box +
                                          "\" | head -n 1) && xdotool windowfocus $id && sleep 0.3 && "
                                          "xdotool key Return' >/dev/null"),
            0);
  int status = -1;
  for (int i = 0; i < 200 && waitpid(program, &status, WNOHANG) != program; ++i)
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
}

}  // namespace
