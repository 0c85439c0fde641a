// Both programs run as their user runs them, on an X server of the test's own
// (Xvfb) with a window manager (openbox), and closed the way the window
// manager closes them (Alt+F4: WM_DELETE_WINDOW): they end with exit code 0,
// the text copied in them stays on the clipboard after they are gone, and a
// changed document is offered for saving first. Skipped without Xvfb,
// xdotool or openbox.
//
// QUILLET_TEST_PROGRAM_DIR runs the same tests against the programs of
// another build (for example one made with -DQUILLET_SANITIZE=address);
// whatever a sanitizer reports on the program's standard error fails them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string ProgramDir() {
  const char* other = std::getenv("QUILLET_TEST_PROGRAM_DIR");
  return other && *other ? other : PROGRAM_DIR;
}

// The first line a command line prints, run with the display set.
std::string Output(const std::string& display, const std::string& command) {
  std::string line;
  if (FILE* p = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    if (fgets(buffer, sizeof buffer, p)) line = buffer;
    pclose(p);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool Run(const std::string& display, const std::string& command) {
  return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str()) == 0;
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// openbox on the display, running until the object goes; ready once it
// owns the screen's window manager selection.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    if (access("/usr/bin/openbox", X_OK) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl("/usr/bin/openbox", "openbox", static_cast<char*>(nullptr));
      _exit(127);
    }
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const Atom selection = XInternAtom(d, "WM_S0", False);
    for (int i = 0; i < 100 && !ready_; ++i, Pause(50)) ready_ = XGetSelectionOwner(d, selection) != None;
    // The first key xdotool sends makes the server announce a new keyboard
    // map; openbox then lets go of its key bindings and takes them again,
    // and an Alt+F4 sent in between reaches the program instead of openbox
    // (nothing closes). One key now, before any program runs, and openbox's
    // answer to a request sent after it: its bindings are back.
    settled_ = ready_ && Run(display, "xdotool key shift") && Answers(d);
    XCloseDisplay(d);
  }
  ~WindowManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  bool settled() const { return settled_; }

 private:
  // openbox handles events in order: once it sets the frame extents a
  // window of ours asks for, it has handled everything sent before.
  static bool Answers(Display* d) {
    const Window root = DefaultRootWindow(d);
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    bool answered = false;
    for (int i = 0; i < 200 && !answered; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      answered = XGetWindowProperty(d, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &count, &after,
                                    &data) == Success &&
                 count == 4;
      if (data) XFree(data);
      if (!answered) Pause(25);
    }
    XDestroyWindow(d, probe);
    return answered;
  }

  pid_t pid_ = 0;
  bool ready_ = false;
  bool settled_ = false;
};

struct Edition {
  const char* program;
  const char* demo;  // the demo folder's data, made by the build
};
const Edition kEditions[] = {{"quillet-arch", "demo-data"}, {"quillet-hvac", "demo-data-hvac"}};

