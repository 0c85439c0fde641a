// An X server of a test's own (Xvfb), for tests that need a real display:
// pointer motion, the X11 clipboard. display is empty when Xvfb or xdotool
// is missing or no server could be started.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {

class XServer {
 public:
  XServer() {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) return;
    // Another test's server may be starting or ending at the same moment:
    // take a display only once a client really reaches it.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
      std::string candidate = Start();
      for (int i = 0; i < 50 && !candidate.empty(); ++i) {
        if (std::system(("DISPLAY=" + candidate + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0) {
          display_ = candidate;
          break;
        }
        usleep(100000);
      }
      if (display_.empty()) Stop();
    }
  }
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  std::string Start() {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (n <= 0) return "";
    std::string number(buffer, static_cast<size_t>(n));
    return ":" + number.substr(0, number.find('\n'));
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace testing_support