// One program started on a copy of its demo folder, its main window shown.
class RunningProgram {
 public:
  RunningProgram(const std::string& display, const Edition& edition) : display_(display) {
    fs::copy(std::string(DEMO_DIR) + "/" + edition.demo, folder_.path(), fs::copy_options::recursive);
    pid_ = testing_support::StartProgram(
        ProgramDir(), folder_.path(),
        {edition.program, "quillet-clipboard", "XCGUI.dll", "libxl.dll", "libquillet-native.so", "MorvaneCore.ocx",
         "lang_zh_cn.xml"},
        {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
    window_ = Output(display, "timeout 60 xdotool search --sync --onlyvisible --pid " + std::to_string(pid_));
    Pause(1500);  // the first paint and the viewer's document
  }
  ~RunningProgram() {
    if (pid_ > 0 && testing_support::WaitForExit(pid_, 0) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& window() const { return window_; }
  std::string file(const char* name) const { return folder_.path() + "/" + name; }
  std::string errors() const { return testing_support::ReadFile(file("stderr.txt")); }

  // A click at a point of the main window's client area.
  void Click(int x, int y) const {
    Run(display_, "xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
                      " click 1");
    Pause(300);
  }
  // A stroke of the pencil across the page shown.
  void DrawOnThePage() const {
    Click(647, 111);  // 铅笔
    std::string drag = "xdotool mousemove --window " + window_ + " 740 560 mousedown 1";
    for (int i = 1; i <= 10; ++i)
      drag += " mousemove --window " + window_ + " " + std::to_string(740 + 16 * i) + " " + std::to_string(560 - 6 * i);
    Run(display_, drag + " mouseup 1");
    Pause(500);
  }
  // Alt+F4 to the window in front: the window manager asks it to close.
  void CloseByWindowManager(const std::string& window) const {
    Run(display_, "xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
  }
  void CloseByWindowManager() const { CloseByWindowManager(window_); }
  // The save question: the program's other visible window, answered with keys.
  bool Answer(const std::string& keys) const {
    std::string box;
    for (int i = 0; i < 100 && box.empty(); ++i, Pause(100)) {
      std::string list = Output(display_, "sh -c 'xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                              " | grep -v -x " + window_ + " | head -n 1'");
      box = list;
    }
    if (box.empty()) return false;
    Pause(300);
    return Run(display_, "xdotool windowactivate --sync " + box + " key --delay 150 " + keys);
  }
  // The exit code (-1: still running after the wait, 128: a signal).
  int ExitCode(int seconds) {
    int code = testing_support::WaitForExit(pid_, seconds);
    if (code != -1) pid_ = 0;
    return code;
  }

 private:
  std::string display_;
  testing_support::TempFolder folder_;
  pid_t pid_ = 0;
  std::string window_;
};

class ProgramClose : public testing::Test {
 protected:
  void SetUp() override {
    if (x_.display().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    wm_ = std::make_unique<WindowManager>(x_.display());
    if (!wm_->ready()) GTEST_SKIP() << "needs openbox";
    ASSERT_TRUE(wm_->settled()) << "openbox took no key bindings after the first key";
  }
  testing_support::XServer x_;
  std::unique_ptr<WindowManager> wm_;
};

// A sanitizer's report, the heap checker of glibc or a crash on the way out.
void ExpectCleanEnd(RunningProgram& program) {
  EXPECT_EQ(program.ExitCode(30), 0);
  const std::string errors = program.errors();
  for (const char* mark : {"AddressSanitizer", "runtime error", "corrupted", "double free", "free(): "})
    EXPECT_EQ(errors.find(mark), std::string::npos) << errors;
}

// The HVAC/power program ended with "corrupted double-linked list" in most
// closes: a few closes each.
TEST_F(ProgramClose, BothProgramsEndWithCodeZero) {
  for (const Edition& edition : kEditions) {
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(testing::Message() << edition.program << ", close " << run);
      RunningProgram program(x_.display(), edition);
      ASSERT_FALSE(program.window().empty()) << "no window";
      program.CloseByWindowManager();
      ExpectCleanEnd(program);
    }
  }
}

// 提取文字 puts the page's text on the clipboard; it is still there to paste
// when the program has gone (no clipboard manager runs).
TEST_F(ProgramClose, CopiedTextStaysOnTheClipboard) {
  for (const Edition& edition : kEditions) {
    SCOPED_TRACE(edition.program);
    RunningProgram program(x_.display(), edition);
    ASSERT_FALSE(program.window().empty()) << "no window";
    program.Click(787, 84);  // 提取文字
    program.CloseByWindowManager();
    ExpectCleanEnd(program);
    const std::string pasted = testing_support::ReadClipboard(x_.display());
    EXPECT_NE(pasted.find(U8(u8"建筑标准设计图集（演示资料）\r\n16G101-1")), std::string::npos) << pasted;
  }
}

// A stroke of the pencil, then the window's close: 取消 (Esc) keeps the
// window and the changes, 不保存 (Tab, Space) ends without writing, 保存
// (Enter, the default button) writes the stroke into the file and ends.
TEST_F(ProgramClose, TheSaveQuestionKeepsDropsOrSavesTheChanges) {
  for (const Edition& edition : kEditions) {
    for (const bool save : {false, true}) {
      SCOPED_TRACE(testing::Message() << edition.program << (save ? ", saved" : ", kept, then dropped"));
      RunningProgram program(x_.display(), edition);
      ASSERT_FALSE(program.window().empty()) << "no window";
      const std::string before = testing_support::ReadFile(program.file("16G101-1.pdf"));
      program.DrawOnThePage();
      program.CloseByWindowManager();
      if (!save) {
        ASSERT_TRUE(program.Answer("Escape")) << "no question";
        EXPECT_EQ(program.ExitCode(2), -1) << "the window stays";
        program.CloseByWindowManager();
        ASSERT_TRUE(program.Answer("Tab space")) << "no question the second time";
      } else {
        ASSERT_TRUE(program.Answer("Return")) << "no question";
      }
      ExpectCleanEnd(program);
      const std::string after = testing_support::ReadFile(program.file("16G101-1.pdf"));
      if (save) {
        EXPECT_FALSE(after == before);
        EXPECT_NE(after.find("/Ink"), std::string::npos) << "the stroke is in the file";
      } else {
        EXPECT_TRUE(after == before) << "the file is as it was";
      }
    }
  }
}

}  // namespace
